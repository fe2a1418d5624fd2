#pragma once
// Session stores for the sign-in library: binary values by key, kept either in the user's
// keyring (the Secret Service, through libsecret) or in memory for the life of the process.
// Nothing here writes a value to a file of ours.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvi::keychain {

// Overwrites a string's whole buffer with zeros and empties it.
void wipe(std::string& s) noexcept;

// A text that is wiped when it is replaced or destroyed: verifiers, tickets.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : value_(std::move(other.value_)) { wipe(other.value_); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe(value_);
      value_ = std::move(other.value_);
      wipe(other.value_);
    }
    return *this;
  }
  ~SecretString() { wipe(value_); }

  const std::string& str() const { return value_; }
  std::string_view view() const { return value_; }
  bool empty() const { return value_.empty(); }
  void clear() { wipe(value_); }

 private:
  std::string value_;
};

// Where the library keeps its session. Values are bytes (any byte, NUL included).
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual Result<std::optional<std::string>> get(const std::string& key) = 0;
  virtual Status set(const std::string& key, std::string_view value) = 0;
  // Removing a key that is not there succeeds.
  virtual Status remove(const std::string& key) = 0;
};

// Lives as long as the process; guarded by a lock.
class MemoryStore final : public SessionStore {
 public:
  ~MemoryStore() override;
  Result<std::optional<std::string>> get(const std::string& key) override;
  Status set(const std::string& key, std::string_view value) override;
  Status remove(const std::string& key) override;

 private:
  std::mutex m_;
  std::map<std::string, std::string> values_;
};

// When an item may be read. The Secret Service has no such attribute: its items live in the
// login keyring, which is unlocked with the user's session and never leaves the machine, so
// every value behaves as "after first unlock, this device only".
enum class Accessibility { AfterFirstUnlockThisDeviceOnly, WhenUnlockedThisDeviceOnly };

// One keychain item: a service and the key (the item's account) within it.
struct ItemQuery {
  std::string service;
  std::string account;
  std::optional<std::string> access_group;
  Accessibility accessibility = Accessibility::AfterFirstUnlockThisDeviceOnly;
  bool data_protection = true;
};

// The keychain-item client: the raw item calls. The real one speaks to the Secret Service.
class ItemClient {
 public:
  virtual ~ItemClient() = default;
  // Adds the item or replaces its value.
  virtual Status write(const ItemQuery& item, std::string_view data) = 0;
  virtual Result<std::optional<std::string>> read(const ItemQuery& item) = 0;
  // Deleting an item that is not there succeeds.
  virtual Status erase(const ItemQuery& item) = 0;
};

// The Secret Service client (the user's keyring over D-Bus). Every call gives up after
// `call_limit`, so a keyring that waits for a password prompt nobody answers never stalls
// the caller for good.
std::shared_ptr<ItemClient> secret_service_client(std::chrono::milliseconds call_limit = std::chrono::seconds(15));

struct KeychainOptions {
  std::string service;
  std::optional<std::string> access_group;
  Accessibility accessibility = Accessibility::AfterFirstUnlockThisDeviceOnly;
  bool data_protection = true;
};

// A session store over keychain items of one service, one item per key.
class KeychainStore final : public SessionStore {
 public:
  KeychainStore(KeychainOptions options, std::shared_ptr<ItemClient> client);
  Result<std::optional<std::string>> get(const std::string& key) override;
  Status set(const std::string& key, std::string_view value) override;
  Status remove(const std::string& key) override;

  const KeychainOptions& options() const { return options_; }

 private:
  ItemQuery query(const std::string& key) const;
  KeychainOptions options_;
  std::shared_ptr<ItemClient> client_;
};

}  // namespace quorvi::keychain
