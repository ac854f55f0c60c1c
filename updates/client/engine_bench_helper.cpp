// A fresh process for one measured job of engine_bench, so that its peak resident memory is
// that job's alone and not the benchmark's (which made the files and the release):
//
//   engine_bench_helper check <base URL> <channel folder> <game folder> <now, Unix seconds>
//       one check of the folder, as a player's launcher would run it
//   engine_bench_helper manifest <manifest.json>
//       the manifest's bytes read and parsed, nothing else: what any check must hold
//
// Prints the peak resident memory in KiB (getrusage's ru_maxrss) on success; exit code 1 and
// the error on standard error otherwise.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "updates/client/engine.h"
#include "updates/fsutil/fsutil.h"
#include "updates/manifest/manifest.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "engine_bench_helper: %s\n", what.c_str());
  return 1;
}

int PrintPeak() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace updates;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "check" && argc == 6) {
    client::Options o;
    o.HTTPClient = testing_support::TestClient();
    const base::WallTime now = base::WallTime(std::chrono::seconds(std::stoll(argv[5])));
    o.Now = [now] { return now; };
    o.Channel = "client";
    o.ChannelDir = argv[3];
    base::Result<client::Plan> plan = client::CheckOptions(
        base::Context::Background(), argv[2], testing_support::TestKey().public_key, argv[4], false, o);
    if (!plan) return Fail(plan.error().text());
    if (!plan->UpToDate()) return Fail("the folder is not up to date");
    return PrintPeak();
  }
  if (mode == "manifest" && argc == 3) {
    base::Result<std::string> bytes = fsutil::ReadAll(argv[2]);
    if (!bytes) return Fail(bytes.error().text());
    base::Result<manifest::Manifest> m = manifest::Parse(*bytes);
    if (!m) return Fail(m.error().text());
    return PrintPeak();
  }
  return Fail("usage: check <url> <channel folder> <game folder> <now> | manifest <manifest.json>");
}
