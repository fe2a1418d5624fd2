#pragma once
// Shared fixtures for the update tests: temporary folders, minisign keys and signatures
// made at test time with the minisign program, and tar.gz archives built in memory.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace quorvi::features::updates::testing {

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& data, int mode = 0644);
std::string base64(const std::string& bytes);

// A fresh folder in the system's temporary folder, removed at the end.
class TempDir : public quorvi::testing::TempFolder {
 public:
  TempDir() : TempFolder("quorvi-updates", std::filesystem::temp_directory_path()) {}
};

// Runs a program with arguments (no shell), stdin from /dev/null; returns its exit status.
int run_program(const std::vector<std::string>& argv);

// A key pair made by `minisign -G` without a password; the secret key never leaves the
// temporary folder.
struct MinisignKey {
  std::filesystem::path secret;
  std::string public_file;  // the text of the public key file
  std::string public_base64() const { return base64(public_file); }
};
MinisignKey make_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` with `minisign -S` (legacy: `-l`), optionally with a trusted comment of
// our own; returns the text of the .minisig file.
std::string sign_file(const MinisignKey& key, const std::filesystem::path& file, bool legacy = false,
                      const std::string& trusted_comment = "");

struct TarEntry {
  enum class Type { file, dir, symlink, hardlink, chardev, fifo };
  std::string path;
  Type type = Type::file;
  std::string data;    // file contents, or link target
  int mode = 0644;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A well-formed update archive whose bin/quorvi holds `program`.
std::string app_archive(const std::string& program);

}  // namespace quorvi::features::updates::testing
