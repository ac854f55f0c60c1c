// The stand-ins the self-test capture mode runs with, so that every run shows the same
// screens without a server, a game client or the player's secrets: an updater whose check
// never ends by itself, a self-updater that never finds a newer launcher, a protector that
// seals without encryption, and the sample feed the self-test's steps show.
//
//   opts.Updater = std::make_shared<app::blockingUpdater>();
//   app::LauncherInfo info = app::sampleInfo("en", "https://example.test/");
//
// The three services are stateless and safe from any thread; sampleInfo is called on the
// window's thread (it reads the brand).
#pragma once

#include <string>
#include <string_view>

#include "launcher/app/core/feed.h"
#include "launcher/app/core/protect.h"
#include "launcher/app/core/updater.h"

namespace app {

// A check that reports nothing and waits until ctx is cancelled; it then fails with
// ErrCanceled wrapped with the context's reason ("canceled: <reason>"), and no plan.
class blockingUpdater final : public Updater {
 public:
  base::Result<std::shared_ptr<Plan>> Check(const base::Context& ctx, const std::string& folder, bool full,
                                            const ProgressFunc& progress) override;
};

// No newer launcher, at once; a restart fails with "self-test: no restart".
class shotSelfUpdater final : public SelfUpdater {
 public:
  base::Result<bool> Update(const base::Context& ctx) override;
  base::Error Restart(const std::vector<std::string>& args) override;
  void Cleanup() override {}
};

// Seals as "shot:" followed by the plain bytes. Unprotect fails with "bad blob" for fewer
// than five bytes and otherwise gives what follows the first five (not compared).
class shotProtector final : public Protector {
 public:
  base::Result<base::Bytes> Protect(std::span<const uint8_t> data) override;
  base::Result<base::Bytes> Unprotect(std::span<const uint8_t> data) override;
};

// The sample feed, made fresh on each call: English texts for "en", Ukrainian for "uk",
// Russian for anything else. site is the configured website address, used unchanged (the
// news addresses are site + "news/1" to "news/6"). The server's name is Brand().
LauncherInfo sampleInfo(std::string_view lang, std::string_view site);

}  // namespace app
