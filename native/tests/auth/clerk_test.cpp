// The sign-in library stand-in against a scripted Frontend API.
#include "clerk_support.h"

using namespace quorvi;
using namespace quorvi::clerk_testing;

namespace {

constexpr const char* kOrigin = "https://clerk.quorvi.test";
// pk_test_ + Base64("clerk.quorvi.test$")
constexpr const char* kKey = "pk_test_Y2xlcmsucXVvcnZpLnRlc3Qk";

// A usable key is a pk_test_ or pk_live_ prefix followed by the Base64 form of a host that ends in
// "$". An ordinary host becomes an https origin, and in these rows neither the prefix nor the flag
// changes that. A loopback host becomes http and keeps its port, so 4000 stays in the origin, but
// it is accepted just when `development` is true. A payload with a path or a user part is refused
// even though it ends in "$".
TEST(PublishableKey, NamesTheFrontendApiHost) {
  struct Case {
    const char* key;
    bool development;
    // Left empty for a key that must be refused, which sends the loop below to its error branch.
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {kKey, false, kOrigin},
      {"pk_live_Y2xlcmsucXVvcnZpLnRlc3Qk", false, kOrigin},
      {"pk_test_Y2xlcmsucXVvcnZpLnRlc3Qk", true, kOrigin},
      {"pk_test_MTI3LjAuMC4xOjQwMDAk", true, "http://127.0.0.1:4000"},  // 127.0.0.1:4000$
      {"pk_test_MTI3LjAuMC4xOjQwMDAk", false, std::nullopt},
      {"pk_test_bG9jYWxob3N0OjQwMDAk", true, "http://localhost:4000"},  // localhost:4000$
      {"pk_test_bG9jYWxob3N0OjQwMDAk", false, std::nullopt},
      {"pk_test_Wzo6MV06NDAwMCQ=", true, "http://[::1]:4000"},          // [::1]:4000$
      {"pk_test_Wzo6MV06NDAwMCQ=", false, std::nullopt},
      {"pk_test_Y2xlcmsucXVvcnZpLnRlc3Q=", false, std::nullopt},        // no "$"
      {"pk_test_!!!", false, std::nullopt},
      {"pk_other_Y2xlcmsucXVvcnZpLnRlc3Qk", false, std::nullopt},
      {"sk_test_Y2xlcmsucXVvcnZpLnRlc3Qk", false, std::nullopt},
      {"pk_test_ZXZpbC5leGFtcGxlL3BhdGgk", false, std::nullopt},        // evil.example/path$
      {"pk_test_dXNlckBldmlsLmV4YW1wbGUk", false, std::nullopt},        // user@evil.example$
  };
  for (const auto& c : cases) {
    auto o = clerk::frontend_api_origin(c.key, c.development);
    if (c.origin) {
      ASSERT_TRUE(o) << c.key << ": " << o.error();
      EXPECT_EQ(*o, *c.origin) << c.key;
    } else {
      // The streamed part is evaluated only when the expectation fails, that is when `o` does hold
      // an origin, so the dereference never meets an error value.
      EXPECT_FALSE(o) << c.key << " gave " << *o;
    }
  }
}

// The expiry comes back as Unix seconds, unchanged from the number the token was built with. Text
// that has no readable payload gives no value instead of zero, which a caller could mistake for a
// token that ran out long ago.
TEST(Jwt, ExpiryFromThePayload) {
  EXPECT_EQ(clerk::jwt_expiry(jwt(1234567890)), 1234567890);
  EXPECT_FALSE(clerk::jwt_expiry("not.a-jwt"));
  EXPECT_FALSE(clerk::jwt_expiry("abc"));
}

class Library : public ::testing::Test {
 protected:
  // Holds the callbacks that the library posts for the main thread. They run when a test pumps it,
  // which is why each helper below pumps until its own answer has arrived.
  runtime::ManualExecutor main;
  FakeFapi fapi;
  std::shared_ptr<keychain::MemoryStore> store = std::make_shared<keychain::MemoryStore>();
  // Unix seconds, moved by hand. Token expiries are computed from it, so the cache tests hit exact
  // boundaries without waiting.
  std::int64_t now = 1'700'000'000;
  // Declared after the executor and the clock that its options refer to, so it is destroyed before
  // them. Keep that order when adding members.
  clerk::Clerk lib;
  std::vector<std::string> logs;

  clerk::Options options() {
    clerk::Options o;
    o.keychain.service = "app.quorvi.desktop.session";
    o.storage = store;
    o.transport = fapi.transport();
    o.main = &main;
    // Captures the fixture and not the value, so a test that changes `now` after configure()
    // changes the time the library sees.
    o.unix_now = [this] { return now; };
    o.log_handler = [this](clerk::LogLevel, const std::string& line) { logs.push_back(line); };
    return o;
  }
  void configure(const std::string& key = kKey) { lib.configure(key, options()); }

  // Turns the asynchronous ready() into a plain call by pumping the main executor until the
  // callback has stored its status. If no answer comes, the expectation fails and value_or hands
  // back an error, so the caller does not read an empty optional.
  Status ready() {
    std::optional<Status> out;
    lib.ready([&](Status s) { out = s; });
    EXPECT_TRUE(pump_until(main, [&] { return out.has_value(); }));
    return out.value_or(Err("no answer"));
  }
  // The result has two layers. The outer one is an error when the request failed; the inner
  // optional is empty when there is no session to give a token for. Tests compare both, because
  // "not signed in" must not look like "service unavailable".
  Result<std::optional<std::string>> token(clerk::TokenOptions o = {}) {
    std::optional<Result<std::optional<std::string>>> out;
    lib.get_token(o, [&](Result<std::optional<std::string>> r) { out = r; });
    EXPECT_TRUE(pump_until(main, [&] { return out.has_value(); }));
    return out.value_or(Err("no answer"));
  }
  // Success here means that the service answered the attempt, not that a session exists. The
  // caller has to look at `status` for that.
  Result<clerk::SignIn> sign_in(const std::string& ticket) {
    std::optional<Result<clerk::SignIn>> out;
    lib.sign_in_with_ticket(ticket, [&](Result<clerk::SignIn> r) { out = r; });
    EXPECT_TRUE(pump_until(main, [&] { return out.has_value(); }));
    return out.value_or(Err("no answer"));
  }
  Status sign_out() {
    std::optional<Status> out;
    lib.sign_out([&](Status s) { out = s; });
    EXPECT_TRUE(pump_until(main, [&] { return out.has_value(); }));
    return out.value_or(Err("no answer"));
  }
  // A client signed in from the store, its session handing out `token_for`.
  void serve_signed_in(std::function<http::Result<http::Response>(const http::Request&)> tokens = nullptr) {
    (void)store->set("client-token", "ct_1");
    // `tokens` is captured by value because the handler stays in place after this function
    // returns. Without it, token requests fall through to the 404 at the end, like other paths the
    // script does not know.
    fapi.handler = [tokens](const http::Request& r) -> http::Result<http::Response> {
      const std::string p = path_of(r, kOrigin);
      if (p == "/v1/client" && r.method == "GET") return reply(200, {{"response", client_json()}});
      if (p.starts_with("/v1/client/sessions/sess_1/tokens") && tokens) return tokens(r);
      return reply(404, {{"errors", Json::array()}});
    };
  }
};

// The stored client token is enough to restore a session: one GET of the client yields both the
// session and the user, with no sign-in.
TEST_F(Library, LoadsTheStoredClientOffTheMainThread) {
  serve_signed_in();
  configure();
  // configure() does not wait for the load, so there is no session yet although a token is stored.
  // Callers have to wait for ready() first.
  EXPECT_FALSE(lib.session());
  ASSERT_TRUE(ready());
  auto seen = fapi.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request.method, "GET");
  EXPECT_EQ(seen[0].request.url, std::string(kOrigin) + "/v1/client?_is_native=1");
  // The header carries the stored client token as it is, with no "Bearer" in front.
  EXPECT_EQ(http::find_header(seen[0].request.headers, "Authorization"), std::optional<std::string_view>("ct_1"));
  // The test thread is the one that pumps the main executor, so a different id shows that the
  // request did not block it.
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());

  auto session = lib.session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->id, "sess_1");
  auto user = lib.user();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, "user_1");
  EXPECT_EQ(user->primary_email, std::optional<std::string>("ada@example.com"));
  EXPECT_EQ(user->first_name, std::optional<std::string>("Ada"));
  EXPECT_EQ(user->image_url, "https://img.test/ada.png");
}

TEST_F(Library, CallbacksRunOnlyOnTheMainThread) {
  serve_signed_in();
  configure();
  bool called = false;
  // Nothing pumps the executor until the end of the test, so a callback that ran directly on the
  // worker would set `called` too early and be caught.
  lib.ready([&](Status) { called = true; });
  // The request completes on the worker; the callback waits for the main queue.
  for (int i = 0; i < 100 && fapi.count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The count can rise before the reply has been handled. The extra 20 ms gives a callback that
  // wrongly skips the queue time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(called);
  ASSERT_TRUE(pump_until(main, [&] { return called; }));
}

// Starts from an empty store, so the client token, the session and the later Authorization header
// can all be traced to the one sign-in reply.
TEST_F(Library, TicketSignInStoresTheNewClientToken) {
  fapi.handler = [](const http::Request& r) -> http::Result<http::Response> {
    const std::string p = path_of(r, kOrigin);
    if (p == "/v1/client/sign_ins" && r.method == "POST") {
      // The last argument is the client token sent along with the reply. The `client` object
      // beside the response already lists the session, so the library needs no second request to
      // learn it.
      return reply(200, {{"response", sign_in_json()}, {"client", client_json()}}, "ct_new");
    }
    if (p.starts_with("/v1/client/sessions/sess_1/tokens")) return reply(200, {{"object", "token"}, {"jwt", "j1"}});
    // A client load would end here and would also raise the request count checked below.
    return reply(500, {});
  };
  configure();
  // Both "+" and "&" have a meaning in a form body. Sent raw, "+" would be read as a space and "&"
  // would start a new field, so the ticket must arrive as tkt%2B1%26x.
  auto si = sign_in("tkt+1&x");
  ASSERT_TRUE(si) << si.error();
  EXPECT_EQ(si->status, "complete");
  ASSERT_TRUE(lib.session());
  EXPECT_EQ(lib.session()->id, "sess_1");
  EXPECT_EQ(store->get("client-token"), Result<std::optional<std::string>>(std::optional<std::string>("ct_new")));

  auto seen = fapi.seen();
  ASSERT_EQ(seen.size(), 1u);  // nothing stored: no client to load
  EXPECT_FALSE(http::find_header(seen[0].request.headers, "Authorization"));
  EXPECT_EQ(http::find_header(seen[0].request.headers, "Content-Type"),
            std::optional<std::string_view>("application/x-www-form-urlencoded"));
  // The library's own copy of the body is wiped once sent; what the service saw is recorded here.
  EXPECT_EQ(std::get<std::string>(seen[0].request.body), "strategy=ticket&ticket=tkt%2B1%26x");

  // The next request carries the new token.
  (void)token();
  EXPECT_EQ(http::find_header(fapi.seen().back().request.headers, "Authorization"),
            std::optional<std::string_view>("ct_new"));
}

// The store starts with ct_1 and the client load answers with ct_2. The replacement has to reach
// both the store, for the next start, and the header of the following request.
TEST_F(Library, ClientTokenIsReplacedWheneverAResponseCarriesANewOne) {
  (void)store->set("client-token", "ct_1");
  int n = 0;
  fapi.handler = [&](const http::Request& r) -> http::Result<http::Response> {
    const std::string p = path_of(r, kOrigin);
    if (p == "/v1/client") return reply(200, {{"response", client_json()}}, "ct_2");
    // With 5 s left the token is already inside the 10 s expiry buffer, and the counter makes each
    // one different.
    return reply(200, {{"object", "token"}, {"jwt", jwt(now + 5, std::to_string(++n))}});
  };
  configure();
  ASSERT_TRUE(ready());
  EXPECT_EQ(store->get("client-token").value(), std::optional<std::string>("ct_2"));
  ASSERT_TRUE(token());
  EXPECT_EQ(http::find_header(fapi.seen().back().request.headers, "Authorization"),
            std::optional<std::string_view>("ct_2"));
}

// An unfinished sign-in is a successful call with another status, not an error. The client in the
// reply has no active session, so the library must not report one.
TEST_F(Library, SignInThatNeedsMoreIsReportedAsSuch) {
  fapi.handler = [](const http::Request&) -> http::Result<http::Response> {
    return reply(200, {{"response", sign_in_json("needs_second_factor")}, {"client", client_json(user_json(), false)}});
  };
  configure();
  auto si = sign_in("tkt");
  ASSERT_TRUE(si);
  EXPECT_EQ(si->status, "needs_second_factor");
  EXPECT_FALSE(lib.session());
}

TEST_F(Library, RefusedTicketIsAnError) {
  fapi.handler = [](const http::Request&) -> http::Result<http::Response> {
    return reply(422, {{"errors", Json::array({{{"code", "ticket_invalid"}}})}});
  };
  configure();
  EXPECT_FALSE(sign_in("tkt"));
  EXPECT_FALSE(lib.session());
}

// The first token is issued with 60 s to live. At 49 s it is still served from the cache, at 50 s
// it is replaced, and the replacement then has a full 60 s of its own.
TEST_F(Library, TokensAreCachedUntilTheExpiryBuffer) {
  int issued = 0;
  serve_signed_in([&](const http::Request&) -> http::Result<http::Response> {
    ++issued;
    // The running number keeps tokens apart even when two are issued at the same `now`, as the
    // last two are.
    return reply(200, {{"object", "token"}, {"jwt", jwt(now + 60, std::to_string(issued))}});
  });
  configure();
  auto first = token();
  ASSERT_TRUE(first && *first);
  now += 49;  // 11 s left: more than the 10 s buffer
  EXPECT_EQ(token(), first);
  EXPECT_EQ(issued, 1);
  now += 1;  // 10 s left: no longer good enough
  auto second = token();
  ASSERT_TRUE(second && *second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(issued, 2);
  // The second token is brand new, so a third request can come only from the flag and not from the
  // expiry.
  clerk::TokenOptions skip;
  skip.skip_cache = true;
  (void)token(skip);
  EXPECT_EQ(issued, 3);
}

// The cache is kept per template. Sharing one entry would hand a plain session token to a caller
// that asked for a template's token, or the reverse.
TEST_F(Library, TemplateTokensHaveTheirOwnPathAndCache) {
  std::vector<std::string> paths;
  serve_signed_in([&](const http::Request& r) -> http::Result<http::Response> {
    paths.push_back(path_of(r, kOrigin));
    // Putting the path into the token makes the two kinds differ although they expire at the same
    // moment.
    return reply(200, {{"object", "token"}, {"jwt", jwt(now + 60, paths.back())}});
  });
  configure();
  clerk::TokenOptions t;
  t.template_name = "service api";
  auto a = token();
  auto b = token(t);
  EXPECT_NE(a, b);
  EXPECT_EQ(token(t), b);
  // Three calls but two paths: the repeated template call came from the cache. The space in the
  // name has to be escaped as %20, since it becomes a path segment.
  const std::vector<std::string> expected = {"/v1/client/sessions/sess_1/tokens",
                                             "/v1/client/sessions/sess_1/tokens/service%20api"};
  EXPECT_EQ(paths, expected);
}

TEST_F(Library, ConcurrentCallersShareOneRequest) {
  std::atomic<int> issued{0};
  serve_signed_in([&](const http::Request&) -> http::Result<http::Response> {
    ++issued;
    return reply(200, {{"object", "token"}, {"jwt", jwt(now + 60)}});
  });
  configure();
  // Loads the session first, so that the three calls below start from the same signed-in state.
  ASSERT_TRUE(ready());
  std::vector<Result<std::optional<std::string>>> got;
  // All three calls are made before the executor is pumped, so no caller has its answer when the
  // next one asks. Each must still get its own callback, with the same token.
  for (int i = 0; i < 3; ++i) lib.get_token({}, [&](Result<std::optional<std::string>> r) { got.push_back(r); });
  ASSERT_TRUE(pump_until(main, [&] { return got.size() == 3; }));
  EXPECT_EQ(issued.load(), 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST_F(Library, NoSessionMeansNoTokenAndNoRequest) {
  configure();
  EXPECT_EQ(token(), Result<std::optional<std::string>>(std::optional<std::string>()));
  EXPECT_EQ(fapi.count(), 0u);
}

// The token request answers 404 and flips `ended`, so a client load from then on shows no session.
// The caller gets a successful empty answer and the local session is dropped, unlike the 503 case
// below, which is an error and keeps it.
TEST_F(Library, SessionEndedElsewhereGivesNoToken) {
  (void)store->set("client-token", "ct_1");
  bool ended = false;
  fapi.handler = [&](const http::Request& r) -> http::Result<http::Response> {
    const std::string p = path_of(r, kOrigin);
    if (p == "/v1/client") return reply(200, {{"response", client_json(user_json(), !ended)}});
    ended = true;
    return reply(404, {{"errors", Json::array()}});
  };
  configure();
  ASSERT_TRUE(ready());
  ASSERT_TRUE(lib.session());
  EXPECT_EQ(token(), Result<std::optional<std::string>>(std::optional<std::string>()));
  EXPECT_FALSE(lib.session());
}

TEST_F(Library, FailedTokenRequestIsAnError) {
  serve_signed_in([](const http::Request&) -> http::Result<http::Response> { return reply(503, {}); });
  configure();
  EXPECT_FALSE(token());
  EXPECT_TRUE(lib.session());  // still signed in; the service was only unavailable
}

TEST_F(Library, SignOutEndsAllSessionsAndForgetsTheClient) {
  serve_signed_in();
  // Copies the handler before it is replaced. The new one passes everything but the DELETE on to
  // this copy; calling fapi.handler from inside itself would recurse.
  auto base = fapi.handler;
  fapi.handler = [&](const http::Request& r) -> http::Result<http::Response> {
    if (path_of(r, kOrigin) == "/v1/client/sessions" && r.method == "DELETE") {
      return reply(200, {{"response", client_json(user_json(), false)}});
    }
    return base(r);
  };
  configure();
  ASSERT_TRUE(ready());
  ASSERT_TRUE(lib.session());
  ASSERT_TRUE(sign_out());
  EXPECT_EQ(fapi.seen().back().request.method, "DELETE");
  // The DELETE must still carry the old token, so the library may forget it only after the request
  // has been made.
  EXPECT_EQ(http::find_header(fapi.seen().back().request.headers, "Authorization"),
            std::optional<std::string_view>("ct_1"));
  EXPECT_FALSE(lib.session());
  EXPECT_EQ(store->get("client-token").value(), std::optional<std::string>());
  // Taken after the sign-out, so the comparison below shows that a signed-out library answers
  // token() without asking the service.
  const auto requests = fapi.count();
  EXPECT_EQ(token(), Result<std::optional<std::string>>(std::optional<std::string>()));
  EXPECT_EQ(fapi.count(), requests);
}

// Local state is cleared only once the service has accepted the sign-out. After a 500 the session
// and its stored token remain, so the sign-out can be repeated.
TEST_F(Library, SignOutThatTheServiceRefusesKeepsTheSession) {
  serve_signed_in();
  auto base = fapi.handler;
  fapi.handler = [&](const http::Request& r) -> http::Result<http::Response> {
    if (r.method == "DELETE") return reply(500, {});
    return base(r);
  };
  configure();
  ASSERT_TRUE(ready());
  EXPECT_FALSE(sign_out());
  EXPECT_TRUE(lib.session());
  EXPECT_EQ(store->get("client-token").value(), std::optional<std::string>("ct_1"));
}

// A failed load must not be remembered as the final answer. `down` is captured by reference, so
// the second ready() meets a working service with the same configuration and the same stored
// token.
TEST_F(Library, AFailedLoadIsTriedAgain) {
  (void)store->set("client-token", "ct_1");
  bool down = true;
  fapi.handler = [&](const http::Request&) -> http::Result<http::Response> {
    if (down) return std::unexpected(http::Error{http::Error::Kind::connect, "GET https://clerk.quorvi.test: refused"});
    return reply(200, {{"response", client_json()}});
  };
  configure();
  EXPECT_FALSE(ready());
  down = false;
  EXPECT_TRUE(ready());
  EXPECT_TRUE(lib.session());
}

// A reply with a null client is a definite answer, not a failure: ready() succeeds and the stored
// token is removed. Compare the failed load above, where the service could not be reached and the
// load is tried again.
TEST_F(Library, AClientTheServiceNoLongerKnowsIsForgotten) {
  (void)store->set("client-token", "ct_gone");
  fapi.handler = [](const http::Request&) -> http::Result<http::Response> {
    return reply(200, {{"response", nullptr}, {"client", nullptr}});
  };
  configure();
  ASSERT_TRUE(ready());
  EXPECT_FALSE(lib.session());
  EXPECT_EQ(store->get("client-token").value(), std::optional<std::string>());
}

// The refusal is kept from configure() and reported by the later calls, ready() as well as
// sign-in, before anything is sent.
TEST_F(Library, LoopbackHostOnlyInDevelopment) {
  auto o = options();
  o.allow_loopback_frontend = false;
  lib.configure("pk_test_MTI3LjAuMC4xOjQwMDAk", o);
  EXPECT_FALSE(ready());
  EXPECT_FALSE(sign_in("tkt"));
  EXPECT_EQ(fapi.count(), 0u);
}

TEST_F(Library, EmptyKeyKeepsItsSessionInMemoryAndCannotSignIn) {
  auto o = options();
  // With no storage given, the factory is the one way to a persistent store, so `asked` shows
  // whether the library wanted one.
  o.storage = nullptr;
  bool asked = false;
  o.storage_factory = [&](const std::string&, std::shared_ptr<keychain::ItemClient>) {
    asked = true;
    return std::make_shared<keychain::MemoryStore>();
  };
  lib.configure("", o);
  EXPECT_TRUE(ready());
  EXPECT_FALSE(sign_in("tkt"));
  EXPECT_FALSE(asked);
  EXPECT_EQ(fapi.count(), 0u);
}

// The factory gets the service name from the keychain options together with the item client.
// Loading, signing out and signing in must share the one store it returned.
TEST_F(Library, TheStorageFactoryIsAskedOnceWithTheKeychainService) {
  auto o = options();
  o.storage = nullptr;
  int asked = 0;
  std::string service;
  o.storage_factory = [&](const std::string& s, std::shared_ptr<keychain::ItemClient> client) {
    ++asked;
    service = s;
    EXPECT_TRUE(client);
    return store;
  };
  o.keychain_client = std::make_shared<FakeItems>();
  lib.configure(kKey, o);
  ASSERT_TRUE(ready());
  (void)sign_out();
  (void)sign_in("tkt");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(service, "app.quorvi.desktop.session");
}

TEST_F(Library, OnlyTheFrontendApiIsEverCalled) {
  // Telemetry is on in the options; the stand-in still sends nothing anywhere else.
  serve_signed_in([&](const http::Request&) -> http::Result<http::Response> {
    return reply(200, {{"object", "token"}, {"jwt", jwt(now + 60)}});
  });
  auto o = options();
  o.telemetry = true;
  lib.configure(kKey, o);
  (void)token();
  (void)sign_out();
  // Checks the recorded requests of a load, a token call and a sign-out, so a call to another host
  // or path would show here.
  for (const auto& s : fapi.seen()) {
    EXPECT_TRUE(s.request.url.starts_with(std::string(kOrigin) + "/v1/client")) << s.request.url;
  }
}

// Missing names, email and picture do not make the record invalid. The names and the email are
// optionals, while the picture is a plain string.
TEST(FrontendRecords, UserWithoutPictureOrNames) {
  auto u = clerk::fapi::parse_user(user_json(std::nullopt, std::nullopt, false, std::nullopt));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->image_url, "");
  EXPECT_FALSE(u->first_name);
  EXPECT_FALSE(u->last_name);
  EXPECT_FALSE(u->primary_email);
}

}  // namespace
