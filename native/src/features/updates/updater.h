#pragma once
// Desktop updates: checking the feed, downloading and verifying an archive, installing it.
//
// The three command bodies take their outside world as small injected functions (the
// feed fetch, the Capture lock, the install task, the restart), so they run unchanged in
// the program and against fakes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/runtime/runtime.h"

namespace quorvi::features::updates {

inline constexpr std::string_view kWrongWindow = "Open Quorvi to manage updates.";
inline constexpr std::string_view kCheckFailed = "Couldn’t check for updates.";
inline constexpr std::string_view kUpdateChanged =
    "This update changed. Open Updates again to try the latest version.";
inline constexpr std::string_view kDownloadFailed = "Couldn’t download the update. Try again.";
inline constexpr std::string_view kDownloadFirst = "Download the update first.";
inline constexpr std::string_view kInstallNoResult = "Couldn’t install the update. Try again.";
inline constexpr std::string_view kInstallFailed =
    "Couldn’t install the update. Try again or download Quorvi from the website.";

inline constexpr std::chrono::milliseconds kCheckTimeout{15'000};
inline constexpr std::chrono::milliseconds kDownloadTimeout{900'000};
// Far above any real build; stops a broken or hostile server from filling memory.
inline constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
inline constexpr std::uint64_t kMaxDocumentBytes = 1ull << 20;

struct UpdateStatus {
  std::string version;
  bool ready = false;
};
nlohmann::ordered_json to_json(const UpdateStatus& status);

// One GET of the feed. The fetch never follows redirects: a 3xx is the answer.
struct FetchRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::chrono::milliseconds timeout{0};  // the whole request, body included
  std::uint64_t max_body_bytes = 0;
};
struct FetchResponse {
  int status = 0;
  std::string body;
};
// The error text is for the standard-error line only (no secrets go into it).
using Fetch = std::function<Result<FetchResponse>(const FetchRequest&)>;

// The downloaded archive, shared and never changed once stored.
using Bytes = std::shared_ptr<const std::string>;

// The release a check accepted and how to fetch it.
struct UpdateDescriptor {
  std::string version;    // the written form of the release's version
  std::string url;        // the accepted archive address
  std::string signature;  // the .minisig file, Base64-encoded
  std::chrono::milliseconds timeout = kCheckTimeout;
};

struct UpdaterSettings {
  std::string pubkey;  // the minisign public key file, Base64-encoded
  bool require_signed_version = true;
  std::string download_base;    // ".../downloads/desktop"
  std::string current_version;  // this program's version
  std::string platform;         // "<os>-<arch>"; empty means this build's
};

struct UpdaterServices {
  Fetch fetch;
  // Capture::lock_for_update: a guard on the Capture lock, or the refusal sentence.
  std::function<Result<runtime::AsyncLock::Guard>()> lock_for_update;
  // Replaces the installed application with the verified archive.
  std::function<Status(const UpdateDescriptor&, const Bytes&)> install;
  // Runs a task on the blocking pool and waits for it; nullopt when it ended without a
  // result. Left empty, the runtime's blocking pool is used.
  std::function<std::optional<Status>(std::function<Status()>)> run_blocking;
  // The shell's restart request.
  std::function<void()> restart;
  // One line for standard error (no newline). Left empty, it goes to stderr.
  std::function<void(const std::string&)> error_line;
};

// The install of this program: the archive replaces `app_dir` (found at start-up with
// app_dir_of; an error there makes every install fail with that reason).
std::function<Status(const UpdateDescriptor&, const Bytes&)> app_dir_installer(
    Result<std::filesystem::path> app_dir);

// What a successful install answers: nothing (the program is restarting).
struct Restarting {};

class DesktopUpdater {
 public:
  DesktopUpdater(UpdaterSettings settings, UpdaterServices services);
  // Not configured yet: the settings come from the application's configuration, which exists
  // only once the application is built.
  DesktopUpdater() = default;
  // Takes effect once; later calls are ignored.
  void configure(const std::function<std::pair<UpdaterSettings, UpdaterServices>()>& make);
  DesktopUpdater(const DesktopUpdater&) = delete;
  DesktopUpdater& operator=(const DesktopUpdater&) = delete;

  // UpdateStatus or null.
  Result<nlohmann::ordered_json> check(std::string_view window);
  // UpdateStatus.
  Result<nlohmann::ordered_json> download(std::string_view window, std::string_view version);
  // On success the locks stay held and a restart has been requested: send no answer.
  Result<Restarting> install(std::string_view window);

 private:
  struct PendingUpdate {
    UpdateDescriptor update;
    Bytes bytes;  // set only after a verified download
  };
  static UpdateStatus status_of(const PendingUpdate& p) { return {p.update.version, p.bytes != nullptr}; }
  Status verify_archive(const UpdateDescriptor& update, const std::string& bytes) const;
  void error_line(const std::string& line) const;

  UpdaterSettings settings_;
  UpdaterServices services_;
  // Held by every command from its first look at the pending update to its end.
  runtime::AsyncLock lock_;
  std::once_flag configured_;
  std::optional<PendingUpdate> pending_;  // only touched while `lock_` is held
};

}  // namespace quorvi::features::updates
