#pragma once
// Our stand-in for the Clerk authentication client library: a native client of Clerk's
// public Frontend API.
//
// - The publishable key ("pk_test_" or "pk_live_" and the Base64 of "<host>$") names the
//   Frontend API host; https, or http for a loopback host, which only the development
//   configuration accepts.
// - The client token is kept in the session store, sent as "Authorization" on every request
//   and replaced whenever a response carries a new one.
// - State (client, sessions, user, token cache) lives on the main thread: every method is
//   called there and every callback runs there. Requests are serialised and run on a worker.
// - Telemetry is accepted as an option and nothing is ever sent.
// - Nothing secret is logged: no token, ticket, header value or body.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/keychain/keychain.h"
#include "platform/result.h"
#include "platform/runtime/runtime.h"

namespace quorvi::clerk {

enum class LogLevel { Error, Warning, Info, Debug };

struct KeychainConfig {
  std::string service;
  std::optional<std::string> access_group;
};

using Transport = std::function<http::Result<http::Response>(const http::Request&)>;
using RequestMiddleware = std::function<void(http::Request&)>;
using ResponseMiddleware = std::function<void(const http::Response&)>;
// Builds the session store from the keychain service and the library's keychain-item client.
using StorageFactory = std::function<std::shared_ptr<keychain::SessionStore>(
    const std::string& service, std::shared_ptr<keychain::ItemClient> client)>;

struct Options {
  LogLevel log_level = LogLevel::Error;
  bool telemetry = true;  // accepted; the stand-in sends no telemetry
  KeychainConfig keychain;
  std::optional<std::string> proxy_url;
  std::optional<std::string> redirect_url;
  std::optional<std::string> callback_url_scheme;
  bool watch_connectivity = false;
  // Receives the library's own log lines (never secrets); without one they go to stderr.
  std::function<void(LogLevel, const std::string&)> log_handler;
  std::vector<RequestMiddleware> request_middleware;
  std::vector<ResponseMiddleware> response_middleware;
  bool show_update_screen = true;  // no such screen on Linux; accepted

  // Only the development configuration accepts a Frontend API host on loopback.
  bool allow_loopback_frontend = false;
  // A store supplied outright; otherwise `storage_factory` is asked (non-empty key only).
  std::shared_ptr<keychain::SessionStore> storage;
  StorageFactory storage_factory;
  // The library's own keychain-item client; the Secret Service unless replaced.
  std::shared_ptr<keychain::ItemClient> keychain_client;
  // How requests go out; http::perform unless replaced.
  Transport transport;
  // Where completions run; required.
  runtime::MainExecutor* main = nullptr;
  // Wall-clock seconds since the epoch (session tokens expire by wall clock).
  std::function<std::int64_t()> unix_now;
};

struct User {
  std::string id;
  std::optional<std::string> primary_email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::string image_url;  // empty when the user has no picture, never absent
};

struct Session {
  std::string id;
  std::string status;
  User user;
};

struct SignIn {
  std::string id;
  std::string status;  // "complete" when no further step is needed
  std::optional<std::string> created_session_id;
};

struct TokenOptions {
  std::optional<std::string> template_name;
  // A cached token is used only while it has more than this left before it expires.
  std::chrono::seconds expiration_buffer{10};
  bool skip_cache = false;
};

template <typename T>
using Callback = std::move_only_function<void(Result<T>)>;

// The Frontend API origin named by a publishable key, or why the key is unusable.
Result<std::string> frontend_api_origin(const std::string& publishable_key, bool allow_loopback);

// Claims of a JWT's payload needed here: its expiry (seconds since the epoch).
std::optional<std::int64_t> jwt_expiry(const std::string& jwt);

class Clerk {
 public:
  Clerk();
  ~Clerk();
  Clerk(const Clerk&) = delete;
  Clerk& operator=(const Clerk&) = delete;

  // The process-wide client.
  static Clerk& shared();

  // Configures the client and starts loading it (store, then the current client). Later
  // calls replace the configuration. Never fails: an unusable key makes operations fail.
  void configure(std::string publishable_key, Options options);
  bool configured() const;

  // Calls back once the client has been loaded (at once when it already is); a load that
  // failed is tried again.
  void ready(Callback<void> done);

  std::optional<Session> session() const;
  std::optional<User> user() const;

  // The current session's token, or none without a session.
  void get_token(TokenOptions options, Callback<std::optional<std::string>> done);
  // Signs in with a sign-in ticket (strategy "ticket"); the new session becomes current.
  void sign_in_with_ticket(std::string ticket, Callback<SignIn> done);
  // Ends every session of this client and forgets the client.
  void sign_out(Callback<void> done);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvi::clerk
