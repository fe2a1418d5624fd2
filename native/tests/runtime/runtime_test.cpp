/*
 * Exercises the runtime's thread pool, async lock, one-shot channel, manual executor and manual
 * clock through their public calls. Tasks and threads report back through latches, channels or a
 * join, so the checks wait for an event instead of sleeping. Timed waits bound a failure where a
 * result should arrive, and short ones show that nothing comes.
 */
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace quorvi::runtime;
using namespace std::chrono_literals;

TEST(ThreadPool, LongHeldLockNeverStarvesQueuedTasks) {
  ThreadPool pool;
  AsyncLock lock;
  constexpr int kBlocked = 40;
  std::latch all_waiting(kBlocked);
  std::latch all_done(kBlocked);
  // Taken before any task is spawned, so each of the 40 tasks finds the lock held and stays
  // blocked until the release further down.
  auto guard = lock.lock();
  // Many tasks wait on the held lock; one more task must still run at once.
  for (int i = 0; i < kBlocked; ++i) {
    pool.spawn([&] {
      all_waiting.count_down();
      auto g = lock.lock();
      g.release();
      all_done.count_down();
    });
  }
  all_waiting.wait();
  auto [tx, rx] = oneshot<int>();
  pool.spawn([tx = std::move(tx)]() mutable { tx.send(7); });
  int v = 0;
  EXPECT_EQ(rx.wait_for(2s, v), RecvStatus::Ok);
  EXPECT_EQ(v, 7);
  guard.release();
  all_done.wait();
}

TEST(AsyncLock, GuardMovesAcrossThreadsAndTryLockSeesIt) {
  AsyncLock lock;
  auto guard = std::make_unique<AsyncLock::Guard>(lock.lock());
  EXPECT_FALSE(lock.try_lock().has_value());
  // The join makes sure the release has happened before try_lock runs; without it the last check
  // would race.
  std::thread([g = std::move(guard)]() mutable { g->release(); }).join();
  auto again = lock.try_lock();
  EXPECT_TRUE(again.has_value());
}

TEST(AsyncLock, KeptGuardHoldsForever) {
  AsyncLock lock;
  {
    auto g = lock.lock();
    g.keep();
  }
  EXPECT_FALSE(lock.try_lock().has_value());
  EXPECT_FALSE(lock.try_lock_for(20ms).has_value());
}

TEST(OneShot, OutcomesTable) {
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_TRUE(tx.send(3));
    int v = 0;
    EXPECT_EQ(rx.wait_for(10ms, v), RecvStatus::Ok);
    EXPECT_EQ(v, 3);
  }
  {
    auto [tx, rx] = oneshot<int>();
    int v = 0;
    EXPECT_EQ(rx.wait_for(10ms, v), RecvStatus::Timeout);
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto dropped = std::move(tx); }
    // The sender died with the inner block, so the wait must end as Closed rather than as Timeout.
    int v = 0;
    EXPECT_EQ(rx.wait_for(1s, v), RecvStatus::Closed);
  }
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_FALSE(tx.is_closed());
    rx.close();
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(ManualExecutor, RunsLaterInOrderNeverInline) {
  ManualExecutor exec;
  std::vector<int> seen;
  exec.post([&] {
    seen.push_back(1);
    // Posted while the queue is being run, yet the same run_pending call reaches it, after 2:
    // hence three tasks counted.
    exec.post([&] { seen.push_back(3); });
  });
  exec.post([&] { seen.push_back(2); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(exec.run_pending(), 3u);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ManualClock, AdvancesOnlyWhenTold) {
  ManualClock clock;
  auto t0 = clock.now();
  clock.advance(300s);
  EXPECT_EQ(clock.now() - t0, 300s);
}

TEST(ThreadPool, ThreadsCarryTheirPoolsName) {
  ThreadPool long_named(30s, "a-name-longer-than-fifteen");
  struct Case {
    ThreadPool& pool;
    std::string name;
  };
  // Linux keeps 15 characters of a thread name plus the terminating null, which is why the third
  // name is expected cut.
  const Case cases[] = {{workers(), "runtime"}, {blocking(), "runtime-block"}, {long_named, "a-name-longer-t"}};
  for (const auto& c : cases) {
    auto [tx, rx] = oneshot<std::string>();
    c.pool.spawn([tx = std::move(tx)]() mutable {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      tx.send(name);
    });
    std::string got;
    ASSERT_EQ(rx.wait_for(2s, got), RecvStatus::Ok);
    EXPECT_EQ(got, c.name);
  }
}
