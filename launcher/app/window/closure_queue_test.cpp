#include "launcher/app/window/closure_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace app {
namespace {

// Ten closures from three threads while the window's thread drains: each runs once, in the
// order of the Post calls, and every Post wakes the window once.
TEST(ClosureQueueTest, ClosuresFromThreeThreadsRunOnceEachInPostOrder) {
  auto q = std::make_shared<closureQueue>();
  std::atomic<int> wakes{0};
  q->Attach([&] { ++wakes; });

  // The ticket is taken together with the Post, so ticket order is Post order.
  std::mutex order;
  int nextTicket = 0;
  std::vector<int> ran;  // touched only by the draining thread
  auto post = [&] {
    std::lock_guard lock(order);
    int ticket = nextTicket++;
    q->Post([&ran, ticket] { ran.push_back(ticket); });
  };

  constexpr int kClosures = 10;
  std::vector<std::thread> tasks;
  for (int t = 0; t < 3; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = t; i < kClosures; i += 3) post();
    });
  }
  while (static_cast<int>(ran.size()) < kClosures) {
    q->Drain();
    std::this_thread::yield();
  }
  for (std::thread& t : tasks) t.join();
  EXPECT_EQ(q->Drain(), 0u);

  std::vector<int> want;
  for (int i = 0; i < kClosures; ++i) want.push_back(i);
  EXPECT_EQ(ran, want);
  EXPECT_EQ(wakes.load(), kClosures);
}

TEST(ClosureQueueTest, AClosurePostedDuringADrainRunsInTheNextDrain) {
  closureQueue q;
  q.Attach([] {});
  std::vector<std::string> ran;
  q.Post([&] {
    ran.push_back("first");
    q.Post([&] { ran.push_back("posted by first"); });
  });
  q.Post([&] { ran.push_back("second"); });

  EXPECT_EQ(q.Drain(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(q.Drain(), 1u);
  EXPECT_EQ(ran.back(), "posted by first");
}

// Before the window exists a Post is kept, and the window wakes once for what waits as soon
// as it attaches.
TEST(ClosureQueueTest, PostsBeforeTheWindowExistsWaitAndAttachWakesOnce) {
  closureQueue q;
  int ran = 0;
  q.Post([&] { ++ran; });
  q.Post([&] { ++ran; });
  int wakes = 0;
  q.Attach([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(q.Drain(), 2u);
  EXPECT_EQ(ran, 2);

  // With nothing waiting, attaching wakes nobody.
  closureQueue empty;
  int emptyWakes = 0;
  empty.Attach([&] { ++emptyWakes; });
  EXPECT_EQ(emptyWakes, 0);
}

// After the window is gone a Post drops its closure at once (its captures are released)
// and wakes nobody; what waited at Close is dropped too.
TEST(ClosureQueueTest, AfterCloseAPostDropsItsClosure) {
  closureQueue q;
  int wakes = 0;
  q.Attach([&] { ++wakes; });
  auto waiting = std::make_shared<int>(0);
  std::weak_ptr<int> waitingRef = waiting;
  q.Post([held = std::move(waiting)] { ++*held; });
  ASSERT_EQ(wakes, 1);

  q.Close();
  EXPECT_TRUE(waitingRef.expired());

  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> lateRef = late;
  bool ran = false;
  q.Post([held = std::move(late), &ran] { ran = true; });
  EXPECT_TRUE(lateRef.expired());
  EXPECT_EQ(q.Drain(), 0u);
  EXPECT_FALSE(ran);
  EXPECT_EQ(wakes, 1);
}

// A closure dropped by Close or by a late Post may post from its destructor: the queue's
// lock is not held while closures die.
TEST(ClosureQueueTest, ADroppedClosureMayPostFromItsDestructor) {
  closureQueue q;
  struct postsOnDestroy {
    closureQueue* q = nullptr;
    ~postsOnDestroy() {
      if (q) q->Post([] {});
    }
  };
  auto waiting = std::make_shared<postsOnDestroy>();
  waiting->q = &q;
  q.Post([held = std::move(waiting)] {});
  q.Close();

  auto late = std::make_shared<postsOnDestroy>();
  late->q = &q;
  q.Post([held = std::move(late)] {});
  EXPECT_EQ(q.Drain(), 0u);
}

}  // namespace
}  // namespace app
