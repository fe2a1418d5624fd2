// Without a session bus the keyring cannot be reached: the session store falls back to
// memory (ctest runs this with DBUS_SESSION_BUS_ADDRESS pointing nowhere).
#include <gtest/gtest.h>

#include <cstdlib>

#include "clerk-bridge/bridge_testing.h"
#include "platform/keychain/keychain.h"

using namespace quorvi;

TEST(SessionStorage, NoBusMeansMemory) {
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run without DISPLAY so no bus is launched";
  auto client = keychain::secret_service_client(std::chrono::seconds(5));
  EXPECT_FALSE(client->read({"app.quorvi.desktop.session", "client-token"}));
  auto store = clerk_bridge::quorvi_session_storage("app.quorvi.desktop.session", client);
  EXPECT_TRUE(dynamic_cast<keychain::MemoryStore*>(store.get()));
  ASSERT_TRUE(store->set("client-token", std::string("a\0b", 3)));
  EXPECT_EQ(store->get("client-token").value(), std::optional<std::string>(std::string("a\0b", 3)));
}
