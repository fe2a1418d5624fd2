// The authentication bridge module: the only code that drives the sign-in library. Every
// call of `quorvi_clerk_call` starts one operation on the main thread and ends with exactly
// one call of the reply function there; no exception ever leaves this file.
#include <glib.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "clerk-bridge/bridge_testing.h"
#include "platform/runtime/glib_executor.h"

extern "C" {
typedef void (*quorvi_clerk_reply)(std::uint64_t request_id, const char* result, std::int32_t status);
void quorvi_clerk_call(std::uint64_t request_id, std::uint32_t op, const char* payload, quorvi_clerk_reply reply);
}

namespace quorvi::clerk_bridge {

namespace {

constexpr const char* kKeychainService = "app.quorvi.desktop.session";

std::atomic<runtime::MainExecutor*> g_main{nullptr};
std::atomic<clerk::Clerk*> g_library{nullptr};
std::mutex g_hook_m;
std::function<void(clerk::Options&)> g_hook;

runtime::MainExecutor& main_executor() {
  if (auto* e = g_main.load()) return *e;
  static runtime::GlibExecutor* glib = new runtime::GlibExecutor();
  return *glib;
}

clerk::Clerk& library() {
  if (auto* l = g_library.load()) return *l;
  return clerk::Clerk::shared();
}

// Holds the reply function; answers failure if the operation is dropped without an answer,
// so that every request is answered exactly once.
struct ReplyCallback {
  quorvi_clerk_reply call = nullptr;
  std::uint64_t id = 0;
  bool answered = false;

  ReplyCallback(quorvi_clerk_reply fn, std::uint64_t request) : call(fn), id(request) {}
  ReplyCallback(const ReplyCallback&) = delete;
  ~ReplyCallback() { fail(); }

  void ok(const std::string& text) {
    if (answered) return;
    answered = true;
    if (call) call(id, text.c_str(), 0);
  }
  void fail() {
    if (answered) return;
    answered = true;
    if (call) call(id, nullptr, 1);
  }
};

using Reply = std::shared_ptr<ReplyCallback>;

const char* bundle_identifier() {
#ifdef QUORVI_BUNDLE_IDENTIFIER
  return QUORVI_BUNDLE_IDENTIFIER;
#else
  return "";
#endif
}

clerk::TokenOptions token_options() {
  clerk::TokenOptions o;
  o.template_name = std::nullopt;
  o.expiration_buffer = std::chrono::seconds(10);
  o.skip_cache = false;
  return o;
}

std::string uuid_v4() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return {};
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

// ---- the operations (main thread) ----

void configure(std::string key, Reply reply) {
  clerk::Options options = library_options();
  {
    std::lock_guard lk(g_hook_m);
    if (g_hook) g_hook(options);
  }
  library().configure(std::move(key), std::move(options));
  reply->ok("");
}

void current_account(Reply reply) {
  library().ready([reply](Status loaded) mutable {
    if (!loaded) return reply->fail();
    if (!library().session()) return reply->ok("null");
    // The token comes first: a session that cannot produce one is never reported signed in.
    library().get_token(token_options(), [reply](Result<std::optional<std::string>> token) {
      if (!token) return reply->fail();
      if (!*token) return reply->ok("null");
      keychain::wipe(**token);
      reply->ok(account_json(library().user()));
    });
  });
}

void sign_in_with_ticket(std::string ticket, Reply reply) {
  library().sign_in_with_ticket(std::move(ticket), [reply](Result<clerk::SignIn> signed_in) {
    if (!signed_in || signed_in->status != "complete") return reply->fail();
    reply->ok(account_json(library().user()));
  });
}

void session_token(Reply reply) {
  library().get_token(token_options(), [reply](Result<std::optional<std::string>> token) {
    if (!token) return reply->fail();
    reply->ok(token->value_or(""));
    if (*token) keychain::wipe(**token);
  });
}

void sign_out(Reply reply) {
  library().sign_out([reply](Status st) {
    if (!st) return reply->fail();
    reply->ok("");
  });
}

// Linux has no operating-system gate in front of the microphone: access is granted.
void microphone_access(Reply reply) { reply->ok("true"); }

void run(std::uint32_t op, std::string& payload, Reply reply) {
  switch (op) {
    case 0: return configure(payload, std::move(reply));
    case 1: return current_account(std::move(reply));
    case 2: return sign_in_with_ticket(std::move(payload), std::move(reply));
    case 3: return session_token(std::move(reply));
    case 4: return sign_out(std::move(reply));
    case 5: return microphone_access(std::move(reply));
    default: return reply->fail();  // not supported
  }
}

}  // namespace

clerk::Options library_options() {
  const std::string bundle = bundle_identifier();
  clerk::Options o;
  o.log_level = clerk::LogLevel::Error;
  o.telemetry = true;
  o.keychain = clerk::KeychainConfig{kKeychainService, std::nullopt};
  o.proxy_url = std::nullopt;
  o.redirect_url = bundle + "://callback";
  o.callback_url_scheme = bundle;
  o.watch_connectivity = false;
  o.log_handler = nullptr;
  o.request_middleware.clear();
  o.response_middleware.clear();
  o.show_update_screen = true;
#ifdef QUORVI_DEVELOPMENT
  o.allow_loopback_frontend = QUORVI_DEVELOPMENT;
#endif
  o.storage_factory = &quorvi_session_storage;
  o.main = &main_executor();
  return o;
}

std::string account_json(const std::optional<clerk::User>& user) {
  if (!user) return "null";
  nlohmann::ordered_json j;
  j["id"] = user->id;
  if (user->primary_email) j["email"] = *user->primary_email;
  std::string name;
  if (user->first_name) name = *user->first_name;
  if (user->last_name) {
    if (user->first_name) name += ' ';
    name += *user->last_name;
  }
  j["name"] = name;
  j["image"] = user->image_url;
  // Replacement keeps the reply valid UTF-8 whatever the service sent.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::shared_ptr<keychain::SessionStore> quorvi_session_storage(const std::string& service,
                                                               std::shared_ptr<keychain::ItemClient> client) {
  auto store = std::make_shared<keychain::KeychainStore>(
      keychain::KeychainOptions{service, std::nullopt, keychain::Accessibility::AfterFirstUnlockThisDeviceOnly, true},
      client);
  const std::string uuid = uuid_v4();
  if (!uuid.empty()) {
    const std::string probe = "storage-check-" + uuid;
    if (store->set(probe, std::string_view("\0", 1)) && store->remove(probe)) return store;
  }
  return std::make_shared<keychain::MemoryStore>();
}

namespace testing {
void set_main_executor(runtime::MainExecutor* executor) { g_main.store(executor); }
void set_library(clerk::Clerk* l) { g_library.store(l); }
void set_options_hook(std::function<void(clerk::Options&)> hook) {
  std::lock_guard lk(g_hook_m);
  g_hook = std::move(hook);
}
}  // namespace testing

}  // namespace quorvi::clerk_bridge

extern "C" void quorvi_clerk_call(std::uint64_t request_id, std::uint32_t op, const char* payload,
                                  quorvi_clerk_reply reply) {
  using namespace quorvi::clerk_bridge;
  try {
    auto text = std::make_shared<std::string>(payload ? payload : "");
    main_executor().post([request_id, op, text, reply]() mutable {
      auto answer = std::make_shared<ReplyCallback>(reply, request_id);
      try {
        run(op, *text, answer);
      } catch (...) {
        answer->fail();
      }
      // The module's copy of a ticket or key is not kept beyond the operation.
      quorvi::keychain::wipe(*text);
    });
  } catch (...) {
    // Out of memory before the task could start: nothing can run on the main thread now,
    // and the caller's time limit answers for us.
  }
}
