/*
 * Builds the window's table of rectangles from literal numbers, with no input and no stored state.
 * Main fills one MainLayout from top to bottom: window buttons and home page, the frame shared by
 * the other pages, each page's own parts, then the dialog. Rows, tiles and inset buttons are
 * computed from boxes set earlier in the same run, so a box has to be assigned before the lines
 * that read it.
 */
#include "launcher/app/ui/layout.h"

namespace ui {

namespace {

// The page frame: a title strip and a body inside Content, and the play button, status line
// and progress bar along its bottom.
constexpr double kPageSide = 24;      // inner margin on the left and right of Content
constexpr double kTitleTop = 16;      // title below the top of Content
constexpr double kTitleH = 40;
constexpr double kBodyTop = 70;       // body below the top of Content
constexpr double kBodyH = 400;
constexpr double kPagePlayW = 210, kPagePlayH = 46, kPagePlayBottom = 20;
constexpr double kStatusAbove = 60, kStatusH = 18;  // status line, from the bottom of Content
constexpr double kBarAbove = 35, kBarH = 4;         // progress bar, likewise

// Rect right-aligned inside box, inset from its right edge and top.
Rect RightAligned(const Rect& box, double w, double h, double inRight, double inTop) {
  return R(box.Right() - inRight - w, box.Y + inTop, w, h);
}

// Works from Content alone, so Content must be set first. With Content at 262, 60 and 994 x 550,
// its right edge is 1256 and its bottom 610, which puts PagePlay at x 1256 - 24 - 210 = 1022 and y
// 610 - 20 - 46 = 544.
void PlacePage(MainLayout& l) {
  const Rect& c = l.Content;
  l.PageTitle = R(c.X + kPageSide, c.Y + kTitleTop, c.W - 2 * kPageSide, kTitleH);
  l.Body = R(c.X + kPageSide, c.Y + kBodyTop, c.W - 2 * kPageSide, kBodyH);
  l.PagePlay = R(c.Right() - kPageSide - kPagePlayW, c.Bottom() - kPagePlayBottom - kPagePlayH, kPagePlayW,
                 kPagePlayH);
  // The line ends one side margin short of the button: 1022 - 24 - 286 = 712. Body and PagePlay
  // must already be placed.
  double lineW = l.PagePlay.X - kPageSide - l.Body.X;
  l.PageStatus = R(l.Body.X, c.Bottom() - kStatusAbove, lineW, kStatusH);
  l.PageBar = R(l.Body.X, c.Bottom() - kBarAbove, lineW, kBarH);
}

}  // namespace

MainLayout Main() {
  MainLayout l{};
  l.Logo = R(25, 14, 335, 184);
  l.Ctrl = R(1103, 12, 159, 38);
  l.Gear = R(1118, 14, 46, 34);
  l.Min = R(1167, 14, 46, 34);
  l.Close = R(1215, 14, 45, 34);
  l.CtrlSeps = {1166, 1214};

  l.NavPanel = R(27, 208, 211, 389);
  // Seven entries of 55 starting at 212 end at 597, the bottom of NavPanel (208 + 389); an eighth
  // page would run past it.
  for (int i = 0; i < kPageCount; ++i) l.Nav[i] = R(29, 212 + 55.0 * i, 207, 55);
  l.NavIconX = 64;
  l.NavLabelX = 98.5;
  for (int i = 0; i < 3; ++i) l.Social[i] = R(49 + 60.0 * i, 634, 36, 36);

  l.CardNews = R(950, 236, 306, 132);
  l.CardShop = R(950, 380, 306, 112);
  l.CardGuide = R(950, 502, 306, 106);
  l.PlayBox = R(400, 515, 485, 85);
  l.PlayBar = R(478, 525, 332, 67);
  l.StatusLine = R(380, 486, 525, 18);
  l.ProgressBar = R(478, 603, 332, 4);
  l.Strip = R(262, 622, 994, 70);
  // The tile width is a quarter of Strip's 994, so a new Strip width needs a new 248.5 as well.
  for (int i = 0; i < 4; ++i) l.Tiles[i] = R(l.Strip.X + 248.5 * i, l.Strip.Y, 248.5, l.Strip.H);
  l.Notice = R(262, 12, 830, 40);
  l.Content = R(262, 60, 994, 550);
  PlacePage(l);

  // These literals repeat Body's corner (286, 130) instead of reading it: moving Content shifts
  // the page frame but leaves the page parts where they are.
  l.News.List = R(286, 130, 610, 400);
  l.News.Events = R(926, 130, 306, 400);

  UpdatesLayout& u = l.Updates;
  u.Info = R(286, 130, 600, 194);
  for (int i = 0; i < 6; ++i) u.Rows[i] = R(u.Info.X + 22, u.Info.Y + 7 + 30.0 * i, u.Info.W - 44, 30);
  u.Check = R(286, 340, 290, 44);
  u.Repair = R(590, 340, 296, 44);
  u.Hint = R(286, 398, 600, 64);
  u.Self = R(916, 130, 316, 194);
  u.SelfCheck = R(936, 262, 276, 42);

  FilesLayout& f = l.Files;
  f.Label = R(286, 130, 946, 20);
  f.Path = R(286, 154, 646, 44);
  f.Change = R(944, 154, 138, 44);
  f.Open = R(1094, 154, 138, 44);
  f.Checks = R(286, 216, 946, 176);
  for (int i = 0; i < 4; ++i) f.Rows[i] = R(f.Checks.X + 20, f.Checks.Y + 8 + 40.0 * i, f.Checks.W - 40, 40);
  // Buttons 0 and 1 belong to rows 2 and 3. The inset of 5 centres a 30 high button in a 40 high
  // row.
  for (int k = 0; k < 2; ++k) f.RowBtn[k] = RightAligned(f.Rows[2 + k], 150, 30, 0, 5);
  f.Download = R(286, 408, 600, 24);

  SettingsLayout& s = l.Settings;
  s.LangLabel = R(286, 124, 440, 18);
  s.Lang = R(286, 146, 240, 32);
  for (int i = 0; i < 6; ++i) s.Checks[i] = R(286, 190 + 30.0 * i, 440, 28);
  s.AfterLabel = R(286, 380, 440, 18);
  s.AfterStart = R(286, 404, 360, 32);
  s.DispLabel = R(776, 124, 456, 18);
  s.DispMode = R(776, 146, 456, 32);
  s.ResLabel = R(776, 190, 456, 18);
  s.Res = R(776, 214, 260, 34);
  s.SkipIntro = R(1054, 217, 178, 28);
  s.ServerLabel = R(776, 270, 456, 18);
  s.Server = R(776, 294, 232, 38);
  s.ServerApply = R(1018, 294, 104, 38);
  s.ServerReset = R(1132, 294, 100, 38);
  s.ServerHint = R(776, 338, 456, 18);
  s.Version = R(776, 374, 206, 20);
  s.Logout = R(1002, 366, 230, 40);

  // Filled by position, so reordering the fields of ShopLayout or GuideLayout would swap
  // rectangles without a compile error.
  l.Shop = ShopLayout{R(286, 130, 946, 250), R(286, 394, 946, 44), R(286, 450, 260, 46), R(560, 450, 260, 46)};
  l.Guide = GuideLayout{R(286, 130, 946, 320), R(286, 466, 260, 46), R(560, 466, 260, 46)};

  ModalLayout& m = l.Modal;
  m.Panel = R(425, 151, 430, 418);
  m.Title = R(463, 177, 354, 42);
  m.Subtitle = R(463, 221, 354, 20);
  m.LoginField = R(463, 257, 354, 48);
  m.PasswordField = R(463, 317, 354, 48);
  m.Eye = RightAligned(m.PasswordField, 38, 36, 6, 6);
  m.Remember = R(463, 377, 354, 24);
  m.Error = R(463, 409, 354, 38);
  m.Submit = R(463, 455, 226, 50);
  m.Cancel = R(701, 455, 116, 50);
  m.Register = R(463, 523, 171, 20);
  m.Forgot = R(646, 523, 171, 20);
  return l;
}

}  // namespace ui
