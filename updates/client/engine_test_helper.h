// The fixture of the engine's end-to-end tests: a source folder published by the release
// builder into a channel folder that the test server serves, and a client folder to check
// and update. Header-only; included by the tests of the check, the apply and the
// self-update.
#pragma once

// Release options are written with designated initializers that leave the other fields
// at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http.h"
#include "base/path.h"
#include "base/time.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"
#include "updates/client/check_internal.h"
#include "updates/client/hooks_internal.h"
#include "updates/fsutil/fsutil.h"

namespace updates::client {

using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::Release;
using testing_support::ReleaseOptions;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;
using namespace std::chrono_literals;

// Deterministic bytes: a different pattern per seed, so files differ chunk by chunk.
inline std::string Bytes(size_t n, uint32_t seed) { return testing_support::PatternBytes(n, seed); }

inline const base::WallTime kNow = base::WallTime(std::chrono::seconds(1900000000));  // 2030-03-17

class EngineTest : public testing::Test {
 protected:
  EngineTest() {
    server_.ServeFolder(root_.path());
    WriteFileOrDie(src_.Join("bin/game.exe"), Bytes(300000, 1));  // chunked (above 256 KiB)
    WriteFileOrDie(src_.Join("data/a.pak"), Bytes(5000, 2));
    WriteFileOrDie(src_.Join("readme.txt"), "hello");
  }

  Release Publish(ReleaseOptions ro) {
    ro.source = src_.path();
    if (ro.out.empty()) ro.out = root_.Join("client");
    if (!ro.created) ro.created = base::Timestamp{.utc = kNow - 24h, .offset_sec = 0};
    base::Result<Release> r = testing_support::BuildRelease(ro);
    EXPECT_THAT(r, IsOk());
    return r ? *r : Release{};
  }
  Release Publish() { return Publish(ReleaseOptions{}); }

  Options Opts() {
    Options o;
    o.HTTPClient = testing_support::TestClient(2s, 5s);
    o.Now = [] { return kNow; };
    o.IdleTimeout = 5s;
    o.OnProgress = [this](const Progress& p) { reports_.push_back(p); };
    return o;
  }

  base::Result<Plan> Check(bool full = false, const base::Context& ctx = base::Context::Background()) {
    reports_.clear();
    return CheckOptions(ctx, server_.URL("/"), testing_support::TestKey().public_key, game_, full, Opts());
  }

  std::string StateDir() const { return base::filepath::Join(base::filepath::Join(game_, ".vexsync"), "client"); }
  std::string Game(std::string_view rel) const {
    std::string r(rel);
#ifdef _WIN32
    std::replace(r.begin(), r.end(), '/', '\\');
#endif
    return base::filepath::Join(game_, r);
  }
  // Copies the release's source files into the client folder.
  void InstallSource() {
    for (const char* rel : {"bin/game.exe", "data/a.pak", "readme.txt"})
      WriteFileOrDie(Game(rel), ReadFileOrDie(src_.Join(rel)));
  }

  ScopedHook<BackoffFunc> noPause_{backoffHook, [](const base::Context&, int) { return base::Error(); }};
  TempDir root_, src_, client_;
  TestServer server_;
  std::string game_ = client_.Join("game");
  std::vector<Progress> reports_;
};

}  // namespace updates::client
