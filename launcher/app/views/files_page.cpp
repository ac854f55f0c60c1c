// The files page: the client folder, and whether the files the launcher needs are there.
#include <algorithm>
#include <array>
#include <string>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// A row's mark: present, missing, or nothing to judge.
enum class FileState { Neutral, Missing, Present };

// One line of the checks box. The defaults describe a row with a neutral dot and no button, so
// callers name just what differs.
struct FileRow {
  std::string label;
  FileState state = FileState::Neutral;
  std::string value;
  int button = 0;  // 0: none
  bool enabled = false;
};

constexpr std::string_view kNoFile = "—";
constexpr double kFilesLabelW = 260;
constexpr double kFilesValueX = 300;  // values start this far into the row
constexpr double kFilesButtonRoom = 170;

// Present or missing once a client folder is set; nothing to say without one.
FileRow clientFile(const Controller& c, std::string label, bool present) {
  // Without a client folder the result of the check is ignored, and the row keeps its neutral mark
  // with a dash.
  if (c.ClientRoot.empty()) return {.label = std::move(label), .value = std::string(kNoFile)};
  return {.label = std::move(label),
          .state = present ? FileState::Present : FileState::Missing,
          .value = c.T(present ? "files.found" : "files.missing")};
}

}  // namespace

void view::paintFiles(ui::Painter& p) {
  const ui::FilesLayout& f = lay.Files;
  pageTitle(p, "files.title");
  p.Text(ctl.T("files.folder"), f.Label, {13, ui::Weight::Regular}, colMuted, text::kLeftMiddle);
  pathBox(p, f.Path);
  const ui::Font buttonFont{14, ui::Weight::Semibold};
  // An update or repair blocks changing the folder, but not opening it, which needs only that a
  // folder is set.
  const bool busy = ctl.Phase == PhaseUpdating || ctl.Phase == PhaseRepairing;
  frameButton(p, wid::kChangeFolder, f.Change, ctl.T("files.change"), buttonFont, !busy);
  frameButton(p, wid::kOpenClient, f.Open, ctl.T("files.open"), buttonFont, !ctl.ClientRoot.empty());
  framedBox(p, f.Checks);

  std::string exe = ctl.Config().GameExe;
  // Only for the label, which then shows a Windows path: bin32/quelmark.exe becomes
  // bin32\quelmark.exe.
  std::replace(exe.begin(), exe.end(), '/', '\\');
  const app::ClientCheck found = ctl.ClientCheck();
  const std::string cfgPath = ctl.SystemCfgPath();
  // The button depends on the path being known, not on the file being there, so it also works
  // before the settings file exists.
  FileRow cfg{.label = ctl.T("files.cfg"), .button = wid::kOpenGameCfg, .enabled = !cfgPath.empty()};
  if (cfgPath.empty()) {
    cfg.value = ctl.T("files.cfg_unknown");
  } else if (Controller::fileExists(cfgPath)) {  // the page's one look at the disk
    cfg.state = FileState::Present;
    cfg.value = cfgPath;
  } else {
    // Unlike a client file, an absent settings file is no error: the row stays neutral and tells
    // where the file will be made.
    cfg.value = ctl.T("files.cfg_new", cfgPath);
  }
  // The order must match the layout's rows, and the rows with buttons must stay third and fourth,
  // since the button boxes are indexed from there.
  const std::array<FileRow, 4> rows{
      clientFile(ctl, ctl.T("files.exe", exe), found.Exe),
      clientFile(ctl, ctl.T("files.gamepak"), found.GamePak),
      std::move(cfg),
      FileRow{.label = ctl.T("files.logs"), .value = ctl.LogsDir(), .button = wid::kOpenLogs, .enabled = true},
  };

  const ui::Font labelFont{14, ui::Weight::Regular};
  const ui::Font valueFont{13, ui::Weight::Semibold};
  for (size_t i = 0; i < rows.size(); ++i) {
    const FileRow& row = rows[i];
    const ui::Rect& w = f.Rows[i];
    switch (row.state) {
      case FileState::Missing:
        crossMark(p, w.X + 12, w.CY(), colDanger);
        break;
      case FileState::Present:
        checkMark(p, w.X + 12, w.CY(), colSuccess);
        break;
      case FileState::Neutral:
        p.FillCircle(w.X + 12, w.CY(), 4, colTeal.A(0.7));
        break;
    }
    p.Text(row.label, {w.X + 34, w.Y, kFilesLabelW, w.H}, labelFont, colMuted, text::kLeftMiddle);
    // A row with a button gives up 170 at its right end, so a long path is cut before it runs
    // under the button.
    const double valueW = w.W - kFilesValueX - (row.button != 0 ? kFilesButtonRoom : 0);
    p.Text(row.value, {w.X + kFilesValueX, w.Y, valueW, w.H}, valueFont,
           row.state == FileState::Missing ? colDanger : colText, text::kLeftMiddlePath);
    // Rows 2 and 3 take button boxes 0 and 1. A button on an earlier row would make the unsigned i
    // - 2 wrap far out of range.
    if (row.button != 0)
      frameButton(p, row.button, f.RowBtn[i - 2], ctl.T("files.open_folder"), {13, ui::Weight::Semibold},
                  row.enabled);
    // A hairline centred on the row's bottom edge, fading out to one side; the last row has none
    // below it.
    if (i + 1 < rows.size())
      p.FillRoundGradient({w.X, w.Bottom() - 0.5, w.W, 1}, 0, colGoldDim.A(0.22), colGoldDim.A(0), false);
  }

  link(p, wid::kDownload, f.Download, ctl.T("files.download"), 0);
}

}  // namespace app
