#include "launcher/app/window/bg_pipe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

#include "launcher/app/ui/warp.h"
#include "launcher/app/window/drift.h"
#include "testing/golden.h"

namespace app {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Jobs wait until the test runs them; bands run one after the other on the caller.
class heldTasks final : public bgTasks {
 public:
  std::vector<std::function<void()>> jobs;
  std::vector<int> bandCounts;
  void RunJob(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  void RunBands(int n, const std::function<void(int)>& band) override {
    bandCounts.push_back(n);
    for (int i = 0; i < n; ++i) band(i);
  }
};

// An opaque source with integer patterns (the same bytes on every platform).
warpSource Source(int w, int h) {
  auto pix = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pix->data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(40 + (x * 180) / w);
      p[1] = uint8_t(30 + (y * 150) / h);
      p[2] = uint8_t(((x / 6 + y / 5) % 2) ? 200 : 60);
      p[3] = 255;
    }
  return warpSource{std::move(pix), w, h};
}

// A UI layer: an opaque panel on the left, a translucent band at the bottom, clear elsewhere.
struct uiLayer {
  int W, H;
  std::vector<uint8_t> Pix;
  ui::Spans Spans;
  uiLayer(int w, int h) : W(w), H(h), Pix(size_t(w) * h * 4) {
    Fill({0, 0, w / 4, h}, {30, 40, 50, 255});
    Fill({w / 4, h * 3 / 4, w - w / 4, h - h * 3 / 4}, {10, 20, 30, 128});
    Spans = ui::ComputeSpans(Pix.data(), 4 * W, W, H);
  }
  void Fill(ui::PxRect r, std::array<uint8_t, 4> p) {
    for (int y = r.Y; y < r.Y + r.H; ++y)
      for (int x = r.X; x < r.X + r.W; ++x) std::copy(p.begin(), p.end(), Pix.begin() + (size_t(y) * W + x) * 4);
  }
  // A partial repaint inside r, as the window makes it: the pipeline, told of r, brings the
  // span rows up to date.
  void Repaint(ui::PxRect r, std::array<uint8_t, 4> p) { Fill(r, p); }
  void Repaint(ui::PxRect r, uint8_t shade) { Repaint(r, {shade, shade, shade, 255}); }
};

struct pipeFixture {
  int W, H;
  std::vector<std::function<void()>> posted;
  std::vector<std::string> panics;
  heldTasks* tasks;
  bgPipe pipe;
  uiLayer layer;
  std::vector<uint8_t> frame;

  // The jobs in as many bands as the warps the window waits for, unless given.
  explicit pipeFixture(int w = 64, int h = 40, int workers = 4, int jobBands = 0)
      : W(w),
        H(h),
        tasks(new heldTasks),
        pipe([this](std::function<void()> fn) { posted.push_back(std::move(fn)); },
             [this](const std::string& m) { panics.push_back(m); }, workers, std::unique_ptr<bgTasks>(tasks),
             jobBands > 0 ? jobBands : workers),
        layer(w, h),
        frame(size_t(w) * h * 4) {
    pipe.resize(W, H, W / 1280.0);
    pipe.setUI(layer.Pix, &layer.Spans);
  }
  void withSource() {
    warpSource src = Source(W * 112 / 100, H * 112 / 100);
    pipe.setSource(src.Pix, src.W, src.H);
  }
  // Runs the held jobs, then what they posted.
  void arrive() {
    for (auto& job : std::exchange(tasks->jobs, {})) job();
    for (auto& fn : std::exchange(posted, {})) fn();
  }
  bool render(double t, std::vector<ui::Dot> dots = {}, std::vector<ui::PxRect> rects = {}) {
    return pipe.frame(frame, t, dots, rects);
  }
  // What a frame at t without dots must show: the source warped to the drift of t with the
  // current UI layer blended over it.
  std::vector<uint8_t> expected(double t, const warpSource& src) const {
    std::vector<uint8_t> out(frame.size());
    ui::Rect d = pipe.dest(t);
    ui::WarpRows(out.data(), W, H, src.Pix->data(), src.W, src.H, d.X, d.Y, d.W, d.H, 0, H);
    ui::BlendOver(out.data(), 4 * W, layer.Pix.data(), 4 * W, ui::ComputeSpans(layer.Pix.data(), 4 * W, W, H), 0, 0, W,
                  H);
    return out;
  }
};

// The source as the compositor reads it, against the plain rule over random pictures: red
// and blue swapped and alpha 255 in every pixel, the size kept.
TEST(BgPipe, SourceIsTheReorderedPictureMadeOpaque) {
  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    ui::Picture p = ui::Picture::Sized(1 + int(rng() % 97), 1 + int(rng() % 31));
    for (uint8_t& b : p.Pix) b = uint8_t(rng());
    std::vector<uint8_t> want = p.Pix;
    for (size_t j = 0; j + 3 < want.size(); j += 4) {
      std::swap(want[j], want[j + 2]);
      want[j + 3] = 255;
    }
    const int w = p.W, h = p.H;
    const warpSource src = bgraFromRGBA(std::move(p));
    ASSERT_EQ(*src.Pix, want) << w << "x" << h;
    EXPECT_EQ(src.W, w);
    EXPECT_EQ(src.H, h);
  }
}

// Repaints leave the layer's span rows to the pipeline, which brings them up to date before it
// reads them (a job's snapshot, a whole rebuild), however many rects there were (beyond a
// few they become one). Repaints turn opaque, translucent and clear, so the runs change.
TEST(BgPipe, SpansOfRepaintedRectsAreUpToDateWhenRead) {
  struct Case {
    int rects;
    bool job;  // read by a job's snapshot, else by a whole rebuild
  } cases[] = {{1, true}, {8, true}, {9, true}, {20, true}, {3, false}, {20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rects << " rects, " << (c.job ? "a job" : "a whole rebuild"));
    pipeFixture f;
    f.withSource();
    warpSource src = Source(f.W * 112 / 100, f.H * 112 / 100);
    f.render(0);
    for (int i = 0; i < c.rects; ++i) {
      const ui::PxRect r{(i * 7) % (f.W - 10), (i * 5) % (f.H - 6), 10, 6};
      const uint8_t a = i % 3 == 0 ? 255 : i % 3 == 1 ? 90 : 0;
      f.layer.Repaint(r, {uint8_t(a / 2), uint8_t(a / 3), uint8_t(a / 4), a});
      f.pipe.uiRect(r);
      f.pipe.uiRect(r);  // a hover repaints the same rect again
      ASSERT_FALSE(f.render(0)) << "a repaint changes only its rect";
      ASSERT_EQ(f.frame, f.expected(0, src)) << "rect " << i;
    }
    if (c.job) {
      f.pipe.schedule(0);
      f.arrive();
    } else {
      f.pipe.invalidateBg();
    }
    EXPECT_TRUE(f.render(1.0 / 30));
    EXPECT_EQ(f.frame, f.expected(1.0 / 30, src));
    const ui::Spans want = ui::ComputeSpans(f.layer.Pix.data(), 4 * f.W, f.W, f.H);
    for (int y = 0; y < f.H; ++y) ASSERT_TRUE(std::ranges::equal(f.layer.Spans.RowSpans(y), want.RowSpans(y))) << y;
  }
}

TEST(BgPipe, BandsOfAtLeastSixteenRowsUpToTheWorkers) {
  struct Case {
    int h, workers, jobBands;
    std::vector<int> bands;  // of the calls: the first frame's warp at once, then the job's
  } cases[] = {{40, 4, 4, {2, 2}},    {20, 4, 4, {}},      {64, 4, 4, {4, 4}}, {200, 4, 4, {4, 4}},
               {200, 3, 3, {3, 3}},   {40, 1, 1, {}},      {200, 4, 1, {4}},   {200, 1, 4, {4}},
               {200, 4, 2, {4, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << " rows, " << c.workers << " workers, jobs in " << c.jobBands);
    pipeFixture f(32, c.h, c.workers, c.jobBands);
    f.withSource();
    f.render(0);
    f.pipe.schedule(0);
    f.arrive();
    EXPECT_EQ(f.tasks->bandCounts, c.bands);
    EXPECT_EQ(f.pipe.stats().jobs, 1);
    EXPECT_TRUE(f.render(1.0 / 30)) << "an adopted job changes the whole frame";
  }
}

TEST(BgPipe, AdoptedJobShowsTheWarpAndTheUIOfItsTime) {
  pipeFixture f;
  f.withSource();
  warpSource src = Source(f.W * 112 / 100, f.H * 112 / 100);
  EXPECT_TRUE(f.render(2));
  EXPECT_EQ(f.frame, f.expected(2, src)) << "the first frame warps at once";
  EXPECT_EQ(f.pipe.stats().sync, 1);

  f.pipe.schedule(2);
  EXPECT_TRUE(f.pipe.busy());
  EXPECT_FALSE(f.pipe.due(5)) << "one job at a time";
  f.arrive();
  EXPECT_FALSE(f.pipe.busy());
  EXPECT_TRUE(f.render(2 + 1.0 / 30));
  EXPECT_EQ(f.frame, f.expected(2 + 1.0 / 30, src));
  EXPECT_EQ(f.pipe.stats().sync, 1) << "no warp on the window's thread";
  EXPECT_EQ(f.pipe.stats().staleSwaps, 0);
}

TEST(BgPipe, ResizeDuringAJobDropsItAndTheNextFrameWarpsAtOnce) {
  pipeFixture f;
  f.withSource();
  f.render(0);
  f.pipe.schedule(0);
  f.pipe.resize(f.W, f.H, f.W / 1280.0 * 1.25);
  f.pipe.setUI(f.layer.Pix, &f.layer.Spans);
  EXPECT_TRUE(f.pipe.busy()) << "until the job arrives";
  f.arrive();
  EXPECT_EQ(f.pipe.stats().dropped, 1);
  EXPECT_EQ(f.pipe.stats().jobs, 0);
  EXPECT_FALSE(f.pipe.busy());
  EXPECT_TRUE(f.render(1.0 / 30));
  EXPECT_EQ(f.pipe.stats().sync, 2);
}

TEST(BgPipe, RepaintsDuringAJobPatchTheNewCompositeOrRebuildItWhenTooMany) {
  struct Case {
    int repaints;
    bool frameBetween;  // a frame over the old background shows the repaints before the job arrives
    int64_t staleSwaps, patched;
  } cases[] = {{0, false, 0, 0}, {5, false, 1, 1}, {5, true, 1, 1}, {32, false, 1, 1}, {33, false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.repaints << " partial repaints"
                                    << (c.frameBetween ? ", a frame between" : ""));
    pipeFixture f;
    f.withSource();
    warpSource src = Source(f.W * 112 / 100, f.H * 112 / 100);
    f.render(0);
    f.pipe.schedule(0);
    for (int i = 0; i < c.repaints; ++i) {
      ui::PxRect r{20 + i % 30, 4 + i % 20, 6, 3};
      f.layer.Repaint(r, uint8_t(100 + i));
      f.pipe.uiRect(r);
    }
    if (c.frameBetween) {
      EXPECT_FALSE(f.render(1.0 / 60));
      EXPECT_EQ(f.frame, f.expected(0, src)) << "the repaints over the old background";
    }
    f.arrive();
    EXPECT_EQ(f.pipe.stats().staleSwaps, c.staleSwaps);
    EXPECT_EQ(f.pipe.stats().patched, c.patched);
    EXPECT_TRUE(f.render(1.0 / 30));
    EXPECT_EQ(f.frame, f.expected(1.0 / 30, src)) << "the frame shows the UI as it is now";
  }
}

TEST(BgPipe, AStoppedClockPatchesTheRectsAndTheMotesStay) {
  pipeFixture f(200, 120);
  f.withSource();
  const std::vector<ui::Dot> dots = {{800, 300, 8, ui::Color{0xFFFFFFFF}}, {1100, 150, 8, ui::Color{0xFFFFFFFF}}};
  const double scale = 200 / 1280.0;
  f.render(4, dots);
  const std::vector<uint8_t> first = f.frame;
  const ui::PxRect status{120, 40, 20, 10};  // touches the first dot only
  EXPECT_FALSE(f.render(4, dots, {status}));
  EXPECT_EQ(f.frame, first) << "the motes did not move";
  ASSERT_EQ(f.pipe.comp().Dirty().size(), 2u);
  EXPECT_EQ(f.pipe.comp().Dirty()[0], status);
  const ui::PxRect box = f.pipe.comp().Dirty()[1];
  EXPECT_TRUE(box.X < 800 * scale && 800 * scale < box.X + box.W) << "the box of the dot the rect touches";

  EXPECT_FALSE(f.render(4.5, dots));
  EXPECT_EQ(f.pipe.comp().Dirty().size(), 4u) << "both dots undone and drawn again when time moves";
}

TEST(BgPipe, WithoutArtTheFlatColourLiesUnderTheUIAndMotes) {
  pipeFixture f;
  f.render(1, {{640, 200, 40, ui::Color{0xFFFFFFFF}}});
  auto at = [&](int x, int y) {
    std::array<uint8_t, 4> p;
    std::copy_n(f.frame.begin() + (size_t(y) * f.W + x) * 4, 4, p.begin());
    return p;
  };
  EXPECT_EQ(at(f.W - 1, 0), (std::array<uint8_t, 4>{27, 19, 6, 255}));
  EXPECT_EQ(at(0, 0), (std::array<uint8_t, 4>{30, 40, 50, 255})) << "the opaque panel";
  EXPECT_EQ(at(f.W - 1, f.H - 1), (std::array<uint8_t, 4>{10 + (27 * 127 + 127) / 255, 20 + (19 * 127 + 127) / 255,
                                                          30 + (6 * 127 + 127) / 255, 255}));
  EXPECT_GT(at(32, 11)[0], 27) << "the mote over the flat colour";
}

TEST(BgPipe, DueEveryOtherTickAndAtOnceWhenTimeGoesBack) {
  pipeFixture f;
  f.withSource();
  EXPECT_FALSE(f.pipe.due(10)) << "no background yet";
  f.render(5);
  struct Case {
    double t;
    bool due;
  } cases[] = {{5, false}, {5 + 1.0 / 31, false}, {5.034, true}, {5 - 0.06, false}, {5 - 0.07, true}};
  for (const Case& c : cases) EXPECT_EQ(f.pipe.due(c.t), c.due) << "t = " << c.t;
  f.pipe.setUI({}, nullptr);
  EXPECT_FALSE(f.pipe.due(6)) << "no UI layer";
}

TEST(BgPipe, AThrowingBandIsReportedAndTheNextJobRuns) {
  // Two bands: the band's text, raised again on the job's task; one band: on that task.
  // Either way the value, then the worker's stack.
  for (int h : {40, 20}) {
    SCOPED_TRACE(testing::Message() << h << " rows");
    pipeFixture f(32, h);
    f.withSource();
    f.render(0);
    f.pipe.setBandHookForTesting([&](int y0, int y1) {
      if (y1 == h) throw std::runtime_error("out of pixels");
    });
    f.pipe.schedule(0);
    f.arrive();
    EXPECT_THAT(f.panics, ElementsAre(testing::AllOf(testing::StartsWith("PANIC in background worker: out of pixels\n  "),
                                                     testing::Not(testing::HasSubstr("out of pixels\n\n")))));
    EXPECT_FALSE(f.pipe.busy());
    EXPECT_EQ(f.pipe.stats().jobs, 0);

    f.pipe.setBandHookForTesting(nullptr);
    ASSERT_TRUE(f.pipe.due(1));
    f.pipe.schedule(1);
    f.arrive();
    EXPECT_EQ(f.pipe.stats().jobs, 1);
  }
}

TEST(BgPipe, FrameMatchesGolden) {
  pipeFixture f(160, 90);
  f.layer.Fill({110, 8, 30, 30}, {200, 180, 90, 230});
  f.layer.Spans = ui::ComputeSpans(f.layer.Pix.data(), 4 * f.W, f.W, f.H);
  f.pipe.setUI(f.layer.Pix, &f.layer.Spans);
  f.withSource();
  const double t = 19;
  std::vector<ui::Dot> dots = moteDots(t, 1280, 720);
  dots.push_back({600, 300, 30, ui::Color{0xC0F6D38A}});
  f.render(t, dots);
  const std::vector<uint8_t> sync = f.frame;
  EXPECT_TRUE(testing_support::MatchesGolden(f.W, f.H, testing_support::SwapRedBlue(f.frame),
                                             WINDOW_TESTDATA "/bg_frame_160x90.png"));

  // The same time through a background job.
  pipeFixture g(160, 90);
  g.layer = f.layer;
  g.layer.Spans = ui::ComputeSpans(g.layer.Pix.data(), 4 * g.W, g.W, g.H);
  g.pipe.setUI(g.layer.Pix, &g.layer.Spans);
  g.withSource();
  g.render(t - 1.0 / 30, dots);
  g.pipe.schedule(t - 1.0 / 30);
  g.arrive();
  g.render(t, dots);
  EXPECT_EQ(g.frame, sync);
}

// A job handed a spare frame writes its composite there too, and the caller shows that buffer
// instead of having the composite copied into its own. Over random repaints (during a job and
// after it), full UI repaints, new art, resizes and a region the caller paints itself, every
// frame and its changed rects are those of the pipeline that copies.
TEST(BgPipe, ASpareFrameTheJobWroteShowsWhatTheCopyWould) {
  std::mt19937 rng(7);
  pipeFixture copied(96, 60), held(96, 60);
  std::vector<uint8_t> spare(held.frame.size());
  auto both = [&](const std::function<void(pipeFixture&)>& fn) {
    fn(copied);
    fn(held);
  };
  both([](pipeFixture& f) { f.withSource(); });
  int shown = 0;
  double t = 3, scale = 96 / 1280.0;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    t += 1.0 / 30;
    ASSERT_EQ(copied.pipe.due(t), held.pipe.due(t));
    if (held.pipe.due(t)) {
      copied.pipe.schedule(t);
      held.pipe.schedule(t, spare);
      EXPECT_FALSE(held.pipe.frameIn(spare)) << "the job's until it arrives";
    }
    auto repaint = [&](int n) {
      for (int k = 0; k < n; ++k) {
        const ui::PxRect r{int(rng() % 80), int(rng() % 50), 1 + int(rng() % 16), 1 + int(rng() % 10)};
        const std::array<uint8_t, 4> p = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                                          std::array<uint8_t, 3>{0, 255, 140}[rng() % 3]};
        both([&](pipeFixture& f) {
          f.layer.Repaint(r, {std::min(p[0], p[3]), std::min(p[1], p[3]), std::min(p[2], p[3]), p[3]});
          f.pipe.uiRect(r);
        });
      }
    };
    switch (rng() % 12) {
      case 0:
      case 1:
      case 2:
        repaint(std::array<int, 3>{1, 3, 40}[rng() % 3]);
        break;
      case 3:
        scale = scale == 96 / 1280.0 ? scale * 1.25 : 96 / 1280.0;
        both([&](pipeFixture& f) {
          f.pipe.resize(f.W, f.H, scale);
          f.pipe.setUI(f.layer.Pix, &f.layer.Spans);
        });
        break;
      case 4:
        both([](pipeFixture& f) { f.withSource(); });
        break;
      case 5: {
        const uint8_t a = uint8_t(rng());
        both([&](pipeFixture& f) {
          f.layer.Fill({10, 10, 50, 30}, {a, a, a, a});
          f.layer.Spans = ui::ComputeSpans(f.layer.Pix.data(), 4 * f.W, f.W, f.H);
          f.pipe.setUI(f.layer.Pix, &f.layer.Spans);
        });
        break;
      }
      default:
        break;
    }
    if (rng() % 3 != 0) both([](pipeFixture& f) { f.arrive(); });
    if (rng() % 4 == 0) repaint(1);

    const std::vector<ui::Dot> dots = moteDots(t, 1280, 720);
    std::vector<ui::PxRect> rects;
    if (rng() % 3 == 0) rects.push_back({30, 44, 40, 9});
    if (held.pipe.frameIn(spare)) {
      std::swap(held.frame, spare);
      ++shown;
    }
    const bool whole = copied.render(t, dots, rects);
    ASSERT_EQ(held.render(t, dots, rects), whole);
    ASSERT_EQ(held.frame, copied.frame);
    ASSERT_EQ(held.pipe.comp().Dirty(), copied.pipe.comp().Dirty());
    // The caller paints its region after the frame.
    for (const ui::PxRect& r : rects)
      both([&](pipeFixture& f) {
        for (int y = r.Y; y < r.Y + r.H; ++y) std::fill_n(f.frame.begin() + (size_t(y) * f.W + r.X) * 4, 4 * r.W, 77);
      });
  }
  EXPECT_GT(shown, 30);
  EXPECT_GT(held.pipe.stats().patched, 3) << "spare frames patched after repaints during the job";
}

// The background left stale under opaque UI never shows: against the plain pipeline,
// which warps under the UI too, the same frames and the same changed regions through
// repaints that turn opaque pixels translucent or clear and back (a hover repaints its
// rect frame after frame), during a job and after it, new layers during a job, repaints
// the caller restores, resizes and new sources; with the job's composite shown from the
// spare frame or copied.
TEST(BgPipe, NoBackgroundUnderOpaqueUIShowsWhenItChanges) {
  for (const bool spared : {true, false}) {
    SCOPED_TRACE(spared ? "spare frames" : "copied composites");
    std::mt19937 rng(spared ? 41 : 42);
    const int w = 240, h = 72;
    pipeFixture plain(w, h), holed(w, h);
    plain.pipe.setWarpAllForTesting(true);
    std::vector<uint8_t> plainSpare(plain.frame.size()), holedSpare(holed.frame.size());
    auto both = [&](const std::function<void(pipeFixture&)>& fn) {
      fn(plain);
      fn(holed);
    };
    // Wide opaque cards with translucent edges, as the home page's.
    auto cards = [&](pipeFixture& f, uint8_t shade) {
      f.layer.Fill({0, 0, w, h}, {0, 0, 0, 0});
      for (int i = 0; i < 3; ++i) {
        f.layer.Fill({4 + 78 * i, 10, 74, 40}, {uint8_t(shade / 2), 40, 60, 160});
        f.layer.Fill({6 + 78 * i, 12, 70, 36}, {shade, uint8_t(shade / 3), 90, 255});
      }
      f.layer.Spans = ui::ComputeSpans(f.layer.Pix.data(), 4 * w, w, h);
      f.pipe.setUI(f.layer.Pix, &f.layer.Spans);
    };
    both([&](pipeFixture& f) {
      f.withSource();
      cards(f, 200);
    });
    const ui::PxRect hover{84, 12, 70, 36};
    double t = 3;
    for (int i = 0; i < 400; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      t += 1.0 / 30;
      ASSERT_EQ(plain.pipe.due(t), holed.pipe.due(t));
      if (holed.pipe.due(t)) {
        plain.pipe.schedule(t, spared ? std::span<uint8_t>(plainSpare) : std::span<uint8_t>());
        holed.pipe.schedule(t, spared ? std::span<uint8_t>(holedSpare) : std::span<uint8_t>());
      }
      // Opaque, translucent or clear; the rect told may reach past the layer.
      auto repaint = [&](ui::PxRect r) {
        const uint8_t a = std::array<uint8_t, 4>{255, 255, 120, 0}[rng() % 4], c = uint8_t(rng());
        both([&](pipeFixture& f) {
          f.layer.Repaint(r.Intersect({0, 0, w, h}), {std::min(c, a), uint8_t(a / 2), uint8_t(a / 3), a});
          f.pipe.uiRect(r);
        });
      };
      switch (rng() % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
          repaint(hover);
          break;
        case 4:
        case 5:
          for (int k = int(rng() % 3); k >= 0; --k)
            repaint({int(rng() % w) - 8, int(rng() % h) - 4, 1 + int(rng() % 96), 1 + int(rng() % 20)});
          break;
        case 6: {
          const uint8_t shade = uint8_t(rng());
          both([&](pipeFixture& f) { cards(f, shade); });
          break;
        }
        case 7:
          if (rng() % 4 == 0) both([](pipeFixture& f) { f.withSource(); });
          break;
        case 8:
          if (const double scale = w / 1280.0 * (rng() % 2 ? 1.25 : 1.0); rng() % 4 == 0)
            both([&](pipeFixture& f) {
              f.pipe.resize(w, h, scale);
              f.layer.Spans = ui::ComputeSpans(f.layer.Pix.data(), 4 * w, w, h);
              f.pipe.setUI(f.layer.Pix, &f.layer.Spans);
            });
          break;
        default:
          break;
      }
      if (rng() % 3 != 0) both([](pipeFixture& f) { f.arrive(); });
      if (rng() % 4 == 0) repaint(hover);
      const std::vector<ui::Dot> dots = moteDots(t, 1280, 720);
      std::vector<ui::PxRect> rects;
      if (rng() % 3 == 0) rects.push_back({60, 30, 40, 12});
      if (plain.pipe.frameIn(plainSpare)) std::swap(plain.frame, plainSpare);
      if (holed.pipe.frameIn(holedSpare)) std::swap(holed.frame, holedSpare);
      const double at = rng() % 8 == 0 ? t - 1.0 / 60 : t;  // now and then the motes stay
      const bool whole = plain.render(at, dots, rects);
      ASSERT_EQ(holed.render(at, dots, rects), whole);
      ASSERT_EQ(holed.frame, plain.frame);
      ASSERT_EQ(holed.pipe.comp().Dirty(), plain.pipe.comp().Dirty());
      for (const ui::PxRect& r : rects)
        both([&](pipeFixture& f) {
          for (int y = r.Y; y < r.Y + r.H; ++y) std::fill_n(f.frame.begin() + (size_t(y) * w + r.X) * 4, 4 * r.W, 77);
        });
    }
    EXPECT_GT(holed.pipe.stats().jobs, 60);
    EXPECT_GT(holed.pipe.stats().patched, 3) << "jobs adopted over repaints made since their snapshot";
  }
}

// Real threads: jobs arrive while the window's thread renders, resizes, repaints the UI and
// installs new sources; each job writes a spare frame too, shown when it arrives in time, and
// the spare is made anew only while no job runs (as the window does).
TEST(BgPipe, RealThreadsWithResizesAndNewSourcesMidJob) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<void()>> queue;
  std::vector<std::string> panics;
  auto drain = [&](bool wait) {
    std::unique_lock lock(mu);
    if (wait) cv.wait_for(lock, std::chrono::seconds(5), [&] { return !queue.empty(); });
    auto fns = std::exchange(queue, {});
    lock.unlock();
    for (auto& fn : fns) fn();
  };
  {
    std::vector<uint8_t> spare;  // outlives the pipeline, whose job may still write it
    bgPipe pipe(
        [&](std::function<void()> fn) {
          std::lock_guard lock(mu);
          queue.push_back(std::move(fn));
          cv.notify_one();
        },
        [&](const std::string& m) { panics.push_back(m); }, 4);
    std::mt19937 rng(1);
    int w = 96, h = 64;
    auto layer = std::make_unique<uiLayer>(w, h);
    std::vector<uint8_t> frame(size_t(w) * h * 4);
    int shown = 0;
    auto install = [&] {
      warpSource src = Source(w + int(rng() % 20), h + int(rng() % 20));
      pipe.setSource(src.Pix, src.W, src.H);
    };
    pipe.resize(w, h, w / 1280.0);
    pipe.setUI(layer->Pix, &layer->Spans);
    install();
    double t = 0;
    for (int i = 0; i < 300; ++i) {
      t += 1.0 / 30;
      if (pipe.due(t)) {
        if (spare.size() != frame.size()) spare.assign(frame.size(), 0);
        pipe.schedule(t, spare);
      }
      switch (rng() % 10) {
        case 0:
          w = 64 + int(rng() % 64);
          h = 40 + int(rng() % 40);
          pipe.resize(w, h, w / 1280.0);
          layer = std::make_unique<uiLayer>(w, h);
          frame.assign(size_t(w) * h * 4, 0);
          pipe.setUI(layer->Pix, &layer->Spans);
          break;
        case 1:
          install();
          break;
        case 2: {
          ui::PxRect r{int(rng() % (w - 8)), int(rng() % (h - 8)), 8, 8};
          layer->Repaint(r, uint8_t(rng()));
          pipe.uiRect(r);
          break;
        }
        default:
          break;
      }
      if (pipe.frameIn(spare)) {
        std::swap(frame, spare);
        ++shown;
      }
      pipe.frame(frame, t, moteDots(t, 1280, 720), {});
      drain(i % 3 == 0 && pipe.busy());
    }
    EXPECT_GT(pipe.stats().jobs, 10);
    EXPECT_GT(shown, 0);
    EXPECT_THAT(panics, IsEmpty());
  }  // the pipeline waits for its job; its reply, still queued, must drop
  drain(false);
}

}  // namespace
}  // namespace app
