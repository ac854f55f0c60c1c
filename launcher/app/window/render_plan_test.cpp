/*
 * Checks the repaint plan against a table of dirty rectangles, and the art builds by playing out
 * sequences of requests, finished builds and failures. No picture is made: a build is only its
 * generation number, handed back in the order a case needs.
 */
#include "launcher/app/window/render_plan.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(PlanUIRepaintTest, PartialFullOrNothing) {
  struct row {
    const char* name;
    ui::Rect dirty;
    double scale;
    bool full;
    ui::PxRect r;
  };
  const row rows[] = {
      {"a button, grown by a pixel", {100, 200, 40, 20}, 1, false, {99, 199, 42, 22}},
      {"at 1.5 the edges round first", {101, 201, 40, 20}, 1.5, false, {151, 301, 62, 32}},
      {"clipped at the corner", {-10, -10, 20, 20}, 1, false, {0, 0, 11, 11}},
      {"outside the client", {2000, 10, 20, 20}, 1, false, {}},
      {"nothing dirty", {}, 1, false, {}},
      {"just under half the window", {0, 0, 638, 718}, 1, false, {0, 0, 639, 719}},
      {"over half the window", {0, 0, 700, 718}, 1, true, {}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    // The client grows with the scale, 1920 x 1080 at 1.5. In that row the left edge 151.5 rounds
    // to 152 and the right 211.5 to 212; one pixel out on each side gives 151 to 213, 62 wide.
    const int w = static_cast<int>(1280 * c.scale), h = static_cast<int>(720 * c.scale);
    uiRepaint plan = planUIRepaint(c.dirty, c.scale, w, h);
    EXPECT_EQ(plan.full, c.full);
    EXPECT_EQ(plan.r, c.r);
  }
}

TEST(ArtBuildsTest, OnlyTheNewestBuildIsInstalled) {
  artBuilds b;
  b.builtNow({1280, 720}, 1);
  EXPECT_FALSE(b.start({1280, 720}, 1, true)) << "already built";
  EXPECT_TRUE(b.start({1280, 720}, 1, false)) << "built, but the pipeline has no source";

  // A fresh object, as the last start left 1280 x 720 pending in the other.
  artBuilds quick;
  quick.builtNow({1280, 720}, 1);
  std::optional<uint64_t> first = quick.start({1600, 900}, 1.25, true);
  EXPECT_FALSE(quick.start({1600, 900}, 1.25, true)) << "one build per size under way";
  std::optional<uint64_t> second = quick.start({1920, 1080}, 1.5, true);
  ASSERT_TRUE(first && second);
  // After builtNow took generation 1, first is 2 and second 3, so only second equals gen.
  EXPECT_FALSE(quick.accept(*first, {1600, 900}, 1.25)) << "superseded";
  EXPECT_TRUE(quick.accept(*second, {1920, 1080}, 1.5));
  EXPECT_EQ(quick.bgW, 1920);
  EXPECT_EQ(quick.artScale, 1.5);
  EXPECT_FALSE(quick.start({1920, 1080}, 1.5, true));
}

TEST(ArtBuildsTest, FailedBuildLetsItsSizeBeAskedAgain) {
  artBuilds b;
  b.builtNow({1280, 720}, 1);
  std::optional<uint64_t> g = b.start({1920, 1080}, 1.5, true);
  ASSERT_TRUE(g);
  b.failed(*g);
  EXPECT_TRUE(b.start({1920, 1080}, 1.5, true)) << "the failed size is not stuck as pending";

  // Replaces the 1920 x 1080 build that the check above started, and is itself replaced by the
  // next request.
  std::optional<uint64_t> old = b.start({1600, 900}, 1.25, true);
  std::optional<uint64_t> newer = b.start({2560, 1440}, 2, true);
  b.failed(*old);
  EXPECT_FALSE(b.start({2560, 1440}, 2, true)) << "an older failure keeps the newer build pending";
  b.failed(*newer);
  EXPECT_TRUE(b.start({2560, 1440}, 2, true));
}

}  // namespace
}  // namespace app
