#pragma once
// The asynchronous runtime the features run on: growing worker pools, a one-permit lock
// that may be held across waits and released on any thread, one-shot channels, the
// main-thread executor and an injectable clock.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <utility>

namespace quorvi::runtime {

using Task = std::move_only_function<void()>;

// A pool that starts a new thread whenever no idle one is waiting, so a task that holds a
// lock for minutes can never starve the tasks queued behind it. Idle threads retire.
class ThreadPool {
 public:
  // `name` (at most 15 characters) is what its threads show as in /proc and debuggers.
  explicit ThreadPool(std::chrono::milliseconds idle_retire = std::chrono::seconds(30),
                      const char* name = "runtime");
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(Task task);
  // Threads alive now (for tests and benchmarks).
  std::size_t thread_count() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The process-wide pools: asynchronous command bodies and scheme tasks run on `workers`,
// file work, encoding, export and install on `blocking`.
ThreadPool& workers();
ThreadPool& blocking();
inline void spawn(Task task) { workers().spawn(std::move(task)); }
inline void spawn_blocking(Task task) { blocking().spawn(std::move(task)); }

// One permit, held across waits. The guard may move to another thread and be released
// there, or be kept for good (`keep`).
class AsyncLock {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : sem_(std::exchange(other.sem_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        sem_ = std::exchange(other.sem_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool held() const { return sem_ != nullptr; }
    void release() {
      if (sem_) {
        sem_->release();
        sem_ = nullptr;
      }
    }
    // The permit stays taken until the process ends.
    void keep() { sem_ = nullptr; }

   private:
    friend class AsyncLock;
    explicit Guard(std::shared_ptr<std::binary_semaphore> sem) : sem_(std::move(sem)) {}
    std::shared_ptr<std::binary_semaphore> sem_;
  };

  AsyncLock() : sem_(std::make_shared<std::binary_semaphore>(1)) {}
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  Guard lock() {
    sem_->acquire();
    return Guard(sem_);
  }
  std::optional<Guard> try_lock() {
    if (!sem_->try_acquire()) return std::nullopt;
    return Guard(sem_);
  }
  template <class Rep, class Period>
  std::optional<Guard> try_lock_for(std::chrono::duration<Rep, Period> d) {
    if (!sem_->try_acquire_for(d)) return std::nullopt;
    return Guard(sem_);
  }

 private:
  std::shared_ptr<std::binary_semaphore> sem_;
};

// One-shot channel. The sender learns when the receiver is gone; the receiver learns when
// the sender was dropped without sending.
enum class RecvStatus { Ok, Timeout, Closed };

template <typename T>
struct OneShotState {
  std::mutex m;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};

template <typename T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      drop();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // False when the receiver is gone (or a value was already sent); the value is dropped.
  bool send(T value) {
    if (!s_) return false;
    std::unique_lock lk(s_->m);
    if (!s_->receiver_alive || s_->value) return false;
    s_->value.emplace(std::move(value));
    s_->sender_alive = false;
    lk.unlock();
    s_->cv.notify_all();
    s_.reset();
    return true;
  }
  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lk(s_->m);
    return !s_->receiver_alive;
  }

 private:
  void drop() {
    if (!s_) return;
    {
      std::lock_guard lk(s_->m);
      s_->sender_alive = false;
    }
    s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<OneShotState<T>> s_;
};

template <typename T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneShotReceiver() { close(); }

  template <class Rep, class Period>
  RecvStatus wait_for(std::chrono::duration<Rep, Period> timeout, T& out) {
    if (!s_) return RecvStatus::Closed;
    std::unique_lock lk(s_->m);
    bool ready = s_->cv.wait_for(lk, timeout, [&] { return s_->value.has_value() || !s_->sender_alive; });
    if (!ready) return RecvStatus::Timeout;
    if (!s_->value) return RecvStatus::Closed;
    out = std::move(*s_->value);
    s_->value.reset();
    return RecvStatus::Ok;
  }
  std::optional<T> wait() {
    if (!s_) return std::nullopt;
    std::unique_lock lk(s_->m);
    s_->cv.wait(lk, [&] { return s_->value.has_value() || !s_->sender_alive; });
    if (!s_->value) return std::nullopt;
    std::optional<T> v = std::move(s_->value);
    s_->value.reset();
    return v;
  }
  // Gives up: a later send answers false.
  void close() {
    if (!s_) return;
    {
      std::lock_guard lk(s_->m);
      s_->receiver_alive = false;
    }
    s_.reset();
  }

 private:
  std::shared_ptr<OneShotState<T>> s_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto s = std::make_shared<OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

// Runs tasks later on the main thread, in order, never inline.
class MainExecutor {
 public:
  virtual ~MainExecutor() = default;
  virtual void post(Task task) = 0;
};

// For tests: tasks wait until `run_pending` is called on the "main" thread.
class ManualExecutor final : public MainExecutor {
 public:
  void post(Task task) override;
  // Runs everything queued, including tasks queued while running; returns how many ran.
  std::size_t run_pending();
  // Waits up to `timeout` for at least one task, then runs all pending ones.
  std::size_t run_for(std::chrono::milliseconds timeout);
  std::size_t pending() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
};

// Monotonic time, injectable so that long expiries are tested in milliseconds.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

class ManualClock final : public Clock {
 public:
  time_point now() const override {
    std::lock_guard lk(m_);
    return now_;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lk(m_);
    now_ += d;
  }

 private:
  mutable std::mutex m_;
  time_point now_{std::chrono::seconds(1000)};
};

// The process clock (a SystemClock unless a test replaces it).
const Clock& system_clock();

}  // namespace quorvi::runtime
