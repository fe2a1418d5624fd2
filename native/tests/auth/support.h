/*
 * Replaces the two outside parties of a sign-in with in-process doubles whose answers a test sets
 * and whose received requests it can read back. Bridge requests enter through a static function,
 * are recorded, and are then queued for the module's own thread or parked until released. HTTP
 * requests are recorded first and then answered by a default or by the test's handler. Each double
 * guards its script and records with one mutex and lets go of it before calling outside code. The
 * bridge double has to exist before anything sends a bridge request, because it installs the entry
 * on construction and removes it on destruction.
 */
#pragma once
// Fixtures of the sign-in tests: a scripted bridge module, a scripted service on loopback
// and a headless app with the real start-up and dispatcher.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "app/startup.h"
#include "features/auth/bridge.h"
#include "features/auth/handoff.h"
#include "features/auth/mod.h"
#include "platform/shell/headless.h"
#include "tests/http/loopback_server.h"
#include "tests/support/headless.h"

namespace quorvi::auth_testing {

using features::auth::bridge::BridgeOp;
using Json = nlohmann::ordered_json;

// Stands in for the bridge module: answers each request from one "main" thread, in order,
// with a scripted answer, or holds it until the test releases it.
class FakeModule {
 public:
  // The payload is a copy, so it outlives the caller's buffer; a null payload is stored as an
  // empty string.
  struct Call {
    std::uint64_t id;
    std::uint32_t op;
    std::string payload;
  };
  // Status 0 is what ok() scripts and 1 what fail() scripts. An absent text and an empty one stay
  // distinct all the way to the reply.
  struct Answer {
    int status = 0;
    std::optional<std::string> text;  // null pointer when absent
  };

  // current() is set before the entry is installed because entry() dereferences it unchecked. By
  // default there is no account and a ticket sign-in fails, so a test of a successful sign-in has
  // to script that answer.
  FakeModule() {
    current() = this;
    features::auth::bridge::testing::set_entry(&FakeModule::entry);
    answers_[op(BridgeOp::Configure)] = {0, ""};
    answers_[op(BridgeOp::CurrentAccount)] = {0, "null"};
    answers_[op(BridgeOp::SignInWithTicket)] = {1, std::nullopt};
    answers_[op(BridgeOp::SessionToken)] = {0, ""};
    answers_[op(BridgeOp::SignOut)] = {0, ""};
    answers_[op(BridgeOp::MicrophoneAccess)] = {0, "true"};
    main_ = std::thread([this] { loop(); });
  }
  // Queues a failure for each request still held, then joins the thread, which ends only once the
  // queue is empty. The entry and current() are cleared after the join, when no reply is left to
  // send.
  ~FakeModule() {
    {
      std::lock_guard lk(m_);
      for (auto& [o, held] : held_)
        for (auto& c : held) queue_.push_back({c.id, Answer{1, std::nullopt}});
      held_.clear();
      stop_ = true;
    }
    cv_.notify_all();
    main_.join();
    features::auth::bridge::testing::set_entry(nullptr);
    current() = nullptr;
  }

  static std::uint32_t op(BridgeOp o) { return static_cast<std::uint32_t>(o); }

  // Applies to requests that arrive later and to held ones when they are released; a request
  // already queued keeps the answer copied for it on arrival.
  void answer(BridgeOp o, int status, std::optional<std::string> text) {
    std::lock_guard lk(m_);
    answers_[op(o)] = {status, std::move(text)};
  }
  void ok(BridgeOp o, std::string text) { answer(o, 0, std::move(text)); }
  void fail(BridgeOp o) { answer(o, 1, std::nullopt); }

  // Requests of `o` wait until released.
  void hold(BridgeOp o) {
    std::lock_guard lk(m_);
    holding_[op(o)] = true;
  }
  // Counts the requests held at this moment, so released ones drop out. Returns false if fewer
  // than n are held when the timeout ends.
  bool wait_held(BridgeOp o, std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, timeout, [&] { return held_[op(o)].size() >= n; });
  }
  // Answers the oldest held request of `o` with its scripted answer (or `answer`).
  void release(BridgeOp o, std::optional<Answer> answer = std::nullopt) {
    std::lock_guard lk(m_);
    auto& held = held_[op(o)];
    // Releasing too early has no effect and is not remembered, so call wait_held first when the
    // request comes from another thread. Holding stays on: the next request of the same kind is
    // parked again.
    if (held.empty()) return;
    Call c = held.front();
    held.pop_front();
    queue_.push_back({c.id, answer.value_or(answers_[op(o)])});
    cv_.notify_all();
  }
  // Stops holding and answers nothing that is still held.
  void forget_held(BridgeOp o) {
    std::lock_guard lk(m_);
    holding_[op(o)] = false;
    // Once out of held_, these requests get no reply from the destructor either.
    held_[op(o)].clear();
  }

  std::vector<Call> calls() const {
    std::lock_guard lk(m_);
    return calls_;
  }
  // Counts requests as received, whether they were answered, held or forgotten.
  int count(BridgeOp o) const {
    std::lock_guard lk(m_);
    int n = 0;
    for (const auto& c : calls_) n += c.op == op(o);
    return n;
  }

 private:
  // The entry is a plain function pointer with no context argument, so it finds its object here.
  // That allows one FakeModule at a time.
  static FakeModule*& current() {
    static FakeModule* m = nullptr;
    return m;
  }
  // Runs on the caller's thread and never replies from there: it records the request, then parks
  // or queues it, and loop() sends the reply from main_. An operation with no scripted answer
  // fails with status 1.
  static void entry(std::uint64_t id, std::uint32_t o, const char* payload, quorvi_clerk_reply reply) {
    FakeModule* self = current();
    std::lock_guard lk(self->m_);
    self->reply_ = reply;
    Call c{id, o, payload ? payload : ""};
    self->calls_.push_back(c);
    if (self->holding_[o]) {
      self->held_[o].push_back(c);
    } else {
      auto it = self->answers_.find(o);
      self->queue_.push_back({id, it == self->answers_.end() ? Answer{1, std::nullopt} : it->second});
    }
    self->cv_.notify_all();
  }
  // Takes the answer and the reply pointer under the lock but calls back without it. The callback
  // may send another request, which enters entry() and locks m_ again; with the lock still held
  // that would deadlock.
  void loop() {
    std::unique_lock lk(m_);
    while (true) {
      cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
      // Stopping alone is not enough to leave: the failures queued by the destructor are delivered
      // first.
      if (queue_.empty() && stop_) return;
      auto [id, a] = queue_.front();
      queue_.pop_front();
      auto reply = reply_;
      lk.unlock();
      if (reply) reply(id, a.text ? a.text->c_str() : nullptr, a.status);
      lk.lock();
    }
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<std::uint32_t, Answer> answers_;
  std::map<std::uint32_t, bool> holding_;
  std::map<std::uint32_t, std::deque<Call>> held_;
  std::vector<Call> calls_;
  std::deque<std::pair<std::uint64_t, Answer>> queue_;
  quorvi_clerk_reply reply_ = nullptr;
  bool stop_ = false;
  std::thread main_;
};

inline std::string account_reply(const std::string& id = "user_1", const std::string& email = "ada@example.com",
                                 const std::string& name = "Ada Lovelace", const std::string& image = "https://img/ada") {
  return Json{{"id", id}, {"email", email}, {"name", name}, {"image", image}}.dump();
}

// A valid hand-off id (43 characters of the URL-safe alphabet).
inline std::string handoff_id(char fill) { return std::string(42, fill) + "Z"; }

// The service's two desktop sign-in routes on loopback, scriptable per test.
class FakeService {
 public:
  FakeService() {
    server_.server().Post("/desktop-auth/begin", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(const httplib::Request&, httplib::Response&)> handler;
      {
        std::lock_guard lk(m_);
        Json body = Json::parse(req.body, nullptr, false);
        // A body that is not a JSON object, or has no challenge, is recorded as an empty string,
        // so the list stays in step with the requests.
        challenges_.push_back(body.is_object() && body.contains("challenge") ? body["challenge"].get<std::string>()
                                                                              : std::string());
        handler = begin;
        if (!handler) {
          // Queued ids are handed out once each, in order. After that every request gets the same
          // id, 42 times 'a' and a final 'Z'.
          const std::string id = ids_.empty() ? handoff_id('a') : ids_.front();
          if (!ids_.empty()) ids_.pop_front();
          res.set_content(Json{{"id", id}}.dump(), "application/json");
          return;
        }
      }
      // Called after the lock is dropped, so a handler that stalls does not block challenges() or
      // the next request.
      handler(req, res);
    });
    server_.server().Post("/desktop-auth/exchange", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(const httplib::Request&, httplib::Response&)> handler;
      {
        std::lock_guard lk(m_);
        exchange_bodies_.push_back(req.body);
        handler = exchange;
      }
      if (handler) return handler(req, res);
      res.set_content(R"({"ticket":"tkt_secret"})", "application/json");
    });
    server_.stop_opens(gate);
    server_.start();
  }

  // The server's threads end before the records they write are destroyed.
  ~FakeService() { server_.stop(); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  void queue_ids(std::vector<std::string> ids) {
    std::lock_guard lk(m_);
    for (auto& i : ids) ids_.push_back(i);
  }
  std::vector<std::string> challenges() const {
    std::lock_guard lk(m_);
    return challenges_;
  }
  std::vector<std::string> exchange_bodies() const {
    std::lock_guard lk(m_);
    return exchange_bodies_;
  }
  void stop() { server_.stop(); }

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Replace the default answers (a fresh id; a ticket).
  void on_begin(Handler h) {
    std::lock_guard lk(m_);
    begin = std::move(h);
  }
  void on_exchange(Handler h) {
    std::lock_guard lk(m_);
    exchange = std::move(h);
  }
  http::testing::Gate gate;  // opened at stop: handlers that stall wait on it

 private:
  Handler begin;
  Handler exchange;
  http::testing::LoopbackServer server_;
  mutable std::mutex m_;
  std::deque<std::string> ids_;
  std::vector<std::string> challenges_;
  std::vector<std::string> exchange_bodies_;
};

// Gives the two windows different grants: main has events and http, the hidden recorder window
// only events.
inline shell::Context auth_context(const std::string& api_base) {
  shell::Context c = quorvi::testing::app_context();
  c.csp = "default-src 'self'";
  shell::WindowConfig recorder;
  recorder.label = "recorder";
  recorder.visible = false;
  c.windows.push_back(recorder);
  c.capabilities = {{"main", true, true, {}, {"events", "http"}}, {"recorder", true, false, {}, {"events"}}};
  c.api_base_url = api_base;
  c.workspace_web_url = "https://workspace.quorvi.test/";
  return c;
}

// The real start-up and dispatcher on the headless shell.
class AuthApp {
 public:
  explicit AuthApp(const std::string& api_base = "http://127.0.0.1:9") {
    dispatcher_ = std::make_shared<app::Dispatcher>();
    features::auth::register_commands(*dispatcher_);
    app_ = quorvi::testing::headless(app::assemble(dispatcher_, app::make_states()), auth_context(api_base));
    // A constructor cannot use a fatal assertion, so a failed start is recorded and construction
    // goes on.
    EXPECT_TRUE(app_->start(&app::on_run_event));
    app_->headless_window("main")->hide();  // so that showing it after a sign-in is visible
  }

  shell::HeadlessApp& app() { return *app_; }
  features::auth::Auth& auth() { return *app_->state<features::auth::Auth>(); }

  // The reply envelope of a command invoked from `label`.
  Json invoke(const std::string& label, const std::string& cmd, const Json& args = Json::object()) {
    return quorvi::testing::reply(*app_, app_->invoke_as(label, cmd, args), std::chrono::seconds(30));
  }
  Json configure(const std::string& key = "pk_test_key") {
    return invoke("main", "auth_configure", {{"publishableKey", key}, {"testMode", false}});
  }

  // The payloads of "desktop-auth-complete" seen by the main window so far.
  std::vector<Json> completions() {
    // Pumps first, so that work still waiting for the app can deliver its events before they are
    // read.
    app_->pump();
    std::vector<Json> out;
    for (auto& [name, payload] : quorvi::testing::events(*app_, "main", "desktop-auth-complete"))
      out.push_back(payload);
    return out;
  }

 private:
  std::shared_ptr<app::Dispatcher> dispatcher_;
  std::unique_ptr<shell::HeadlessApp> app_;
};

// An absent token becomes a successful result holding nullopt, not an error.
inline Result<std::optional<std::string>> token_result(std::optional<std::string> t) { return t; }

// Expected envelopes to compare with what invoke() returns. Json keeps insertion order and
// compares by it, so the order of the keys matters here.
inline Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
inline Json err(const std::string& sentence) { return Json{{"ok", false}, {"error", sentence}}; }

}  // namespace quorvi::auth_testing
