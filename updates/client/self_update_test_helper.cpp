// A stand-in launcher for the self-update tests. It is what the tests publish and start:
//   - with SELF_UPDATE_HELPER_MODE=update it updates its own folder from the launcher
//     channel (SELF_UPDATE_HELPER_URL, SELF_UPDATE_HELPER_KEY in hex, current version
//     SELF_UPDATE_HELPER_VERSION) after removing old copies, optionally dying at a commit point
//     (SELF_UPDATE_HELPER_CRASH: "entries:<n>" or "committed"), and writes
//     {"replaced": bool, "error": text} to SELF_UPDATE_HELPER_OUT;
//   - with the first argument "sleep" it sleeps the milliseconds of the second and ends;
//   - otherwise it records its arguments (as the C runtime split them, and on Windows as
//     CommandLineToArgvW splits the command line), its environment and its current folder
//     to SELF_UPDATE_HELPER_OUT as JSON.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/encoding.h"
#include "base/http/http.h"
#include "base/text.h"
#include "updates/client/apply_internal.h"
#include "updates/client/hooks_internal.h"
#include "updates/client/self_update_internal.h"
#include "updates/fsutil/fsutil.h"
#include "testing/http/test_server.h"

namespace {

namespace client = updates::client;
using namespace std::chrono_literals;

std::string env(const char* name) {
#ifdef _WIN32
  const wchar_t* v = _wgetenv(base::Utf8ToWide(name).c_str());
  return v ? base::WideToUtf8(v) : "";
#else
  const char* v = std::getenv(name);
  return v ? v : "";
#endif
}

int write(const nlohmann::json& j) {
  std::string out = env("SELF_UPDATE_HELPER_OUT");
  if (out.empty()) return 2;
  return updates::fsutil::WriteAtomic(out, j.dump(2)).failed() ? 2 : 0;
}

int update() {
  std::string crash = env("SELF_UPDATE_HELPER_CRASH");
  client::commitHookForTesting = [crash](const client::commitPoint& p) {
    bool die = p.committed ? crash == "committed" : crash == "entries:" + std::to_string(p.entriesDone);
    // Dies on the spot, as a power cut or a killed process would: nothing is flushed.
    if (die) std::_Exit(3);
  };
  client::backoffHook = [](const base::Context&, int) { return base::Error(); };
#ifndef _WIN32
  // This stand-in is no Windows image here; the product's check stays on under Windows.
  client::validateHook = client::acceptAnyExe;
#endif
  // As the launcher starts: the clean-up of old copies runs before the first check.
  client::CleanupOld();
  base::Result<base::Bytes> key = base::HexDecode(env("SELF_UPDATE_HELPER_KEY"));
  if (!key) return write({{"replaced", false}, {"error", key.error().text()}});
  client::Options o;
  o.HTTPClient = testing_support::TestClient(5s, 10s);
  o.IdleTimeout = 10s;
  base::Result<bool> r = client::SelfUpdateOptions(base::Context::Background(), env("SELF_UPDATE_HELPER_URL"), *key,
                                                   env("SELF_UPDATE_HELPER_VERSION"), o);
  return write({{"replaced", r.value_or(false)}, {"error", r ? "" : r.error().text()}});
}

int run(const std::vector<std::string>& args) {
  if (env("SELF_UPDATE_HELPER_MODE") == "update") return update();
  if (args.size() == 2 && args[0] == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(args[1].c_str())));
    return 0;
  }
  nlohmann::json j;
  j["args"] = args;
#ifdef _WIN32
  int n = 0;
  std::vector<std::string> split;
  if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
    for (int i = 1; i < n; ++i) split.push_back(base::WideToUtf8(w[i]));
    LocalFree(w);
  }
  j["cmdline_args"] = split;
#endif
  j["env"] = client::selfupdate_internal::environmentEntries();
  j["cwd"] = client::selfupdate_internal::currentDir();
  return write(j);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(base::WideToUtf8(argv[i]));
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
