#pragma once
// The system audio converter: turns a WAV file into AAC in an MPEG-4 (.m4a) file. On this
// platform it is the ffmpeg program, run with a fixed argument vector (never through a shell).
//
// Also here: private temporary files in the system's temporary folder, removed when their
// owner drops them, and the program runner the converter uses.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quorvi::converter {

namespace fs = std::filesystem;

// Bits per second of the AAC stream. Measured on synthetic speech, the files come out at
// about 5,100–5,300 bytes per second of audio, inside the 6,400 the recording limit budgets
// (48 kbit/s overshoots it on noisy speech).
inline constexpr int kAacBitsPerSecond = 40'000;
inline constexpr const char* kFfmpegProgram = "/usr/bin/ffmpeg";

class Converter {
 public:
  virtual ~Converter() = default;
  // Reads the WAV at `input` and writes the AAC file at `output`, which already exists and is
  // overwritten. Blocks until the converter has finished; the error is a description for logs.
  virtual Status convert(const fs::path& input, const fs::path& output) const = 0;
};

class FfmpegConverter final : public Converter {
 public:
  explicit FfmpegConverter(fs::path program = kFfmpegProgram) : program_(std::move(program)) {}
  Status convert(const fs::path& input, const fs::path& output) const override;
  // The whole argument vector, the program first. Paths are made absolute and given with the
  // "file:" protocol, so no file name can be read as an option or as another protocol.
  std::vector<std::string> arguments(const fs::path& input, const fs::path& output) const;

 private:
  fs::path program_;
};

// The converter the application uses.
const Converter& system_converter();

// Runs `argv[0]` with these arguments, no shell, and waits for it. Standard input, output and
// error are the process's own. The exit status, or an error when the program could not be
// started or did not exit normally (a signal ended it).
Result<int> run_program(const std::vector<std::string>& argv);

// A file created with owner-only permissions (0600) and a random name; removed when dropped.
class TempFile {
 public:
  TempFile() = default;
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { remove(); }

  const fs::path& path() const { return path_; }
  // The descriptor it was created with (-1 once closed).
  int fd() const { return fd_; }
  // Closes the descriptor; an error from close is reported (data may not have been written).
  Status close();
  // Closes and deletes the file now.
  void remove();

 private:
  fs::path path_;
  int fd_ = -1;
};

// The system's temporary folder ($TMPDIR, else /tmp).
fs::path temp_folder();
// Creates "<temp folder>/.tmp<six random letters and digits><suffix>", exclusively, 0600.
Result<TempFile> make_temp_file(std::string_view suffix);

}  // namespace quorvi::converter
