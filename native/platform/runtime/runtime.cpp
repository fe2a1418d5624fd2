#include "platform/runtime/runtime.h"

#include <pthread.h>

#include <string>
#include <thread>

namespace quorvi::runtime {

struct ThreadPool::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Task> queue;
  std::size_t idle = 0;
  std::size_t threads = 0;
  bool stopping = false;
  std::chrono::milliseconds idle_retire;
  std::string name;
};

ThreadPool::ThreadPool(std::chrono::milliseconds idle_retire, const char* name) : shared_(std::make_shared<Shared>()) {
  shared_->idle_retire = idle_retire;
  // The kernel keeps 15 characters; a longer name would be refused outright.
  shared_->name = std::string(name).substr(0, 15);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lk(shared_->m);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
}

void ThreadPool::spawn(Task task) {
  std::unique_lock lk(shared_->m);
  shared_->queue.push_back(std::move(task));
  // Only start a thread when the queue holds more work than there are idle threads.
  if (shared_->idle >= shared_->queue.size()) {
    lk.unlock();
    shared_->cv.notify_one();
    return;
  }
  ++shared_->threads;
  lk.unlock();
  std::thread([s = shared_] {
    pthread_setname_np(pthread_self(), s->name.c_str());
    std::unique_lock lk(s->m);
    for (;;) {
      while (s->queue.empty()) {
        if (s->stopping) {
          --s->threads;
          return;
        }
        ++s->idle;
        bool woke = s->cv.wait_for(lk, s->idle_retire, [&] { return !s->queue.empty() || s->stopping; });
        --s->idle;
        if (!woke) {
          --s->threads;
          return;
        }
      }
      Task t = std::move(s->queue.front());
      s->queue.pop_front();
      lk.unlock();
      t();
      t = nullptr;
      lk.lock();
    }
  }).detach();
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lk(shared_->m);
  return shared_->threads;
}

// Never destroyed: worker threads may still be running when the process exits.
ThreadPool& workers() {
  static ThreadPool* pool = new ThreadPool();
  return *pool;
}

ThreadPool& blocking() {
  static ThreadPool* pool = new ThreadPool(std::chrono::seconds(30), "runtime-block");
  return *pool;
}

void ManualExecutor::post(Task task) {
  // Notified under the lock: the executor may be destroyed right after the last task ran.
  std::lock_guard lk(m_);
  queue_.push_back(std::move(task));
  cv_.notify_all();
}

std::size_t ManualExecutor::run_pending() {
  std::size_t n = 0;
  for (;;) {
    Task t;
    {
      std::lock_guard lk(m_);
      if (queue_.empty()) return n;
      t = std::move(queue_.front());
      queue_.pop_front();
    }
    t();
    ++n;
  }
}

std::size_t ManualExecutor::run_for(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, timeout, [&] { return !queue_.empty(); });
  }
  return run_pending();
}

std::size_t ManualExecutor::pending() const {
  std::lock_guard lk(m_);
  return queue_.size();
}

const Clock& system_clock() {
  static SystemClock* clock = new SystemClock();
  return *clock;
}

}  // namespace quorvi::runtime
