// The controller's settings actions (language, switches, update server, client folder) and
// the website links with their fallbacks and the rule for opening them.
#include <algorithm>

#include "base/http/url.h"
#include "base/log.h"
#include "base/text.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/urls.h"

namespace app {

// Picking the language already in use returns before the save, so the feed is not loaded again for
// nothing.
void Controller::SetLang(app::Lang lang) {
  onMain();
  if (lang == lang_) return;
  lang_ = lang;
  s_.Language = std::string(lang.Code());
  save();
  loadFeed();  // the feed is language-specific
  env_.Changed();
}

// Switching it off erases the stored password in the same save; the login stays. Switching it on
// brings no password back: storeCreds has to store one again.
void Controller::SetRemember(bool on) {
  onMain();
  s_.Remember = on;
  if (!on) s_.Password.clear();
  save();
  env_.Changed();
}

// Flips the switch named by key through a table of member pointers, so a new switch needs just a
// row here. An unknown key falls out of the loop with nothing saved or reported.
void Controller::Toggle(std::string_view key) {
  onMain();
  static constexpr struct {
    std::string_view key;
    bool Settings::*field;
  } kSwitches[] = {
      {"bg", &Settings::BgAnimation},   {"tray", &Settings::TrayOnClose}, {"admin", &Settings::RunAsAdmin},
      {"crash", &Settings::CrashReports}, {"intro", &Settings::SkipIntro},
  };
  for (const auto& sw : kSwitches) {
    if (sw.key != key) continue;
    s_.*sw.field = !(s_.*sw.field);
    save();
    env_.Changed();
    return;
  }
}

bool Controller::SetUpdateURL(std::string_view text) {
  onMain();
  std::optional<std::string> url = NormalizeUpdateURL(text);
  if (!url) return false;
  // The configured server is kept as "none chosen", so a later change of the built-in
  // address reaches this player too.
  if (*url == cfg_.UpdateURL) url->clear();
  // Also ends the case where nothing was chosen and the configured address is typed: both sides
  // are empty by then.
  if (*url == s_.UpdateURL) return true;
  s_.UpdateURL = *url;
  save();
  base::Log().Logf("update server: {}", base::Quote(UpdateBase()));
  // In a busy phase, or without a client folder, the new address is only stored; no check starts
  // from here.
  if (!Busy(phase_) && !clientRoot_.empty()) check();
  env_.Changed();
  return true;
}

// Refused during an update or repair, because SetClientRoot cancels the running operation. An
// empty pick leaves the folder as it is.
void Controller::ChooseFolder() {
  onMain();
  if (phase_ == PhaseUpdating || phase_ == PhaseRepairing) {
    setBanner({.Kind = BannerError, .Key = "err.busy"});
    env_.Changed();
    return;
  }
  std::optional<std::string> picked = env_.PickFolder(clientRoot_.empty() ? opt_.ExeDir : clientRoot_);
  if (picked) SetClientRoot(*picked);
}

// A path that fails IsClientRoot after normalizing changes neither the folder nor the settings.
// The banner then names the executable with backslashes.
bool Controller::SetClientRoot(const std::string& path) {
  onMain();
  const std::string folder = NormalizePickedFolder(path, cfg_.GameExe);
  if (!IsClientRoot(folder, cfg_.GameExe)) {
    std::string exe = cfg_.GameExe;
    std::replace(exe.begin(), exe.end(), '/', '\\');
    setBanner({.Kind = BannerError, .Key = "err.bad_folder", .Args = {exe}, .Action = ActionChooseFolder});
    env_.Changed();
    return false;
  }
  // The running operation belongs to the old folder, so it is cancelled before clientRoot_
  // changes.
  if (cancel_) cancel_();
  clientRoot_ = folder;
  s_.ClientRoot = folder;
  // Keeps just the version saved for this folder; the old folder's other results must not pass for
  // this one's before check() answers.
  status_ = UpdateStatus{.Local = s_.ClientVersion(folder)};
  save();
  banner_.reset();
  check();
  env_.Changed();
  return true;
}

namespace {
const FeedLinks kNoLinks;
}  // namespace

// The fallback is appended as it stands, with no slash added, so cfg_.SiteURL has to end in one.
std::string Controller::linkOr(std::string FeedLinks::*link, std::string_view fallback) const {
  onMain();
  const std::string& fromFeed = (info_ ? info_->Links : kNoLinks).*link;
  if (SafeURL(fromFeed)) return fromFeed;
  return cfg_.SiteURL + std::string(fallback);
}

std::string Controller::SiteURL() const { return linkOr(&FeedLinks::Site, ""); }
std::string Controller::RegisterURL() const { return linkOr(&FeedLinks::Register, "register"); }
std::string Controller::CabinetURL() const { return linkOr(&FeedLinks::Cabinet, "cabinet"); }
std::string Controller::ShopURL() const { return linkOr(&FeedLinks::Shop, "shop"); }
std::string Controller::GuideURL() const { return linkOr(&FeedLinks::Guide, "faq"); }
std::string Controller::RulesURL() const { return linkOr(&FeedLinks::Rules, "rules"); }
std::string Controller::FilesURL() const { return linkOr(&FeedLinks::Files, "files"); }
std::string Controller::TopUpURL() const { return linkOr(&FeedLinks::TopUp, "cabinet/topup"); }

Social Controller::SocialLinks() const {
  onMain();
  const FeedLinks& links = info_ ? info_->Links : kNoLinks;
  return {.Chat = SafeURL(links.Discord) ? links.Discord : std::string(),
          .Messenger = SafeURL(links.Telegram) ? links.Telegram : std::string(),
          .Site = SiteURL()};
}

bool Controller::trustedDownload(const std::string& url) const {
  if (!SafeURL(url)) return false;
  base::Result<base::http::URL> u = base::http::ParseURL(url);
  if (!u) return false;
  if (!cfg_.AllowInsecure && !SecureEnough(url)) return false;
  // The configured update server counts here, not the one the player typed in s_.UpdateURL. Whole
  // hosts are compared, so a subdomain of a listed host does not match.
  for (const std::string* trusted : {&cfg_.SiteURL, &cfg_.UpdateURL}) {
    base::Result<base::http::URL> t = base::http::ParseURL(*trusted);
    if (t && !t->host.empty() && base::EqualsIgnoreCase(t->host, u->host)) return true;
  }
  return false;
}

// Pages need only pass SafeURL; the host rule applies to executable links. A refusal shows no
// banner.
void Controller::OpenURL(const std::string& url) {
  onMain();
  if (!SafeURL(url)) return;
  if (ExecutableLink(url) && !trustedDownload(url)) {
    base::Log().Logf("refusing to open an executable link outside the trusted hosts: {}", url);
    return;
  }
  env_.OpenURL(url);
}

}  // namespace app
