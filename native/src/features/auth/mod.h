#pragma once
// Sign-in state and commands: the signed-in account, the pending browser hand-off, and
// what other features ask of sign-in (the owner, session tokens, microphone permission and
// the service's HTTP client). The session itself lives in the sign-in library behind the
// bridge; nothing here keeps a session token.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "platform/http/http.h"
#include "platform/keychain/keychain.h"
#include "platform/result.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"

namespace quorvi::features::auth {

using Json = shell::Json;  // keeps key order: an account is written id, email, name, image

// The signed-in user.
struct Account {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::string image;
  bool operator==(const Account&) const = default;
};

// {"id", "email", "name", "image"}, absent values as null.
Json account_json(const Account& account);
// The account, or null when there is none.
Json account_value(const std::optional<Account>& account);
// Reads a bridge reply: "null" gives none, an account gives it; anything else gives nothing.
std::optional<std::optional<Account>> read_account_reply(std::string_view text);

// The pending browser hand-off.
struct Handoff {
  std::string id;
  keychain::SecretString verifier;  // wiped whenever the hand-off is discarded
  runtime::Clock::time_point started;
};

struct Auth {
  Auth() = default;
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // Held across waits by configuration, browser sign-in and its completion, sign-out and
  // the token check of the recording commands. The field mutexes below are leaves.
  runtime::AsyncLock operation_lock;

  std::optional<Account> account() const;
  void set_account(std::optional<Account> account);

  // Sign-in is configured once the first configuration succeeded; the mode is then fixed.
  bool configured() const;
  void fix_mode(bool test_mode);

  std::optional<Handoff> take_handoff();
  // Stores a hand-off, discarding (and wiping) the one that was pending.
  void put_handoff(Handoff handoff);
  // Takes the pending hand-off only when its id equals `id`.
  std::optional<Handoff> take_handoff_if(const std::string& id);

  // Seams for tests: the hand-off's clock and the exchange's time limit.
  const runtime::Clock* clock = &runtime::system_clock();
  std::chrono::milliseconds exchange_timeout{10'000};

 private:
  mutable std::mutex account_m_;
  std::optional<Account> account_;
  mutable std::mutex mode_m_;
  std::optional<bool> test_mode_;
  mutable std::mutex handoff_m_;
  std::optional<Handoff> handoff_;
};

std::shared_ptr<Auth> make_auth();
void register_commands(app::Dispatcher& dispatcher);
// Completes a browser sign-in from a deep link; runs on a worker and reports only through
// the "desktop-auth-complete" event.
void finish_sign_in(shell::App& app, const std::string& url);

// ---- for other features ----

// The service's HTTP client settings: redirects never followed (the HTTP layer never follows
// them), 10 s to connect, 120 s per request unless a request sets its own total time-out.
// Build one per operation.
class Client {
 public:
  // A request with this client's time-outs.
  http::Request request(std::string method, std::string url) const;
  http::Result<http::Response> perform(const http::Request& request,
                                       std::optional<std::uint64_t> max_body_bytes = std::nullopt) const;
  http::Status perform_streaming(const http::Request& request, const http::OnHead& on_head,
                                 const http::OnData& on_data) const;

  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{120'000};
};
Client client();

// The signed-in owner's id (the account's id), or none. Takes no operation lock.
std::optional<std::string> current_owner(const Auth& auth);
std::optional<std::string> current_owner(shell::App& app);

// The current session token, none when nobody is signed in, or an error sentence. Blocks on
// the bridge (call it from a worker); takes no operation lock.
Result<std::optional<std::string>> token(Auth& auth);
Result<std::optional<std::string>> token(shell::App& app);

// A token only while the signed-in account is still `owner`; none otherwise. Holds the
// operation lock across the check and the token request (take Capture's lock first).
Result<std::optional<std::string>> capture_token(Auth& auth, const std::string& owner);
Result<std::optional<std::string>> capture_token(shell::App& app, const std::string& owner);

// "true", "false", or an error sentence. Blocks on the bridge; no lock.
Result<std::string> microphone_permission();
Result<std::string> microphone_permission(shell::App& app);

// ---- command bodies ----
Result<Json> auth_configure(Auth& auth, const std::string& publishable_key, bool test_mode);
Result<Json> auth_token(Auth& auth);
Result<Json> auth_sign_out(Auth& auth);
Result<Json> auth_dev_sign_in();
Result<Json> open_account_link(shell::App& app, const std::string& destination);

// The workspace and API origins from the build settings, without a trailing slash.
std::string workspace_base(const shell::App& app);
std::string api_base(const shell::App& app);

}  // namespace quorvi::features::auth
