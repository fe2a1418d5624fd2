#pragma once
// The page's fetch through the native side: capability-checked, no redirects, no cookies,
// the response head and body streamed back as they arrive.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/result.h"

namespace quorvi::shell {

struct FetchRequest {
  std::string id;
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // A body that the page hands over in pieces after the request has started, of this length.
  std::optional<std::uint64_t> body_length;
  std::string body_token;  // names the body's pieces (see kBodyPath)
};

// The bytes of a request body between the page, which hands them over in pieces on the main
// thread, and the worker that sends them. It holds about `window` bytes at most: a piece that
// fills it is accepted only once the sender has drained it again, which holds the page back.
class BodyPipe {
 public:
  explicit BodyPipe(std::uint64_t length, std::size_t window = 16u << 20,
                    std::chrono::milliseconds idle_limit = std::chrono::seconds(60));
  ~BodyPipe();

  // Piece number `index` (from 0) from the page; pieces may come out of order, a few at a
  // time, and are queued in order. `accepted(true)` runs (on any thread) once it is queued and
  // there is room for more; `accepted(false)` when the body is over (sent, failed or
  // cancelled), or the piece is out of place or goes past the declared length, which fails it.
  void push(std::uint64_t index, std::string piece, std::function<void(bool)> accepted);
  // The sending side: up to `size` bytes, waiting for the page. 0 when the body failed, was
  // cancelled, or no piece came within the idle limit.
  std::size_t read(char* buffer, std::size_t size, const http::Cancel& cancel);
  // No more pieces: the request is over.
  void close();
  std::uint64_t length() const { return length_; }

 private:
  void release_locked(std::vector<std::function<void(bool)>>& ready, bool all);
  bool queue_locked(std::string piece, std::function<void(bool)>& accepted,
                    std::vector<std::function<void(bool)>>& now);
  void fail_locked(std::vector<std::function<void(bool)>>& refused);
  static constexpr std::size_t kMaxEarly = 8;

  const std::uint64_t length_;
  const std::size_t window_;
  const std::chrono::milliseconds idle_limit_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> pieces_;
  std::size_t front_offset_ = 0;
  std::size_t queued_ = 0;
  std::uint64_t received_ = 0;
  bool closed_ = false;
  std::deque<std::function<void(bool)>> waiting_;  // pieces queued, not yet accepted
  std::uint64_t next_index_ = 0;
  std::map<std::uint64_t, std::pair<std::string, std::function<void(bool)>>> early_;  // ahead of their turn
};

Result<FetchRequest> parse_fetch_message(const nlohmann::ordered_json& msg);
// Compares scheme, host and port of the parsed, normalised URL with each pattern.
bool fetch_in_scope(const std::string& url, const std::vector<std::string>& scope);
// The URL without userinfo, query and fragment, for error texts.
std::string redact_url(const std::string& url);

class FetchHandle {
 public:
  virtual ~FetchHandle() = default;
  virtual void cancel() = 0;
};

// Runs the request on a worker. `sink` receives ("fetch", {id, type: head|data|end|error, …})
// from the worker thread; `done` runs once when the transfer is over.
// With `body`, the request's body is read from it as the page hands it over.
std::shared_ptr<FetchHandle> start_fetch(FetchRequest request,
                                         std::function<void(const std::string&, nlohmann::ordered_json)> sink,
                                         std::function<void()> done, std::shared_ptr<BodyPipe> body = nullptr);

}  // namespace quorvi::shell
