/*
 * Carries the retry mark as a payload on the error, and sorts file-system failures into the
 * engine's sentinels.
 */
#include "updates/client/errors_internal.h"

#include "updates/fsutil/fsutil.h"

namespace updates::client {

base::Error markRetryable(const base::Error& err) {
  if (err.ok()) return err;
  return base::WithPayload(err, retryable{});
}

bool isRetryable(const base::Error& err) { return base::FindPayload<retryable>(err) != nullptr; }

base::Error stripRetryable(const base::Error& err) { return base::StripPayload(err, typeid(retryable)); }

base::Error diskErr(std::string_view op, const base::Error& err) {
  if (err.ok()) return err;
  std::string detail(op);
  // Tested before permission, so an error that passes both tests becomes ErrInUse, which the
  // player can clear by closing the game.
  if (fsutil::IsInUse(err)) return base::Detail(ErrInUse, detail + ": " + err.text());
  if (fsutil::IsPermission(err)) return base::Detail(ErrDisk, detail + ": access denied: " + err.text());
  return base::Detail(ErrDisk, detail + ": " + err.text());
}

}  // namespace updates::client
