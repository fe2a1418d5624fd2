/*
 * Keeps session values by key behind one interface, in a locked map or through an ItemClient.
 * MemoryStore overwrites a value's buffer before replacing or dropping it. KeychainStore holds no
 * values itself: it turns each key into an ItemQuery from its fixed options and passes the
 * client's result on unchanged.
 */
#include "platform/keychain/keychain.h"

#include <openssl/crypto.h>

namespace quorvi::keychain {

void wipe(std::string& s) noexcept {
  // Zero the spare capacity too: a shorter value may have left older bytes behind it.
  s.resize(s.capacity());
  // A plain memset just before clear could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

MemoryStore::~MemoryStore() {
  for (auto& [key, value] : values_) wipe(value);
}

Result<std::optional<std::string>> MemoryStore::get(const std::string& key) {
  std::lock_guard lk(m_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryStore::set(const std::string& key, std::string_view value) {
  std::lock_guard lk(m_);
  auto& slot = values_[key];
  // Wiped before the assign, which may move to a larger buffer and free the old one with its bytes
  // intact.
  wipe(slot);
  slot.assign(value);
  return Ok();
}

Status MemoryStore::remove(const std::string& key) {
  std::lock_guard lk(m_);
  auto it = values_.find(key);
  if (it != values_.end()) {
    wipe(it->second);
    values_.erase(it);
  }
  return Ok();
}

KeychainStore::KeychainStore(KeychainOptions options, std::shared_ptr<ItemClient> client)
    : options_(std::move(options)), client_(std::move(client)) {}

ItemQuery KeychainStore::query(const std::string& key) const {
  return ItemQuery{options_.service, key, options_.access_group, options_.accessibility, options_.data_protection};
}

Result<std::optional<std::string>> KeychainStore::get(const std::string& key) { return client_->read(query(key)); }

Status KeychainStore::set(const std::string& key, std::string_view value) { return client_->write(query(key), value); }

Status KeychainStore::remove(const std::string& key) { return client_->erase(query(key)); }

}  // namespace quorvi::keychain
