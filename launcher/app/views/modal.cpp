// The sign-in dialog: frames, icons and everything around the two native edit boxes.
#include <algorithm>

#include "launcher/app/core/i18n.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// Below this opening only the dimming shows: the panel appears once the fade is under way.
constexpr double kPanelFrom = 0.05;

}  // namespace

void view::paintModal(ui::Painter& p, double e) {
  const uint32_t dim = static_cast<uint32_t>(185 * e) & 0xFF;
  p.FillRect(ui::kDesignRect, ui::Color{dim << 24 | 0x01080C});
  if (e < kPanelFrom) return;

  const ui::ModalLayout& m = lay.Modal;
  const ui::Rect panel = m.Panel;
  glow(p, panel, 8, ui::Color{0xFF000000}, 1);
  glow(p, panel, 8, colTeal, 0.3);
  p.FillRoundGradient(panel, 8, ui::Color{0xFC09242C}, ui::Color{0xFC030E14}, true);
  ornateFrame(p, panel, 0);
  compassStar(p, panel.CX(), panel.Y, 13, colGold, ui::Color{0xFF0B2A33});

  const std::string title = ctl.T("login.title");
  const ui::Font titleFont{28, ui::Weight::Heading};
  p.Text(title, m.Title.Offset(0, 2), titleFont, ui::Color{0x96000000}, text::kCentred);
  p.TextGradient(title, m.Title, titleFont, colGoldPale, colGoldDeep, text::kCentred);
  p.Text(ctl.T("login.subtitle"), m.Subtitle, {13, ui::Weight::Regular}, colMuted, text::kCentred);

  field(p, m.LoginField, focusLogin, ctl.FieldError == "login", drawUserIcon);
  field(p, m.PasswordField, focusPass, ctl.FieldError == "password", drawLockIcon);

  const double h = hv(wid::kEye);
  if (h > 0) p.FillRound(m.Eye, 4, colHover.A(std::clamp(0.5 * h, 0.0, 1.0)));
  // Lit while the password shows, whatever the hover; struck through while it is hidden.
  drawEye(p, m.Eye.CX(), m.Eye.CY(), ui::Mix(colMuted, colGoldBright, std::max(h, showPw ? 1.0 : 0.0)), !showPw);
  addHit(wid::kEye, m.Eye);

  checkbox(p, wid::kRemember, m.Remember, ctl.T("login.remember"), ctl.S.Remember);

  if (modalErr) {
    p.Text(TextOf(ctl.Lang, modalErr->Key, modalErr->Args), m.Error, {13, ui::Weight::Regular}, colDanger,
           text::kLeftMiddleWrap);
  } else if (!ctl.S.Remember) {
    p.Text(ctl.T("login.dpapi"), m.Error, {12, ui::Weight::Regular}, colMuted, text::kLeftMiddleWrap);
  }

  // Outside the ready state the dialog only stores the credentials.
  const std::string submit = ctl.T(ctl.Phase == PhaseReady ? "btn.login_play" : "btn.save");
  goldButton(p, wid::kSubmit, m.Submit, submit, {18, ui::Weight::Heading}, true, false);
  addHit(wid::kSubmit, m.Submit);
  frameButton(p, wid::kCancel, m.Cancel, ctl.T("btn.cancel_dialog"), {14, ui::Weight::Semibold}, true);

  link(p, wid::kRegister, m.Register, ctl.T("links.register"), 0);
  link(p, wid::kForgot, m.Forgot, ctl.T("links.forgot"), 2);
}

}  // namespace app
