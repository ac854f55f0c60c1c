#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/pages_test_fixture.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::WriteFileOrDie;

class FilesPageTest : public PagesTest {
 protected:
  const ui::Rect& Row(int i) const { return v.lay.Files.Rows[i]; }
  // The value drawn in row i (rows 2 and 3 leave room for their buttons).
  const Call* Value(int i) const {
    const ui::Rect& w = Row(i);
    return TextIn({w.X + 300, w.Y, w.W - 300 - (i >= 2 ? 170 : 0), w.H});
  }
  bool Dot(int i) const {
    return Drew([&](ui::Painter& q) { q.FillCircle(Row(i).X + 12, Row(i).CY(), 4, colTeal.A(0.7)); });
  }
  bool Cross(int i) const {
    return Drew([&](ui::Painter& q) { crossMark(q, Row(i).X + 12, Row(i).CY(), colDanger); });
  }
  bool Tick(int i) const {
    return Drew([&](ui::Painter& q) { checkMark(q, Row(i).X + 12, Row(i).CY(), colSuccess); });
  }
};

TEST_F(FilesPageTest, WithoutAClientFolder) {
  PaintPage(ui::Page::Files);
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Dot(i));
    EXPECT_EQ(Value(i)->text, "—");
    EXPECT_EQ(Value(i)->color(), colText);
  }
  EXPECT_EQ(TextIn({Row(0).X + 34, Row(0).Y, 260, Row(0).H})->text, "Game (bin32\\quelmark.exe)");
  EXPECT_FALSE(HasHit(wid::kOpenClient));
  EXPECT_TRUE(HasHit(wid::kChangeFolder));
  const Call* missing = p.TextCall("Client folder not found");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->color(), colDanger);
  // No client folder, so no place for the game's settings either.
  EXPECT_TRUE(Dot(2));
  EXPECT_EQ(Value(2)->text, "—");
  EXPECT_FALSE(HasHit(wid::kOpenGameCfg));
  EXPECT_TRUE(HasHit(wid::kOpenLogs));
  EXPECT_TRUE(HasHit(wid::kDownload));
}

// The last row shows the launcher's own logs folder, and its label says so in every
// language: a player looking for the game's logs is not sent there.
TEST_F(FilesPageTest, TheLogsRowNamesTheLaunchersLogs) {
  struct Case {
    Lang lang;
    const char* label;
  } cases[] = {{Lang::en, "Launcher logs"}, {Lang::ru, "Логи лаунчера"}, {Lang::uk, "Логи лаунчера"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.Code());
    ctl->SetLang(c.lang);
    PaintPage(ui::Page::Files);
    EXPECT_EQ(TextIn({Row(3).X + 34, Row(3).Y, 260, Row(3).H})->text, c.label);
    EXPECT_EQ(Value(3)->text, ctl->LogsDir());
  }
}

TEST_F(FilesPageTest, ClientFilesAndTheGamesSettingsFile) {
  TempDir client, docs;
  WriteFileOrDie(client.Join("game_pak"), "pak");  // the executable is missing
  TA::SetClientRoot(*ctl, client.path());
  SetPhase(PhaseNeedUpdate);

  // No documents folder: the settings file has no known place.
  env.documentsDir = "";
  PaintPage(ui::Page::Files);
  EXPECT_TRUE(Cross(0));
  EXPECT_FALSE(Dot(0));
  EXPECT_EQ(Value(0)->text, "missing");
  EXPECT_EQ(Value(0)->color(), colDanger);
  EXPECT_TRUE(Tick(1));
  EXPECT_EQ(Value(1)->text, "found");
  EXPECT_EQ(Value(1)->color(), colText);
  EXPECT_TRUE(HasHit(wid::kOpenClient));
  EXPECT_TRUE(Dot(2));
  EXPECT_EQ(Value(2)->text, "—");
  EXPECT_FALSE(HasHit(wid::kOpenGameCfg));

  // A documents folder: the file is made at the first start.
  env.documentsDir = docs.path();
  const std::string cfg = ctl->SystemCfgPath();
  ASSERT_FALSE(cfg.empty());
  PaintPage(ui::Page::Files);
  EXPECT_TRUE(Dot(2));
  EXPECT_EQ(Value(2)->text, "will be created: " + cfg);
  EXPECT_EQ(Value(2)->opts, text::kLeftMiddlePath);
  EXPECT_TRUE(HasHit(wid::kOpenGameCfg));

  // A folder of that name is no settings file.
  std::filesystem::create_directories(base::FsPath(cfg));
  PaintPage(ui::Page::Files);
  EXPECT_EQ(Value(2)->text, "will be created: " + cfg);
  std::filesystem::remove(base::FsPath(cfg));

  // The file exists: a green check and its path.
  WriteFileOrDie(cfg, "-- settings\r\n");
  PaintPage(ui::Page::Files);
  EXPECT_TRUE(Tick(2));
  EXPECT_EQ(Value(2)->text, cfg);
  EXPECT_EQ(Value(2)->color(), colText);
}

TEST_F(FilesPageTest, ChangeFolderWaitsForAnUpdateOrRepair) {
  TA::SetClientRoot(*ctl, "C:\\Games\\Quelmark");
  for (Phase phase : {PhaseIdle, PhaseNoClient, PhaseChecking, PhaseUpdating, PhaseRepairing, PhaseNeedUpdate,
                      PhaseReady, PhaseLaunching}) {
    SCOPED_TRACE(phase);
    SetPhase(phase);
    PaintPage(ui::Page::Files);
    EXPECT_EQ(HasHit(wid::kChangeFolder), phase != PhaseUpdating && phase != PhaseRepairing);
    EXPECT_TRUE(HasHit(wid::kOpenClient));
  }
}

}  // namespace
}  // namespace app
