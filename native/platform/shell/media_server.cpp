/*
 * Serves a media scheme over loopback HTTP by turning each request into a call of the scheme
 * handler and its answer into an HTTP response. serve checks the host and the secret path and asks
 * the handler once; if a 206 covers only part of an open-ended request, it returns a stream that
 * asks again for each further window. These calls run on the HTTP server's connection threads, so
 * the handler may be entered from several at once. The server is stopped before the members go.
 */
#include "platform/shell/media_server.h"

#include <strings.h>

#include <future>

#include "platform/shell/core.h"

namespace quorvi::shell {

namespace {
// Turns the handler's callback into a future. The exchange lets only the first answer through, as
// setting a promise twice throws; a responder dropped unanswered yields a 500.
struct PromiseResponder final : SchemeResponder {
  std::promise<SchemeResponse> promise;
  std::atomic<bool> done{false};
  void respond(SchemeResponse r) override {
    if (!done.exchange(true)) promise.set_value(std::move(r));
  }
  ~PromiseResponder() override {
    if (!done.exchange(true)) {
      SchemeResponse r;
      r.status = 500;
      promise.set_value(std::move(r));
    }
  }
};
}  // namespace

std::optional<SchemeResponse> MediaServer::ask(const SchemeRequest& base, std::optional<std::uint64_t> from) const {
  SchemeRequest sr = base;
  if (from) {
    // Replaces the client's range, so that the handler sees exactly one: from = 600 gives
    // "bytes=600-".
    std::erase_if(sr.headers, [](const auto& h) { return strcasecmp(h.first.c_str(), "Range") == 0; });
    sr.headers.emplace_back("Range", "bytes=" + std::to_string(*from) + "-");
  }
  auto responder = std::make_shared<PromiseResponder>();
  auto fut = responder->promise.get_future();
  handler_(std::move(sr), responder);
  // Leaves the handler's side as sole owner. If that side drops the responder unanswered, its
  // destructor reports the 500 right away instead of this wait lasting until the time-out.
  responder.reset();
  if (fut.wait_for(timeout_) != std::future_status::ready) return std::nullopt;
  return fut.get();
}

std::optional<MediaServer::Window> MediaServer::parse_content_range(const SchemeResponse& r) {
  for (const auto& [k, v] : r.headers) {
    if (strcasecmp(k.c_str(), "Content-Range") != 0) continue;
    unsigned long long a = 0, b = 0, total = 0;
    char tail = 0;
    // Exactly three numbers must match: "bytes 0-99/1000" does, an unknown total "*" stops at two,
    // and trailing text makes four.
    if (std::sscanf(v.c_str(), "bytes %llu-%llu/%llu%c", &a, &b, &total, &tail) != 3) return std::nullopt;
    // Keeps start <= end < total, so the subtractions in serve cannot wrap around.
    if (a > b || b >= total) return std::nullopt;
    return Window{a, b, total};
  }
  return std::nullopt;
}

MediaServer::MediaServer(Handler handler, std::chrono::seconds answer_timeout, LoopbackHttpServer::Limits limits)
    : handler_(std::move(handler)), timeout_(answer_timeout), limits_(limits) {}

MediaServer::~MediaServer() { stop(); }

Status MediaServer::start(const std::vector<std::string>& schemes) {
  if (schemes.empty()) return Err("no media scheme");
  scheme_ = schemes.front();
  secret_ = make_secret();
  server_ = std::make_unique<LoopbackHttpServer>();
  if (auto st = server_->start([this](const HttpRequest& req) { return serve(req); }, limits_); !st)
    return Err("the loopback media server could not bind: " + st.error());
  port_ = server_->port();
  return Ok();
}

HttpResponse MediaServer::serve(const HttpRequest& req) const {
  HttpResponse res;
  const std::string expected_host = "127.0.0.1:" + std::to_string(port_);
  const std::string prefix = "/" + secret_ + "/";
  // A page of another origin that guessed the port still lacks the secret; a rebinding
  // attack fails the Host check.
  if (req.header("Host").value_or("") != expected_host || req.target.rfind(prefix, 0) != 0) {
    res.status = 404;
    return res;
  }
  SchemeRequest sr;
  sr.method = "GET";
  // The path after the secret and any query are kept: "/<secret>/a?x=1" becomes
  // "<scheme>://localhost/a?x=1".
  sr.url = scheme_ + "://localhost/" + req.target.substr(prefix.size());
  // Header names are case-insensitive; the handler sees the usual spelling.
  for (const char* name : {"Range", "Accept", "If-Range"})
    if (auto v = req.header(name)) sr.headers.emplace_back(name, *v);
  sr.window_label = "main";
  auto first = ask(sr, std::nullopt);
  if (!first) {
    res.status = 504;
    return res;
  }
  SchemeResponse r = std::move(*first);
  // WebKit takes the first answer's length for the whole file and never asks for the rest,
  // so an open-ended request gets everything to the end, one handler window at a time.
  const std::string range = req.header("Range").value_or("");
  // No range, "bytes=0-" and "bytes=500-" count as open-ended; "bytes=0-99", the suffix form
  // "bytes=-500" and lists do not.
  const bool open_ended = range.empty() || (range.rfind("bytes=", 0) == 0 && range.back() == '-' &&
                                            range.find(',') == std::string::npos && range.find("=-") == std::string::npos);
  auto window = r.status == 206 ? parse_content_range(r) : std::nullopt;
  // Streams only if more follows the window and the body fills it exactly, since later offsets are
  // counted from the bytes already sent.
  if (open_ended && window && window->end + 1 < window->total && r.body.size() == window->end - window->start + 1) {
    const std::uint64_t start = window->start, total = window->total;
    res.status = 206;
    for (auto& [k, v] : r.headers) {
      if (strcasecmp(k.c_str(), "Content-Length") == 0 || strcasecmp(k.c_str(), "Content-Range") == 0) continue;
      res.headers.emplace_back(k, v);
    }
    // Announces the whole stretch: a first window "bytes 0-99/1000" goes out as "bytes 0-999/1000"
    // with length 1000.
    res.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(total - 1) + "/" +
                                                  std::to_string(total));
    if (!find_header(res.headers, "Content-Type")) res.headers.emplace_back("Content-Type", "application/octet-stream");
    res.length = total - start;
    // Shared because a std::function must be copyable; the first window is moved in, not fetched
    // again.
    auto pending = std::make_shared<std::string>(std::move(r.body));
    res.next = [this, sr, start, pending](std::uint64_t offset) -> std::optional<std::string> {
      if (!pending->empty()) {
        std::string chunk;
        chunk.swap(*pending);
        return chunk;
      }
      // The offset counts from the start of this response: start 500 and offset 100 ask for byte
      // 600. Without a further 206 the stream ends and the server closes the connection.
      auto next = ask(sr, start + offset);
      if (!next || next->status != 206 || next->body.empty()) return std::nullopt;
      return std::move(next->body);
    };
    return res;
  }
  res.status = r.status;
  for (auto& [k, v] : r.headers) {
    if (strcasecmp(k.c_str(), "Content-Length") == 0) continue;
    res.headers.emplace_back(k, v);
  }
  if (!find_header(res.headers, "Content-Type")) res.headers.emplace_back("Content-Type", "application/octet-stream");
  res.body = std::move(r.body);
  return res;
}

// Waits for requests still being answered; does nothing before start.
void MediaServer::stop() {
  if (server_) server_->stop();
}

// Meaningful only after a successful start, which sets the port and the secret.
std::string MediaServer::base() const { return origin() + "/" + secret_ + "/"; }

std::string MediaServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace quorvi::shell
