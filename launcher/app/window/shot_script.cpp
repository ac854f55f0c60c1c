/*
 * Builds the ordered list of named steps that bring a Controller and its window into fixed sample
 * states for screen captures, and holds the plain-data helpers around them. shotScript filters by
 * language and appends closures; nothing changes until a runner calls a step's action with a
 * shotTarget. The steps share that target and its Controller and build on what earlier ones left
 * behind, such as an open dialog, the current page or the feed, so their order matters. States are
 * layered: shotReady and shotUpdating start from shotBase and then overwrite phase, status and
 * more. The helpers for captures, log lines and reports work only on their arguments.
 */
#include "launcher/app/window/shot_script.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "base/text.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/errors.h"
#include "launcher/app/window/shot_fakes.h"

namespace app {
namespace {

using access = ControllerTestAccess;

// The download of the updating screen: 1840 MiB, 41 % of it done.
constexpr int64_t kUpdateBytes = 1929379840;
// Multiplying before dividing keeps the precision: the product, 79104573440, needs 64 bits and
// gives 791045734, while dividing first would give 791045718.
constexpr int64_t kUpdateDone = kUpdateBytes * 41 / 100;
constexpr double kUpdateRate = 12163481.6;
constexpr std::string_view kSampleVersion = "1.2.208022";

// Converts a local calendar time: tm counts years from 1900 and months from 0, so 2026 and 10
// become 126 and 9. With tm_isdst at -1 mktime decides itself whether daylight saving applies, so
// the hour reads the same in any time zone.
base::WallTime localTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

// The language must be set before the feed is injected, because shotInjectInfo picks the sample
// texts by the Controller's current language.
void shotLang(shotTarget& t, Lang lang) {
  t.closeModal();
  t.setPage(ui::Page::Home);
  t.shotController().SetLang(lang);
  shotInjectInfo(t.shotController());
  t.repaintEdits();
}

// Closing the dialog first matters after a login step, which leaves it open. shotReady also undoes
// what the previous step changed in phase, status, banner or client folder.
void shotPage(shotTarget& t, ui::Page page) {
  t.closeModal();
  shotReady(t.shotController());
  t.setPage(page);
}

struct langScreens {
  std::string_view code;
  Lang lang;
};
// The codes serve both as the filter values, compared exactly, and as prefixes of the step names;
// the array order is the capture order.
constexpr langScreens kLanguages[] = {{"ru", Lang::ru}, {"uk", Lang::uk}, {"en", Lang::en}};

// The names become the tails of step names, as in "uk-shop", and the order here is the order of
// the page captures.
constexpr std::pair<std::string_view, ui::Page> kPages[] = {
    {"news", ui::Page::News},         {"updates", ui::Page::Updates}, {"files", ui::Page::Files},
    {"settings", ui::Page::Settings}, {"shop", ui::Page::Shop},       {"guide", ui::Page::Guide},
};

// Adds nine steps: three on the home page and one for each entry of kPages. The closures run long
// after this function returns, so they hold language and page by value.
void appendLanguage(std::vector<shotStep>& steps, const langScreens& l) {
  const std::string code(l.code);
  const Lang lang = l.lang;
  steps.push_back({code + "-home", [lang](shotTarget& t) {
                     shotLang(t, lang);
                     shotReady(t.shotController());
                   }});
  // Sets no page and closes nothing: it relies on the home step just before it for the page, the
  // language and the feed.
  steps.push_back({code + "-home-updating", [](shotTarget& t) { shotUpdating(t.shotController(), t.shotNow()); }});
  // shotReady has to come before doMain, since the main action opens the sign-in dialog only in
  // the ready state. The dialog stays open until the next step, a page step, closes it.
  steps.push_back({code + "-login", [](shotTarget& t) {
                     shotReady(t.shotController());
                     t.doMain();
                   }});
  for (const auto& [name, page] : kPages) {
    steps.push_back({code + "-" + std::string(name), [page](shotTarget& t) { shotPage(t, page); }});
  }
}

// These steps form a chain. Several change only what differs from the step before, so moving or
// removing one can alter the captures after it.
void appendStates(std::vector<shotStep>& steps) {
  auto add = [&steps](std::string_view name, std::function<void(shotTarget&)> action) {
    steps.push_back({"ru-x-" + std::string(name), std::move(action)});
  };
  add("checking", [](shotTarget& t) {
    // Without a filter the English screens ran last, so the language and its feed are put back to
    // Russian here for the whole chain.
    shotLang(t, Lang::ru);
    Controller& c = t.shotController();
    shotBase(c);
    access::SetPhase(c, PhaseChecking);
    access::SetStage(c, "stage.check");
  });
  add("hover-play", [](shotTarget& t) {
    shotReady(t.shotController());
    t.hoverPlayBar();
  });
  add("login-saved", [](shotTarget& t) {
    Controller& c = t.shotController();
    t.setHover(0);
    Settings& s = access::MutableSettings(c);
    s.Remember = true;
    s.Login = "seafarer";
    base::IgnoreError(s.SetPassword(access::ProtectorOf(c), kShotPassword));  // the shot protector never fails
    t.doMain();
  });
  // Works in the dialog that login-saved opened. It empties the password, drops the saved-password
  // display and submits a two-letter login.
  add("login-error", [](shotTarget& t) {
    t.setEditText(shotEdit::password, "");
    t.setModalSaved(false);
    t.setEditText(shotEdit::login, "ab");
    t.submitModal();
  });
  add("error-banner", [](shotTarget& t) {
    t.closeModal();
    Controller& c = t.shotController();
    shotBase(c);
    access::SetPhase(c, PhaseReady);
    access::SetStage(c, "stage.unchecked");
    access::ShowError(c,
                      base::Detail(ErrNetwork,
                                   "dial tcp 127.0.0.1:8443: connectex: No connection could be made because the "
                                   "target machine actively refused it."),
                      ActionRetryCheck);
  });
  add("need-update", [](shotTarget& t) {
    Controller& c = t.shotController();
    shotBase(c);
    access::SetPhase(c, PhaseNeedUpdate);
    access::SetStage(c, "stage.canceled");
    access::SetBanner(c, Banner{.Kind = BannerInfo, .Key = "info.canceled", .Action = ActionNone});
  });
  // shotReady marks the server as online through shotBase, so the offline value must be set after
  // it.
  add("offline", [](shotTarget& t) {
    shotReady(t.shotController());
    access::SetServerOnline(t.shotController(), 0);
  });
  add("no-client", [](shotTarget& t) {
    Controller& c = t.shotController();
    shotBase(c);
    // Must follow shotBase, which fills an empty client root with the sample path.
    access::SetClientRoot(c, "");
    access::SetStatus(c, UpdateStatus{});
    access::SetPhase(c, PhaseNoClient);
    access::SetStage(c, "stage.no_client");
    access::SetBanner(c, Banner{.Kind = BannerError, .Key = "err.no_client", .Action = ActionChooseFolder});
    t.setPage(ui::Page::Home);
  });
  // Changes the page alone; phase, banner and the empty client root carry over from no-client.
  add("files-no-client", [](shotTarget& t) { t.setPage(ui::Page::Files); });
  // shotPage goes through shotBase, which gives the client folder back after the no-client steps.
  // The stage text stays "stage.ready", as only phase and progress are replaced.
  add("repairing", [](shotTarget& t) {
    shotPage(t, ui::Page::Updates);
    Controller& c = t.shotController();
    access::SetPhase(c, PhaseRepairing);
    access::SetProgress(c, Progress{.Phase = ProgressPhase::kVerify, .Done = 412, .Total = 1630, .File = "bin32/ostrel.dll"});
  });
  add("resolution-open", [](shotTarget& t) {
    shotPage(t, ui::Page::Settings);
    access::MutableSettings(t.shotController()).DisplayMode = "window";
    t.refreshDisplay();
    t.openDrop(2);
    t.syncEdits();
  });
  // Stays on the settings page that resolution-open chose, and closes the list that step opened
  // before writing to the server box.
  add("settings-server-bad", [](shotTarget& t) {
    t.closeDrop();
    t.syncEdits();
    t.setEditText(shotEdit::server, "ftp://bad host");
    t.applyServerField();
  });
  add("feed-offline", [](shotTarget& t) {
    shotPage(t, ui::Page::News);
    access::SetInfo(t.shotController(), nullptr);
    access::SetFeedState(t.shotController(), false, true, false);
  });
  add("self-update", [](shotTarget& t) {
    shotPage(t, ui::Page::Updates);
    access::SetSelf(t.shotController(), selfUpdate{.Running = true, .Msg = "self.checking"});
  });
  // Clears the running self-update left by the previous step. The next step then changes nothing
  // but the animation time, so the two captures differ by that alone.
  add("anim-t0", [](shotTarget& t) {
    access::SetSelf(t.shotController(), selfUpdate{});
    t.setPage(ui::Page::Home);
    t.setAnimTime(0);
  });
  add("anim-t20", [](shotTarget& t) { t.setAnimTime(20); });
}

}  // namespace

// A filter that matches no code yields an empty list, not an error. The state steps need Russian,
// so they come only with "ru" or with no filter: 27 + 16 = 43 steps for the latter.
std::vector<shotStep> shotScript(std::string_view lang) {
  std::vector<shotStep> steps;
  for (const langScreens& l : kLanguages) {
    if (lang.empty() || lang == l.code) appendLanguage(steps, l);
  }
  if (lang.empty() || lang == "ru") appendStates(steps);
  return steps;
}

void shotBase(Controller& c) {
  access::BumpOpSeq(c);
  access::SetServerOnline(c, 1);
  access::ClearBanner(c);
  // A folder the Controller already has is kept; only an empty one is replaced.
  if (c.ClientRoot.empty()) access::SetClientRoot(c, "C:\\Games\\Quelmark");
  access::SetShotFake(c, true);
}

void shotReady(Controller& c) {
  shotBase(c);
  access::SetPhase(c, PhaseReady);
  access::SetPrePlay(c, std::nullopt);
  access::SetStatus(c, UpdateStatus{.Local = std::string(kSampleVersion), .Remote = std::string(kSampleVersion),
                                    .UpToDate = true, .Pending = 0});
  // A fixed time keeps the captures alike from run to run.
  access::SetLastCheck(c, localTime(2026, 10, 20, 21, 40));
  access::MutableSettings(c).Login = "seafarer";
  access::SetStage(c, "stage.ready");
}

void shotUpdating(Controller& c, base::SteadyTime now) {
  shotBase(c);
  access::SetPhase(c, PhaseUpdating);
  access::SetStatus(c, UpdateStatus{.Local = "1.2.208010", .Remote = std::string(kSampleVersion), .UpToDate = false,
                                    .Pending = kUpdateBytes});
  access::SetProgress(c, Progress{.Phase = ProgressPhase::kDownload, .Done = kUpdateDone, .Total = kUpdateBytes,
                                  .File = "game_pak"});
  // The speed meter gets the same byte count as the progress above, so both describe one moment of
  // the download.
  access::Speed(c).SetForTesting(now, kUpdateDone, kUpdateRate);
}

void shotInjectInfo(Controller& c) {
  access::BumpFeedSeq(c);
  access::SetInfo(c, std::make_shared<const LauncherInfo>(sampleInfo(c.Lang.Code(), c.Config().SiteURL)));
  access::SetFeedState(c, false, false, false);
}

// Stops at the first bright sample. On a 1280 pixel wide image the samples of the second row start
// at column 78 instead of 0, so they spread over the columns. Alpha is ignored, and an empty span
// counts as black.
bool isBlack(std::span<const uint8_t> rgba) {
  constexpr size_t kStride = 97 * 4;
  for (size_t at = 0; at + 2 < rgba.size(); at += kStride) {
    if (rgba[at] > 8 || rgba[at + 1] > 8 || rgba[at + 2] > 8) return false;
  }
  return true;
}

std::vector<uint8_t> dibImage(std::span<const uint8_t> bgrx, int width, int height) {
  // A negative width or height counts as zero and gives an empty image instead of a huge size
  // after the cast.
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  std::vector<uint8_t> rgba(pixels * 4);
  // The second condition stops at the last complete source pixel. If the source is too short, the
  // remaining pixels keep all four bytes at zero.
  for (size_t i = 0; i < pixels && i * 4 + 3 < bgrx.size(); ++i) {
    rgba[i * 4] = bgrx[i * 4 + 2];
    rgba[i * 4 + 1] = bgrx[i * 4 + 1];
    rgba[i * 4 + 2] = bgrx[i * 4];
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

std::string shotLogLine(base::Duration sinceStart, std::string_view text) {
  return fmt::format("[{:7.3f}s] {}\r\n", std::chrono::duration<double>(sinceStart).count(), text);
}

std::string shotDuration(base::Duration d) {
  // Rounding comes before the choice of unit, so 999.6 ms becomes 1000 and prints as "1s", not
  // "1000ms".
  const int64_t ms = std::llround(std::chrono::duration<double, std::milli>(d).count());
  if (ms == 0) return "0s";
  if (ms < 1000 && ms > -1000) return fmt::format("{}ms", ms);
  // Trimming stops at the decimal point, so zeros of the whole part survive: "10.000" becomes
  // "10." and then "10".
  std::string text = fmt::format("{:.3f}", static_cast<double>(ms) / 1000);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "s";
}

std::vector<std::string> gdiplusReport(const std::map<std::string, std::map<int, int64_t>>& failures) {
  if (failures.empty()) return {"GDI+ failures: none"};
  std::vector<std::string> lines;
  for (const auto& [name, statuses] : failures) {
    std::string pairs;
    for (const auto& [status, count] : statuses) {
      if (!pairs.empty()) pairs += ' ';
      pairs += fmt::format("{}:{}", status, count);
    }
    lines.push_back(fmt::format("GDI+ failures: {} map[{}]", name, pairs));
  }
  return lines;
}

// The codes in the text are written out by hand and have to follow kLanguages when that changes.
base::Error noShotSteps(std::string_view lang) {
  return base::NewError("self-test: shot-lang " + base::Quote(lang) + " selects no screen (use ru, uk or en)");
}

}  // namespace app
