#pragma once
// Replacing the installed application directory with a verified update, and restarting.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "features/updates/archive.h"
#include "platform/result.h"

namespace quorvi::features::updates {

// The application directory a program file runs from: `exe` must be
// <dir>/Quorvi.app/bin/quorvi (after resolving links). Resolve it once at start-up: after
// an install the running image's own path names the removed old tree.
Result<std::filesystem::path> app_dir_of(const std::filesystem::path& exe);

// Exchanges two directory entries in one step (both must exist, on one file system).
Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

struct InstallHooks {
  // Runs right after the exchange; an error there swaps the old tree back. Tests use it to
  // exercise the roll-back.
  std::function<Status(const std::filesystem::path& app_dir)> after_swap;
  // What the archive may expand to (see extract_app_archive).
  std::uint64_t max_unpacked_bytes = kMaxUnpackedBytes;
};

// Unpacks `archive` into a staging directory beside `app_dir`, exchanges the two trees,
// makes the exchange durable and removes the old tree. On any error the installed tree is
// left as it was and the staging directory is removed.
Status install_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& app_dir,
                       const InstallHooks& hooks = {});

// Replaces the process with the installed program (<app_dir>/bin/quorvi). Returns only
// when that fails, with the reason.
std::string exec_installed(const std::filesystem::path& app_dir);

// The restart after an install: re-executes the installed program. Should that fail, it
// writes one line to standard error and ends the process, because the install's locks
// stay held and this process must not live on.
[[noreturn]] void restart_installed(const std::filesystem::path& app_dir);

}  // namespace quorvi::features::updates
