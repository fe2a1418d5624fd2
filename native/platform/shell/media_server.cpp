#include "platform/shell/media_server.h"

#include <httplib.h>

#include <future>

#include "platform/shell/core.h"

namespace quorvi::shell {

namespace {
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
    std::erase_if(sr.headers, [](const auto& h) { return strcasecmp(h.first.c_str(), "Range") == 0; });
    sr.headers.emplace_back("Range", "bytes=" + std::to_string(*from) + "-");
  }
  auto responder = std::make_shared<PromiseResponder>();
  auto fut = responder->promise.get_future();
  handler_(std::move(sr), responder);
  responder.reset();
  if (fut.wait_for(timeout_) != std::future_status::ready) return std::nullopt;
  return fut.get();
}

std::optional<MediaServer::Window> MediaServer::parse_content_range(const SchemeResponse& r) {
  for (const auto& [k, v] : r.headers) {
    if (strcasecmp(k.c_str(), "Content-Range") != 0) continue;
    unsigned long long a = 0, b = 0, total = 0;
    char tail = 0;
    if (std::sscanf(v.c_str(), "bytes %llu-%llu/%llu%c", &a, &b, &total, &tail) != 3) return std::nullopt;
    if (a > b || b >= total) return std::nullopt;
    return Window{a, b, total};
  }
  return std::nullopt;
}

MediaServer::MediaServer(Handler handler, std::chrono::seconds answer_timeout)
    : handler_(std::move(handler)), timeout_(answer_timeout) {}

MediaServer::~MediaServer() { stop(); }

Status MediaServer::start(const std::vector<std::string>& schemes) {
  if (schemes.empty()) return Err("no media scheme");
  scheme_ = schemes.front();
  secret_ = make_secret();
  server_ = std::make_unique<httplib::Server>();
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string expected_host = "127.0.0.1:" + std::to_string(port_);
    const std::string prefix = "/" + secret_ + "/";
    // A page of another origin that guessed the port still lacks the secret; a rebinding
    // attack fails the Host check.
    if (req.get_header_value("Host") != expected_host || req.path.rfind(prefix, 0) != 0) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    SchemeRequest sr;
    sr.method = req.method;
    std::string rest = req.target.substr(prefix.size());
    sr.url = scheme_ + "://localhost/" + rest;
    for (const auto& [k, v] : req.headers) {
      if (k == "Range" || k == "Accept" || k == "If-Range") sr.headers.emplace_back(k, v);
    }
    sr.window_label = "main";
    // The handler answers ranges itself; the server must not slice the body again.
    const_cast<httplib::Request&>(req).ranges.clear();
    auto first = ask(sr, std::nullopt);
    if (!first) {
      res.status = 504;
      return;
    }
    SchemeResponse r = std::move(*first);
    std::string type = "application/octet-stream";
    for (auto& [k, v] : r.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0) type = v;
    }
    // WebKit takes the first answer's length for the whole file and never asks for the rest,
    // so an open-ended request gets everything to the end, one handler window at a time.
    auto range = req.get_header_value("Range");
    const bool open_ended = range.empty() || (range.rfind("bytes=", 0) == 0 && range.back() == '-' &&
                                              range.find(',') == std::string::npos && range.find("=-") == std::string::npos);
    auto window = r.status == 206 ? parse_content_range(r) : std::nullopt;
    if (open_ended && window && window->end + 1 < window->total && r.body.size() == window->end - window->start + 1) {
      const std::uint64_t start = window->start, total = window->total;
      res.status = 206;
      for (auto& [k, v] : r.headers) {
        if (strcasecmp(k.c_str(), "Content-Type") == 0 || strcasecmp(k.c_str(), "Content-Length") == 0 ||
            strcasecmp(k.c_str(), "Content-Range") == 0)
          continue;
        res.set_header(k, v);
      }
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(total - 1) + "/" +
                                          std::to_string(total));
      auto pending = std::make_shared<std::string>(std::move(r.body));
      res.set_content_provider(
          static_cast<std::size_t>(total - start), type,
          [this, sr, start, total, pending](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            std::string chunk;
            if (!pending->empty()) {
              chunk.swap(*pending);
            } else {
              auto next = ask(sr, start + offset);
              if (!next || next->status != 206 || next->body.empty()) return false;
              chunk = std::move(next->body);
            }
            const std::uint64_t room = total - start - offset;
            if (chunk.size() > room) chunk.resize(room);
            return sink.write(chunk.data(), chunk.size());
          });
      return;
    }
    res.status = r.status;
    for (auto& [k, v] : r.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0 || strcasecmp(k.c_str(), "Content-Length") == 0) continue;
      res.set_header(k, v);
    }
    res.set_content(std::move(r.body), type.c_str());
  };
  server_->Get(".*", handle);
  server_->set_keep_alive_max_count(100);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return Err("the loopback media server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return Ok();
}

void MediaServer::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MediaServer::base() const { return origin() + "/" + secret_ + "/"; }

std::string MediaServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace quorvi::shell
