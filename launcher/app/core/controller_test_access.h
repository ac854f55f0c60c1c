// The one door through which tests and the self-test put a controller into a state
// without running its flows, and read what the flows keep private. Not for the product's
// other code.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/core/controller.h"

namespace app {

struct ControllerTestAccess {
  static void SetPhase(Controller& c, Phase p) { c.phase_ = p; }
  static void SetStage(Controller& c, std::string key, TextArgs args = {}) { c.setStage(std::move(key), std::move(args)); }
  static void SetBanner(Controller& c, app::Banner b) { c.setBanner(std::move(b)); }
  static void ClearBanner(Controller& c) { c.banner_.reset(); }
  static void SetProgress(Controller& c, Progress p) { c.prog_ = std::move(p); }
  static void SetStatus(Controller& c, UpdateStatus s) { c.status_ = std::move(s); }
  static void SetClientRoot(Controller& c, std::string root) { c.clientRoot_ = std::move(root); }
  static void SetLastCheck(Controller& c, base::WallTime t) { c.lastCheck_ = t; }
  static void SetInfo(Controller& c, std::shared_ptr<const LauncherInfo> info) { c.info_ = std::move(info); }
  // The feed's load state beside the loaded feed: a load runs, the last one failed, the
  // shown feed is the saved copy made at cachedAt.
  static void SetFeedState(Controller& c, bool loading, bool failed, bool cached, base::WallTime cachedAt = {}) {
    c.infoLoading_ = loading;
    c.infoFailed_ = failed;
    c.infoCached_ = cached;
    c.infoCachedAt_ = cachedAt;
  }
  static void SetSettings(Controller& c, Settings s) { c.s_ = std::move(s); }
  static void SetNoRelease(Controller& c, bool on) { c.noRelease_ = on; }
  static void SetSelf(Controller& c, selfUpdate s) { c.self_ = std::move(s); }
  static void SetDisplay(Controller& c, DisplayInfo d) { c.display_ = std::move(d); }
  static void SetServerOnline(Controller& c, int online) { c.serverOnline_ = online; }  // -1, 0 or 1
  static void SetLogin(Controller& c, std::string login) { c.s_.Login = std::move(login); }
  static void SetPrePlay(Controller& c, std::optional<pendingPlay> p) { c.prePlay_ = std::move(p); }
  static void SetGameRunning(Controller& c, bool on) { c.gameRunning_ = on; }
  static void SetGameLogin(Controller& c, std::string login) { c.gameLogin_ = std::move(login); }
  static void SetShotFake(Controller& c, bool on) { c.shotFake_ = on; }
  static SpeedMeter& Speed(Controller& c) { return c.speed_; }
  // Results of a check, update or feed load still running become stale.
  static void BumpOpSeq(Controller& c) { ++c.opSeq_; }
  static void BumpFeedSeq(Controller& c) { ++c.feedSeq_; }
  static Settings& MutableSettings(Controller& c) { return c.s_; }
  static Protector* ProtectorOf(Controller& c) { return c.opt_.Protector.get(); }
  static void ShowError(Controller& c, const base::Error& err, BannerAction action) { c.showError(err, action); }

  static uint64_t OpSeq(const Controller& c) { return c.opSeq_; }
  static bool Closing(const Controller& c) { return c.closing_; }
  static bool Cancellable(const Controller& c) { return static_cast<bool>(c.cancel_); }
  static const std::shared_ptr<Plan>& HeldPlan(const Controller& c) { return c.plan_; }
  static const std::string& Confirmed(const Controller& c) { return c.confirmed_; }
  static const std::optional<pendingPlay>& PrePlay(const Controller& c) { return c.prePlay_; }
  // The progress receiver an update task of operation n reports through.
  static ProgressFunc ProgressReceiver(Controller& c, uint64_t n);

  // The controller's background operations, as the task-and-reply helper runs them: an
  // operation of the check-and-update kind (its result ends a closing program), of the
  // feed kind (handled as usual while closing) or of the self-update kind (dropped while
  // closing). Returns the operation's number.
  enum class Kind { update, feed, self };
  static uint64_t RunOp(Controller& c, Kind kind, std::function<int(const base::Context&)> work,
                        std::function<void(int)> reply);
  // Records a main-thread operation called from another thread, instead of aborting.
  static void OnOffMainCall(Controller& c, std::function<void(std::string_view op)> record) {
    c.offMain_ = std::move(record);
  }
};

}  // namespace app
