// The view fixture for the inner pages' tests: the controller again with an update channel
// and a launcher self-update (the base rig has neither), feeds and settings put in place,
// and questions about what the recording painter saw.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/core/config.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/feed.h"
#include "launcher/app/views/view.h"
#include "testing/controller/test_config.h"
#include "testing/views/view_fixture.h"

namespace app {

class PagesTest : public testing_support::ViewTest {
 protected:
  using Op = testing_support::RecordingPainter::Op;
  using Call = testing_support::RecordingPainter::Call;
  using TA = ControllerTestAccess;

  // The configuration Remake gives the controller.
  Config config = testing_support::TestConfig();

  // Makes the controller again, on the same Env, tasks and clock, with these interfaces,
  // and the view over it (hover, hits and scroll start afresh).
  void Remake(std::shared_ptr<Updater> updater, std::shared_ptr<SelfUpdater> selfUpdater) {
    Options o;
    o.Config = config;
    o.Version = "1.1.2";
    o.DefaultLang = Lang::en;
    o.Tasks = tasks;
    o.Timers = &clock;
    o.Updater = std::move(updater);
    o.SelfUpdater = std::move(selfUpdater);
    std::unique_ptr<Controller> next = NewController(env, std::move(o));
    // The view holds its controller by reference: it is made anew over the new one.
    std::destroy_at(&v);
    std::construct_at(&v, newView(*next, ui::Main()));
    ctl = std::move(next);
  }
  void WithUpdaters() {
    Remake(std::make_shared<testing_support::ScriptedUpdater>(),
           std::make_shared<testing_support::ScriptedSelfUpdater>());
  }

  // A feed of n news items ("News 0", ...; each with a link unless linkless) and events
  // of these kinds ("Event 0", ...).
  static std::shared_ptr<LauncherInfo> Feed(int news, std::vector<std::string> eventKinds = {}, bool linkless = false) {
    auto info = std::make_shared<LauncherInfo>();
    for (int i = 0; i < news; ++i) {
      info->News.push_back({.Title = "News " + std::to_string(i),
                            .Summary = "Summary",
                            .Date = "2024-03-05",
                            .URL = linkless ? "" : "https://quelmark.example/n/" + std::to_string(i)});
    }
    for (size_t k = 0; k < eventKinds.size(); ++k)
      info->Events.push_back({.Title = "Event " + std::to_string(k), .When = "Sat 20:00", .Kind = eventKinds[k]});
    return info;
  }
  void ShowFeed(std::shared_ptr<const LauncherInfo> info) { TA::SetInfo(*ctl, std::move(info)); }
  void SetSettings(const std::function<void(Settings&)>& change) {
    Settings s = ctl->S;
    change(s);
    TA::SetSettings(*ctl, std::move(s));
  }

  // Paints the current page from scratch, as a full repaint does.
  void PaintPage(ui::Page page) {
    v.page = page;
    v.hits.clear();
    v.beginHits(grp::kPage);
    p.Clear();
    v.paintPage(p);
  }

  // The ids of the hits registered, oldest first.
  std::vector<int> HitIds() const {
    std::vector<int> ids;
    for (const hit& h : v.hits) ids.push_back(h.id);
    return ids;
  }
  bool HasHit(int id) const {
    for (const hit& h : v.hits)
      if (h.id == id) return true;
    return false;
  }
  // The first text drawn in exactly this rectangle, or null.
  const Call* TextIn(const ui::Rect& r) const {
    for (const Call* c : p.Of(Op::Text))
      if (c->r == r) return c;
    return nullptr;
  }

  // Whether the calls a drawing makes on its own appear, in a row, among what p recorded:
  // how a test tells which glyph or mark a painter chose.
  bool Drew(const std::function<void(ui::Painter&)>& drawing) const {
    testing_support::RecordingPainter alone;
    drawing(alone);
    const auto& all = p.Calls();
    const auto& part = alone.Calls();
    if (part.empty()) return false;
    for (size_t start = 0; start + part.size() <= all.size(); ++start) {
      size_t k = 0;
      while (k < part.size() && same(all[start + k], part[k])) ++k;
      if (k == part.size()) return true;
    }
    return false;
  }

 private:
  static bool same(const Call& a, const Call& b) {
    return a.op == b.op && a.r == b.r && a.points == b.points && a.colors == b.colors && a.radius == b.radius &&
           a.width == b.width;
  }
};

}  // namespace app
