#pragma once
// The system audio converter: turns a WAV file into AAC in an MPEG-4 (.m4a) file. On this
// platform it is the ffmpeg program, run with a fixed argument vector (never through a shell).
//
// Also here: private temporary files in the system's temporary folder, removed when their
// owner drops them, and the program runner the converter uses.
#include <sys/types.h>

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
// ffmpeg's fast AAC coder: about four times quicker than its default on speech, with the
// same size and no measurable loss (bench/convert).
inline constexpr const char* kAacCoder = "fast";
// Recordings shorter than this are converted in one piece; longer ones in up to kMaxPieces.
inline constexpr std::uint64_t kPieceMinSeconds = 120;
inline constexpr std::size_t kMaxPieces = 8;
inline constexpr const char* kFfmpegProgram = "/usr/bin/ffmpeg";

class Converter {
 public:
  virtual ~Converter() = default;
  // Reads the WAV at `input` and writes the AAC file at `output`, which already exists and is
  // overwritten. Blocks until the converter has finished; the error is a description for logs.
  virtual Status convert(const fs::path& input, const fs::path& output) const = 0;
};

// The parts of a 16-bit PCM WAV the converter plans with.
struct WavShape {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t frames = 0;
};
// Reads the header (the "fmt " and "data" chunks); an error for anything else.
Result<WavShape> read_wav_shape(const fs::path& path);

// The AAC frames of an ADTS stream, each with its header, in order; an error when the bytes
// are not whole ADTS frames.
Result<std::vector<std::string_view>> adts_frames(std::string_view stream);

// Samples per AAC frame, and the encoder's delay before the first input sample.
inline constexpr std::uint64_t kAacFrame = 1024;

// A long recording is encoded in pieces at once, one ffmpeg each, and the pieces' AAC frames
// are joined into one stream without a gap: each piece after the first is encoded from a
// little earlier than where its frames are kept, and each before the last a little beyond,
// so that every kept frame was made from the same samples a single pass would have seen.
struct SegmentPlan {
  std::uint64_t first_frame = 0;  // input sample frame where the piece's encoding starts
  std::uint64_t end_frame = 0;    // and ends (exclusive)
  std::size_t keep_from = 0;      // first AAC frame of its output that is kept
  std::size_t keep_count = 0;     // how many are kept; 0 = all the rest (the last piece)
};
// The pieces for `frames` input frames: one when the recording is short.
std::vector<SegmentPlan> plan_segments(std::uint64_t frames, std::size_t max_pieces);

class FfmpegConverter final : public Converter {
 public:
  explicit FfmpegConverter(fs::path program = kFfmpegProgram, std::size_t max_pieces = 0)
      : program_(std::move(program)), max_pieces_(max_pieces) {}
  Status convert(const fs::path& input, const fs::path& output) const override;
  // The whole argument vector of a conversion in one piece, the program first. Paths are
  // made absolute and given with the "file:" protocol, so no file name can be read as an
  // option or as another protocol.
  std::vector<std::string> arguments(const fs::path& input, const fs::path& output) const;
  // One piece, as a raw AAC (ADTS) stream.
  std::vector<std::string> piece_arguments(const fs::path& input, const SegmentPlan& piece,
                                           const fs::path& output) const;
  // The joined ADTS stream into the MPEG-4 file, its first frame (the encoder's delay) marked
  // as not to be played.
  std::vector<std::string> join_arguments(const fs::path& joined, std::uint32_t sample_rate,
                                          const fs::path& output) const;

 private:
  std::size_t pieces() const;
  fs::path program_;
  std::size_t max_pieces_;  // 0: one per processor, at most kMaxPieces
};

// The converter the application uses.
const Converter& system_converter();

// Runs `argv[0]` with these arguments, no shell, and waits for it. Standard input, output and
// error are the process's own. The exit status, or an error when the program could not be
// started or did not exit normally (a signal ended it).
Result<int> run_program(const std::vector<std::string>& argv);
// The two halves of `run_program`, for programs that run side by side.
Result<pid_t> spawn_program(const std::vector<std::string>& argv);
Result<int> wait_program(pid_t pid);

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
