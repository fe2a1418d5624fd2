// Browser sign-in: begin, the completion link, the exchange and the activation.
#include <openssl/sha.h>

#include "support.h"

using namespace quorvi;
using namespace quorvi::auth_testing;
namespace auth = quorvi::features::auth;
using namespace std::chrono_literals;

namespace {

// The challenge is the SHA-256 digest of the verifier text in URL-safe Base64 without padding, so
// 32 bytes become 43 characters.
TEST(Pkce, Rfc7636S256Vector) {
  EXPECT_EQ(auth::s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Making a verifier can fail, so both results are checked before they are read. Two in a row must
// differ, since a repeated verifier would let one sign-in prove another.
TEST(Pkce, VerifiersAre43UrlSafeCharactersAndDiffer) {
  auto a = auth::make_verifier();
  auto b = auth::make_verifier();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(auth::valid_handoff_id(a->view()));  // same alphabet and length
  EXPECT_NE(a->str(), b->str());
}

// An id has exactly 43 characters from the URL-safe alphabet, so it can go into a link unescaped.
// The second row is 20 dashes and 23 underscores, which makes 43; the last three have the right
// length but end in a character from ordinary Base64.
TEST(HandoffId, Form) {
  EXPECT_TRUE(auth::valid_handoff_id(handoff_id('a')));
  EXPECT_TRUE(auth::valid_handoff_id(std::string(20, '-') + std::string(23, '_')));
  EXPECT_FALSE(auth::valid_handoff_id(std::string(42, 'a')));
  EXPECT_FALSE(auth::valid_handoff_id(std::string(44, 'a')));
  EXPECT_FALSE(auth::valid_handoff_id(std::string(42, 'a') + "+"));
  EXPECT_FALSE(auth::valid_handoff_id(std::string(42, 'a') + "/"));
  EXPECT_FALSE(auth::valid_handoff_id(std::string(42, 'a') + "="));
}

// No value means that the link is not a completion link at all. Scheme and host ignore case, but
// the path must match exactly, without a trailing slash. The first `id` wins and is form-decoded,
// so a%2Bb+c becomes "a+b c". An id in the fragment does not count.
TEST(CompletionLink, Table) {
  const std::pair<const char*, std::optional<std::string>> table[] = {
      {"quorvi-desktop://auth/complete?id=abc", "abc"},
      {"quorvi-desktop://auth/complete?id=first&id=second", "first"},
      {"quorvi-desktop://auth/complete?x=1&id=a%2Bb+c", "a+b c"},
      {"quorvi-desktop://auth/complete?id=", ""},
      {"QUORVI-DESKTOP://AUTH/complete?id=abc", "abc"},
      {"quorvi-desktop://auth/complete/?id=abc", std::nullopt},
      {"quorvi-desktop://auth/Complete?id=abc", std::nullopt},
      {"quorvi-desktop://other/complete?id=abc", std::nullopt},
      {"quorvi-desktop:auth/complete?id=abc", std::nullopt},
      {"https://auth/complete?id=abc", std::nullopt},
      {"quorvi-desktop://auth/complete", std::nullopt},
      {"quorvi-desktop://auth/complete?ids=abc", std::nullopt},
      {"quorvi-desktop://auth/complete#id=abc", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, id] : table) EXPECT_EQ(auth::completion_link_id(url), id) << url;
}

class Handoff : public ::testing::Test {
 protected:
  FakeModule module;
  // Declared before `app`, whose constructor takes the service's base address.
  FakeService service;
  AuthApp app{service.base()};
  runtime::ManualClock clock;

  void SetUp() override {
    // Handoff expiry is read from this clock, so the 300 s limit can be tested without waiting.
    app.auth().clock = &clock;
    // Much shorter than the 10 s for which the stalled answers below hold on, so those cases end
    // by the time limit and not because the service let go.
    app.auth().exchange_timeout = 400ms;
    // auth_begin refuses to run until sign-in is configured, so every test of this fixture depends
    // on this step.
    ASSERT_EQ(app.configure()["ok"], true);
    module.ok(BridgeOp::SignInWithTicket, account_reply("user_7"));
  }

  Json begin() { return app.invoke("main", "auth_begin"); }

  // Runs one completion as the deep-link listener would, and lets its event through.
  void complete(const std::string& id) {
    // Runs the exchange and the activation on the calling thread and returns when they are done.
    // The event for the window is still queued then, which is why a pump follows.
    auth::finish_sign_in(app.app(), "quorvi-desktop://auth/complete?id=" + id);
    app.app().pump();
  }
};

// Begin sends the service only the challenge. The verifier stays in the pending handoff, and
// hashing it again must give the value that the service received, or the later exchange could not
// prove anything.
TEST_F(Handoff, BeginRegistersTheChallengeAndOpensTheWorkspace) {
  EXPECT_EQ(begin(), ok(nullptr));
  ASSERT_EQ(app.app().opened_urls().size(), 1u);
  EXPECT_EQ(app.app().opened_urls()[0], "https://workspace.quorvi.test/desktop/sign-in?id=" + handoff_id('a'));
  auto pending = app.auth().take_handoff();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->id, handoff_id('a'));
  ASSERT_EQ(service.challenges().size(), 1u);
  EXPECT_EQ(service.challenges()[0], auth::s256_challenge(pending->verifier.view()));
}

// The fixture's app is already configured, so this needs one of its own. The empty challenge list
// shows that begin stops before it contacts the service.
TEST_F(Handoff, BeginNeedsConfiguredSignIn) {
  AuthApp fresh(service.base());  // never configured
  EXPECT_EQ(fresh.invoke("main", "auth_begin"), err("Browser sign-in is unavailable."));
  EXPECT_TRUE(service.challenges().empty());
}

// Two kinds of failure have their own sentence. A reply with a bad status or without a string id
// means that begin did not work; a string id of the wrong form is an invalid request, because it
// would otherwise go into the browser link. Neither may leave a handoff or open the browser.
TEST_F(Handoff, BeginFailures) {
  struct Case {
    const char* name;
    std::function<void(const httplib::Request&, httplib::Response&)> answer;
    const char* sentence;
  };
  auto body = [](int status, std::string text) {
    // Status and text are captured by value because the returned handler is called long after
    // `body` has returned.
    return [status, text](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(text, "application/json");
    };
  };
  // The first row carries a well-formed id on purpose, so only the 500 status can make it fail.
  const Case cases[] = {
      {"server error", body(500, R"({"id":")" + handoff_id('a') + R"("})"), "Quorvi couldn’t start browser sign-in."},
      {"refused", body(400, "{}"), "Quorvi couldn’t start browser sign-in."},
      {"not JSON", body(200, "<html>"), "Quorvi couldn’t start browser sign-in."},
      {"no id", body(200, R"({"handoff":"x"})"), "Quorvi couldn’t start browser sign-in."},
      {"id of another type", body(200, R"({"id":42})"), "Quorvi couldn’t start browser sign-in."},
      {"an array", body(200, R"([{"id":"x"}])"), "Quorvi couldn’t start browser sign-in."},
      {"42 characters", body(200, Json{{"id", std::string(42, 'a')}}.dump()), "Invalid sign-in request."},
      {"a plus", body(200, Json{{"id", std::string(42, 'a') + "+"}}.dump()), "Invalid sign-in request."},
      {"a slash", body(200, Json{{"id", std::string(42, 'a') + "/"}}.dump()), "Invalid sign-in request."},
  };
  for (const auto& c : cases) {
    service.on_begin(c.answer);
    EXPECT_EQ(begin(), err(c.sentence)) << c.name;
    EXPECT_FALSE(app.auth().take_handoff()) << c.name;
  }
  EXPECT_TRUE(app.app().opened_urls().empty());
  // From here on there is no connection at all, and the user sees the same sentence as for a bad
  // reply.
  service.stop();
  EXPECT_EQ(begin(), err("Quorvi couldn’t start browser sign-in."));
}

// The service has already accepted the challenge when the browser fails to open. The local handoff
// must still be dropped, since the user has no page on which to finish it.
TEST_F(Handoff, BrowserThatCannotOpenLeavesNoHandoff) {
  app.app().answer_open_url = [](const std::string&) -> Status { return Err("no browser"); };
  EXPECT_EQ(begin(), err("Couldn’t open your browser."));
  EXPECT_FALSE(app.auth().take_handoff());
}

TEST_F(Handoff, CompletionSignsInShowsMainAndBroadcasts) {
  ASSERT_EQ(begin(), ok(nullptr));
  complete(handoff_id('a'));

  auto events = app.completions();
  ASSERT_EQ(events.size(), 1u);
  // The event wraps the account in "Ok"; failures arrive as "Err" with a sentence, so a window can
  // tell them apart by the key.
  EXPECT_EQ(events[0], (Json{{"Ok", auth::account_json({"user_7", "ada@example.com", "Ada Lovelace", "https://img/ada"})}}));
  EXPECT_EQ(auth::current_owner(app.app()), std::optional<std::string>("user_7"));
  auto main = app.app().headless_window("main");
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(main->focused());
  EXPECT_FALSE(app.auth().take_handoff());

  // The proof is the verifier whose SHA-256 is the registered challenge; id first.
  ASSERT_EQ(service.exchange_bodies().size(), 1u);
  const std::string body = service.exchange_bodies()[0];
  // The raw text is compared because the order of the fields is part of the check. On failure just
  // the length is printed, not the body, which contains the proof.
  ASSERT_TRUE(body.starts_with(R"({"id":")" + handoff_id('a') + R"(","proof":")")) << body.size();
  Json j = Json::parse(body);
  // Ties the two requests together: hashing the proof from the exchange has to give the challenge
  // registered at begin.
  EXPECT_EQ(auth::s256_challenge(j["proof"].get<std::string>()), service.challenges()[0]);
  // The ticket went to the library as the sign-in payload.
  auto calls = module.calls();
  ASSERT_EQ(calls.back().op, 2u);
  EXPECT_EQ(calls.back().payload, "tkt_secret");
}

// Statuses from 400 to 599 mean that the sign-in expired, even when the body holds a ticket. A
// redirect, or a 200 without a usable ticket, is an invalid response, and so is a body that stops
// half-way. Without a response head it counts as no connection. In every row the handoff is gone
// afterwards and nobody is signed in.
TEST_F(Handoff, ExchangeOutcomes) {
  auto reply = [](int status, std::string text) {
    return [status, text](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (!text.empty()) res.set_content(text, "application/json");
    };
  };
  // A 200 whose body stops half-way and never finishes within the limit.
  auto stalled_body = [this](const httplib::Request&, httplib::Response& res) {
    // Announces 64 bytes but sends 12, so the client has a status and keeps waiting for the rest.
    // The second call has a nonzero offset and blocks on the gate until well past the 400 ms
    // limit.
    res.set_content_provider(64, "application/json", [this](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write(R"({"ticket":"tk)", 12);
        return true;
      }
      service.gate.wait_for(1, 10s);
      return false;
    });
  };
  // No response head at all within the limit.
  auto stalled_head = [this](const httplib::Request&, httplib::Response& res) {
    // The response goes out only after the handler returns, so waiting here holds back the status
    // line as well.
    service.gate.wait_for(1, 10s);
    res.set_content(R"({"ticket":"late"})", "application/json");
  };
  struct Case {
    const char* name;
    std::function<void(const httplib::Request&, httplib::Response&)> answer;
    std::optional<std::string> sentence;  // none: no event
  };
  const Case cases[] = {
      {"refused 400", reply(400, "{}"), "Sign-in expired. Start again from Quorvi."},
      {"gone 410", reply(410, ""), "Sign-in expired. Start again from Quorvi."},
      {"server error 500", reply(500, R"({"ticket":"x"})"), "Sign-in expired. Start again from Quorvi."},
      {"599", reply(599, ""), "Sign-in expired. Start again from Quorvi."},
      {"redirect 301", reply(301, ""), "Invalid sign-in response."},
      {"no ticket", reply(200, R"({"id":"x"})"), "Invalid sign-in response."},
      {"ticket of another type", reply(200, R"({"ticket":5})"), "Invalid sign-in response."},
      {"not JSON", reply(200, "ticket=x"), "Invalid sign-in response."},
      {"body stalls past the limit", stalled_body, "Invalid sign-in response."},
      {"no response within the limit", stalled_head, "Quorvi couldn’t connect to finish sign-in."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.on_exchange(c.answer);
    // Sets the id that the next begin receives, so the link completed below matches this row's
    // handoff.
    service.queue_ids({handoff_id('b')});
    ASSERT_EQ(begin(), ok(nullptr));
    // Events pile up over the rows, so each row is measured against the count before it and must
    // add exactly one.
    const std::size_t before = app.completions().size();
    complete(handoff_id('b'));
    auto events = app.completions();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back(), (Json{{"Err", *c.sentence}}));
    EXPECT_FALSE(app.auth().take_handoff());  // discarded: the user starts again
    EXPECT_FALSE(auth::current_owner(app.app()));
  }
  // None of the rows produced a usable ticket, so the library was not asked to sign in.
  EXPECT_EQ(module.count(BridgeOp::SignInWithTicket), 0);
}

// Begin must succeed first, so the service is stopped only between the two steps. A refused
// connection gives the same sentence as a response that never starts.
TEST_F(Handoff, UnreachableServiceMeansNoConnection) {
  ASSERT_EQ(begin(), ok(nullptr));
  service.stop();
  complete(handoff_id('a'));
  auto events = app.completions();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"Err", "Quorvi couldn’t connect to finish sign-in."}}));
}

TEST_F(Handoff, PendingExchangeKeepsTheHandoffForALaterLink) {
  // Atomic because the handler runs on the service's thread while the test reads the count on its
  // own.
  std::atomic<int> calls{0};
  service.on_exchange([&](const httplib::Request&, httplib::Response& res) {
    // A 202 means that the browser side is not finished. The first link therefore sends no event
    // and keeps the handoff, and the same link exchanges again and succeeds.
    if (calls++ == 0) {
      res.status = 202;
      res.set_content("{}", "application/json");
    } else {
      res.set_content(R"({"ticket":"tkt_secret"})", "application/json");
    }
  });
  ASSERT_EQ(begin(), ok(nullptr));
  complete(handoff_id('a'));
  EXPECT_TRUE(app.completions().empty());
  EXPECT_FALSE(auth::current_owner(app.app()));
  complete(handoff_id('a'));
  ASSERT_EQ(app.completions().size(), 1u);
  EXPECT_EQ(app.completions()[0]["Ok"]["id"], "user_7");
  EXPECT_EQ(calls.load(), 2);
}

// The limit is exclusive: at 299.999 s the handoff still completes, at exactly 300 s it has
// expired. The second begin starts its own 300 s, so the time used up by the first does not count
// against it.
TEST_F(Handoff, ExpiryAt300Seconds) {
  ASSERT_EQ(begin(), ok(nullptr));
  clock.advance(299s + 999ms);
  complete(handoff_id('a'));
  ASSERT_EQ(app.completions().size(), 1u);
  EXPECT_TRUE(app.completions()[0].contains("Ok"));

  service.queue_ids({handoff_id('c')});
  ASSERT_EQ(begin(), ok(nullptr));
  clock.advance(300s);
  complete(handoff_id('c'));
  ASSERT_EQ(app.completions().size(), 2u);
  EXPECT_EQ(app.completions()[1], (Json{{"Err", "Sign-in expired. Start again from Quorvi."}}));
  EXPECT_EQ(service.exchange_bodies().size(), 1u);  // the expired one was never exchanged
  EXPECT_FALSE(app.auth().take_handoff());
}

// Only one handoff is pending at a time, and a second begin replaces the first. The older link is
// then ignored without an event or an exchange, and it must not use up the newer handoff.
TEST_F(Handoff, OnlyTheLatestBeginCompletes) {
  service.queue_ids({handoff_id('d'), handoff_id('e')});
  ASSERT_EQ(begin(), ok(nullptr));
  ASSERT_EQ(begin(), ok(nullptr));
  complete(handoff_id('d'));
  EXPECT_TRUE(app.completions().empty());
  EXPECT_TRUE(service.exchange_bodies().empty());
  complete(handoff_id('e'));
  ASSERT_EQ(app.completions().size(), 1u);
  EXPECT_TRUE(app.completions()[0].contains("Ok"));
}

// The first two links fail on the path and the host, the third has the right form but another id.
// None may tell the windows anything or cancel the sign-in in progress, since a stray link could
// otherwise end it.
TEST_F(Handoff, LinksThatMatchNothingSendNoEvent) {
  ASSERT_EQ(begin(), ok(nullptr));
  for (const char* url : {"quorvi-desktop://auth/complete/?id=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaZ",
                          "quorvi-desktop://other/complete?id=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaZ",
                          "quorvi-desktop://auth/complete?id=someone-else"}) {
    auth::finish_sign_in(app.app(), url);
  }
  EXPECT_TRUE(app.completions().empty());
  EXPECT_TRUE(service.exchange_bodies().empty());
  EXPECT_TRUE(app.auth().take_handoff());  // still pending for its own link
}

// Both copies arrive in one delivery through the shell. The first to run claims the handoff, so
// the second finds nothing to exchange; without that, one ticket request would become two.
TEST_F(Handoff, SameLinkDeliveredTwiceThroughTheShellExchangesOnce) {
  ASSERT_EQ(begin(), ok(nullptr));
  const std::string link = "quorvi-desktop://auth/complete?id=" + handoff_id('a');
  app.app().simulate_deep_link(Json::array({link, link}).dump());
  ASSERT_TRUE(app.app().pump_until([&] { return !app.completions().empty(); }));
  // Give the second task its chance to (not) run.
  app.app().pump(200ms);
  EXPECT_EQ(app.completions().size(), 1u);
  EXPECT_EQ(service.exchange_bodies().size(), 1u);
  EXPECT_EQ(module.count(BridgeOp::SignInWithTicket), 1);
}

// The answer is a status and a text. A nonzero status is a failed call and invites another try;
// status 0 with null or an incomplete account is an answer that cannot be used, and has a
// different sentence.
TEST_F(Handoff, ActivationFailures) {
  const std::pair<FakeModule::Answer, const char*> table[] = {
      {{1, std::nullopt}, "Quorvi couldn’t complete sign-in. Try again."},
      {{0, "null"}, "Quorvi couldn’t complete sign-in."},
      {{0, R"({"id":"u"})"}, "Quorvi couldn’t complete sign-in."},
  };
  for (const auto& [answer, sentence] : table) {
    module.answer(BridgeOp::SignInWithTicket, answer.status, answer.text);
    service.queue_ids({handoff_id('f')});
    ASSERT_EQ(begin(), ok(nullptr));
    complete(handoff_id('f'));
    ASSERT_FALSE(app.completions().empty());
    // Events from earlier rows are still in the list, so the newest one is compared.
    EXPECT_EQ(app.completions().back(), (Json{{"Err", sentence}}));
    EXPECT_FALSE(auth::current_owner(app.app()));
  }
}

TEST_F(Handoff, WithoutAMainWindowTheAccountIsStoredButNoEventSent) {
  ASSERT_EQ(begin(), ok(nullptr));
  // The pointer is fetched before the window closes, so its deliveries can still be read
  // afterwards.
  auto main = app.app().headless_window("main");
  main->close();
  complete(handoff_id('a'));
  // Signing in does not depend on a window to report to. The account is stored even though neither
  // the closed main window nor the recorder gets the event.
  EXPECT_EQ(auth::current_owner(app.app()), std::optional<std::string>("user_7"));
  for (const auto& d : main->deliveries()) EXPECT_NE(d.payload.value("event", ""), "desktop-auth-complete");
  auto recorder = app.app().headless_window("recorder");
  for (const auto& d : recorder->deliveries()) EXPECT_NE(d.payload.value("event", ""), "desktop-auth-complete");
}

// Sign-out and completion must not overlap. If sign-out ran during the activation, the activation
// could store the account afterwards and leave the user signed in.
TEST_F(Handoff, SignOutWaitsForARunningCompletion) {
  module.hold(BridgeOp::SignInWithTicket);
  ASSERT_EQ(begin(), ok(nullptr));
  // Needs a thread of its own because finish_sign_in blocks while the module holds the ticket
  // call, and this thread still has to pump and release it.
  std::thread completion([&] { auth::finish_sign_in(app.app(), "quorvi-desktop://auth/complete?id=" + handoff_id('a')); });
  // Waits until the activation is really inside the library call, so the sign-out below is certain
  // to arrive in the middle of it.
  ASSERT_TRUE(module.wait_held(BridgeOp::SignInWithTicket, 1));
  auto sign_out = app.app().invoke_as("main", "auth_sign_out");
  // Gives a sign-out that does not wait 100 ms to reach the module, where the count below would
  // expose it.
  app.app().pump(100ms);
  EXPECT_EQ(module.count(BridgeOp::SignOut), 0);
  module.release(BridgeOp::SignInWithTicket);
  // The completion ends first; after that the pump lets the waiting sign-out run and deliver its
  // answer.
  completion.join();
  app.app().pump_until([&] { return sign_out.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(Json::parse(sign_out.get()), ok(nullptr));
  EXPECT_FALSE(auth::current_owner(app.app()));  // the sign-out came after the sign-in
}

}  // namespace
