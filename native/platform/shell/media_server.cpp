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
    auto responder = std::make_shared<PromiseResponder>();
    auto fut = responder->promise.get_future();
    handler_(std::move(sr), responder);
    responder.reset();
    if (fut.wait_for(timeout_) != std::future_status::ready) {
      res.status = 504;
      return;
    }
    SchemeResponse r = fut.get();
    res.status = r.status;
    std::string type = "application/octet-stream";
    for (auto& [k, v] : r.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0) {
        type = v;
        continue;
      }
      if (strcasecmp(k.c_str(), "Content-Length") == 0) continue;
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
