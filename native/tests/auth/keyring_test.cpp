// The Secret Service client against a real keyring (run under scripts/with-keyring). The
// same suite runs against a keyring that has no keyring yet and one that never answers
// (QUORVI_KEYRING_STATE "new" and "frozen"): each test skips the kinds it is not about.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "clerk-bridge/bridge_testing.h"
#include "platform/keychain/keychain.h"

using namespace quorvi;

namespace {

std::string keyring_state() {
  const char* s = std::getenv("QUORVI_KEYRING_STATE");
  return s && *s ? s : "unlocked";
}

#define ONLY_WITH_KEYRING(kind) \
  if (keyring_state() != (kind)) GTEST_SKIP() << "for a keyring that is " << (kind)

keychain::ItemQuery item(const std::string& account) {
  return {"app.quorvi.desktop.session.test", account, std::nullopt,
          keychain::Accessibility::AfterFirstUnlockThisDeviceOnly, true};
}

TEST(SecretService, BinaryValuesRoundTrip) {
  ONLY_WITH_KEYRING("unlocked");
  auto client = keychain::secret_service_client();
  const std::string value("\x00\x01\xFF\xFE token \x00 end", 17);
  ASSERT_TRUE(client->write(item("binary"), value));
  auto back = client->read(item("binary"));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, std::optional<std::string>(value));

  ASSERT_TRUE(client->write(item("binary"), "second"));
  EXPECT_EQ(client->read(item("binary")).value(), std::optional<std::string>("second"));

  ASSERT_TRUE(client->erase(item("binary")));
  EXPECT_EQ(client->read(item("binary")).value(), std::optional<std::string>());
  EXPECT_TRUE(client->erase(item("binary")));  // nothing left to delete is fine
}

TEST(SecretService, ItemsOfOneServiceAreSeparateByKeyAndService) {
  ONLY_WITH_KEYRING("unlocked");
  auto client = keychain::secret_service_client();
  ASSERT_TRUE(client->write(item("a"), "1"));
  ASSERT_TRUE(client->write(item("b"), "2"));
  keychain::ItemQuery other = item("a");
  other.service = "another.service";
  EXPECT_EQ(client->read(other).value(), std::optional<std::string>());
  EXPECT_EQ(client->read(item("a")).value(), std::optional<std::string>("1"));
  EXPECT_EQ(client->read(item("b")).value(), std::optional<std::string>("2"));
  (void)client->erase(item("a"));
  (void)client->erase(item("b"));
}

TEST(SecretService, TheFactoryChoosesTheKeyringAndLeavesNoProbeBehind) {
  ONLY_WITH_KEYRING("unlocked");
  auto client = keychain::secret_service_client();
  auto store = clerk_bridge::quorvi_session_storage("app.quorvi.desktop.session.test", client);
  ASSERT_TRUE(dynamic_cast<keychain::KeychainStore*>(store.get()));
  ASSERT_TRUE(store->set("client-token", "ct_persist"));
  // A new client (as after a restart) finds the value.
  auto again = clerk_bridge::quorvi_session_storage("app.quorvi.desktop.session.test", keychain::secret_service_client());
  EXPECT_EQ(again->get("client-token").value(), std::optional<std::string>("ct_persist"));
  ASSERT_TRUE(again->remove("client-token"));
  EXPECT_EQ(store->get("client-token").value(), std::optional<std::string>());
}

// A keyring that would have to ask for a password is never asked: its prompt would grab the
// keyboard from the app's windows. The session lives in memory instead, at once.
TEST(SecretService, AKeyringThatWouldAskForAPasswordGivesMemoryWithoutAPrompt) {
  ONLY_WITH_KEYRING("new");
  auto client = keychain::secret_service_client();
  const auto started = std::chrono::steady_clock::now();
  auto store = clerk_bridge::quorvi_session_storage("app.quorvi.desktop.session.test", client);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(dynamic_cast<keychain::MemoryStore*>(store.get()));
  auto write = client->write(item("prompted"), "x");
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().find("keyring"), std::string::npos) << write.error();
  EXPECT_FALSE(client->read(item("prompted")));
}

// A keyring that holds its bus name but never answers: every call gives up at its limit and
// the session lives in memory.
TEST(SecretService, AKeyringThatNeverAnswersEndsAtTheCallLimitWithMemory) {
  ONLY_WITH_KEYRING("frozen");
  auto client = keychain::secret_service_client(std::chrono::milliseconds(400));
  const auto started = std::chrono::steady_clock::now();
  auto store = clerk_bridge::quorvi_session_storage("app.quorvi.desktop.session.test", client);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(dynamic_cast<keychain::MemoryStore*>(store.get()));
  EXPECT_FALSE(client->read(item("never")));
}

}  // namespace
