#pragma once
// Recording state: the live snapshot every window shows, the channel to the running
// recorder thread and the lock that serialises all work on the saved draft.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "platform/result.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture {

using Json = nlohmann::ordered_json;

// ---- What to record --------------------------------------------------------------------

enum class Source { Microphone, System, Both };
std::optional<Source> parse_source(std::string_view text);
std::string_view source_name(Source source);

// ---- Messages to the recorder thread ---------------------------------------------------

enum class Command : int { TogglePause = 0, Stop = 1 };

namespace detail {
struct CommandQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Command> items;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

// The sending end of an unbounded multi-producer channel. Copies share the channel; the
// receiver sees it closed once every copy is gone.
class CommandSender {
 public:
  CommandSender() = default;
  explicit CommandSender(std::shared_ptr<detail::CommandQueue> q);
  CommandSender(const CommandSender& other);
  CommandSender(CommandSender&& other) noexcept;
  CommandSender& operator=(const CommandSender& other);
  CommandSender& operator=(CommandSender&& other) noexcept;
  ~CommandSender();

  // Never waits. False when the receiving end is gone (the value is dropped).
  bool send(Command command) const;

 private:
  void drop();
  std::shared_ptr<detail::CommandQueue> q_;
};

// The receiving end, owned by the recorder thread. Dropping it makes every send fail.
class CommandReceiver {
 public:
  CommandReceiver() = default;
  explicit CommandReceiver(std::shared_ptr<detail::CommandQueue> q) : q_(std::move(q)) {}
  CommandReceiver(CommandReceiver&&) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  ~CommandReceiver() { close(); }

  // Ok with a command; Timeout when none is queued; Closed when none is queued and no sender is left.
  runtime::RecvStatus try_recv(Command& out);
  // Waits up to `timeout` for a command.
  runtime::RecvStatus recv_for(std::chrono::nanoseconds timeout, Command& out);
  void close();

 private:
  std::shared_ptr<detail::CommandQueue> q_;
};

std::pair<CommandSender, CommandReceiver> command_channel();

// ---- The live state --------------------------------------------------------------------

struct Snapshot {
  bool recording = false;
  bool paused = false;
  std::uint64_t elapsed_ms = 0;
  std::optional<float> microphone;  // level 0..1; none when the source is unused or idle
  std::optional<float> system;
  std::optional<std::string> microphone_name;
  bool microphone_ready = false;
  bool system_ready = false;
  bool draft_ready = false;
  std::optional<std::string> error;

  bool operator==(const Snapshot&) const = default;
};

// The record in its fixed key order, levels in their shortest 32-bit round-trip form
// (a level that is not finite is null).
std::string snapshot_json_text(const Snapshot& snapshot);
// The same record as a JSON value for command answers and events.
Json to_json(const Snapshot& snapshot);
// A level as JSON: shortest text that reads back to the same float, null when not finite.
Json level_json(std::optional<float> level);

// The two handles that the recorder thread shares with `Capture`: each mutex guards only a
// copy or a swap and is never held across a wait.
struct SnapshotCell {
  std::mutex mutex;
  Snapshot value;
};
struct RecorderCell {
  std::mutex mutex;
  std::optional<CommandSender> sender;  // present exactly while a recorder thread exists
};

// The signed-in account's id, or none; wired by start-up to the sign-in state.
using OwnerSource = std::function<std::optional<std::string>()>;

struct Capture {
  std::shared_ptr<SnapshotCell> snapshot_handle = std::make_shared<SnapshotCell>();
  std::shared_ptr<RecorderCell> recorder = std::make_shared<RecorderCell>();
  runtime::AsyncLock operation_lock;
  // Who is signed in (start-up sets it; unset means nobody).
  OwnerSource owner_source;

  // A copy of the current record.
  Snapshot snapshot() const;
  // A recording runs exactly while a sender is stored.
  bool recording_runs() const;
  // Tries the operation lock and refuses while a recording runs; on success the lock stays
  // held for the caller (an update install keeps it until the process restarts).
  Result<runtime::AsyncLock::Guard> lock_for_update();
  // The signed-in owner, asked anew on every call.
  std::optional<std::string> current_owner() const;
};

std::shared_ptr<Capture> make_capture();

// Hands one command to the running recorder.
Status send(Capture& capture, Command command);
// Sends the current snapshot as `capture-state` to `main`, then to `recorder`; never fails.
void publish(shell::App& app, const std::shared_ptr<SnapshotCell>& snapshot,
             const std::shared_ptr<RecorderCell>& recorder);

// Every capture command body this module implements, by command name.
std::vector<std::pair<std::string, app::Body>> command_bodies();

// Registers those bodies with the dispatcher (inline: the dispatcher lives in the app library).
inline void register_commands(app::Dispatcher& dispatcher) {
  for (auto& [name, body] : command_bodies()) dispatcher.register_body(name, std::move(body));
}

// The bodies, for tests and for the dispatcher.
Result<Json> capture_state(Capture& capture);
Result<Json> capture_pause(Capture& capture);
Result<Json> capture_stop(Capture& capture);

// The managed `Capture` of an application (every command body gets it this way).
std::shared_ptr<Capture> capture_of(shell::App& app);

}  // namespace quorvi::features::capture
