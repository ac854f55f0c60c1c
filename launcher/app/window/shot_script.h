// The self-test's script and its portable pieces: the steps in their order, the state the
// steps put the Controller into, the black test and pixel conversion of a capture, the
// log line and the GDI+ failure report.
//
//   std::vector<app::shotStep> steps = app::shotScript("uk");   // uk-home .. uk-guide
//   steps[0].action(target);                                     // on the window's thread
//
// The window runs the steps through shotTarget, the operations a step needs of it; tests
// bring their own target over a real Controller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/ui/layout.h"

namespace app {

// The edit boxes a step writes into.
enum class shotEdit {
  login,     // the sign-in dialog's login box
  password,  // the sign-in dialog's password box
  server,    // the settings page's update-server box
};

// What the steps ask of the window. All on the window's thread.
class shotTarget {
 public:
  virtual ~shotTarget() = default;
  virtual Controller& shotController() = 0;
  virtual base::SteadyTime shotNow() = 0;
  virtual void closeModal() = 0;
  virtual void setPage(ui::Page page) = 0;
  virtual void doMain() = 0;       // the main action: in the ready state the sign-in dialog opens
  virtual void submitModal() = 0;  // the dialog's submit
  virtual void setHover(int id) = 0;
  virtual void syncEdits() = 0;
  virtual void setEditText(shotEdit box, std::string_view text) = 0;
  virtual void setModalSaved(bool saved) = 0;  // the dialog shows a saved password
  virtual void repaintEdits() = 0;             // invalidates the three edit boxes
  virtual void applyServerField() = 0;
  virtual void refreshDisplay() = 0;
  virtual void openDrop(int key) = 0;
  virtual void closeDrop() = 0;
  virtual void hoverPlayBar() = 0;  // a mouse move to the centre of the home page's play bar
  virtual void setAnimTime(double t) = 0;
};

struct shotStep {
  std::string name;  // "ru-home", "ru-x-checking", ...
  std::function<void(shotTarget&)> action;
};

// The steps for the language filter: nine screens for each of "ru", "uk" and "en" (in that
// order) that lang is empty or names, then, when lang is empty or "ru", sixteen state
// steps. 43, 25 or 9 steps; none for any other lang.
std::vector<shotStep> shotScript(std::string_view lang);

// The sample password the login steps store; it must never reach a log.
inline constexpr std::string_view kShotPassword = "Tide-Ka42";

// Controller states the steps build on. shotBase makes running results stale and shows a
// client as present; shotReady is the ready screen with an up-to-date client; shotUpdating a
// download at 41 % measured at now; shotInjectInfo the sample feed of the current language.
void shotBase(Controller& c);
void shotReady(Controller& c);
void shotUpdating(Controller& c, base::SteadyTime now);
void shotInjectInfo(Controller& c);

// True when every 97th pixel of the RGBA image (from the first) has red, green and blue
// at most 8: a capture that came out black.
bool isBlack(std::span<const uint8_t> rgba);

// An opaque RGBA image from the pixels of a 32-bit DIB (blue, green, red, unused), width x
// height, rows as they lie in memory.
std::vector<uint8_t> dibImage(std::span<const uint8_t> bgrx, int width, int height);

// One line of "shot.log": "[  1.234s] text\r\n", seconds since the runner's start.
std::string shotLogLine(base::Duration sinceStart, std::string_view text);

// A capture's time: whole milliseconds below a second ("12ms"), else seconds with up to
// three decimals ("1.5s"); "0s" when it rounds to nothing.
std::string shotDuration(base::Duration d);

// The closing report of GDI+ failures: "GDI+ failures: none", or one line per function in
// name order, "GDI+ failures: GdipDrawImage map[2:3 14:1]".
std::vector<std::string> gdiplusReport(const std::map<std::string, std::map<int, int64_t>>& failures);

// The refusal of a language filter that selects no step.
base::Error noShotSteps(std::string_view lang);

}  // namespace app
