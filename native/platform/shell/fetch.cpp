/*
 * Turns a page's fetch message into a checked FetchRequest, matches URLs against scope patterns,
 * and carries a request body from push() to a blocking read(). In BodyPipe one mutex guards the
 * queue, the byte counts and the pending callbacks. A piece waits in early_ until its index comes
 * up, then in pieces_ until read() copies it out. Failure and close() both go through
 * fail_locked(), after which the pipe stays closed.
 */
#include "platform/shell/fetch.h"

#include <algorithm>
#include <cstring>
#include <atomic>

#include "platform/http/url.h"
#include "platform/runtime/runtime.h"

namespace quorvi::shell {

using Json = nlohmann::ordered_json;

namespace {

// Accepts visible ASCII, 33 to 126, without the HTTP separators. Spaces and line breaks fail, so a
// method or header name can't break up the request's lines.
bool valid_token(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return c > 32 && c < 127 && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' && c != ',' &&
           c != ';' && c != ':' && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' &&
           c != '=' && c != '{' && c != '}';
  });
}

// An empty value passes. A line break would let one value add further header lines.
bool valid_header_value(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0; });
}

}  // namespace

Result<FetchRequest> parse_fetch_message(const Json& msg) {
  FetchRequest r;
  if (!msg.contains("id") || !msg["id"].is_string()) return Err("invalid fetch request: id");
  r.id = msg["id"].get<std::string>();
  if (!msg.contains("url") || !msg["url"].is_string()) return Err("invalid fetch request: url");
  r.url = msg["url"].get<std::string>();
  if (msg.contains("method")) {
    if (!msg["method"].is_string()) return Err("invalid fetch request: method");
    r.method = msg["method"].get<std::string>();
    if (!valid_token(r.method)) return Err("invalid fetch request: method");
  }
  // A null here or for the body counts as absent, while a null method is an error.
  if (msg.contains("headers") && !msg["headers"].is_null()) {
    if (!msg["headers"].is_array()) return Err("invalid fetch request: headers");
    for (const auto& h : msg["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return Err("invalid fetch request: headers");
      std::string name = h[0].get<std::string>(), value = h[1].get<std::string>();
      if (!valid_token(name) || !valid_header_value(value)) return Err("invalid fetch request: headers");
      r.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (msg.contains("body") && !msg["body"].is_null()) {
    const Json& b = msg["body"];
    // Inline text wins if a length and token are present too. A negative or fractional length
    // fails the unsigned test and ends in the error below.
    if (b.is_object() && b.contains("text") && b["text"].is_string()) {
      r.body = b["text"].get<std::string>();
    } else if (b.is_object() && b.contains("length") && b["length"].is_number_unsigned() && b.contains("token") &&
               b["token"].is_string()) {
      r.body_length = b["length"].get<std::uint64_t>();
      r.body_token = b["token"].get<std::string>();
    } else {
      return Err("invalid fetch request: body");
    }
  }
  return r;
}

bool fetch_in_scope(const std::string& url, const std::vector<std::string>& scope) {
  auto parsed = http::parse_url(url);
  if (!parsed) return false;
  for (const auto& pattern : scope)
    if (http::in_scope(*parsed, pattern)) return true;
  return false;
}

std::string redact_url(const std::string& url) {
  auto parsed = http::parse_url(url);
  // Text that can't be parsed isn't echoed, since the parts to hide can't be told apart in it.
  if (!parsed) return "(invalid URL)";
  return parsed->origin() + parsed->path;
}

}  // namespace quorvi::shell

namespace quorvi::shell {

BodyPipe::BodyPipe(std::uint64_t length, std::size_t window, std::chrono::milliseconds idle_limit)
    : length_(length), window_(window), idle_limit_(idle_limit) {}

BodyPipe::~BodyPipe() { close(); }

// Needs m_ held. The loop doesn't change queued_, so once that is at or under the window all
// waiting callbacks move out together, oldest first.
void BodyPipe::release_locked(std::vector<std::function<void(bool)>>& ready, bool all) {
  while (!waiting_.empty() && (all || queued_ <= window_)) {
    ready.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
}

// Needs m_ held. Drops unread bytes and collects the callbacks of queued and early pieces, which
// the caller must run with false after unlocking. A second call finds nothing left to refuse.
void BodyPipe::fail_locked(std::vector<std::function<void(bool)>>& refused) {
  closed_ = true;
  pieces_.clear();
  front_offset_ = 0;
  queued_ = 0;
  release_locked(refused, true);
  for (auto& [i, held] : early_) refused.push_back(std::move(held.second));
  early_.clear();
  cv_.notify_all();
}

// Queues the piece whose turn it is; `accepted` is either kept until the sender makes room or
// moved to `now`. False when the piece goes past the declared length.
bool BodyPipe::queue_locked(std::string piece, std::function<void(bool)>& accepted,
                            std::vector<std::function<void(bool)>>& now) {
  // received_ never exceeds length_, so the subtraction can't wrap. With length 10 and 8 received,
  // a piece of 3 fails as 3 > 2, and `accepted` is still unmoved for the caller to refuse.
  if (piece.size() > length_ - received_) return false;
  received_ += piece.size();
  queued_ += piece.size();
  if (!piece.empty()) pieces_.push_back(std::move(piece));
  ++next_index_;
  // With a 16 MiB window, a 10 MiB piece is accepted at once; a second makes 20, and its callback
  // waits until read() has taken 4.
  if (queued_ <= window_ && waiting_.empty()) now.push_back(std::move(accepted));
  else waiting_.push_back(std::move(accepted));
  cv_.notify_all();
  return true;
}

void BodyPipe::push(std::uint64_t index, std::string piece, std::function<void(bool)> accepted) {
  std::vector<std::function<void(bool)>> accept, refuse;
  {
    std::lock_guard lk(m_);
    if (closed_) {
      refuse.push_back(std::move(accepted));
    } else if (index > next_index_ && index - next_index_ <= kMaxEarly && !early_.count(index)) {
      // With next_index_ at 3, indexes 4 to 11 can be held here; 12, a repeat or an index already
      // passed fails the body below.
      early_.emplace(index, std::make_pair(std::move(piece), std::move(accepted)));
    } else if (index != next_index_ || !queue_locked(std::move(piece), accepted, accept)) {
      // Out of place or past the declared length: the body is wrong and must not go out.
      refuse.push_back(std::move(accepted));
      fail_locked(refuse);
    } else {
      // The piece just queued may be the one that held pieces waited for: with 1 and 2 early, the
      // arrival of 0 queues all three.
      for (auto it = early_.find(next_index_); it != early_.end(); it = early_.find(next_index_)) {
        auto held = std::move(it->second);
        early_.erase(it);
        if (!queue_locked(std::move(held.first), held.second, accept)) {
          refuse.push_back(std::move(held.second));
          fail_locked(refuse);
          break;
        }
      }
    }
  }
  // Run without m_, because a callback that pushes the next piece would otherwise lock the same
  // mutex again and hang.
  for (auto& a : accept) a(true);
  for (auto& r : refuse) r(false);
}

std::size_t BodyPipe::read(char* buffer, std::size_t size, const http::Cancel& cancel) {
  std::vector<std::function<void(bool)>> ready;
  std::size_t n = 0;
  {
    std::unique_lock lk(m_);
    auto idle_since = std::chrono::steady_clock::now();
    while (pieces_.empty()) {
      if (closed_ || cancel.cancelled()) return 0;
      // Wake up now and then to see the cancel flag.
      cv_.wait_for(lk, std::chrono::milliseconds(50));
      // The limit counts from the start of this call. An empty piece or one ahead of its turn
      // doesn't reset it.
      if (pieces_.empty() && std::chrono::steady_clock::now() - idle_since >= idle_limit_) {
        fail_locked(ready);
        lk.unlock();
        for (auto& r : ready) r(false);
        return 0;
      }
    }
    while (n < size && !pieces_.empty()) {
      std::string& front = pieces_.front();
      const std::size_t take = std::min(size - n, front.size() - front_offset_);
      std::memcpy(buffer + n, front.data() + front_offset_, take);
      n += take;
      front_offset_ += take;
      queued_ -= take;
      if (front_offset_ == front.size()) {
        pieces_.pop_front();
        front_offset_ = 0;
      }
    }
    release_locked(ready, false);
  }
  for (auto& r : ready) r(true);
  return n;
}

void BodyPipe::close() {
  std::vector<std::function<void(bool)>> refused;
  {
    std::lock_guard lk(m_);
    fail_locked(refused);
  }
  for (auto& r : refused) r(false);
}

}  // namespace quorvi::shell
