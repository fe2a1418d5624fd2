#include "platform/converter/converter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace quorvi::converter {

namespace {

std::string errno_text(std::string what, int err) { return what + ": " + std::strerror(err); }

std::string file_url(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  return "file:" + absolute.lexically_normal().string();
}

}  // namespace

// ---- the converter ------------------------------------------------------------------------

std::vector<std::string> FfmpegConverter::arguments(const fs::path& input, const fs::path& output) const {
  return {
      program_.string(),
      "-nostdin",  // never reads the terminal, so it cannot stop on a prompt
      "-hide_banner",
      "-loglevel", "error",
      "-y",  // the output is a file we created for it
      "-protocol_whitelist", "file",
      "-f", "wav",
      "-i", file_url(input),
      "-map", "0:a:0",
      "-c:a", "aac",
      "-b:a", std::to_string(kAacBitsPerSecond),
      "-f", "ipod",  // MPEG-4 audio (.m4a)
      file_url(output),
  };
}

Status FfmpegConverter::convert(const fs::path& input, const fs::path& output) const {
  auto status = run_program(arguments(input, output));
  if (!status) return Err(status.error());
  if (*status != 0) return Err("the audio converter exited with status " + std::to_string(*status));
  return Ok();
}

const Converter& system_converter() {
  static const FfmpegConverter converter;
  return converter;
}

Result<int> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("no program to run");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child starts with default signal handling and an empty mask, whatever this thread
  // or the event loop has set (an ignored SIGPIPE would otherwise be inherited).
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return Err("couldn't prepare to start " + argv[0]);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err(errno_text("couldn't start " + argv[0], rc));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err(errno_text("couldn't wait for " + argv[0], errno));
  }
  if (!WIFEXITED(status)) return Err(argv[0] + " did not exit normally");
  return WEXITSTATUS(status);
}

// ---- temporary files ----------------------------------------------------------------------

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Status TempFile::close() {
  if (fd_ < 0) return Ok();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Err(errno_text("couldn't close " + path_.string(), errno));
  return Ok();
}

void TempFile::remove() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

fs::path temp_folder() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec || dir.empty()) return "/tmp";
  return dir;
}

Result<TempFile> make_temp_file(std::string_view suffix) {
  std::string pattern = (temp_folder() / ".tmpXXXXXX").string();
  pattern.append(suffix);
  // mkostemps creates the file exclusively with mode 0600 and fills the six X with letters
  // and digits.
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return Err(errno_text("couldn't create a temporary file", errno));
  return TempFile(fs::path(pattern), fd);
}

}  // namespace quorvi::converter
