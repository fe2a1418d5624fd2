// The bridge module: one reply per call, on the main thread, from the library stand-in.
#include <future>

#include "clerk-bridge/bridge_testing.h"
#include "clerk_support.h"
#include "features/auth/bridge.h"

using namespace quorvi;
using namespace quorvi::clerk_testing;
namespace cb = quorvi::clerk_bridge;

namespace {

// path_of cuts this many characters off each request URL, so it has to equal the origin the
// library sends to, or the handlers below would compare the wrong paths.
constexpr const char* kOrigin = "https://clerk.quorvi.test";
constexpr const char* kKey = "pk_test_Y2xlcmsucXVvcnZpLnRlc3Qk";

// One reply as the callback got it. A null result is kept as no text, apart from an empty string,
// because the two mean different things: failures carry no text, while an empty text is a valid
// success.
struct Answer {
  std::uint64_t id;
  std::optional<std::string> text;
  std::int32_t status;
  std::thread::id thread;
};

// Global because the callback is a plain function pointer with no context argument. The mutex
// guards the list, as nothing in the callback's signature promises which thread it runs on, which
// is also why the thread is recorded.
std::mutex g_m;
std::vector<Answer> g_answers;

void collect(std::uint64_t id, const char* result, std::int32_t status) {
  std::lock_guard lk(g_m);
  // The text is copied before returning, so a test never depends on how long the caller keeps the
  // buffer alive.
  g_answers.push_back({id, result ? std::optional<std::string>(result) : std::nullopt, status, std::this_thread::get_id()});
}

// Runs the real bridge entry and the real library, with only the network, the keychain items and
// the main queue replaced. Members are destroyed in reverse order, so the library goes before the
// fake service, whose address its transport holds.
class Module : public ::testing::Test {
 protected:
  runtime::ManualExecutor main;
  FakeFapi fapi;
  std::shared_ptr<FakeItems> items = std::make_shared<FakeItems>();
  std::unique_ptr<clerk::Clerk> lib = std::make_unique<clerk::Clerk>();
  std::uint64_t next = 100;

  void SetUp() override {
    {
      std::lock_guard lk(g_m);
      g_answers.clear();
    }
    cb::testing::set_main_executor(&main);
    cb::testing::set_library(lib.get());
    // Has to be in place before operation 0 is called, since that is when the options are put to
    // use. Without it the library would go to the real network and keyring.
    cb::testing::set_options_hook([this](clerk::Options& o) {
      o.transport = fapi.transport();
      o.keychain_client = items;
    });
  }
  void TearDown() override {
    // Lets work that is still queued finish while the library and the fakes are installed. The
    // hooks are then taken away in reverse order, the executor last.
    main.run_for(std::chrono::milliseconds(20));
    cb::testing::set_options_hook(nullptr);
    cb::testing::set_library(nullptr);
    cb::testing::set_main_executor(nullptr);
  }

  // Calls the entry and pumps the main queue until its one answer came.
  Answer call(std::uint32_t op, const char* payload) {
    // Ids must not repeat within a test, because the answers are matched by id and the list is
    // only cleared in SetUp.
    const std::uint64_t id = next++;
    quorvi_clerk_call(id, op, payload, &collect);
    {
      // Nothing has pumped the queue yet, so an answer at this point would have been given from
      // inside the entry itself instead of from the main thread.
      std::lock_guard lk(g_m);
      EXPECT_TRUE(std::none_of(g_answers.begin(), g_answers.end(), [&](const Answer& a) { return a.id == id; }))
          << "answered before the main thread ran";
    }
    Answer out{};
    // On a timeout the default Answer is returned with status 0, so this expectation is what
    // reports the missing reply.
    EXPECT_TRUE(pump_until(main, [&] {
      std::lock_guard lk(g_m);
      for (const auto& a : g_answers)
        if (a.id == id) {
          out = a;
          return true;
        }
      return false;
    }));
    // Exactly once: nothing more arrives for this id.
    main.run_for(std::chrono::milliseconds(5));
    std::lock_guard lk(g_m);
    EXPECT_EQ(std::count_if(g_answers.begin(), g_answers.end(), [&](const Answer& a) { return a.id == id; }), 1);
    return out;
  }

  // Plays a service where the ticket exchange succeeds. It hands out "ct_1" as the client token,
  // serves a session token for sess_1, and answers the sessions path with a client that has no
  // session, which is the sign-out. The token path is matched by prefix, so a longer path is
  // served as well. The user is captured by value and outlives this call.
  void signed_in_service(Json user = user_json()) {
    fapi.handler = [user](const http::Request& r) -> http::Result<http::Response> {
      const std::string p = path_of(r, kOrigin);
      if (p == "/v1/client") return reply(200, {{"response", client_json(user)}});
      if (p == "/v1/client/sign_ins") return reply(200, {{"response", sign_in_json()}, {"client", client_json(user)}}, "ct_1");
      if (p.starts_with("/v1/client/sessions/sess_1/tokens")) return reply(200, {{"object", "token"}, {"jwt", jwt(4'000'000'000)}});
      if (p == "/v1/client/sessions") return reply(200, {{"response", client_json(user, false)}});
      return reply(404, {});
    };
  }
  // Operation 0 configures and operation 2 trades the ticket for a session. The order is fixed, as
  // a ticket can't be used before there is a key.
  void sign_in() {
    signed_in_service();
    ASSERT_EQ(call(0, kKey).status, 0);
    ASSERT_EQ(call(2, "tkt").status, 0);
  }
};

TEST_F(Module, ConfigureRepliesOnTheMainThreadAndEmptyKeyStaysInMemory) {
  // A null payload counts as an empty key. Configuring still succeeds and the account reads as
  // signed out, but the ticket at the end is refused.
  auto a = call(0, nullptr);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.text, std::optional<std::string>(""));
  EXPECT_EQ(a.thread, std::this_thread::get_id());  // the test thread pumps the "main" queue
  auto account = call(1, nullptr);
  EXPECT_EQ(account.text, std::optional<std::string>("null"));
  EXPECT_TRUE(items->writes.empty());  // no probe: the empty key never reaches the keychain
  EXPECT_EQ(call(2, "tkt").status, 1);
}

TEST_F(Module, LibraryOptions) {
  auto o = cb::library_options();
  EXPECT_EQ(o.log_level, clerk::LogLevel::Error);
  EXPECT_TRUE(o.telemetry);
  EXPECT_EQ(o.keychain.service, "app.quorvi.desktop.session");
  EXPECT_FALSE(o.keychain.access_group);
  EXPECT_FALSE(o.proxy_url);
  EXPECT_EQ(o.redirect_url, std::optional<std::string>("app.quorvi.desktop://callback"));
  EXPECT_EQ(o.callback_url_scheme, std::optional<std::string>("app.quorvi.desktop"));
  EXPECT_FALSE(o.watch_connectivity);
  EXPECT_FALSE(o.log_handler);
  EXPECT_TRUE(o.request_middleware.empty());
  EXPECT_TRUE(o.response_middleware.empty());
  EXPECT_TRUE(o.show_update_screen);
  // Checked only for being set. What quorvi_session_storage builds is covered by the
  // SessionStorage tests below.
  EXPECT_TRUE(o.storage_factory);
}

TEST_F(Module, SignInThenAccountAndTokens) {
  sign_in();
  auto account = call(1, "");
  ASSERT_EQ(account.status, 0);
  EXPECT_EQ(Json::parse(*account.text),
            (Json{{"id", "user_1"}, {"email", "ada@example.com"}, {"name", "Ada Lovelace"}, {"image", "https://img.test/ada.png"}}));
  auto token = call(3, "");
  EXPECT_EQ(token.status, 0);
  // jwt() gives the same text for the same expiry, so plain equality works. The expiry lies
  // decades ahead, so the token can't count as expired while the test runs.
  EXPECT_EQ(token.text, std::optional<std::string>(jwt(4'000'000'000)));
  // The keyring was probed once, then held the client token.
  ASSERT_FALSE(items->writes.empty());
  EXPECT_TRUE(items->writes[0].account.starts_with("storage-check-"));
  EXPECT_EQ(items->writes[0].account.size(), std::string("storage-check-").size() + 36);
  // The length is given because a std::string built from the bare literal would stop at the NUL
  // and be empty.
  EXPECT_EQ(items->writes[0].data, std::string("\0", 1));
  EXPECT_EQ(items->writes.back().account, "client-token");
  EXPECT_EQ(items->writes.back().service, "app.quorvi.desktop.session");
}

TEST_F(Module, AccountJsonShapes) {
  struct Case {
    Json user;
    std::string expected;
  };
  // The names are joined by a space only when both exist. With none, the name is "" and a missing
  // image is "" too, but a missing email leaves its key out entirely. The reader on the native
  // side accepts that, as it treats a missing email like null.
  const Case cases[] = {
      {user_json("Ada", "Lovelace"), R"({"id":"user_1","email":"ada@example.com","name":"Ada Lovelace","image":"https://img.test/ada.png"})"},
      {user_json("Ada", std::nullopt), R"({"id":"user_1","email":"ada@example.com","name":"Ada","image":"https://img.test/ada.png"})"},
      {user_json(std::nullopt, "Lovelace"), R"({"id":"user_1","email":"ada@example.com","name":"Lovelace","image":"https://img.test/ada.png"})"},
      {user_json(std::nullopt, std::nullopt, false, std::nullopt), R"({"id":"user_1","name":"","image":""})"},
  };
  for (const auto& c : cases) {
    // Goes through the library's own parser, so the cases start from the service's JSON rather
    // than from a hand-built user.
    EXPECT_EQ(cb::account_json(clerk::fapi::parse_user(c.user)), c.expected);
  }
  EXPECT_EQ(cb::account_json(std::nullopt), "null");
}

TEST_F(Module, CurrentAccountWhoseTokenFailsIsAFailureNotNull) {
  signed_in_service();
  // The old handler is copied out first. Calling fapi.handler from inside its own replacement
  // would recurse without end.
  auto base = fapi.handler;
  fapi.handler = [base](const http::Request& r) -> http::Result<http::Response> {
    if (path_of(r, kOrigin).find("/tokens") != std::string::npos) return reply(500, {});
    return base(r);
  };
  // A client token already in the keychain lets the library find the session at start-up, with no
  // ticket exchange.
  ASSERT_TRUE(items->write({"app.quorvi.desktop.session", "client-token"}, "ct_1"));
  ASSERT_EQ(call(0, kKey).status, 0);
  auto a = call(1, "");
  // The service knows the user but won't issue a token. Answering "null" would tell the native
  // side that nobody is signed in and clear its account, whereas a failure leaves the stored
  // account alone.
  EXPECT_EQ(a.status, 1);
  EXPECT_FALSE(a.text);
}

TEST_F(Module, TicketSignInThatNeedsAnotherStepFails) {
  // Each path gets the same reply, status 200 included. The sign-in is unfinished, so
  // created_session_id is null and the client has no session; the body decides here, not the HTTP
  // status.
  fapi.handler = [](const http::Request&) -> http::Result<http::Response> {
    return reply(200, {{"response", sign_in_json("needs_second_factor")}, {"client", client_json(user_json(), false)}});
  };
  ASSERT_EQ(call(0, kKey).status, 0);
  EXPECT_EQ(call(2, "tkt").status, 1);
  EXPECT_EQ(call(1, "").text, std::optional<std::string>("null"));
}

TEST_F(Module, SessionTokenWithoutSessionIsEmpty) {
  // No handler is set, so any request would get a 404, and configuring succeeds all the same.
  ASSERT_EQ(call(0, kKey).status, 0);
  EXPECT_EQ(call(3, "").text, std::optional<std::string>(""));
}

TEST_F(Module, SignOutThenSignedOut) {
  sign_in();
  // The handler would still serve a signed-in client on its client path, so the two answers after
  // this one can't come from fetching it again.
  EXPECT_EQ(call(4, "").text, std::optional<std::string>(""));
  EXPECT_EQ(call(1, "").text, std::optional<std::string>("null"));
  EXPECT_EQ(call(3, "").text, std::optional<std::string>(""));
}

// Asked before any Configure: this operation depends on neither a key nor a session.
TEST_F(Module, MicrophoneIsGrantedOnLinux) { EXPECT_EQ(call(5, "").text, std::optional<std::string>("true")); }

TEST_F(Module, UnknownOperationsFail) {
  // Operations 0 to 5 are the ones used above, so 6 is the first one past them and 0xFFFFFFFF is
  // the largest the type can hold. Each must still be answered, or a caller would wait until its
  // time limit.
  for (std::uint32_t op : {6u, 7u, 1000u, 0xFFFFFFFFu}) {
    auto a = call(op, "");
    EXPECT_EQ(a.status, 1) << op;
    EXPECT_FALSE(a.text) << op;
  }
}

TEST_F(Module, TheNativeSideThroughTheRealEntry) {
  namespace nb = quorvi::features::auth::bridge;
  // The native call blocks until its reply arrives, and the reply needs the main queue, so the
  // call runs on a worker while this thread pumps. Calling it directly would leave nobody to pump.
  auto r = std::async(std::launch::async, [] { return nb::call(nb::BridgeOp::MicrophoneAccess, ""); });
  ASSERT_TRUE(pump_until(main, [&] { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(r.get(), Result<std::string>("true"));
  // A raw number is accepted next to the enum. The module's failure status carries no text; the
  // message is supplied by the native side.
  auto unknown = std::async(std::launch::async, [] { return nb::call(42u, ""); });
  ASSERT_TRUE(pump_until(main, [&] { return unknown.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(unknown.get(), Result<std::string>(Err("Quorvi couldn’t complete sign-in. Try again.")));
}

TEST(SessionStorage, KeychainWhenTheProbeWorksMemoryOtherwise) {
  struct Case {
    bool fail_write, fail_erase, keychain;
  };
  // The keychain is chosen only if the probe can be both written and erased. Either failure falls
  // back to memory, so a keyring that stores but won't delete is not used.
  for (const auto& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    auto items = std::make_shared<FakeItems>();
    items->fail_write = c.fail_write;
    items->fail_erase = c.fail_erase;
    auto store = cb::quorvi_session_storage("app.quorvi.desktop.session", items);
    EXPECT_EQ(dynamic_cast<keychain::KeychainStore*>(store.get()) != nullptr, c.keychain);
    EXPECT_EQ(dynamic_cast<keychain::MemoryStore*>(store.get()) != nullptr, !c.keychain);
    // One attempt in each case: the fake records a write before it refuses it, and a refusal is
    // not retried.
    ASSERT_EQ(items->writes.size(), 1u);
    EXPECT_EQ(items->writes[0].service, "app.quorvi.desktop.session");
    if (!c.fail_write) {
      ASSERT_EQ(items->erases.size(), 1u);
      // The probe must remove its own item and no other, so the erase has to name the account that
      // was just written.
      EXPECT_EQ(items->erases[0].account, items->writes[0].account);
    }
    if (!c.fail_write && !c.fail_erase) {
      EXPECT_EQ(items->size(), 0u);
    }
  }
}

TEST(SessionStorage, ProbeKeysAreFresh) {
  auto items = std::make_shared<FakeItems>();
  (void)cb::quorvi_session_storage("s", items);
  (void)cb::quorvi_session_storage("s", items);
  // Two probes in one keyring must not share a name, or one could erase the other's item between
  // its write and its own erase.
  ASSERT_EQ(items->writes.size(), 2u);
  EXPECT_NE(items->writes[0].account, items->writes[1].account);
}

}  // namespace
