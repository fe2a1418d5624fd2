// The Secret Service client against a real keyring (run under scripts/with-keyring).
#include <gtest/gtest.h>

#include "clerk-bridge/bridge_testing.h"
#include "platform/keychain/keychain.h"

using namespace quorvi;

namespace {

keychain::ItemQuery item(const std::string& account) {
  return {"app.quorvi.desktop.session.test", account, std::nullopt,
          keychain::Accessibility::AfterFirstUnlockThisDeviceOnly, true};
}

TEST(SecretService, BinaryValuesRoundTrip) {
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

}  // namespace
