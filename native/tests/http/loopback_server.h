#pragma once
// A cpp-httplib server on 127.0.0.1 with an ephemeral port, run on its own thread for the
// life of a test. Handlers that wait use `Gate`s, which all open when the server stops, so
// teardown never hangs on a blocked handler.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvi::http::testing {

// A counter that one thread raises and another waits on.
class Gate {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    cv_.notify_all();
  }
  void open_for_good() {
    {
      std::lock_guard lock(mutex_);
      forced_ = true;
    }
    cv_.notify_all();
  }
  // True when the count reached `n` in time (false on time-out or when forced open).
  bool wait_for(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return count_ >= n || forced_; });
    return count_ >= n;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
  bool forced_ = false;
};

class LoopbackServer {
 public:
  LoopbackServer() { ::signal(SIGPIPE, SIG_IGN); }
  ~LoopbackServer() { stop(); }

  httplib::Server& server() { return server_; }

  // Call after registering the handlers.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Gates passed here open when the server stops.
  void stop_opens(Gate& gate) { gates_.push_back(&gate); }

  void stop() {
    if (!thread_.joinable()) return;
    for (Gate* gate : gates_) gate->open_for_good();
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::vector<Gate*> gates_;
  int port_ = 0;
};

}  // namespace quorvi::http::testing
