// The controller's feed (load from the cache, fetch, stale-result guard), the content the
// views show from it, and the login server's status probe.
#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_internal.h"

namespace app {

// The status loop: probe, hand the answer to the main thread, wait, probe again, for as
// long as the root cancellation lasts. Each round is a task of its own and the wait is a
// timer, so nothing sits on a thread between probes and a fake clock drives the waits.
// The chain holds copies of what it reads and the relay, never the controller, and the
// controller's runner only weakly: once that is gone, so is the loop (and a runner that
// holds a waiting round keeps no cycle alive).
struct Controller::statusChain : std::enable_shared_from_this<statusChain> {
  std::weak_ptr<TaskRunner> tasks;
  base::Timers* timers = nullptr;
  base::Context ctx = base::Context::Background();
  std::string address;
  std::shared_ptr<const std::atomic<bool>> background;
  std::shared_ptr<relay> rel;
  std::function<void(bool)> apply;  // bound to the controller's anchor
  base::Registration waitEnds;       // cancels the pending wait's timer at Stop

  void Probe() {
    if (std::shared_ptr<TaskRunner> runner = tasks.lock()) runner->Run([self = shared_from_this()] { self->Round(); });
  }

  void Round() {
    const bool up = CheckServer(ctx, address, statusTimeout);
    if (ctx.Done()) return;
    rel->Post([apply = apply, up] { apply(up); });
    // Read once per probe: coming back from the tray does not shorten a wait begun.
    const base::Duration wait = background->load() ? statusIntervalHidden : statusInterval;
    if (ctx.Done()) return;
    const base::Timers::Id id = timers->After(wait, [self = shared_from_this()] {
      if (!self->ctx.Done()) self->Probe();
    });
    // The wait ends with the root cancellation too, so no timer outlives Stop. Rounds run
    // one after another, so the registration of the previous wait is replaced here alone.
    waitEnds = ctx.OnDone([timers = timers, id] { timers->Cancel(id); });
  }
};

std::string Controller::statusAddr() const { return opt_.StatusAddr.empty() ? LoginAddr(cfg_) : opt_.StatusAddr; }

void Controller::statusLoop() {
  onMain();
  auto chain = std::make_shared<statusChain>();
  chain->tasks = tasks_;
  chain->timers = timers_;
  chain->ctx = root_;
  chain->address = statusAddr();
  chain->background = background_;
  chain->rel = relay_;
  // The newest posted answer wins; only a change repaints.
  chain->apply = anchor_.Bind([this](bool up) {
    const int online = up ? 1 : 0;
    if (online == serverOnline_) return;
    serverOnline_ = online;
    env_.Changed();
  });
  chain->Probe();
}

void Controller::RefreshStatus() {
  onMain();
  auto apply = anchor_.Bind([this](bool up) {
    serverOnline_ = up ? 1 : 0;
    env_.Changed();
  });
  runTask([ctx = root_, address = statusAddr(), rel = relay_, apply] {
    const bool up = CheckServer(ctx, address, statusTimeout);
    rel->Post([apply, up]() mutable { apply(up); });
  });
}

std::string Controller::StatusText() const {
  onMain();
  if (serverOnline_ == 0) return T("status.offline");
  if (serverOnline_ < 0) return T("status.checking");
  std::string text = T("status.online");
  if (const int64_t players = Players(); players >= 0) text += " · " + Plural(lang_, "status.players", players);
  return text;
}

int64_t Controller::Players() const {
  onMain();
  if (!info_ || !info_->Server.Players) return -1;
  return *info_->Server.Players;
}

void Controller::loadFeed() {
  onMain();
  info_.reset();
  infoCached_ = false;
  infoFailed_ = false;
  if (!opt_.CacheDir.empty()) {
    if (base::Result<CachedInfo> cached = LoadCachedInfo(opt_.CacheDir, lang_)) {
      info_ = std::make_shared<const LauncherInfo>(std::move(cached->Info));
      infoCached_ = true;
      infoCachedAt_ = cached->At;
    }
  }
  infoLoading_ = true;
  std::string url = opt_.FeedURL.empty() ? cfg_.SiteURL + cfg_.FeedPath : opt_.FeedURL;
  runOp(
      opKind::feed,
      [http = http_, url = std::move(url), lang = lang_, cacheDir = opt_.CacheDir, timers = timers_](
          const base::Context& ctx, uint64_t) {
        auto [limited, cancel] = base::WithTimeout(ctx, feedTimeout, timers);
        base::Result<LauncherInfo> r = FetchLauncherInfo(limited, *http, url, lang, cacheDir);
        cancel();
        return r;
      },
      [this](const base::Result<LauncherInfo>& r) { onFeed(r); });
}

void Controller::onFeed(const base::Result<LauncherInfo>& r) {
  infoLoading_ = false;
  if (!r) {
    base::Log().Logf("feed: {}", r.error().text());
    infoFailed_ = true;  // a cached feed stays shown
  } else {
    info_ = std::make_shared<const LauncherInfo>(*r);
    infoCached_ = false;
    infoFailed_ = false;
    // Without a self-updater the feed alone tells the player to fetch a new launcher.
    if (LauncherOutdated() && !self_.Ready && !self_.Running && !opt_.SelfUpdater)
      setBanner({.Kind = BannerError, .Key = "self.outdated", .Action = ActionOpenURL, .URL = LauncherDownloadURL()});
  }
  env_.Changed();
}

bool Controller::LauncherOutdated() const {
  onMain();
  return info_ && !base::TrimSpace(info_->Launcher.Min).empty() && NewerVersion(info_->Launcher.Min, opt_.Version);
}

std::string Controller::LauncherDownloadURL() const {
  onMain();
  if (info_ && trustedDownload(info_->Launcher.URL)) return info_->Launcher.URL;
  return FilesURL();
}

const std::vector<NewsItem>& Controller::News() const {
  onMain();
  static const std::vector<NewsItem> none;
  return info_ ? info_->News : none;
}

HomeCard Controller::HomeNews() const {
  onMain();
  if (!info_ || info_->News.empty()) return {T("home.news_title"), T("home.news_sub"), SiteURL()};
  const NewsItem& item = info_->News.front();
  std::string subtitle = FormatDate(lang_, item.Date);
  if (subtitle.empty()) subtitle = item.Summary;
  return {item.Title, std::move(subtitle), item.URL};
}

std::vector<Event> Controller::Events() const {
  onMain();
  std::vector<Event> out;
  if (!info_) return out;
  for (const APIEvent& e : info_->Events) {
    if (out.size() == kMaxShownEvents) break;
    Event shown{.Title = cleanText(e.Title, 80), .When = cleanText(e.When, 40), .Kind = e.Kind};
    if (shown.Title.empty()) continue;
    if (shown.When.empty() && !e.At.empty()) {
      if (base::Result<base::Timestamp> at = base::ParseRFC3339(e.At)) shown.When = base::FormatDayMonthTime(at->utc);
    }
    out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace app
