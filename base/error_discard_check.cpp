// A dropped Result or Error must not build. The error_discard tests compile this file with
// one DISCARD_* macro set and pass only when the compiler refuses it for the dropped value;
// built as it is (with the tree), it is the control that shows the rest of it compiles.
#include "base/error.h"

namespace {

base::Result<int> Parse(int v) {
  if (v < 0) return base::NewError("negative");
  return v;
}

base::Result<void> Store(int v) {
  if (v > 9) return std::unexpected(base::NewError("too large"));
  return {};
}

base::Error Check(int v) { return v == 0 ? base::NewError("zero") : base::Error(); }

}  // namespace

int ErrorDiscardCheck(int v) {
#if defined(DISCARD_RESULT)
  Parse(v);
#elif defined(DISCARD_RESULT_VOID)
  Store(v);
#elif defined(DISCARD_ERROR)
  Check(v);
#endif
  base::Result<int> r = Parse(v);
  if (!Store(v)) return -2;
  if (base::Error err = Check(v)) return -1;
  return r ? *r : 0;
}
