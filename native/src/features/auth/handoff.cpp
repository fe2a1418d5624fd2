/*
 * Runs a browser sign-in in two halves joined by the hand-off kept in Auth. `auth_begin` sends the
 * hash of a fresh secret to the service, stores the secret under the id it gets back and opens the
 * browser page for that id. When the link arrives, `finish_sign_in` has `complete_sign_in` take
 * the hand-off, trade the secret for a ticket and sign in through the bridge, then posts the
 * outcome to the main thread as an event. Both halves hold the operation lock across their network
 * waits, so they never overlap and must stay off the main thread.
 */
#include "features/auth/handoff.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>

#include "features/auth/bridge.h"
#include "platform/http/url.h"

namespace quorvi::features::auth {

namespace {

constexpr const char* kBrowserUnavailable = "Browser sign-in is unavailable.";
constexpr const char* kBeginFailed = "Quorvi couldn’t start browser sign-in.";
constexpr const char* kInvalidRequest = "Invalid sign-in request.";
constexpr const char* kBrowserFailed = "Couldn’t open your browser.";
constexpr const char* kExpired = "Sign-in expired. Start again from Quorvi.";
constexpr const char* kNoConnection = "Quorvi couldn’t connect to finish sign-in.";
constexpr const char* kInvalidResponse = "Invalid sign-in response.";
constexpr const char* kNotAnAccount = "Quorvi couldn’t complete sign-in.";

constexpr std::chrono::seconds kHandoffLifetime{300};
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// Runs `fn` on the main thread and waits for its answer (the shell's window and opener
// calls belong there).
Status on_main(shell::App& app, std::move_only_function<Status()> fn) {
  // Must not be called on the main thread, which would then wait for a task only it can run.
  auto [tx, rx] = runtime::oneshot<Status>();
  app.main_executor().post([fn = std::move(fn), tx = std::move(tx)]() mutable { tx.send(fn()); });
  auto answer = rx.wait();
  if (!answer) return Err("the main thread did not answer");
  return *answer;
}

}  // namespace

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters per three bytes, rounded up: 32 bytes give (128 + 2) / 3 = 43, ten full groups
  // making 40 and the last two bytes 3.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One left-over byte gives two characters, two give three, with the missing low bits zero. A
    // single 0xFF becomes 0xFF0000, so indexes 63 and 48, "_w".
    const std::uint32_t v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

std::optional<keychain::SecretString> make_verifier() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  keychain::SecretString verifier(base64url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes)));
  // The raw bytes are worth as much as the verifier, so the stack copy is cleared once encoded.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return verifier;
}

std::string s256_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Result<Json> auth_begin(shell::App& app, Auth& auth) {
  if (!auth.configured()) return Err(kBrowserUnavailable);
  // Held to the end, so that no completion, sign-out or second start can touch the hand-off
  // between storing it and opening the browser.
  auto guard = auth.operation_lock.lock();

  auto verifier = make_verifier();
  if (!verifier) return Err(kBeginFailed);
  const std::string challenge = s256_challenge(verifier->view());

  const Client c = client();
  http::Request req = c.request("POST", api_base(app) + "/desktop-auth/begin");
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = Json{{"challenge", challenge}}.dump();
  auto res = c.perform(req, kMaxReplyBytes);
  if (!res || (res->status >= 400 && res->status <= 599)) return Err(kBeginFailed);
  // With exceptions off, bad JSON yields a discarded value, which fails the object test below.
  Json body = Json::parse(res->body, nullptr, false);
  if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) return Err(kBeginFailed);
  std::string id = body["id"].get<std::string>();
  // The id goes unescaped into the page address and later into a JSON body, so only the URL-safe
  // alphabet may pass.
  if (!valid_handoff_id(id)) return Err(kInvalidRequest);

  const std::string page = workspace_base(app) + "/desktop/sign-in?id=" + id;
  // Replaces an earlier pending hand-off, so a link from a previous attempt no longer matches. If
  // the browser doesn't open, it is taken out again.
  auth.put_handoff(Handoff{id, std::move(*verifier), auth.clock->now()});
  if (!on_main(app, [&app, page] { return app.open_url(page); })) {
    { auto discarded = auth.take_handoff(); }
    return Err(kBrowserFailed);
  }
  return Json(nullptr);
}

Exchange exchange_handoff(const Client& c, const std::string& api, const Handoff& handoff,
                          std::chrono::milliseconds timeout) {
  Exchange out;
  http::Request req = c.request("POST", api + "/desktop-auth/exchange");
  req.total_timeout = timeout;
  req.headers.emplace_back("Content-Type", "application/json");
  // Both values are of the URL-safe alphabet, so they need no escaping; building the body
  // by hand keeps the proof in this one buffer, which is wiped below.
  std::string body;
  // The fixed text takes 20 characters, so 32 leaves room and the appends never reallocate, which
  // would leave a copy of the proof behind.
  body.reserve(32 + handoff.id.size() + handoff.verifier.str().size());
  body.append("{\"id\":\"").append(handoff.id).append("\",\"proof\":\"").append(handoff.verifier.view()).append("\"}");
  req.body = std::move(body);
  keychain::wipe(body);

  int status = 0;
  bool head = false;
  bool too_large = false;
  std::string received;
  received.reserve(kMaxReplyBytes);  // never reallocated, so no stray copy of a ticket is left
  auto sent = c.perform_streaming(
      req,
      [&](int s, const http::Headers&) {
        status = s;
        head = true;
        // These statuses settle the outcome by themselves, so their body isn't read.
        return !(s == 202 || (s >= 400 && s <= 599));
      },
      [&](std::string_view bytes) {
        // Checked before appending, so the buffer stays within its reserve; exactly 65,536 bytes
        // still pass.
        if (received.size() + bytes.size() > kMaxReplyBytes) {
          too_large = true;
          return false;
        }
        received.append(bytes);
        return true;
      });
  keychain::wipe(std::get<std::string>(req.body));

  // The status is judged before `sent`: refusing the body above ends the transfer early, and that
  // must not turn Pending or Refused into Invalid.
  if (!head) {
    out.kind = Exchange::Kind::NoResponse;
  } else if (status == 202) {
    out.kind = Exchange::Kind::Pending;
  } else if (status >= 400 && status <= 599) {
    out.kind = Exchange::Kind::Refused;
  } else if (!sent || too_large) {
    out.kind = Exchange::Kind::Invalid;  // the body could not be read in time or whole
  } else {
    Json j = Json::parse(received, nullptr, false);
    if (j.is_object() && j.contains("ticket") && j["ticket"].is_string()) {
      auto& text = j["ticket"].get_ref<std::string&>();
      out.ticket = keychain::SecretString(std::move(text));
      // A move may leave the characters of a short string behind, so what remains in the JSON
      // value is wiped.
      keychain::wipe(text);
      out.kind = Exchange::Kind::Ticket;
    } else {
      out.kind = Exchange::Kind::Invalid;
    }
  }
  keychain::wipe(received);
  return out;
}

Result<Account> activate_clerk_session(Auth& auth, keychain::SecretString ticket) {
  auto reply = bridge::call(bridge::BridgeOp::SignInWithTicket, ticket.view());
  // Cleared before the reply is looked at, so a failed sign-in keeps no ticket either.
  ticket.clear();
  if (!reply) return Err(reply.error());
  auto account = read_account_reply(*reply);
  // An unreadable reply and a "null" both fail here: after a ticket there has to be an account.
  if (!account || !*account) return Err(kNotAnAccount);
  auth.set_account(**account);
  return **account;
}

std::optional<Result<Account>> complete_sign_in(shell::App& app, Auth& auth, const std::string& id) {
  const Client c = client();
  auto guard = auth.operation_lock.lock();
  // Taking it out makes a hand-off single-use: a second link with the same id finds nothing,
  // unless Pending has put it back.
  auto handoff = auth.take_handoff_if(id);
  if (!handoff) return std::nullopt;

  // Cut to whole seconds: 299.9 s counts as 299 and passes, 300 has expired. `started` is kept
  // when the hand-off is put back, so repeated links don't extend the five minutes.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(auth.clock->now() - handoff->started);
  if (elapsed >= kHandoffLifetime) return Result<Account>(Err(kExpired));

  Exchange exchange = exchange_handoff(c, api_base(app), *handoff, auth.exchange_timeout);
  switch (exchange.kind) {
    case Exchange::Kind::NoResponse: return Result<Account>(Err(kNoConnection));
    case Exchange::Kind::Pending:
      // The browser side is not finished yet: a later link with this id may still complete.
      auth.put_handoff(std::move(*handoff));
      return std::nullopt;
    case Exchange::Kind::Refused: return Result<Account>(Err(kExpired));
    case Exchange::Kind::Invalid: return Result<Account>(Err(kInvalidResponse));
    case Exchange::Kind::Ticket: break;
  }
  // `handoff` (and its verifier) is wiped as it goes out of scope, before the lock is released.
  return activate_clerk_session(auth, std::move(exchange.ticket));
}

void finish_sign_in(shell::App& app, const std::string& url) {
  auto id = completion_link_id(url);
  if (!id) return;
  auto auth = app.state<Auth>();
  if (!auth) return;
  auto outcome = complete_sign_in(app, *auth, *id);
  if (!outcome) return;
  // The lock is released; the window and the event belong to the main thread.
  app.main_executor().post([&app, outcome = std::move(*outcome)] {
    // Without a main window no event is sent, although a successful sign-in has already stored its
    // account.
    auto main = app.window("main");
    if (!main) return;
    Json payload;
    if (outcome) {
      (void)main->show();
      (void)main->set_focus();
      payload = Json{{"Ok", account_json(*outcome)}};
    } else {
      payload = Json{{"Err", outcome.error()}};
    }
    app.emit("desktop-auth-complete", payload);
  });
}

}  // namespace quorvi::features::auth
