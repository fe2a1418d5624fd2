// The keychain-item client over the Secret Service (libsecret). Values are stored as
// binary secrets, so any byte survives the round trip.
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/keychain/keychain.h"

namespace quorvi::keychain {

namespace {

// Built once and shared by every call. The schema name and attribute names are part of how stored
// items are found, so changing them leaves existing items unfindable. The null row ends the
// attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"app.quorvi.desktop.KeychainItem",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Cancels the call it guards once the limit has passed.
class Deadline {
 public:
  // The thread uses m_, cv_ and done_, so it is started in the body, when they are all
  // constructed.
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lk(m_);
      // wait_for gives back the value of done_, so a stray wake-up goes on waiting, and the cancel
      // runs only if the limit passes before the destructor has set done_.
      if (!cv_.wait_for(lk, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lk(m_);
      // Set under the lock, so the watcher cannot miss it between testing done_ and going to
      // sleep.
      done_ = true;
    }
    cv_.notify_all();
    // The join must come before the unref, because the watcher may still be cancelling through
    // cancellable_.
    watcher_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

class Attributes {
 public:
  // The table frees its keys and values with g_free, so put must hand it copies of its own.
  // accessibility and data_protection are not written, so queries that differ only there name the
  // same item.
  explicit Attributes(const ItemQuery& item) : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    put("service", item.service);
    put("account", item.account);
    if (item.access_group) put("access-group", *item.access_group);
  }
  ~Attributes() { g_hash_table_unref(table_); }
  GHashTable* get() const { return table_; }

 private:
  void put(const char* name, const std::string& value) {
    g_hash_table_insert(table_, g_strdup(name), g_strndup(value.data(), value.size()));
  }
  GHashTable* table_;
};

// Takes ownership of error and frees it, so callers must not touch it afterwards; null is accepted
// and gives the message without a reason.
std::string describe(const char* what, GError* error) {
  std::string msg = std::string("keyring ") + what + " failed";
  if (error) {
    msg += ": ";
    msg += error->message;
    g_error_free(error);
  }
  return msg;
}

// The default collection must exist and be unlocked before an item is touched: otherwise the
// keyring would put up its own password prompt, which grabs the keyboard from every window
// (Ctrl+Q included) until the caller gives up. Without one, the caller falls back to memory.
Status default_collection_open(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  if (!service) return Err(describe("connection", error));
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
  // Released before the result is looked at, so no return path below has to do it.
  g_object_unref(service);
  if (!collection) {
    // A null collection with no error means the default alias points at nothing, which gets its
    // own message.
    if (error) return Err(describe("lookup of the default collection", error));
    return Err("the keyring has no default collection");
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  if (locked) return Err("the keyring is locked");
  return Ok();
}

class SecretServiceClient final : public ItemClient {
 public:
  explicit SecretServiceClient(std::chrono::milliseconds limit) : limit_(limit) {}

  Status write(const ItemQuery& item, std::string_view data) override {
    Attributes attrs(item);
    // The length is passed explicitly, so NUL bytes inside data do not end the value.
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
    const std::string label = "Quorvi sign-in (" + item.account + ")";
    GError* error = nullptr;
    // Started before the collection check, so one limit covers the check and the store together.
    Deadline deadline(limit_);
    if (auto open = default_collection_open(deadline.get()); !open) {
      secret_value_unref(value);
      return open;
    }
    gboolean ok = secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      value, deadline.get(), &error);
    secret_value_unref(value);
    if (!ok) return Err(describe("write", error));
    return Ok();
  }

  Result<std::optional<std::string>> read(const ItemQuery& item) override {
    Attributes attrs(item);
    GError* error = nullptr;
    Deadline deadline(limit_);
    if (auto open = default_collection_open(deadline.get()); !open) return Err(open.error());
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs.get(), deadline.get(), &error);
    // A null value can mean a failure or simply no such item, so error is tested first and null
    // alone then becomes an empty optional.
    if (error) {
      if (value) secret_value_unref(value);
      return Err(describe("read", error));
    }
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // bytes belongs to value, so it is copied by length before the unref.
    std::optional<std::string> out(std::in_place, bytes, length);
    secret_value_unref(value);
    return out;
  }

  Status erase(const ItemQuery& item) override {
    Attributes attrs(item);
    GError* error = nullptr;
    Deadline deadline(limit_);
    if (auto open = default_collection_open(deadline.get()); !open) return open;
    // FALSE without an error means there was nothing to delete.
    secret_password_clearv_sync(schema(), attrs.get(), deadline.get(), &error);
    if (error) return Err(describe("delete", error));
    return Ok();
  }

 private:
  // The only member; each call builds its own attribute table and Deadline, so calls share no
  // changing state here.
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<ItemClient> secret_service_client(std::chrono::milliseconds call_limit) {
  return std::make_shared<SecretServiceClient>(call_limit);
}

}  // namespace quorvi::keychain
