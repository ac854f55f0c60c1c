// The inner pages as GDI+ draws them at scale 1, against reference pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher/app/views/pages_test_fixture.h"
#include "launcher/app/win32/gdiplus.h"
#include "testing/matchers.h"
#include "testing/views/paint_golden_win.h"

namespace app {
namespace {

using testing_support::IsOk;
using testing_support::PaintMatchesGolden;

class PagesPictureTest : public PagesTest {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }

  // The page in its frame, over the whole window.
  ::testing::AssertionResult Matches(ui::Page page, const std::string& name) {
    v.page = page;
    return PaintMatchesGolden(
        1280, 720, 1,
        [&](ui::Painter& painter) {
          v.hits.clear();
          v.beginHits(grp::kPage);
          v.paintPage(painter);
        },
        VIEWS_TESTDATA "/" + name);
  }
};

TEST_F(PagesPictureTest, News) {
  auto feed = Feed(4, {"boss", "siege", "fair"});
  feed->News[0].Summary =
      "The northern fleet returns with a new harbour, two islands to explore and a long list of fixes for "
      "sailing, trading and the market; read the whole list on the website before you set sail again.";
  feed->News[3].Date = "2024-01-28T09:00:00Z";
  ShowFeed(feed);
  EXPECT_TRUE(Matches(ui::Page::News, "page_news.png"));
}

TEST_F(PagesPictureTest, UpdatesWhileUpdating) {
  // The update server the page names, as the reference shows it; only the scripted
  // updaters get it, nothing connects there.
  config.UpdateURL = "http://127.0.0.1:8162/";
  WithUpdaters();
  TA::SetClientRoot(*ctl, "C:\\Games\\Quelmark");
  TA::SetStatus(*ctl, {.Local = "1.0.0", .Remote = "1.1.0", .Pending = 52428800});
  SetPhase(PhaseUpdating);
  TA::SetStage(*ctl, "stage.downloading");
  TA::SetProgress(*ctl, {.Phase = ProgressPhase::kDownload, .Done = 40, .Total = 100});
  TA::SetSelf(*ctl, {.Msg = "self.latest"});
  EXPECT_TRUE(Matches(ui::Page::Updates, "page_updates.png"));
}

TEST_F(PagesPictureTest, FilesWithAMissingExecutable) {
  TA::SetClientRoot(*ctl, "C:\\Games\\Quelmark");  // not there: neither file is found
  env.documentsDir = "C:\\Users\\Player\\Documents";
  SetPhase(PhaseNeedUpdate);
  EXPECT_TRUE(Matches(ui::Page::Files, "page_files.png"));
}

TEST_F(PagesPictureTest, SettingsWithARefusedServer) {
  SetDisplay(Monitor1080(), "window");
  v.serverErr = true;
  EXPECT_TRUE(Matches(ui::Page::Settings, "page_settings.png"));
  // Russian has the longest labels.
  ctl->SetLang(Lang::ru);
  EXPECT_TRUE(Matches(ui::Page::Settings, "page_settings_ru.png"));
}

TEST_F(PagesPictureTest, ShopAndGuide) {
  EXPECT_TRUE(Matches(ui::Page::Shop, "page_shop.png"));
  EXPECT_TRUE(Matches(ui::Page::Guide, "page_guide.png"));
}

}  // namespace
}  // namespace app
