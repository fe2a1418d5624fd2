#pragma once
// The bridge module's seams for tests, and the pieces of it that tests check directly.
// The native core itself uses only the exported entry `quorvi_clerk_call`.
#include <functional>
#include <memory>
#include <string>

#include "platform/clerk/clerk.h"
#include "platform/keychain/keychain.h"
#include "platform/runtime/runtime.h"

namespace quorvi::clerk_bridge {

// The session store for the library: the keyring when a probe write and delete both work
// there, memory otherwise.
std::shared_ptr<keychain::SessionStore> quorvi_session_storage(const std::string& service,
                                                               std::shared_ptr<keychain::ItemClient> client);

// The library's options for Configure.
clerk::Options library_options();

// The account JSON of a user ("null" without one).
std::string account_json(const std::optional<clerk::User>& user);

namespace testing {
// Main-thread tasks go here instead of the GLib main loop.
void set_main_executor(runtime::MainExecutor* executor);
// The library instance the module drives instead of the shared one.
void set_library(clerk::Clerk* library);
// Adjusts the options Configure hands the library (transport, keychain client, clock).
void set_options_hook(std::function<void(clerk::Options&)> hook);
}  // namespace testing

}  // namespace quorvi::clerk_bridge
