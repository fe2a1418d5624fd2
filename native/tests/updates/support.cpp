/*
 * Helpers for the update tests: file access, Base64, running programs, minisign keys and
 * signatures, and tar.gz archives made in memory. Keys and signatures come from the minisign
 * program through run_program, so it must be on the PATH. The archive writer takes entries as
 * given, including ones that an installer must refuse. Failures in making keys, signatures or
 * archives throw, which ends the test at once.
 */
#include "support.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program. It hands the test's environment on to the programs
// it starts.
extern char** environ;

namespace quorvi::features::updates::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& data, int mode) {
  fs::create_directories(p.parent_path());
  {
    // The inner block closes the stream, so the data is on its way to the file before the mode
    // changes or another program reads it.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
  }
  // Set explicitly, so the result does not depend on the umask.
  fs::permissions(p, static_cast<fs::perms>(mode));
}

std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for short input. "hello" takes one
  // round, "hel" to "aGVs", and leaves "lo" for the code below, which adds "bG8=".
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would otherwise spread its sign
    // over the other bits.
    std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                      std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(n >> s) & 63];
  }
  // One byte left: its 8 bits fill two characters, with four zero bits at the end, and "=="
  // completes the group. A final "l" gives "bA==".
  if (i + 1 == bytes.size()) {
    std::uint32_t n = std::uint8_t(bytes[i]) << 16;
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The spawn interface wants char* without const. The pointers refer to the caller's strings,
  // which outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input and output go to /dev/null, so a program that prompts meets end of file instead of
  // waiting. The error stream stays open, so its messages reach the test log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The "p" form looks the name up in PATH, which lets callers pass just "minisign".
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit status and gives -1, the same as one that never
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey make_key(const fs::path& dir, const std::string& name) {
  MinisignKey key;
  key.secret = dir / (name + ".key");
  fs::path pub = dir / (name + ".pub");
  // -W makes a key without a password, so signing needs no prompt; -f overwrites existing key
  // files.
  if (run_program({"minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", key.secret.string()}) != 0)
    throw std::runtime_error("minisign -G failed");
  key.public_file = read_file(pub);
  return key;
}

std::string sign_file(const MinisignKey& key, const fs::path& file, bool legacy,
                      const std::string& trusted_comment) {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret.string(), "-m", file.string(),
                                   "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  // Without a text of its own, minisign writes its default trusted comment, with the time and the
  // file name.
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // The packed archive must fit in these 16 MiB; the contents may be larger as long as they
  // compress.
  std::vector<char> buffer(16 << 20);
  size_t used = 0;
  if (archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("archive_write_open_memory failed");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                         archive_entry_free);
    // The path is handed over unchecked, since tests need absolute and ".." paths.
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.type) {
      case TarEntry::Type::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size must be known before the header is written, because tar stores it ahead of the
        // data.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Type::dir:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TarEntry::Type::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.data.c_str());
        break;
      // For both kinds of link, data holds the target and not contents.
      case TarEntry::Type::hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.data.c_str());
        break;
      case TarEntry::Type::chardev:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdevmajor(entry.get(), 1);
        archive_entry_set_rdevminor(entry.get(), 3);
        break;
      case TarEntry::Type::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    // Anything but full success throws, warnings included, so a test does not run on an entry that
    // was altered or dropped.
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(a.get()));
    // Only files have a body; an empty one is complete with its header.
    if (e.type == TarEntry::Type::file && !e.data.empty())
      archive_write_data(a.get(), e.data.data(), e.data.size());
  }
  // Closing flushes the compressor and writes the archive's end, so the buffer and the used count
  // are final only after this.
  archive_write_close(a.get());
  return std::string(buffer.data(), used);
}

std::string app_archive(const std::string& program) {
  return make_tar_gz({
      {"Quorvi.app/", TarEntry::Type::dir, "", 0755},
      {"Quorvi.app/bin/", TarEntry::Type::dir, "", 0755},
      {"Quorvi.app/bin/quorvi", TarEntry::Type::file, program, 0755},
      {"Quorvi.app/share/", TarEntry::Type::dir, "", 0755},
      {"Quorvi.app/share/data.txt", TarEntry::Type::file, "data", 0644},
      {"Quorvi.app/lib/", TarEntry::Type::dir, "", 0755},
      {"Quorvi.app/lib/data-link", TarEntry::Type::symlink, "../share/data.txt", 0777},
  });
}

}  // namespace quorvi::features::updates::testing
