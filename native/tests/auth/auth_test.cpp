// Auth state and the auth commands, over a scripted bridge module.
#include <future>

#include "support.h"

using namespace quorvi;
using namespace quorvi::auth_testing;
namespace auth = quorvi::features::auth;

namespace {

// The text a failed bridge call surfaces as, whichever operation failed. It is compared as a
// whole, curly apostrophe included.
constexpr const char* kFailed = "Quorvi couldn’t complete sign-in. Try again.";

// The test framework builds a new fixture for each test, so no account, handoff or scripted reply
// carries over. The module is declared before the app, so it is built first and destroyed last.
class AuthCommands : public ::testing::Test {
 protected:
  FakeModule module;
  AuthApp app;

  // Signs in through the real command rather than by setting state: the account reply is scripted
  // first, then auth_configure fetches it. On an app that is already configured this only replaces
  // the account. A failing ASSERT here leaves the helper, not the test that called it.
  void sign_in(const std::string& id = "user_1") {
    module.ok(BridgeOp::CurrentAccount, account_reply(id));
    ASSERT_EQ(app.configure()["ok"], true);
  }
};

TEST_F(AuthCommands, EveryAuthCommandAnswersOnlyTheMainWindow) {
  // The arguments are ones the command could accept from the main window, so the refusal can only
  // come from the window's name. With testMode true, for instance, auth_configure would have
  // another reason to refuse.
  const std::pair<const char*, Json> calls[] = {
      {"auth_configure", {{"publishableKey", "pk_test_x"}, {"testMode", false}}},
      {"auth_begin", Json::object()},
      {"auth_token", Json::object()},
      {"auth_dev_sign_in", {{"email", "a@b.c"}, {"password", "hunter2"}}},
      {"auth_sign_out", Json::object()},
      {"open_account_link", {{"destination", "profile"}}},
  };
  for (const auto& [cmd, args] : calls) {
    EXPECT_EQ(app.invoke("recorder", cmd, args), err("Action unavailable here.")) << cmd;
  }
  // The window is checked before any side effect: nothing reached the bridge, no link was opened
  // and the configured flag did not change.
  EXPECT_TRUE(module.calls().empty());
  EXPECT_TRUE(app.app().opened_urls().empty());
  EXPECT_FALSE(app.auth().configured());
}

TEST_F(AuthCommands, DevSignInNeverSignsAnyoneIn) {
  // The call comes from the main window with a well-formed email and password, so neither the
  // caller nor the input explains the refusal.
  EXPECT_EQ(app.invoke("main", "auth_dev_sign_in", {{"email", "ada@example.com"}, {"password", "hunter2"}}),
            err("Test sign-in is unavailable."));
  EXPECT_TRUE(module.calls().empty());
  EXPECT_FALSE(auth::current_owner(app.auth()));
}

TEST_F(AuthCommands, TestModeIsRefusedBeforeAnything) {
  // The key has the accepted prefix, which leaves testMode as the only ground for refusal. No
  // Configure request may go out first, or the library would be set up by a command that reported
  // an error.
  EXPECT_EQ(app.invoke("main", "auth_configure", {{"publishableKey", "pk_test_x"}, {"testMode", true}}),
            err("Test sign-in is only available during development."));
  EXPECT_TRUE(module.calls().empty());
  EXPECT_FALSE(app.auth().configured());
}

TEST_F(AuthCommands, MalformedKeyLeavesSignInUnconfiguredUntilAGoodOne) {
  // Each key misses the "pk_" prefix in its own way: empty, cut short, another prefix, wrong case,
  // a leading space, a hyphen for the underscore. The space shows that the key is not trimmed
  // before the check.
  for (const char* key : {"", "pk", "sk_test_abc", "Pk_test_abc", " pk_test_abc", "pk-test"}) {
    EXPECT_EQ(app.configure(key), err("Sign-in needs setup before Quorvi can open.")) << '"' << key << '"';
  }
  EXPECT_TRUE(module.calls().empty());
  EXPECT_FALSE(app.auth().configured());

  module.ok(BridgeOp::CurrentAccount, account_reply());
  // The bare prefix is enough: nothing is required after "pk_". The earlier refusals left no
  // trace, so this attempt goes through in full.
  EXPECT_EQ(app.configure("pk_"), ok(auth::account_json({"user_1", "ada@example.com", "Ada Lovelace", "https://img/ada"})));
  auto calls = module.calls();
  ASSERT_EQ(calls.size(), 2u);
  // Operation 0 is Configure and 1 is CurrentAccount. The order matters, as the library can only
  // look up an account once it has its key, and the key travels unchanged as the payload.
  EXPECT_EQ(calls[0].op, 0u);
  EXPECT_EQ(calls[0].payload, "pk_");
  EXPECT_EQ(calls[1].op, 1u);
  EXPECT_TRUE(app.auth().configured());
}

TEST_F(AuthCommands, ConfigurationIsSentOnceThenOnlyTheAccountIsRefreshed) {
  sign_in();
  // Even a malformed key is neither checked nor sent again.
  module.ok(BridgeOp::CurrentAccount, account_reply("user_2"));
  // The configured flag is tested before the key, so "garbage" meets neither the prefix check nor
  // the bridge. What still happens is the account request, which turns user_1 into user_2.
  EXPECT_EQ(app.configure("garbage")["value"]["id"], "user_2");
  // Two commands ran in all, the one inside sign_in() and the one above: one Configure between
  // them, but an account request for each.
  EXPECT_EQ(module.count(BridgeOp::Configure), 1);
  EXPECT_EQ(module.count(BridgeOp::CurrentAccount), 2);
}

TEST_F(AuthCommands, FailedConfigurationIsSentAgainNextTime) {
  // A failed Configure ends the command there. The flag stays false and no account is requested,
  // and that unset flag is what makes the next call send the key again.
  module.fail(BridgeOp::Configure);
  EXPECT_EQ(app.configure(), err(kFailed));
  EXPECT_FALSE(app.auth().configured());
  EXPECT_EQ(module.count(BridgeOp::CurrentAccount), 0);
  module.ok(BridgeOp::Configure, "");
  // No account reply is scripted, and the command ends in null: configured, with nobody signed in.
  EXPECT_EQ(app.configure(), ok(nullptr));
  EXPECT_EQ(module.count(BridgeOp::Configure), 2);
  EXPECT_TRUE(app.auth().configured());
}

TEST_F(AuthCommands, CurrentAccountReplies) {
  const std::string ada = account_reply("user_9");
  // One reply from the library, the envelope the command makes of it, and the account left in the
  // state. The last two are checked apart because a reply can fail the command and still leave the
  // earlier account in place.
  struct Case {
    const char* name;
    int status;
    const char* text;                    // null: no text
    Json expected;                       // the command's envelope
    const char* account;                 // the stored account's id afterwards, or null
  };
  // The id and the image must be present as strings, though the image may be empty. Email and name
  // may be missing or null, but not of another type, and unknown keys are ignored. A reply that
  // can't be read gives "Sign-in is unavailable.", while a failure status from the bridge gives
  // kFailed.
  const Case cases[] = {
      {"null clears", 0, "null", ok(nullptr), nullptr},
      {"account replaces", 0, ada.c_str(), ok(auth::account_json({"user_9", "ada@example.com", "Ada Lovelace", "https://img/ada"})), "user_9"},
      {"missing and null optionals", 0, R"({"id":"u3","image":"","email":null,"extra":1})", ok(Json{{"id", "u3"}, {"email", nullptr}, {"name", nullptr}, {"image", ""}}), "u3"},
      {"id of another type", 0, R"({"id":7,"image":""})", err("Sign-in is unavailable."), "user_1"},
      {"no image", 0, R"({"id":"u4"})", err("Sign-in is unavailable."), "user_1"},
      {"email of another type", 0, R"({"id":"u4","image":"","email":3})", err("Sign-in is unavailable."), "user_1"},
      {"an array", 0, "[]", err("Sign-in is unavailable."), "user_1"},
      {"not JSON", 0, "nul", err("Sign-in is unavailable."), "user_1"},
      {"bridge failure", 1, nullptr, err(kFailed), "user_1"},
  };
  for (const auto& c : cases) {
    // Puts user_1 back before each case, so "user_1" as the expected owner means the bad reply
    // changed nothing. Only the first round sends Configure; later ones just refresh the account.
    sign_in("user_1");
    // The null text has to be turned into an empty optional by hand, because building a
    // std::string from a null pointer is undefined behaviour.
    module.answer(BridgeOp::CurrentAccount, c.status, c.text ? std::optional<std::string>(c.text) : std::nullopt);
    EXPECT_EQ(app.configure(), c.expected) << c.name;
    EXPECT_EQ(auth::current_owner(app.auth()), c.account ? std::optional<std::string>(c.account) : std::nullopt)
        << c.name;
  }
}

TEST_F(AuthCommands, TokenAsksTheLibraryOnlyWhenSomeoneIsSignedIn) {
  // With no account in the state the answer is null straight away, without a round trip to the
  // library.
  EXPECT_EQ(app.invoke("main", "auth_token"), ok(nullptr));
  EXPECT_EQ(module.count(BridgeOp::SessionToken), 0);

  sign_in();
  module.ok(BridgeOp::SessionToken, "jwt-1");
  EXPECT_EQ(app.invoke("main", "auth_token"), ok("jwt-1"));
  // An empty text is how the bridge says that there is no session. The command turns it into null,
  // so the caller never gets an empty string as a token.
  module.ok(BridgeOp::SessionToken, "");
  EXPECT_EQ(app.invoke("main", "auth_token"), ok(nullptr));
  module.fail(BridgeOp::SessionToken);
  EXPECT_EQ(app.invoke("main", "auth_token"), err(kFailed));
  // Three requests for four commands: the first one, made while signed out, never reached the
  // bridge.
  EXPECT_EQ(module.count(BridgeOp::SessionToken), 3);
}

TEST_F(AuthCommands, CaptureTokenOnlyForTheSignedInOwner) {
  sign_in("user_1");
  module.ok(BridgeOp::SessionToken, "jwt-1");
  EXPECT_EQ(auth::capture_token(app.auth(), "user_1"), token_result("jwt-1"));
  // Another owner gets an empty result, not an error, and the owner is compared before the bridge
  // is asked, so the count below stays at 1. "user_" shows that the whole id has to match, not
  // just its beginning.
  EXPECT_EQ(auth::capture_token(app.auth(), "user_2"), token_result(std::nullopt));
  EXPECT_EQ(auth::capture_token(app.auth(), "user_"), token_result(std::nullopt));
  EXPECT_EQ(module.count(BridgeOp::SessionToken), 1);
  // The overload that takes the app reaches the same auth state. The scripted token is answered a
  // second time, so a scripted reply is not used up by one request.
  EXPECT_EQ(auth::capture_token(app.app(), "user_1"), token_result("jwt-1"));
}

TEST_F(AuthCommands, SignOutThatFailsKeepsTheSession) {
  sign_in();
  // The local account is dropped only once the library has confirmed the sign-out. Clearing it
  // first would leave the user looking signed out here while the library still held a live
  // session.
  module.fail(BridgeOp::SignOut);
  EXPECT_EQ(app.invoke("main", "auth_sign_out"), err(kFailed));
  EXPECT_EQ(auth::current_owner(app.app()), std::optional<std::string>("user_1"));
  module.ok(BridgeOp::SessionToken, "jwt-still");
  EXPECT_EQ(app.invoke("main", "auth_token"), ok("jwt-still"));
}

TEST_F(AuthCommands, SignOutClearsAccountAndHandoffAtOnce) {
  sign_in();
  // Stored directly, without running auth_begin, to show that a waiting handoff goes together with
  // the account. If it stayed, a sign-in begun under the old session could still be picked up
  // after signing out.
  app.auth().put_handoff({handoff_id('q'), keychain::SecretString("v"), runtime::system_clock().now()});
  EXPECT_EQ(app.invoke("main", "auth_sign_out"), ok(nullptr));
  EXPECT_EQ(module.count(BridgeOp::SignOut), 1);
  EXPECT_FALSE(auth::current_owner(app.app()));
  EXPECT_FALSE(app.auth().take_handoff());
  EXPECT_EQ(app.invoke("main", "auth_token"), ok(nullptr));
}

TEST_F(AuthCommands, SignOutBeforeConfigurationOnlyClearsLocally) {
  // The account is set by hand, because before configuration no command here could have fetched
  // one. The library has no key yet, so there is no session to end there and the command only
  // clears the local state.
  app.auth().set_account(auth::Account{"user_1", std::nullopt, std::nullopt, ""});
  EXPECT_EQ(app.invoke("main", "auth_sign_out"), ok(nullptr));
  EXPECT_TRUE(module.calls().empty());
  EXPECT_FALSE(auth::current_owner(app.auth()));
}

TEST_F(AuthCommands, SignOutWaitsForARunningCaptureTokenButTokensDoNot) {
  sign_in("user_1");
  module.ok(BridgeOp::SessionToken, "jwt-1");
  // From here on token requests stay unanswered inside the module until they are released one by
  // one.
  module.hold(BridgeOp::SessionToken);

  // Runs on its own thread because capture_token blocks until the module replies, and the reply is
  // held back.
  auto capture = std::async(std::launch::async, [&] { return auth::capture_token(app.auth(), "user_1"); });
  // Sign-out may only be started once the capture is known to be inside its request. Started
  // earlier, it could take the lock first and the order checked at the end would be reversed.
  ASSERT_TRUE(module.wait_held(BridgeOp::SessionToken, 1));

  // The operation lock is held across the token request: sign-out queues behind it.
  auto sign_out = app.app().invoke_as("main", "auth_sign_out");
  // A plain token request takes no lock and is answered meanwhile.
  auto token = app.app().invoke_as("main", "auth_token");
  // The second held request is the plain token's. It got this far while the capture still held the
  // lock, which proves that it did not wait for it.
  ASSERT_TRUE(module.wait_held(BridgeOp::SessionToken, 2));
  EXPECT_EQ(module.count(BridgeOp::SignOut), 0);
  module.release(BridgeOp::SessionToken);  // answers the capture's request first
  module.release(BridgeOp::SessionToken);
  // The command's reply needs the app's queue to run, so the future is polled without waiting
  // while this thread pumps. Blocking in get() here would stop the pumping.
  app.app().pump_until([&] { return token.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(Json::parse(token.get()), ok("jwt-1"));

  EXPECT_EQ(capture.get(), token_result("jwt-1"));
  app.app().pump_until([&] { return sign_out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(Json::parse(sign_out.get()), ok(nullptr));
  // Sign-out reached the library only after the capture's token had come back.
  auto calls = module.calls();
  std::vector<std::uint32_t> ops;
  for (const auto& c : calls) ops.push_back(c.op);
  // Configure and the account request from sign_in(), the capture's token, the plain token, then
  // sign-out. A 4 ahead of either 3 would mean that sign-out overtook the capture.
  const std::vector<std::uint32_t> expected = {0, 1, 3, 3, 4};
  EXPECT_EQ(ops, expected);
}

TEST_F(AuthCommands, TokenDoesNotWaitForAHeldSignOut) {
  sign_in();
  // The reverse of the test above: sign-out now sits in the library with its reply held back, and
  // a token request must still be answered.
  module.hold(BridgeOp::SignOut);
  auto sign_out = app.app().invoke_as("main", "auth_sign_out");
  ASSERT_TRUE(module.wait_held(BridgeOp::SignOut, 1));
  module.ok(BridgeOp::SessionToken, "jwt-1");
  EXPECT_EQ(app.invoke("main", "auth_token"), ok("jwt-1"));
  // The account is still there because the state is cleared after the library's reply, not when
  // the command starts.
  EXPECT_EQ(auth::current_owner(app.app()), std::optional<std::string>("user_1"));
  module.release(BridgeOp::SignOut);
  app.app().pump_until([&] { return sign_out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(Json::parse(sign_out.get()), ok(nullptr));
}

TEST_F(AuthCommands, MicrophonePermissionPassesTheModulesAnswerOn) {
  // Needs neither configuration nor an account. The answer stays the module's text, "true" or
  // "false", and is not turned into a bool.
  EXPECT_EQ(auth::microphone_permission(), Result<std::string>("true"));
  module.ok(BridgeOp::MicrophoneAccess, "false");
  EXPECT_EQ(auth::microphone_permission(), Result<std::string>("false"));
  module.fail(BridgeOp::MicrophoneAccess);
  EXPECT_EQ(auth::microphone_permission(), Result<std::string>(Err(kFailed)));
}

TEST_F(AuthCommands, AccountLinks) {
  const std::pair<const char*, const char*> table[] = {
      {"profile", "https://workspace.quorvi.test/account"},
      {"billing", "https://workspace.quorvi.test/account#billing"},
      {"pricing", "https://workspace.quorvi.test/pricing"},
      {"microphone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
      {"system-audio", "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
  };
  for (const auto& [destination, url] : table) {
    EXPECT_EQ(app.invoke("main", "open_account_link", {{"destination", destination}}), ok(nullptr)) << destination;
    ASSERT_FALSE(app.app().opened_urls().empty());
    // The list keeps growing through the loop, so the newest entry is the one that belongs to this
    // row.
    EXPECT_EQ(app.app().opened_urls().back(), url);
  }
  const std::size_t opened = app.app().opened_urls().size();
  // Names must match exactly: no case folding, no trimming. "account" appears in a URL above but
  // is not a destination itself.
  for (const char* other : {"Billing", "PROFILE", "", "account", "profile "}) {
    EXPECT_EQ(app.invoke("main", "open_account_link", {{"destination", other}}), err("Link unavailable.")) << other;
  }
  EXPECT_EQ(app.app().opened_urls().size(), opened);

  // Linux has no System Settings panes: the opener fails and the user is told.
  app.app().answer_open_url = [](const std::string& url) -> Status {
    // Refuses only the settings links, so the pricing link below shows that the error follows the
    // opener's answer for that one URL.
    if (url.starts_with("x-apple.")) return Err("no handler");
    return Ok();
  };
  EXPECT_EQ(app.invoke("main", "open_account_link", {{"destination", "microphone"}}), err("Couldn’t open the link."));
  EXPECT_EQ(app.invoke("main", "open_account_link", {{"destination", "pricing"}}), ok(nullptr));
}

TEST(AccountJson, ReadsAndWritesTheFourFields) {
  // Email is absent and name is present but empty. Writing must keep the two apart, as null and
  // "".
  auth::Account a{"user_1", std::nullopt, "", "https://img"};
  EXPECT_EQ(auth::account_json(a).dump(), R"({"id":"user_1","email":null,"name":"","image":"https://img"})");
  EXPECT_EQ(auth::account_value(std::nullopt), Json(nullptr));
  // The keys come in another order and email is missing altogether, yet the result equals the
  // account above: a missing optional reads the same as null.
  auto back = auth::read_account_reply(R"({"name":"","image":"https://img","id":"user_1"})");
  // Two layers to check: the outer one says that the reply could be read, the inner one that it
  // held an account and not null.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, a);
}

}  // namespace
