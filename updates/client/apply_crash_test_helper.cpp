// A child process for the crash tests of the commit: checks and applies a folder like the
// launcher would, and dies for real at the commit point it is given.
//
//   apply_crash_test_helper <update URL> <client folder> entry:<k> | committed | none
//
// Exit codes: 42 died at the point; 0 the apply finished; 1 it failed (the failure on
// standard error); 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/http/http.h"
#include "testing/ed25519_signer.h"
#include "updates/client/apply_internal.h"
#include "updates/client/check_internal.h"
#include "testing/http/test_server.h"

int main(int argc, char** argv) {
  using namespace updates::client;
  if (argc != 4) return 2;
  std::string point = argv[3];
  size_t k = 0;
  bool atCommitted = point == "committed";
  if (point.rfind("entry:", 0) == 0) k = std::strtoul(point.c_str() + 6, nullptr, 10);
  else if (!atCommitted && point != "none") return 2;

  commitHookForTesting = [&](const commitPoint& at) {
    if ((atCommitted && at.committed) || (k != 0 && !at.committed && at.entriesDone == k)) {
      std::fflush(nullptr);
      std::_Exit(42);
    }
  };

  Options o;
  o.HTTPClient = testing_support::TestClient();
  o.Now = [] { return base::WallTime(std::chrono::seconds(1900000000)); };
  base::Context ctx = base::Context::Background();
  base::Result<Plan> plan = CheckOptions(ctx, argv[1], testing_support::TestKey().public_key, argv[2], false, o);
  if (!plan) {
    std::fprintf(stderr, "check: %s\n", plan.error().text().c_str());
    return 1;
  }
  if (base::Error e = plan->Apply(ctx, nullptr)) {
    std::fprintf(stderr, "apply: %s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
