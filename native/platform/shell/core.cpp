/*
 * Carries the platform-independent part of the application: events to pages, messages from pages,
 * scheme requests, streamed fetches, downloads and the exit sequence. A page message is checked
 * against the web view's secret and then routed by kind, while outgoing events and fetch data are
 * posted to the main executor before they reach a page. Window grants from the context decide
 * which events and fetches a page may use. Listeners, held events and running fetches each have
 * their own mutex, and a fetch must be registered before it starts because its end looks it up.
 */
#include "platform/shell/core.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/shell/assets.h"
#include "platform/shell/fetch.h"

namespace quorvi::shell {

// Header names are compared without regard to case, and the first match wins when a name occurs
// twice.
std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(k[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
        same = false;
        break;
      }
    if (same) return v;
  }
  return std::nullopt;
}

namespace {
// The pointer is stored without copying the strings, so the argument array must outlive its
// readers. Until set_process_args runs, readers see 0 and null.
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

void set_process_args(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}
int process_argc() { return g_argc; }
char** process_argv() { return g_argv; }

std::string make_secret() {
  unsigned char bytes[32];
  // Without random bytes there is no usable secret, so the process ends rather than continue with
  // a predictable one.
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // Each byte becomes two digits, high half first: 0xAF gives "af", and 32 bytes give 64
    // characters.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string envelope_ok(const Json& value) {
  Json j = Json::object();
  j["ok"] = true;
  j["value"] = value;
  // Invalid UTF-8 in a string is replaced instead of making dump throw, so an answer can still be
  // sent.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string envelope_err(const std::string& error) {
  Json j = Json::object();
  j["ok"] = false;
  j["error"] = error;
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

AppBase::AppBase(Context context, const Builder& builder)
    : context_(std::move(context)),
      schemes_(builder.schemes()),
      setup_(builder.setup_step()),
      invoke_(builder.command_handler()) {
  states_ = builder.states();
}

AppBase::~AppBase() = default;

void AppBase::listen_native(const std::string& event, std::function<void(const std::string&)> handler) {
  std::lock_guard lk(listeners_m_);
  native_listeners_[event].push_back(std::move(handler));
}

void AppBase::dispatch_native_event(const std::string& event, const std::string& payload) {
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lk(listeners_m_);
    auto it = native_listeners_.find(event);
    // The handlers are copied and called after the lock is released, so one of them may call
    // listen_native without deadlocking. A handler added that way first sees the next event.
    if (it != native_listeners_.end()) handlers = it->second;
  }
  for (auto& h : handlers) h(payload);
}

namespace {
bool events_granted(const Context& ctx, const std::string& label) {
  const CapabilityGrant* g = ctx.grant(label);
  return g && g->events;
}

bool held_while_hidden(const std::string& event) {
  return std::find(kHeldWhileHidden.begin(), kHeldWhileHidden.end(), event) != kHeldWhileHidden.end();
}
}  // namespace

void AppBase::emit(const std::string& event, const Json& payload) {
  // The event and payload are copied into the task because it runs after emit returns. Windows and
  // grants are looked up when it runs, so a window closed in the meantime is skipped.
  main_executor().post([this, event, payload] {
    for (const auto& label : window_labels()) {
      if (!events_granted(context_, label)) continue;
      deliver_event(label, event, Json{{"event", event}, {"payload", payload}, {"target", nullptr}});
    }
  });
}

void AppBase::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  main_executor().post([this, label, event, payload] {
    if (!events_granted(context_, label)) return;
    // The target carries the label here, whereas emit sends null to mark a broadcast.
    deliver_event(label, event, Json{{"event", event}, {"payload", payload}, {"target", label}});
  });
}

void AppBase::deliver_event(const std::string& label, const std::string& event, Json envelope) {
  auto w = window(label);
  if (!w) return;
  if (held_while_hidden(event) && !w->is_visible()) {
    std::lock_guard lk(held_m_);
    auto& held = held_[label];
    // Only the newest envelope per event name is kept, and it moves to the end: A1, B1, A2 leaves
    // B1, A2. A window hidden for long therefore does not pile up stale events.
    std::erase_if(held, [&](const Held& h) { return h.event == event; });
    held.push_back({event, std::move(envelope)});
    return;
  }
  deliver_to_page(label, "event", envelope);
}

void AppBase::flush_held(const std::string& label) {
  std::vector<Held> held;
  {
    std::lock_guard lk(held_m_);
    auto it = held_.find(label);
    if (it == held_.end()) return;
    // The list is taken out under the lock and delivered outside it, so delivery does not run with
    // held_m_ locked and each envelope is flushed once.
    held = std::move(it->second);
    held_.erase(it);
  }
  for (const auto& h : held) deliver_to_page(label, "event", h.envelope);
}

void AppBase::window_shown(const std::string& label) { flush_held(label); }

void AppBase::window_destroyed(const std::string& label) {
  std::lock_guard lk(held_m_);
  // Held events go with the window, so a later window with the same label does not receive them.
  held_.erase(label);
}

void AppBase::emit_run_event(const RunEvent& event) {
  if (on_event_) on_event_(*this, event);
}

// Asks the event handler first and quits only if it does not object. The answer is false when the
// exit was prevented.
bool AppBase::exit_requested(std::optional<int> code) {
  bool prevented = false;
  RunEvent ev;
  ev.kind = RunEventKind::ExitRequested;
  ev.code = code;
  // The handler vetoes by writing through this pointer to a local variable, so it must do so
  // before it returns and must not keep the pointer.
  ev.prevent_exit = &prevented;
  emit_run_event(ev);
  if (prevented) return false;
  RunEvent done;
  done.kind = RunEventKind::Exit;
  // An exit asked for without a code ends with 0; the ExitRequested event before it still shows
  // that no code was given.
  done.code = code.value_or(0);
  emit_run_event(done);
  quit_loop(code.value_or(0));
  return true;
}

void AppBase::request_exit(int code) {
  // Posted rather than run inline, so the caller returns before the handler is asked and does not
  // learn whether the exit was prevented.
  main_executor().post([this, code] { exit_requested(code); });
}

void AppBase::reopen() {
  RunEvent ev;
  ev.kind = RunEventKind::Reopen;
  emit_run_event(ev);
}

Status AppBase::run_setup() {
  // Having no setup step counts as success.
  if (!setup_) return Ok();
  return setup_(*this);
}

std::string AppBase::page_url(const std::string& url) const {
  std::string path = url;
  // One leading slash is dropped because one is added below, so "index.html" and "/index.html"
  // give the same address.
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  return std::string(kAppOrigin) + "/" + path;
}

bool AppBase::has_scheme(const std::string& scheme) const {
  if (scheme == kAppScheme) return true;
  for (const auto& s : schemes_)
    if (s.name == scheme) return true;
  return false;
}

void AppBase::handle_scheme(const std::string& scheme, SchemeRequest request,
                            std::shared_ptr<SchemeResponder> responder) {
  if (scheme == kAppScheme) {
    // Body pieces share the app origin with the assets, so they must be picked out first;
    // otherwise the asset lookup would answer them with a page.
    if (request.url.rfind(std::string(kAppOrigin) + kBodyPath, 0) == 0) {
      handle_body_piece(std::move(request), std::move(responder));
      return;
    }
    // Only the path matters: query and fragment never select another file.
    std::string rest = request.url;
    auto p = rest.find("://");
    if (p != std::string::npos) {
      // The search starts behind "://", so its slashes are not taken for the path. An address with
      // no slash after the host asks for "/".
      auto slash = rest.find('/', p + 3);
      rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    ServedAsset served = serve_asset(context_, rest);
    SchemeResponse r;
    r.status = served.status;
    r.body = std::move(served.body);
    r.headers.emplace_back("Content-Type", served.content_type);
    if (served.is_html) r.headers.emplace_back("Content-Security-Policy", media_csp());
    responder->respond(std::move(r));
    return;
  }
  for (const auto& s : schemes_) {
    if (s.name != scheme) continue;
    if (s.sync) {
      responder->respond(s.sync(*this, request));
    } else {
      // The handler takes over the request and the responder and may answer after this call has
      // returned.
      s.async(*this, std::move(request), std::move(responder));
    }
    return;
  }
  SchemeResponse r;
  r.status = 404;
  r.headers.emplace_back("Content-Type", "text/plain");
  r.body = "Not found";
  responder->respond(std::move(r));
}

std::string AppBase::media_csp() const { return context_.csp; }

void AppBase::handle_page_message(const std::string& label, const std::string& secret, const std::string& text,
                                  std::function<void(std::string)> reply) {
  // With exceptions turned off, malformed text yields a discarded value, which the next test
  // refuses.
  Json msg = Json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("secret") || !msg["secret"].is_string()) {
    reply(envelope_err("Message refused."));
    return;
  }
  const std::string given = msg["secret"].get<std::string>();
  // Lengths must match first, since CRYPTO_memcmp reads the same count from both sides. Its
  // running time does not depend on where the bytes differ, so timing does not reveal a partly
  // correct secret.
  if (given.size() != secret.size() || CRYPTO_memcmp(given.data(), secret.data(), secret.size()) != 0) {
    reply(envelope_err("Message refused."));
    return;
  }
  const std::string kind = msg.value("kind", "");
  if (kind == "invoke") {
    handle_invoke(label, msg, std::move(reply));
  } else if (kind == "fetch") {
    handle_fetch(label, msg, std::move(reply));
  } else if (kind == "fetch_cancel") {
    handle_fetch_cancel(label, msg, std::move(reply));
  } else if (kind == "download") {
    std::string url = msg.contains("url") && msg["url"].is_string() ? msg["url"].get<std::string>() : "";
    if (label != "main" || !downloadable_url(url)) {
      reply(envelope_err("Message refused."));
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    // An announcement that no download followed (the page cancelled the click) lapses.
    std::erase_if(downloads_, [&](const Announced& a) { return now - a.at > std::chrono::seconds(30); });
    // At most 16 announcements are kept; the list is in order of arrival, so the first one is the
    // oldest.
    if (downloads_.size() >= 16) downloads_.erase(downloads_.begin());
    downloads_.push_back({std::move(url), now});
    reply(envelope_ok(nullptr));
  } else if (kind == "listen") {
    // Nothing is registered here: the page only learns whether it may listen, and emit and emit_to
    // check the same grant again for each event.
    if (!events_granted(context_, label)) {
      reply(envelope_err("event.listen not allowed"));
      return;
    }
    reply(envelope_ok(nullptr));
  } else {
    reply(envelope_err("Message refused."));
  }
}

namespace {
// Answers one command exactly once, from whichever thread finishes it. The atomic exchange lets
// the first of ok, err and the destructor through and makes later ones do nothing. The executor is
// held by reference and must outlive the object.
class PageReply final : public CommandReply {
 public:
  PageReply(runtime::MainExecutor& exec, std::function<void(std::string)> reply)
      : exec_(exec), reply_(std::move(reply)) {}
  ~PageReply() override {
    // A body that never answered still releases the page's promise.
    if (!answered_.exchange(true)) send(envelope_err("The command ended without an answer."));
  }
  void ok(Json value) override {
    if (!answered_.exchange(true)) send(envelope_ok(value));
  }
  void err(std::string sentence) override {
    if (!answered_.exchange(true)) send(envelope_err(sentence));
  }

 private:
  void send(std::string text) {
    // The task gets its own copy of the callback because the destructor also sends, and the object
    // is gone by the time the task runs.
    exec_.post([reply = reply_, text = std::move(text)] { reply(text); });
  }
  runtime::MainExecutor& exec_;
  std::function<void(std::string)> reply_;
  std::atomic<bool> answered_{false};
};
}  // namespace

void AppBase::handle_invoke(const std::string& label, const Json& msg, std::function<void(std::string)> reply) {
  if (!msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply(envelope_err("Message refused."));
    return;
  }
  CommandCall call;
  call.name = msg["cmd"].get<std::string>();
  // Missing or null arguments become an empty object, so handlers always receive an object; a
  // list, string or number is refused below.
  call.args = msg.contains("args") && msg["args"].is_object() ? msg["args"] : Json::object();
  if (msg.contains("args") && !msg["args"].is_null() && !msg["args"].is_object()) {
    reply(envelope_err("invalid args for command " + call.name + ": expected an object"));
    return;
  }
  call.window_label = label;
  auto page_reply = std::make_shared<PageReply>(main_executor(), reply);
  call.reply = page_reply;
  // Copied before the call is moved away, as the error text below still needs it.
  std::string name = call.name;
  bool taken = invoke_ ? invoke_(*this, std::move(call)) : false;
  if (!taken) page_reply->err("Command " + name + " not found");
}

// One running fetch. The entry in fetches_ owns it, while bodies_ refers to the same object weakly
// by its body token.
struct AppBase::FetchState {
  std::shared_ptr<FetchHandle> handle;
  std::shared_ptr<BodyPipe> body;
  std::string label;
  std::string body_token;
};

namespace {
// Exactly 32 lowercase hex digits. This also rules out a slash, which separates the token from the
// piece number in handle_body_piece.
bool valid_body_token(const std::string& t) {
  return t.size() == 32 && std::all_of(t.begin(), t.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}
}  // namespace

void AppBase::handle_fetch(const std::string& label, const Json& msg, std::function<void(std::string)> reply) {
  const CapabilityGrant* g = context_.grant(label);
  if (!g || !g->http) {
    reply(envelope_err("http.fetch not allowed"));
    return;
  }
  auto request = parse_fetch_message(msg);
  if (!request) {
    reply(envelope_err(request.error()));
    return;
  }
  if (!fetch_in_scope(request->url, g->http_scope)) {
    reply(envelope_err("url not allowed on the configured scope: " + redact_url(request->url)));
    return;
  }
  // The label is part of the key, so two windows may use the same request id: "main#7" and
  // "other#7" are separate fetches.
  const std::string key = label + "#" + request->id;
  auto state = std::make_shared<FetchState>();
  state->label = label;
  if (request->body_length) {
    if (!valid_body_token(request->body_token)) {
      reply(envelope_err("invalid fetch request: body"));
      return;
    }
    state->body = std::make_shared<BodyPipe>(*request->body_length);
    state->body_token = request->body_token;
  }
  {
    // Known before it starts, so that its end (which may come at once) finds it.
    std::lock_guard lk(fetch_m_);
    // A reused id or body token is refused, because overwriting the entry would cut a running
    // fetch off from its cancel or its body pieces.
    if (fetches_.count(key) || (state->body && bodies_.count(state->body_token))) {
      reply(envelope_err("invalid fetch request: id"));
      return;
    }
    fetches_[key] = state;
    if (state->body) bodies_[state->body_token] = state;
  }
  auto sink = [this, label](const std::string& channel, Json payload) {
    // Fetch data goes through the executor's queue, so it reaches the page on the main thread and
    // in the order the sink was called.
    main_executor().post([this, label, channel, payload = std::move(payload)] {
      deliver_to_page(label, channel, payload);
    });
  };
  std::weak_ptr<FetchState> weak = state;
  auto on_done = [this, key, weak] {
    std::lock_guard lk(fetch_m_);
    auto it = fetches_.find(key);
    auto st = weak.lock();
    // The entry is erased only if it still belongs to this fetch, so a late end cannot remove
    // another one registered under the same key.
    if (it != fetches_.end() && it->second == st) fetches_.erase(it);
    if (st && st->body) bodies_.erase(st->body_token);
  };
  // Started with fetch_m_ released, because on_done takes that mutex and may run at once.
  auto handle = start_fetch(std::move(*request), sink, on_done, state->body);
  {
    std::lock_guard lk(fetch_m_);
    // If the fetch has already ended, its map entry is gone; the local pointer keeps the state
    // valid for this write.
    state->handle = handle;
  }
  // This confirms only that the fetch was started; its results follow through the sink.
  reply(envelope_ok(nullptr));
}

void AppBase::handle_body_piece(SchemeRequest request, std::shared_ptr<SchemeResponder> responder) {
  auto answer = [responder](int status) {
    SchemeResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain");
    responder->respond(std::move(r));
  };
  // kBodyPath + token + "/" + the piece's number.
  const auto at = request.url.find(kBodyPath);
  std::string rest = at == std::string::npos ? "" : request.url.substr(at + std::strlen(kBodyPath));
  const auto slash = rest.find('/');
  std::uint64_t index = 0;
  const std::string number = slash == std::string::npos ? "" : rest.substr(slash + 1);
  // The number must fill the rest of the address: "3" gives piece 3, while "3x" stops early and an
  // empty text sets an error, both refused below.
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
  const std::string token = rest.substr(0, slash);
  std::shared_ptr<FetchState> st;
  {
    std::lock_guard lk(fetch_m_);
    auto it = bodies_.find(token);
    if (it != bodies_.end()) st = it->second.lock();
  }
  // Only the web view whose page started the request feeds its body.
  if (request.method != "POST" || !st || st->label != request.window_label || number.empty() ||
      ec != std::errc{} || end != number.data() + number.size()) {
    answer(404);
    return;
  }
  // The body is set here, since only fetches with one are entered in bodies_. The answer waits for
  // the pipe's callback: 204 when the piece was accepted, 410 when it was not.
  st->body->push(index, std::move(request.body), [answer](bool accepted) { answer(accepted ? 204 : 410); });
}

void AppBase::handle_fetch_cancel(const std::string& label, const Json& msg, std::function<void(std::string)> reply) {
  std::string id = msg.contains("id") && msg["id"].is_string() ? msg["id"].get<std::string>() : "";
  std::shared_ptr<FetchState> st;
  {
    std::lock_guard lk(fetch_m_);
    auto it = fetches_.find(label + "#" + id);
    if (it != fetches_.end()) st = it->second;
  }
  // An unknown or finished id is no error, so a cancel that crosses with the end of its fetch
  // still gets ok. The map entry stays until on_done removes it.
  if (st) {
    std::lock_guard lk(fetch_m_);
    // Read under the lock because handle_fetch registers the state first and stores the handle
    // later; until then it is null.
    if (st->handle) st->handle->cancel();
  }
  reply(envelope_ok(nullptr));
}

bool AppBase::downloadable_url(const std::string& url) {
  // The slash after the origin matters: without it, a longer host name that begins the same way
  // would match too.
  return url.rfind(std::string("blob:") + kAppOrigin + "/", 0) == 0 || url.rfind("data:", 0) == 0;
}

bool AppBase::download_announced(const std::string& label, const std::string& url) const {
  if (label != "main" || !downloadable_url(url)) return false;
  const auto now = std::chrono::steady_clock::now();
  return std::any_of(downloads_.begin(), downloads_.end(), [&](const Announced& a) {
    // The age is tested here as well, because lapsed entries are removed only when another
    // download is announced.
    return a.url == url && now - a.at <= std::chrono::seconds(30);
  });
}

// Unlike download_announced, which only looks, this uses the announcement up: one matching entry
// is removed per call.
bool AppBase::take_download(const std::string& label, const std::string& url) {
  if (!download_announced(label, url)) return false;
  for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
    if (it->url == url) {
      downloads_.erase(it);
      break;
    }
  }
  return true;
}

void AppBase::cancel_fetches(const std::string& label) {
  std::lock_guard lk(fetch_m_);
  // The "#" ends the label, so cancelling "main" leaves a fetch with the key "main2#1" running.
  const std::string prefix = label + "#";
  for (auto& [key, st] : fetches_)
    if (key.compare(0, prefix.size(), prefix) == 0 && st->handle) st->handle->cancel();
}

Result<std::unique_ptr<App>> make_headless_app(Context context, const Builder& builder);

Result<std::unique_ptr<App>> Builder::build_headless(Context context) const {
  // A state type managed twice is reported here as an error value, before an application is
  // created.
  if (duplicate_state_) return Err("a state object of this type is already managed");
  return make_headless_app(std::move(context), *this);
}

}  // namespace quorvi::shell
