// Every rectangle of the main window, its pages and the sign-in dialog, in design units.
//
//   const ui::MainLayout layout = ui::Main();   // once, before the window is created
//   p.FillRect(layout.Content, app::colPageBg);
//
// The record holds no pointers: the views and the art task copy it by value.
#pragma once

#include <array>

#include "launcher/app/ui/geometry.h"

namespace ui {

// The page shown in the main window; navigation entry Nav[i] belongs to page i.
enum class Page : int {
  Home = 0,
  News = 1,
  Updates = 2,
  Files = 3,
  Settings = 4,
  Shop = 5,
  Guide = 6,
};
inline constexpr int kPageCount = 7;

struct NewsLayout {
  Rect List, Events;
};

struct UpdatesLayout {
  Rect Info;
  std::array<Rect, 6> Rows;
  Rect Check, Repair, Hint, Self, SelfCheck;
};

struct FilesLayout {
  Rect Label, Path, Change, Open, Checks;
  std::array<Rect, 4> Rows;
  std::array<Rect, 2> RowBtn;  // right-aligned in Rows[2] and Rows[3]
  Rect Download;
};

struct SettingsLayout {
  Rect LangLabel, Lang;
  std::array<Rect, 6> Checks;
  Rect AfterLabel, AfterStart, DispLabel, DispMode, ResLabel, Res, SkipIntro, ServerLabel, Server,
      ServerApply, ServerReset, ServerHint, Version, Logout;
};

struct ShopLayout {
  Rect Card, Text, Open, TopUp;
};

struct GuideLayout {
  Rect Tips, Open, Rules;
};

// The sign-in dialog.
struct ModalLayout {
  Rect Panel, Title, Subtitle, LoginField, PasswordField, Eye, Remember, Error, Submit, Cancel, Register, Forgot;
};

struct MainLayout {
  Rect Logo, Ctrl, Gear, Min, Close;  // Ctrl: the group of window buttons
  std::array<double, 2> CtrlSeps;     // x of the separator lines between the window buttons
  Rect NavPanel;
  std::array<Rect, kPageCount> Nav;
  double NavIconX;   // x of the centre of the navigation icons
  double NavLabelX;  // x where the navigation labels begin
  std::array<Rect, 3> Social;
  Rect CardNews, CardShop, CardGuide, PlayBox, PlayBar, StatusLine, ProgressBar, Strip;
  std::array<Rect, 4> Tiles;  // inside Strip
  Rect Notice;
  Rect Content;  // the frame of every page but home
  Rect PageTitle, Body, PagePlay, PageStatus, PageBar;
  NewsLayout News;
  UpdatesLayout Updates;
  FilesLayout Files;
  SettingsLayout Settings;
  ShopLayout Shop;
  GuideLayout Guide;
  ModalLayout Modal;
};

// The layout; always the same values.
MainLayout Main();

}  // namespace ui
