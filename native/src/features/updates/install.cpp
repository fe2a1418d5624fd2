/*
 * Swaps an installed program tree for a newly unpacked one and starts the program found there. An
 * install unpacks into a hidden directory beside the installed tree, flushes it, exchanges the two
 * names, runs the hook and flushes the parent directory. An error from the hook or that last flush
 * triggers a second exchange to undo the first. Failures travel back as text in a Status or
 * Result, except in the restart, which ends the process.
 */
#include "features/updates/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/updates/archive.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

// glibc wraps this call from 2.28 on; elsewhere the raw system call gets the same arguments. Both
// forms return -1 and set errno on failure, which exchange_paths turns into text.
int renameat2_exchange(const char* a, const char* b) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
#endif
}

// Flushing a directory makes its entries durable, so a rename inside it survives a crash.
Status fsync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err("opening " + dir.string() + " failed: " + errno_text(errno));
  int rc = ::fsync(fd);
  // errno is saved first because close may overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) return Err("syncing " + dir.string() + " failed: " + errno_text(err));
  return Ok();
}

// syncfs flushes the whole file system that holds `dir`, so one call covers the files and
// directories of an unpacked tree.
Status sync_filesystem(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err("opening " + dir.string() + " failed: " + errno_text(errno));
  int rc = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return Err("writing the new version to disk failed: " + errno_text(err));
  return Ok();
}

// Removes the staging directory on every path out of the install.
struct StagingDir {
  fs::path path;
  ~StagingDir() {
    if (path.empty()) return;
    // With an error_code, remove_all reports file system errors instead of throwing them out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

Result<fs::path> app_dir_of(const fs::path& exe) {
  std::error_code ec;
  fs::path real = fs::canonical(exe, ec);
  if (ec) return Err("the program's path cannot be resolved: " + ec.message());
  // Two steps up from the file: /opt/Quorvi.app/bin/quorvi gives /opt/Quorvi.app.
  fs::path app = real.parent_path().parent_path();
  if (real.filename() != "quorvi" || real.parent_path().filename() != "bin" ||
      app.filename() != kAppDirName)
    return Err("this copy of Quorvi does not run from an installed " + std::string(kAppDirName) +
               " directory");
  return app;
}

Status exchange_paths(const fs::path& a, const fs::path& b) {
  if (renameat2_exchange(a.c_str(), b.c_str()) != 0)
    return Err("exchanging " + a.string() + " and " + b.string() + " failed: " + errno_text(errno));
  return Ok();
}

Status install_archive(std::span<const std::uint8_t> archive, const fs::path& app_dir,
                       const InstallHooks& hooks) {
  std::error_code ec;
  if (!fs::is_directory(app_dir, ec))
    return Err("the installed application is missing at " + app_dir.string());
  fs::path parent = app_dir.parent_path();

  // Beside the installed tree, so the exchange stays on one file system.
  std::string templ = (parent / ("." + std::string(kAppDirName) + ".update-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so `templ` holds the real path only after this
  // call, and the guard below must be built from it afterwards.
  if (!::mkdtemp(templ.data()))
    return Err("creating a staging directory in " + parent.string() + " failed: " + errno_text(errno));
  StagingDir staging{templ};

  if (auto st = extract_app_archive(archive, staging.path, hooks.max_unpacked_bytes); !st) return st;
  fs::path fresh = staging.path / kAppDirName;
  // The new tree must be on disk before it takes the old one's place, or a crash right
  // after the exchange could leave a half-written program installed.
  if (auto st = sync_filesystem(staging.path); !st) return st;

  if (auto st = exchange_paths(fresh, app_dir); !st) return st;
  // From here `fresh` names the old tree.
  Status committed = hooks.after_swap ? hooks.after_swap(app_dir) : Ok();
  // The hook's error skips this flush and goes straight to the roll-back.
  if (committed) committed = fsync_dir(parent);
  // An exchange is its own inverse, so the same call with the same arguments puts the old tree
  // back.
  if (!committed) {
    if (auto back = exchange_paths(fresh, app_dir); !back)
      return Err(committed.error() + "; restoring the previous version failed too: " + back.error());
    return committed;
  }
  // The old tree goes with the staging directory.
  return Ok();
}

std::string exec_installed(const fs::path& app_dir) {
  std::string binary = (app_dir / kAppBinary).string();
  // execv needs an argument array ended by a null pointer. The new process gets only its own path,
  // not this process's arguments.
  char* argv[] = {binary.data(), nullptr};
  ::execv(binary.c_str(), argv);
  return "starting " + binary + " failed: " + errno_text(errno);
}

void restart_installed(const fs::path& app_dir) {
  std::string why = exec_installed(app_dir);
  // The line goes out through write, since _exit flushes no stdio buffers and runs no atexit
  // handlers.
  std::string line = "Desktop update restart: " + why + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(EXIT_FAILURE);
}

}  // namespace quorvi::features::updates
