/*
 * Signs a user in to Clerk's Frontend API with a ticket, keeps the client's sessions, and hands
 * out session tokens from a cache or a new request. State holds what callers see and belongs to
 * the main thread; Wire holds the client token, store and transport and is used by jobs on the
 * worker. State::enqueue joins the two: a job works on Wire and returns a continuation, which is
 * posted back to change State. configure has to come first, as it builds both sides and starts the
 * load that ready, get_token and sign_in_with_ticket wait on.
 */
#include "platform/clerk/clerk.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/clerk/frontend_api.h"
#include "platform/http/url.h"

namespace quorvi::clerk {

using fapi::Json;

namespace {

constexpr const char* kClientTokenKey = "client-token";

// The digits-and-dots test is needed because a DNS name may also begin with "127.": 127.1 counts
// as loopback, 127.example does not.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Requests of one configuration run one at a time, in order, on a worker.
class Serial {
 public:
  // The push that finds the queue idle sets running_ and spawns the drain; later pushes only
  // append, so one drain runs at a time. The spawned task holds a shared_ptr to this object, which
  // keeps the queue alive until the drain ends.
  void push(runtime::Task job) {
    std::lock_guard lk(m_);
    queue_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
    runtime::spawn([this, keep = self_.lock()] { drain(); });
  }
  // Needed before the first push, which locks self_. The reference is weak because a strong one
  // would form a cycle and the Serial would never be destroyed.
  void bind(const std::shared_ptr<Serial>& self) { self_ = self; }

 private:
  void drain() {
    while (true) {
      runtime::Task job;
      {
        std::lock_guard lk(m_);
        if (queue_.empty()) {
          // Cleared under the same lock as the empty check. Otherwise a push could land between
          // the two, see running_ still true, start no drain and leave its job stranded.
          running_ = false;
          return;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job never throws on purpose; one that does must not stop the ones behind it.
      }
    }
  }
  std::mutex m_;
  std::deque<runtime::Task> queue_;
  bool running_ = false;
  std::weak_ptr<Serial> self_;
};

struct Reply {
  int status = 0;
  Json body;  // null when the body is empty or not JSON
};

// The wire side of one configuration: touched only by its serial jobs.
struct Wire {
  std::string origin;
  Options* options = nullptr;  // owned by the State; only the transport-side fields are read
  Transport transport;
  std::vector<RequestMiddleware> request_middleware;
  std::vector<ResponseMiddleware> response_middleware;
  std::function<void(LogLevel, const std::string&)> log;
  std::shared_ptr<keychain::SessionStore> store;
  std::function<std::shared_ptr<keychain::SessionStore>()> make_store;
  std::optional<std::string> client_token;
  bool token_read = false;

  ~Wire() {
    if (client_token) keychain::wipe(*client_token);
  }

  // Builds the store on first use, inside a worker job. The dereference relies on make_store not
  // returning null, which the one set in configure ensures by falling back to a MemoryStore.
  keychain::SessionStore& session_store() {
    if (!store) store = make_store();
    return *store;
  }

  // start_load and sign_out call this ahead of send, so the stored token is known before the first
  // request. token_read is set after a failure too: an unreadable store is logged once and then
  // counts as holding no token.
  void load_token() {
    if (token_read) return;
    auto stored = session_store().get(kClientTokenKey);
    if (!stored) {
      log(LogLevel::Error, "reading the stored client failed: " + stored.error());
    } else if (*stored && !(*stored)->empty()) {
      client_token = std::move(**stored);
    }
    token_read = true;
  }

  void forget_token() {
    if (client_token) keychain::wipe(*client_token);
    client_token.reset();
    if (auto st = session_store().remove(kClientTokenKey); !st) {
      log(LogLevel::Error, "removing the stored client failed: " + st.error());
    }
  }

  // `form` is wiped once the request has been sent.
  Result<Reply> send(const std::string& method, const std::string& path, std::optional<std::string> form) {
    http::Request req;
    req.method = method;
    // The query is appended here, so path must not carry one: "/client" ends up as
    // "/v1/client?_is_native=1".
    req.url = origin + "/v1" + path + "?_is_native=1";
    req.headers.emplace_back("Accept", "application/json");
    if (client_token) req.headers.emplace_back("Authorization", *client_token);
    if (form) {
      req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
      req.body = std::move(*form);
      keychain::wipe(*form);
    }
    for (auto& m : request_middleware) m(req);
    auto res = transport(req);
    // Wiped before the result is examined, so that the request's copies of the secrets go on the
    // failure path as well.
    if (auto* body = std::get_if<std::string>(&req.body)) keychain::wipe(*body);
    for (auto& [name, value] : req.headers)
      if (name == "Authorization") keychain::wipe(value);
    if (!res) return Err(method + " " + path + ": " + res.error().description);
    for (auto& m : response_middleware) m(*res);
    // A token in the response is taken whatever the status, which send leaves to its callers to
    // judge. Comparing first spares a store write when the service repeats the current token. If
    // the write fails, the new token still serves from memory.
    if (auto fresh = http::find_header(res->headers, "Authorization"); fresh && !fresh->empty()) {
      if (!client_token || *client_token != *fresh) {
        if (client_token) keychain::wipe(*client_token);
        client_token = std::string(*fresh);
        if (auto st = session_store().set(kClientTokenKey, *client_token); !st) {
          log(LogLevel::Error, "storing the client failed: " + st.error());
        }
      }
    }
    Reply reply;
    reply.status = res->status;
    if (!res->body.empty()) {
      reply.body = Json::parse(res->body, nullptr, false);
      // The non-throwing parse marks bad input as discarded. Turning that into null lets callers
      // use one is_object check for empty, broken and unexpected bodies.
      if (reply.body.is_discarded()) reply.body = nullptr;
    }
    return reply;
  }
};

bool ok_status(int s) { return s >= 200 && s < 300; }

}  // namespace

// Strips the prefix, decodes the rest, drops the closing '$' and checks the host before building a
// URL from it. A payload that decodes to "localhost:8080$" gives an http origin when
// allow_loopback is true and an error otherwise.
Result<std::string> frontend_api_origin(const std::string& key, bool allow_loopback) {
  std::string_view rest;
  if (key.starts_with("pk_test_")) {
    rest = std::string_view(key).substr(8);
  } else if (key.starts_with("pk_live_")) {
    rest = std::string_view(key).substr(8);
  } else {
    return Err("the publishable key has an unknown prefix");
  }
  auto decoded = fapi::base64_decode(rest);
  if (!decoded || decoded->size() < 2 || decoded->back() != '$') return Err("the publishable key is malformed");
  std::string host = decoded->substr(0, decoded->size() - 1);
  // Characters such as '/', '@' and '?' would shift the boundary between the host and the rest of
  // the URL, so they are refused before a scheme is put in front. Unsigned char keeps std::isalnum
  // defined for bytes above 127.
  for (unsigned char c : host) {
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) {
      return Err("the publishable key names an invalid host");
    }
  }
  // The port has to go before the host is compared. A bracketed IPv6 address has colons of its own
  // and is cut after ']'; other hosts end at the first ':', so localhost:8080 is tested as
  // localhost.
  const bool loopback = [&] {
    std::string_view h = host;
    if (h.starts_with("[")) {
      auto close = h.find(']');
      return close != std::string_view::npos && is_loopback_host(h.substr(0, close + 1));
    }
    return is_loopback_host(h.substr(0, h.find(':')));
  }();
  if (loopback && !allow_loopback) return Err("a loopback sign-in host is accepted only in development");
  std::string origin = (loopback ? "http://" : "https://") + host;
  auto parsed = http::parse_url(origin);
  // The parser must agree that the text is a bare origin; anything it reads as a path, credentials
  // or a query is refused.
  if (!parsed || parsed->path != "/" || parsed->userinfo || parsed->query) {
    return Err("the publishable key names an invalid host");
  }
  return parsed->origin();
}

// Reads the payload between the first two dots. Any malformed step yields nothing, and
// finish_token then delivers the token without caching it.
std::optional<std::int64_t> jwt_expiry(const std::string& jwt) {
  auto first = jwt.find('.');
  if (first == std::string::npos) return std::nullopt;
  auto second = jwt.find('.', first + 1);
  if (second == std::string::npos) return std::nullopt;
  auto payload = fapi::base64_decode(std::string_view(jwt).substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  Json claims = Json::parse(*payload, nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) return std::nullopt;
  return claims["exp"].get<std::int64_t>();
}

struct Clerk::State : std::enable_shared_from_this<Clerk::State> {
  enum class Load { Idle, Loading, Loaded, Failed };
  using Then = std::move_only_function<void(State&)>;

  // ---- main thread only ----
  bool is_configured = false;
  Options options;
  bool empty_key = false;
  std::optional<std::string> key_error;
  Load load = Load::Idle;
  std::vector<Callback<void>> ready_waiters;
  std::optional<fapi::ClientRecord> client;
  struct Cached {
    std::string jwt;
    std::int64_t expires = 0;
  };
  // Keyed by session id, a newline and the template name. token_waiters uses the same key, and
  // set_client relies on the id coming first.
  std::map<std::string, Cached> token_cache;
  std::map<std::string, std::vector<Callback<std::optional<std::string>>>> token_waiters;

  std::shared_ptr<Serial> serial;
  std::shared_ptr<Wire> wire;

  ~State() {
    for (auto& [k, c] : token_cache) keychain::wipe(c.jwt);
  }

  void log(LogLevel level, const std::string& line) const {
    if (static_cast<int>(level) > static_cast<int>(options.log_level)) return;
    if (options.log_handler) {
      options.log_handler(level, line);
    } else {
      std::fprintf(stderr, "Clerk: %s\n", line.c_str());
    }
  }

  std::int64_t now() const {
    if (options.unix_now) return options.unix_now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  void post(runtime::Task task) { options.main->post(std::move(task)); }

  // Runs `work` on the serial worker; the continuation it returns runs on the main thread.
  void enqueue(std::move_only_function<Then(Wire&)> work) {
    // The job keeps State and Wire alive until it is done. work must not touch State from the
    // worker; what it learned travels in the continuation, and a null continuation posts nothing.
    auto self = shared_from_this();
    auto w = wire;
    serial->push([self, w, work = std::move(work)]() mutable {
      Then then;
      try {
        then = work(*w);
      } catch (...) {
        then = nullptr;
      }
      if (!then) return;
      self->post([self, then = std::move(then)]() mutable { then(*self); });
    });
  }

  // The pointer leads into client, so the next set_client invalidates it. Code that continues in a
  // later job copies the id first.
  const Session* current() const { return client ? client->current() : nullptr; }

  void set_client(std::optional<fapi::ClientRecord> c) {
    client = std::move(c);
    // Tokens of a session that is no longer current are of no use.
    const Session* cur = current();
    for (auto it = token_cache.begin(); it != token_cache.end();) {
      // The newline closes the id: with sess_1 current, a token of sess_12 does not match and is
      // dropped.
      if (!cur || !it->first.starts_with(cur->id + "\n")) {
        keychain::wipe(it->second.jwt);
        it = token_cache.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Callers make sure no load is in flight. Loading is set before the job is queued, so that calls
  // to ready in the meantime join ready_waiters and do not start a second load.
  void start_load() {
    load = Load::Loading;
    enqueue([](Wire& w) -> Then {
      auto finish = [](Status st, std::optional<fapi::ClientRecord> c) -> Then {
        return [st = std::move(st), c = std::move(c)](State& s) mutable { s.finish_load(std::move(st), std::move(c)); };
      };
      w.load_token();
      // Without a token there is no client to ask for, and an empty key leaves origin empty. Both
      // count as a successful load with nobody signed in.
      if (!w.client_token || w.origin.empty()) return finish(Ok(), std::nullopt);
      // Kept because send may replace the token from the response. A successful answer without a
      // readable client drops the token that was sent, but not one that has just arrived.
      const std::string sent = *w.client_token;
      auto r = w.send("GET", "/client", std::nullopt);
      if (!r) return finish(Err(r.error()), std::nullopt);
      if (r->status == 401 || r->status == 404) {
        // The service no longer knows this client: nobody is signed in.
        w.forget_token();
        return finish(Ok(), std::nullopt);
      }
      if (!ok_status(r->status)) return finish(Err("GET /client answered " + std::to_string(r->status)), std::nullopt);
      auto c = r->body.is_object() && r->body.contains("response") ? fapi::parse_client(r->body["response"])
                                                                      : std::nullopt;
      if (!c && w.client_token == sent) w.forget_token();
      return finish(Ok(), std::move(c));
    });
  }

  void finish_load(Status st, std::optional<fapi::ClientRecord> c) {
    if (st) {
      set_client(std::move(c));
      load = Load::Loaded;
    } else {
      log(LogLevel::Error, "loading the client failed: " + st.error());
      load = Load::Failed;
    }
    // The list is emptied before any callback runs, because a callback may call ready again; after
    // a failed load that starts a new one with its own waiters.
    auto waiters = std::move(ready_waiters);
    ready_waiters.clear();
    for (auto& w : waiters) w(st);
  }

  void ready(Callback<void> done) {
    if (!is_configured) {
      post([done = std::move(done)]() mutable { done(Err("the client is not configured")); });
      return;
    }
    if (key_error) {
      post([done = std::move(done), e = *key_error]() mutable { done(Err(e)); });
      return;
    }
    if (load == Load::Loaded) {
      post([done = std::move(done)]() mutable { done(Ok()); });
      return;
    }
    ready_waiters.push_back(std::move(done));
    // Failed passes this test as Idle does, which is how a failed load gets another attempt.
    if (load != Load::Loading) start_load();
  }

  // Caches a token whose expiry can be read, then answers the waiters for the key. Their entry is
  // erased first, so a callback that asks for the same key again starts a new request and does not
  // join a finished one.
  void finish_token(const std::string& key, Result<std::optional<std::string>> r) {
    if (r && *r) {
      if (auto exp = jwt_expiry(**r)) {
        auto& slot = token_cache[key];
        keychain::wipe(slot.jwt);
        slot = Cached{**r, *exp};
      }
    }
    auto it = token_waiters.find(key);
    if (it == token_waiters.end()) return;
    auto waiters = std::move(it->second);
    token_waiters.erase(it);
    for (auto& w : waiters) w(r);
  }

  void get_token(TokenOptions opts, Callback<std::optional<std::string>> done) {
    auto self = shared_from_this();
    ready([self, opts = std::move(opts), done = std::move(done)](Status st) mutable {
      if (!st) return done(Err(st.error()));
      const Session* cur = self->current();
      if (!cur) return done(std::optional<std::string>());
      const std::string key = cur->id + "\n" + opts.template_name.value_or("");
      // skip_cache passes over the stored token, but the call can still join a request already in
      // flight for the same key.
      if (!opts.skip_cache) {
        auto it = self->token_cache.find(key);
        // With the default buffer of 10 seconds, a token expiring at 1000 is reused at 989 (11
        // left) but not at 990 (10 left).
        if (it != self->token_cache.end() && it->second.expires - self->now() > opts.expiration_buffer.count()) {
          return done(std::optional<std::string>(it->second.jwt));
        }
      }
      auto& waiters = self->token_waiters[key];
      waiters.push_back(std::move(done));
      if (waiters.size() > 1) return;  // one request answers every caller that asked meanwhile
      self->enqueue([key, sid = cur->id, tmpl = opts.template_name](Wire& w) -> Then {
        auto finish = [key](Result<std::optional<std::string>> r) -> Then {
          return [key, r = std::move(r)](State& s) mutable { s.finish_token(key, std::move(r)); };
        };
        std::string path = "/client/sessions/" + fapi::path_segment(sid) + "/tokens";
        if (tmpl) path += "/" + fapi::path_segment(*tmpl);
        auto r = w.send("POST", path, std::nullopt);
        if (!r) return finish(Err(r.error()));
        if (ok_status(r->status)) {
          if (auto jwt = fapi::parse_token(r->body)) return finish(std::optional<std::string>(std::move(*jwt)));
          return finish(Err("the token reply is unreadable"));
        }
        if (r->status >= 400 && r->status < 500) {
          // The session may have ended elsewhere: learn the client's sessions again.
          auto again = w.send("GET", "/client", std::nullopt);
          if (again && ok_status(again->status)) {
            auto c = again->body.is_object() && again->body.contains("response")
                         ? fapi::parse_client(again->body["response"])
                         : std::nullopt;
            const int status = r->status;
            return [key, sid, status, c = std::move(c)](State& s) mutable {
              s.set_client(std::move(c));
              const Session* now_current = s.current();
              // If the refreshed record shows another current session or none, the waiters get a
              // success without a token, as for a caller who is not signed in. If the same session
              // is still current, the refusal itself is reported.
              if (!now_current || now_current->id != sid) {
                s.finish_token(key, std::optional<std::string>());
              } else {
                s.finish_token(key, Err("the token request answered " + std::to_string(status)));
              }
            };
          }
        }
        return finish(Err("the token request answered " + std::to_string(r->status)));
      });
    });
  }

  void sign_in_with_ticket(keychain::SecretString ticket, Callback<SignIn> done) {
    auto self = shared_from_this();
    ready([self, ticket = std::move(ticket), done = std::move(done)](Status st) mutable {
      if (!st) return done(Err(st.error()));
      // ready succeeds with an empty key, since that load ends with nobody signed in, so the
      // missing key has to be caught here.
      if (self->empty_key) return done(Err("the client has no publishable key"));
      self->enqueue([ticket = std::move(ticket), done = std::move(done)](Wire& w) mutable -> Then {
        auto fail = [&done](std::string e) -> Then {
          return [done = std::move(done), e = std::move(e)](State&) mutable { done(Err(e)); };
        };
        std::string encoded = fapi::form_encode(ticket.view());
        ticket.clear();
        std::string form;
        // The fixed part is 23 characters, so 32 plus the encoded length leaves room. Without the
        // reserve, append could reallocate and leave an unwiped copy of the ticket in freed
        // memory.
        form.reserve(32 + encoded.size());
        form.append("strategy=ticket&ticket=").append(encoded);
        keychain::wipe(encoded);
        auto r = w.send("POST", "/client/sign_ins", std::move(form));
        keychain::wipe(form);
        if (!r) return fail(r.error());
        if (!ok_status(r->status)) return fail("the ticket sign-in answered " + std::to_string(r->status));
        auto si = r->body.is_object() && r->body.contains("response") ? fapi::parse_sign_in(r->body["response"])
                                                                        : std::nullopt;
        if (!si) return fail("the ticket sign-in reply is unreadable");
        auto c = r->body.is_object() && r->body.contains("client") ? fapi::parse_client(r->body["client"])
                                                                     : std::nullopt;
        return [si = std::move(*si), c = std::move(c), done = std::move(done)](State& s) mutable {
          // A reply without a client record leaves the known client unchanged. Otherwise the
          // session just created is made the last active one even if the record names another;
          // ClientRecord::current still requires it to be listed and active. This happens before
          // done, so the callback already sees the new session.
          if (c) {
            if (si.status == "complete" && si.created_session_id) c->last_active_session_id = si.created_session_id;
            s.set_client(std::move(c));
          }
          done(std::move(si));
        };
      });
    });
  }

  // Does not go through ready, so a client whose load failed can still sign out. As a serial job
  // it runs after the requests queued before it.
  void sign_out(Callback<void> done) {
    if (!is_configured || key_error) {
      std::string e = key_error.value_or("the client is not configured");
      post([done = std::move(done), e]() mutable { done(Err(e)); });
      return;
    }
    enqueue([done = std::move(done)](Wire& w) mutable -> Then {
      w.load_token();
      if (w.client_token && !w.origin.empty()) {
        auto r = w.send("DELETE", "/client/sessions", std::nullopt);
        if (!r) {
          return [done = std::move(done), e = r.error()](State&) mutable { done(Err(e)); };
        }
        // 401/404: the service no longer knows this client, so no session of it is left.
        if (!ok_status(r->status) && r->status != 401 && r->status != 404) {
          return [done = std::move(done), st = r->status](State&) mutable {
            done(Err("sign-out answered " + std::to_string(st)));
          };
        }
      }
      // Reached when the service ended the sessions, did not know the client or was not asked.
      // Other failures return earlier and keep the token, so that sign-out can be tried again.
      if (w.client_token) w.forget_token();
      return [done = std::move(done)](State& s) mutable {
        s.set_client(std::nullopt);
        // A load that is still to report keeps its Loading state, so that finish_load settles the
        // outcome and answers its waiters.
        if (s.load != Load::Loading) s.load = Load::Loaded;
        done(Ok());
      };
    });
  }
};

Clerk::Clerk() : state_(std::make_shared<State>()) {}
Clerk::~Clerk() = default;

Clerk& Clerk::shared() {
  // Lives until the process ends: its jobs may still be running at exit.
  static Clerk* instance = new Clerk();
  return *instance;
}

void Clerk::configure(std::string publishable_key, Options options) {
  State& s = *state_;
  if (s.is_configured) {
    s.log(LogLevel::Warning, "the client is configured once; a later configuration is ignored");
    return;
  }
  s.is_configured = true;
  s.options = std::move(options);
  if (!s.options.main) std::abort();  // a programming error: completions need the main thread
  if (!s.options.transport) s.options.transport = [](const http::Request& r) { return http::perform(r, 4 << 20); };
  if (!s.options.keychain_client) s.options.keychain_client = keychain::secret_service_client();

  auto wire = std::make_shared<Wire>();
  s.empty_key = publishable_key.empty();
  if (!s.empty_key) {
    auto origin = frontend_api_origin(publishable_key, s.options.allow_loopback_frontend);
    if (origin) {
      wire->origin = *origin;
    } else {
      // Remembered because configure returns nothing: ready and sign_out pass this error to later
      // callers, and no load is started.
      s.key_error = origin.error();
      s.log(LogLevel::Error, "the publishable key is unusable: " + origin.error());
    }
  }
  wire->transport = s.options.transport;
  wire->request_middleware = s.options.request_middleware;
  wire->response_middleware = s.options.response_middleware;
  // Holds its own copies of the level and handler, so the worker does not read State::options. A
  // supplied handler is therefore called from the worker as well as from the main thread.
  wire->log = [level = s.options.log_level, handler = s.options.log_handler](LogLevel l, const std::string& line) {
    if (static_cast<int>(l) > static_cast<int>(level)) return;
    if (handler) {
      handler(l, line);
    } else {
      std::fprintf(stderr, "Clerk: %s\n", line.c_str());
    }
  };
  // The store is built by the first request, off the main thread: the keyring probe talks
  // to D-Bus.
  wire->make_store = [storage = s.options.storage, factory = s.options.storage_factory,
                      client = s.options.keychain_client, service = s.options.keychain.service,
                      group = s.options.keychain.access_group, empty = s.empty_key]()
      -> std::shared_ptr<keychain::SessionStore> {
    // A supplied store wins even with an empty key. Otherwise an empty key stays in memory and
    // reaches neither the factory nor the keychain. A factory that returns null also falls back to
    // memory, not to KeychainStore.
    if (storage) return storage;
    if (empty) return std::make_shared<keychain::MemoryStore>();
    if (factory) {
      if (auto store = factory(service, client)) return store;
      return std::make_shared<keychain::MemoryStore>();
    }
    return std::make_shared<keychain::KeychainStore>(keychain::KeychainOptions{service, group}, client);
  };
  s.wire = std::move(wire);
  s.serial = std::make_shared<Serial>();
  // The Serial must be bound, and wire and serial set, before start_load queues the first job.
  s.serial->bind(s.serial);
  if (!s.key_error) s.start_load();
}

bool Clerk::configured() const { return state_->is_configured; }

void Clerk::ready(Callback<void> done) { state_->ready(std::move(done)); }

// Returns a copy, so the caller's value stays valid when set_client replaces the record.
std::optional<Session> Clerk::session() const {
  if (const Session* s = state_->current()) return *s;
  return std::nullopt;
}

std::optional<User> Clerk::user() const {
  if (const Session* s = state_->current()) return s->user;
  return std::nullopt;
}

void Clerk::get_token(TokenOptions options, Callback<std::optional<std::string>> done) {
  state_->get_token(std::move(options), std::move(done));
}

void Clerk::sign_in_with_ticket(std::string ticket, Callback<SignIn> done) {
  keychain::SecretString held(std::move(ticket));
  keychain::wipe(ticket);
  state_->sign_in_with_ticket(std::move(held), std::move(done));
}

void Clerk::sign_out(Callback<void> done) { state_->sign_out(std::move(done)); }

}  // namespace quorvi::clerk
