#include "launcher/app/window/shot_fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "launcher/app/core/errors.h"
#include "launcher/app/core/i18n.h"
#include "testing/matchers.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::StartsWith;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::HoldsValue;

// Copies the whole view by its length, so zero bytes inside it survive.
base::Bytes bytesOf(std::string_view s) { return base::Bytes(s.begin(), s.end()); }

TEST(ShotProtectorTest, SealsWithAPrefixAndUnsealsWhatFollowsIt) {
  shotProtector p;
  // The last sample gives its length because a view made from the pointer alone would stop at the
  // leading zero byte and be empty.
  for (std::string_view plain : {std::string_view(""), std::string_view("x"), std::string_view("Tide-Ka42"),
                                 std::string_view("\0\xff", 2)}) {
    SCOPED_TRACE(plain);
    base::Result<base::Bytes> sealed = p.Protect(bytesOf(plain));
    // An ASSERT, since the next line dereferences the result and must not run on a failure.
    ASSERT_THAT(sealed, HoldsValue(bytesOf("shot:" + std::string(plain))));
    EXPECT_THAT(p.Unprotect(*sealed), HoldsValue(bytesOf(plain)));
  }
  // Through the base class as well: the controller holds a Protector.
  Protector& base = p;
  EXPECT_THAT(base.Unprotect(bytesOf("xxxxxsecret")), HoldsValue(bytesOf("secret")));  // prefix not compared
  // Four bytes, one short of the prefix: the longest input that is still refused.
  EXPECT_THAT(base.Unprotect(bytesOf("shot")), FailsWithText("bad blob"));
  EXPECT_THAT(base.Unprotect(bytesOf("")), FailsWithText("bad blob"));
}

TEST(ShotUpdatersTest, CheckWaitsForTheCancelAndFailsAsCancelled) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Starts as a success holding a null plan, so the final check can pass only if Check has stored
  // its failure here.
  base::Result<std::shared_ptr<Plan>> got = nullptr;
  // The thread gets its own copy of ctx but writes got by reference; got may be read only after
  // the join.
  std::thread check([&, ctx = ctx] { got = blockingUpdater().Check(ctx, "C:\\Games", false, nullptr); });
  // Gives the thread time to get into its wait. If it is slower than that, Check finds the context
  // already cancelled and the result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cancel();
  check.join();
  EXPECT_THAT(got, FailsWith(ErrCanceled, StartsWith("canceled: ")));

  shotSelfUpdater self;
  EXPECT_THAT(self.Update(base::Context::Background()), HoldsValue(false));
  EXPECT_EQ(self.Restart({"-tray"}).text(), "self-test: no restart");
}

// The first news title and the last event title together show that both arrays come from the
// expected table.
TEST(SampleInfoTest, LanguagePicksTheTablesAndOtherLanguagesAreRussian) {
  struct row {
    std::string_view lang, firstTitle, lastEvent;
  };
  for (const row& r : {
           row{"en", "A new season on the Brisvane Sea", "Leviathan"},
           row{"uk", "Відкриття сезону на Тихому морі", "Лівіафан"},
           row{"ru", "Открытие сезона на Тихом море", "Левиафан"},
           row{"de", "Открытие сезона на Тихом море", "Левиафан"},  // not a language of ours
           row{"", "Открытие сезона на Тихом море", "Левиафан"},
       }) {
    SCOPED_TRACE(r.lang);
    LauncherInfo info = sampleInfo(r.lang, "https://quelmark.example/");
    // The sizes are asserted before indexing, so a short list ends the test instead of reading
    // past its end.
    ASSERT_EQ(info.News.size(), 6u);
    EXPECT_EQ(info.News[0].Title, r.firstTitle);
    ASSERT_EQ(info.Events.size(), 3u);
    EXPECT_EQ(info.Events[2].Title, r.lastEvent);
  }
}

TEST(SampleInfoTest, FillsServerLinksNewsAndEvents) {
  LauncherInfo info = sampleInfo("en", "https://quelmark.example/");
  EXPECT_EQ(info.Server.Name, Brand());
  EXPECT_EQ(info.Server.Online, true);
  EXPECT_EQ(info.Server.Players, 37);
  EXPECT_EQ(info.Server.Rates, "x5");
  EXPECT_EQ(info.Links.Site, "https://quelmark.example/");
  EXPECT_THAT(info.Links.Discord, StartsWith("https://"));
  EXPECT_THAT(info.Links.Telegram, StartsWith("https://"));
  // sampleInfo sets neither of these, so they must still be empty.
  EXPECT_TRUE(info.Links.Shop.empty());
  EXPECT_TRUE(info.Launcher.URL.empty());
  EXPECT_THAT(info.News, ElementsAre(Field(&NewsItem::URL, "https://quelmark.example/news/1"),
                                     Field(&NewsItem::URL, "https://quelmark.example/news/2"),
                                     Field(&NewsItem::URL, "https://quelmark.example/news/3"),
                                     Field(&NewsItem::URL, "https://quelmark.example/news/4"),
                                     Field(&NewsItem::URL, "https://quelmark.example/news/5"),
                                     Field(&NewsItem::URL, "https://quelmark.example/news/6")));
  for (size_t i = 0; i < info.News.size(); ++i) {
    EXPECT_EQ(info.News[i].ID, static_cast<int64_t>(i + 1));
    EXPECT_EQ(info.News[i].Date.size(), 10u);
    EXPECT_TRUE(info.News[i].Image.empty());
  }
  // Checking both ends catches a date table that was reversed or shifted, which the length check
  // above would let through.
  EXPECT_EQ(info.News[0].Date, "2026-10-18");
  EXPECT_EQ(info.News[5].Date, "2026-10-02");
  EXPECT_THAT(info.Events, ElementsAre(Field(&APIEvent::Kind, "boss"), Field(&APIEvent::Kind, "battle"),
                                       Field(&APIEvent::Kind, "boss")));
  // The sample events carry only the ready-made text in When; At stays unset.
  EXPECT_TRUE(info.Events[0].At.empty());
  EXPECT_EQ(info.Events[0].When, "today 21:00");
}

}  // namespace
}  // namespace app
