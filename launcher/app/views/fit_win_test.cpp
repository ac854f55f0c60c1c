// Every fixed text of the window fits its box: labels, buttons, checkboxes, segments, tile
// captions and dialog texts (a frame button's label at the size it shrinks to, in the box
// inside its sides), in all three languages at scale 1 and 1.5, measured through the
// GDI+ canvas with the fonts the Wine prefix maps. Texts that come from the feed or the
// player (news, events, paths, logins) may be trimmed, and then end in an ellipsis.
//
// The prefix maps "Segoe UI" and "Segoe UI Semibold" to DejaVu Sans and the serif headings
// to DejaVu Serif. DejaVu's letters are wider than Segoe UI's and Palatino's, Latin and
// Cyrillic alike (it was drawn for small screen sizes, with wide, open shapes), so a text
// that fits here has room to spare on Windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/ui/canvas.h"
#include "launcher/app/ui/surface.h"
#include "launcher/app/ui/trim.h"
#include "launcher/app/views/pages_test_fixture.h"
#include "launcher/app/win32/gdiplus.h"
#include "testing/controller/controller_fakes.h"
#include "testing/matchers.h"
#include "testing/views/null_painter.h"

namespace app {
namespace {

using testing_support::IsOk;

// Draws nothing: keeps the texts it is given and measures with a real canvas, so that the
// views choose their sizes and parts as they do on screen.
class fitPainter final : public testing_support::NullPainter {
 public:
  explicit fitPainter(ui::Painter& measure) : measure_(measure) {}
  struct drawn {
    std::string text;
    ui::Rect r;
    ui::Font font;
    ui::TextOpts opts;
  };
  std::vector<drawn> texts;

  ui::SizeF Measure(std::string_view text, const ui::Font& font) override { return measure_.Measure(text, font); }
  void Text(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color, const ui::TextOpts& opts) override {
    keep(text, r, font, opts);
  }
  void TextGradient(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color, ui::Color,
                    const ui::TextOpts& opts) override {
    keep(text, r, font, opts);
  }
  void TextOutlined(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color, ui::Color, double,
                    const ui::TextOpts& opts) override {
    keep(text, r, font, opts);
  }

 private:
  void keep(std::string_view text, const ui::Rect& r, const ui::Font& font, const ui::TextOpts& opts) {
    texts.push_back({std::string(text), r, font, opts});
  }

  ui::Painter& measure_;
};

// The text without its blanks and line breaks.
std::string Squeezed(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\n') out += c;
  }
  return out;
}

// The keys of the English table, which every table holds.
std::vector<std::string> TableKeys() {
  std::ifstream in(LANG_DIR "/en.json");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> keys;
  const nlohmann::json table = nlohmann::json::parse(text.str());
  for (const auto& [key, value] : table.items()) keys.push_back(key);
  return keys;
}

class FitTest : public PagesTest {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }

  // The fixed texts of a language, as shown (tile captions and the tagline in upper case),
  // with their keys: those without a placeholder, and the languages' own names.
  static std::map<std::string, std::string> FixedTexts(Lang lang) {
    std::map<std::string, std::string> fixed;
    for (const std::string& key : TableKeys()) {
      const std::string text = T(lang, key);
      if (text.find('%') != std::string::npos) continue;
      fixed.emplace(text, key);
      fixed.emplace(base::UpperCase(text), key);
    }
    for (Lang l : {Lang::ru, Lang::uk, Lang::en}) fixed.emplace(std::string(l.Name()), "the name of a language");
    return fixed;
  }

  // A feed and a player whose texts run long.
  void LongSamples() {
    auto feed = Feed(4, {"kraken"});
    feed->News[0].Title = "The opening of the season on the Quiet Sea, with a fleet of new ships";
    feed->News[0].Summary = std::string(400, 'w');
    feed->Events[0].Title = "Kraken at the Brisvane Sound, the northern waters";
    feed->Events[0].When = "Sat 18:00";
    ShowFeed(feed);
    SetSettings([](Settings& s) { s.Login = "captain_of_the_northern_fleet_42"; });
    TA::SetClientRoot(*ctl, "C:\\Games\\Quelmark\\a folder with a long name\\client");
  }

  // The screens the check paints, each from the state before it.
  std::vector<std::pair<std::string, std::function<void()>>> Screens() {
    auto page = [this](ui::Page p) {
      return [this, p] {
        SetPhase(PhaseReady);
        TA::SetStage(*ctl, "stage.ready");
        v.page = p;
      };
    };
    return {
        {"home", page(ui::Page::Home)},
        {"news", page(ui::Page::News)},
        {"updates", page(ui::Page::Updates)},
        {"files", page(ui::Page::Files)},
        {"settings", page(ui::Page::Settings)},
        {"settings refused", [this] { v.serverErr = true; }},
        {"settings saved", [this] { v.serverErr = false, v.serverSaved = true; }},
        {"shop", page(ui::Page::Shop)},
        {"guide", page(ui::Page::Guide)},
        {"home updating",
         [this] {
           v.page = ui::Page::Home;
           SetPhase(PhaseUpdating);
           TA::SetStage(*ctl, "stage.updating");
           constexpr int64_t MiB = 1 << 20;
           TA::SetProgress(*ctl, {.Phase = ProgressPhase::kDownload, .Done = 41 * MiB, .Total = 100 * MiB});
           const base::SteadyTime t0{};
           TA::Speed(*ctl).Add(t0, 0);
           TA::Speed(*ctl).Add(t0 + std::chrono::seconds(40), 41 * MiB);
         }},
        {"updates updating", [this] { v.page = ui::Page::Updates; }},
        {"home checking",
         [this] {
           v.page = ui::Page::Home;
           SetPhase(PhaseChecking);
           TA::SetStage(*ctl, "stage.check_play");
         }},
        {"home update needed",
         [this] {
           SetPhase(PhaseNeedUpdate);
           TA::SetStage(*ctl, "stage.need_update");
         }},
        {"home no client",
         [this] {
           SetPhase(PhaseNoClient);
           TA::SetStage(*ctl, "stage.no_client");
         }},
        {"sign-in",
         [this] {
           SetPhase(PhaseReady);
           TA::SetStage(*ctl, "stage.ready");
           SetSettings([](Settings& s) { s.Remember = false; });
           v.modalOpen = true;
           v.modalAnim.Value = 1;
         }},
        {"sign-in with a login error",
         [this] { v.modalErr = std::make_shared<Banner>(Banner{.Key = "err.login_invalid"}); }},
    };
  }

  // Paints every screen in lang at scale and returns one line per fixed text that does not
  // fit, and per trimmed text that does not end in an ellipsis.
  std::vector<std::string> Misfits(Lang lang, double scale) {
    std::vector<std::string> out;
    base::Result<ui::Backbuffer> buffer = ui::NewBackbuffer(64, 64);
    if (!buffer) return {"no backbuffer"};
    ui::Fonts fonts;
    ui::Canvas canvas(*buffer, scale, fonts);
    const std::map<std::string, std::string> fixed = FixedTexts(lang);
    ctl->SetLang(lang);
    for (const auto& [name, show] : Screens()) {
      show();
      fitPainter p(canvas);
      v.hits.clear();
      v.paintRect = {};
      v.paintUI(p, true);
      for (const fitPainter::drawn& d : p.texts) {
        if (d.opts.NoTrim) continue;
        const ui::WidthOf width = [&](std::string_view s) { return canvas.Measure(s, d.font).W; };
        const double lineH = canvas.Measure("A", d.font).H;
        const std::string shown = ui::FitText(d.text, d.r.W, d.r.H, lineH, d.opts, width);
        if (Squeezed(shown) == Squeezed(d.text)) continue;  // all of it, maybe over several lines
        const auto key = fixed.find(d.text);
        if (key != fixed.end()) {
          out.push_back(fmt::format("{} at {} on {}: {} \"{}\" is {:.1f} wide at size {} in a box of {:.1f} x {:.1f}",
                                    std::string(lang.Code()), scale, name, key->second, d.text, width(d.text),
                                    d.font.Size, d.r.W, d.r.H));
        } else if (!shown.ends_with(ui::kEllipsis)) {
          out.push_back(fmt::format("{} at {} on {}: \"{}\" trimmed to \"{}\" without an ellipsis",
                                    std::string(lang.Code()), scale, name, d.text, shown));
        }
      }
    }
    return out;
  }
};

TEST_F(FitTest, FixedTextsFitTheirBoxesInEveryLanguage) {
  WithUpdaters();
  testing_support::SetReadyHome(*ctl);
  LongSamples();
  for (Lang lang : {Lang::ru, Lang::uk, Lang::en}) {
    for (double scale : {1.0, 1.5}) {
      SCOPED_TRACE(fmt::format("{} at {}", std::string(lang.Code()), scale));
      v.serverErr = v.serverSaved = false;
      v.modalOpen = false;
      v.modalAnim.Value = 0;
      v.modalErr = nullptr;
      EXPECT_THAT(Misfits(lang, scale), ::testing::IsEmpty());
    }
  }
}

}  // namespace
}  // namespace app
