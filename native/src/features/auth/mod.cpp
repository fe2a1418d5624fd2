/*
 * Keeps the signed-in account, the sign-in mode and the pending hand-off, and answers commands and
 * other features from them. Commands come in through `register_commands`, which looks up Auth for
 * those that need it; the library behind the bridge does the actual work, and its account replies
 * are parsed and stored here. Steps that change the account, or need it to stay the same, hold
 * `operation_lock` throughout, bridge waits included. The field mutexes are held only to read or
 * swap one value, so no bridge call happens under them.
 */
#include "features/auth/mod.h"

#include "features/auth/bridge.h"
#include "features/auth/handoff.h"

namespace quorvi::features::auth {

namespace {

constexpr const char* kSetupNeeded = "Sign-in needs setup before Quorvi can open.";
constexpr const char* kUnavailable = "Sign-in is unavailable.";
constexpr const char* kTestModeOnlyInDev = "Test sign-in is only available during development.";
constexpr const char* kTestSignInUnavailable = "Test sign-in is unavailable.";
constexpr const char* kLinkUnavailable = "Link unavailable.";
constexpr const char* kLinkFailed = "Couldn’t open the link.";

// The vendor's publishable keys all begin with this prefix.
constexpr std::string_view kPublishableKeyPrefix = "pk_";

// Callers append paths with their own leading slash, so all trailing ones go: "a//" gives "a", and
// "/" gives an empty string.
std::string without_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Missing and null both mean none. Another type throws, which `read_account_reply` catches, so a
// malformed field rejects the whole account instead of passing as absent.
std::optional<std::string> optional_text(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(key);
  return it->get<std::string>();
}

}  // namespace

Json account_json(const Account& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["email"] = a.email ? Json(*a.email) : Json(nullptr);
  j["name"] = a.name ? Json(*a.name) : Json(nullptr);
  j["image"] = a.image;
  return j;
}

Json account_value(const std::optional<Account>& a) { return a ? account_json(*a) : Json(nullptr); }

// The two levels keep two answers apart: an empty outer value is a reply that can't be read, an
// empty inner one is a valid "null", nobody signed in. {"id":"u1","image":""} gives an account
// without email or name; without "image" it gives nothing.
std::optional<std::optional<Account>> read_account_reply(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  if (j.is_null()) return std::optional<Account>();
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("id");
  auto image = j.find("image");
  if (id == j.end() || !id->is_string() || image == j.end() || !image->is_string()) return std::nullopt;
  try {
    Account a{id->get<std::string>(), optional_text(j, "email"), optional_text(j, "name"), image->get<std::string>()};
    return std::optional<Account>(std::move(a));
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // "email" or "name" of another type
  }
}

// ---- Auth ----

std::optional<Account> Auth::account() const {
  // Returns a copy, so a caller keeps a consistent account while another thread replaces it.
  std::lock_guard lk(account_m_);
  return account_;
}

void Auth::set_account(std::optional<Account> account) {
  // Keeps the old account alive past the lock, so its strings are freed outside it.
  std::optional<Account> old;
  {
    std::lock_guard lk(account_m_);
    old = std::exchange(account_, std::move(account));
  }
}

bool Auth::configured() const {
  // The mode doubles as the configured flag; sign-out leaves it set.
  std::lock_guard lk(mode_m_);
  return test_mode_.has_value();
}

void Auth::fix_mode(bool test_mode) {
  std::lock_guard lk(mode_m_);
  // The first mode stays; later calls change nothing.
  if (!test_mode_) test_mode_ = test_mode;
}

std::optional<Handoff> Auth::take_handoff() {
  std::lock_guard lk(handoff_m_);
  // The slot is emptied under the same lock, so of two callers only one gets the hand-off.
  return std::exchange(handoff_, std::nullopt);
}

void Auth::put_handoff(Handoff handoff) {
  std::optional<Handoff> old;
  {
    std::lock_guard lk(handoff_m_);
    old = std::exchange(handoff_, std::move(handoff));
  }
  // `old` is destroyed here, outside the lock; its verifier is wiped.
}

std::optional<Handoff> Auth::take_handoff_if(const std::string& id) {
  std::lock_guard lk(handoff_m_);
  // Comparison and removal share one lock. A link with another id leaves the pending hand-off in
  // place, so it can't cancel a sign-in that is under way.
  if (!handoff_ || handoff_->id != id) return std::nullopt;
  return std::exchange(handoff_, std::nullopt);
}

std::shared_ptr<Auth> make_auth() { return std::make_shared<Auth>(); }

// ---- client ----

http::Request Client::request(std::string method, std::string url) const {
  http::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  // These are defaults for the one request; `exchange_handoff` then sets a shorter total of its
  // own.
  r.connect_timeout = connect_timeout;
  r.total_timeout = total_timeout;
  return r;
}

http::Result<http::Response> Client::perform(const http::Request& request,
                                             std::optional<std::uint64_t> max_body_bytes) const {
  return http::perform(request, max_body_bytes);
}

http::Status Client::perform_streaming(const http::Request& request, const http::OnHead& on_head,
                                       const http::OnData& on_data) const {
  return http::perform_streaming(request, on_head, on_data);
}

Client client() { return Client{}; }

std::string workspace_base(const shell::App& app) { return without_trailing_slash(app.context().workspace_web_url); }
std::string api_base(const shell::App& app) { return without_trailing_slash(app.context().api_base_url); }

// ---- operations for other features ----

std::optional<std::string> current_owner(const Auth& auth) {
  // Works on a snapshot: the account may change as soon as this returns, which is why
  // `capture_token` checks the owner again under the operation lock.
  auto a = auth.account();
  if (!a) return std::nullopt;
  return a->id;
}

std::optional<std::string> current_owner(shell::App& app) {
  auto auth = app.state<Auth>();
  return auth ? current_owner(*auth) : std::nullopt;
}

Result<std::optional<std::string>> token(Auth& auth) {
  // Without an account the bridge isn't asked. An empty reply also counts as no token, so an error
  // comes back only when the bridge call itself fails.
  if (!auth.account()) return std::optional<std::string>();
  auto reply = bridge::call(bridge::BridgeOp::SessionToken, "");
  if (!reply) return Err(reply.error());
  if (reply->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*reply));
}

Result<std::optional<std::string>> token(shell::App& app) {
  auto auth = app.state<Auth>();
  if (!auth) return std::optional<std::string>();
  return token(*auth);
}

Result<std::optional<std::string>> capture_token(Auth& auth, const std::string& owner) {
  // Account changes take the same lock, so the owner checked here is still the stored one when the
  // token is requested. `token` must not take the lock itself, since it is already held here.
  auto guard = auth.operation_lock.lock();
  auto account = auth.account();
  if (!account || account->id != owner) return std::optional<std::string>();
  return token(auth);
}

Result<std::optional<std::string>> capture_token(shell::App& app, const std::string& owner) {
  auto auth = app.state<Auth>();
  if (!auth) return std::optional<std::string>();
  return capture_token(*auth, owner);
}

Result<std::string> microphone_permission() { return bridge::call(bridge::BridgeOp::MicrophoneAccess, ""); }
Result<std::string> microphone_permission(shell::App&) { return microphone_permission(); }

// ---- commands ----

Result<Json> auth_configure(Auth& auth, const std::string& publishable_key, bool test_mode) {
  if (test_mode) return Err(kTestModeOnlyInDev);
  auto guard = auth.operation_lock.lock();
  // Once configured, a later call ignores its key and only reads the account again.
  if (!auth.configured()) {
    if (publishable_key.size() < 3 || !publishable_key.starts_with(kPublishableKeyPrefix)) return Err(kSetupNeeded);
    auto configured = bridge::call(bridge::BridgeOp::Configure, publishable_key);
    if (!configured) return Err(configured.error());
    // Set only after the bridge accepted the key, so a failure can be retried with another. It
    // stays set even if reading the account fails next; the retry then skips Configure.
    auth.fix_mode(false);
  }
  auto reply = bridge::call(bridge::BridgeOp::CurrentAccount, "");
  if (!reply) return Err(reply.error());
  auto account = read_account_reply(*reply);
  if (!account) return Err(kUnavailable);
  // A "null" reply is valid here and clears the stored account.
  auth.set_account(*account);
  return account_value(auth.account());
}

Result<Json> auth_token(Auth& auth) {
  auto t = token(auth);
  if (!t) return Err(t.error());
  if (!*t) return Json(nullptr);
  Json out(std::move(**t));
  return out;
}

Result<Json> auth_sign_out(Auth& auth) {
  auto guard = auth.operation_lock.lock();
  // Before configuration only the local state is cleared. A bridge error returns with account and
  // hand-off untouched, because the library may still hold the session.
  if (auth.configured()) {
    auto out = bridge::call(bridge::BridgeOp::SignOut, "");
    if (!out) return Err(out.error());
  }
  // The hand-off goes as well, so a link that arrives after signing out can't sign the user in
  // again.
  auth.set_account(std::nullopt);
  { auto discarded = auth.take_handoff(); }
  return Json(nullptr);
}

Result<Json> auth_dev_sign_in() { return Err(kTestSignInUnavailable); }

Result<Json> open_account_link(shell::App& app, const std::string& destination) {
  // `destination` only selects one of the fixed targets; its text never becomes part of an
  // address.
  std::string address;
  if (destination == "profile") {
    address = workspace_base(app) + "/account";
  } else if (destination == "billing") {
    address = workspace_base(app) + "/account#billing";
  } else if (destination == "pricing") {
    address = workspace_base(app) + "/pricing";
  } else if (destination == "microphone") {
    address = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
  } else if (destination == "system-audio") {
    address = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  } else {
    return Err(kLinkUnavailable);
  }
  if (!app.open_url(address)) return Err(kLinkFailed);
  return Json(nullptr);
}

void register_commands(app::Dispatcher& d) {
  // Auth is registered once at start-up; without it there is no sign-in to speak of.
  auto with_auth = [](auto body) {
    // `body` is copied into the returned function, which outlives this call, and Auth is looked up
    // anew on each invocation.
    return [body](const app::Invocation& inv) -> Result<Json> {
      auto auth = inv.app.state<Auth>();
      if (!auth) return Err(kUnavailable);
      return body(inv, *auth);
    };
  };
  d.register_body("auth_configure", with_auth([](const app::Invocation& inv, Auth& auth) {
                    // `at` and `get` throw on a missing or wrongly typed argument, before anything
                    // is configured.
                    return auth_configure(auth, inv.args.at("publishableKey").get<std::string>(),
                                          inv.args.at("testMode").get<bool>());
                  }));
  // Success here means only that the browser was opened; the result of the sign-in follows later
  // as the "desktop-auth-complete" event.
  d.register_body("auth_begin",
                  with_auth([](const app::Invocation& inv, Auth& auth) { return auth_begin(inv.app, auth); }));
  d.register_body("auth_token", with_auth([](const app::Invocation&, Auth& auth) { return auth_token(auth); }));
  // The arguments are never read: nothing of a password is looked at, kept or logged.
  d.register_body("auth_dev_sign_in", [](const app::Invocation&) { return auth_dev_sign_in(); });
  d.register_body("auth_sign_out", with_auth([](const app::Invocation&, Auth& auth) { return auth_sign_out(auth); }));
  d.register_body("open_account_link", [](const app::Invocation& inv) {
    return open_account_link(inv.app, inv.args.at("destination").get<std::string>());
  });
}

}  // namespace quorvi::features::auth
