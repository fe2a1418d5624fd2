/*
 * Turns a WAV file into an .m4a by running ffmpeg, in one pass for short or unreadable input and
 * otherwise in overlapping pieces encoded side by side. For pieces, the WAV header gives the
 * length, the plan says which samples each process encodes and which AAC frames of its output
 * count, and those frames are copied in plan order into one ADTS file that a last ffmpeg run wraps
 * without re-encoding. Intermediate data lives in TempFile objects, whose destructors delete the
 * files, so they must outlive the processes that use them.
 */
#include "platform/converter/converter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

extern char** environ;

namespace quorvi::converter {

namespace {

// The error number is a parameter because posix_spawn returns its error instead of setting errno.
std::string errno_text(std::string what, int err) { return what + ": " + std::strerror(err); }

// Normalising is purely textual: with /data as the current folder, "a/../b.wav" becomes
// "file:/data/b.wav". If the current folder can't be determined, the path is used as given.
std::string file_url(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  return "file:" + absolute.lexically_normal().string();
}

}  // namespace

// ---- the converter ------------------------------------------------------------------------

Result<WavShape> read_wav_shape(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(errno_text("couldn't open " + path.string(), errno));
  // Reads exactly n bytes at an absolute offset, going on after short reads and interrupts. The
  // end of the file counts as failure, the same as a read error.
  auto read_at = [fd](off_t at, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, out + got, n - got, at + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  // WAV numbers are little-endian; building them from bytes works on any host and at any
  // alignment.
  auto u16 = [](const unsigned char* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); };
  auto u32 = [](const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  };
  unsigned char head[12];
  WavShape shape;
  bool have_format = false;
  std::string error;
  if (!read_at(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
  } else {
    off_t at = 12;
    // The chunk limit bounds the walk through a file made of many tiny chunks.
    for (int chunk = 0; chunk < 64 && error.empty(); ++chunk) {
      unsigned char c[8];
      if (!read_at(at, c, 8)) {
        error = "no audio data in the WAV file";
        break;
      }
      const std::uint32_t size = u32(c + 4);
      if (std::memcmp(c, "fmt ", 4) == 0) {
        unsigned char f[16];
        // Only the first 16 bytes are needed; a longer format chunk is accepted and its rest is
        // skipped with the chunk.
        if (size < 16 || !read_at(at + 8, f, 16)) {
          error = "a broken WAV format chunk";
          break;
        }
        const std::uint16_t format = u16(f);
        // 1 is plain PCM and 0xFFFE the extensible form of the header. Zero channels or a zero
        // rate must be refused here, because both are used as divisors later.
        if ((format != 1 && format != 0xFFFE) || u16(f + 14) != 16 || u16(f + 2) == 0 || u32(f + 4) == 0) {
          error = "not 16-bit PCM";
          break;
        }
        shape.channels = u16(f + 2);
        shape.sample_rate = u32(f + 4);
        have_format = true;
      } else if (std::memcmp(c, "data", 4) == 0) {
        // The frame count below needs the channel count, so the format has to come first.
        if (!have_format) {
          error = "audio data before the WAV format";
          break;
        }
        // A header that claims more than the file holds (a recording cut short) counts what is there.
        struct stat st{};
        std::uint64_t bytes = size;
        // If fstat fails, the size from the header stands.
        if (::fstat(fd, &st) == 0) {
          const auto there = static_cast<std::uint64_t>(std::max<off_t>(st.st_size - (at + 8), 0));
          bytes = std::min(bytes, there);
        }
        // Two bytes per sample and channel: 1,920,000 bytes are 960,000 mono frames or 480,000
        // stereo ones. An incomplete last frame is dropped by the division.
        shape.frames = bytes / (2u * shape.channels);
        ::close(fd);
        return shape;
      }
      // Chunks are padded to an even length that the size field leaves out: a size of 5 advances
      // by 8 + 5 + 1 = 14 bytes.
      at += 8 + static_cast<off_t>(size) + (size & 1);
    }
    if (error.empty()) error = "no audio data in the WAV file";
  }
  ::close(fd);
  return Err(path.string() + ": " + error);
}

// The returned views point into the stream's own bytes, so the caller must keep those alive. An
// empty stream gives an empty list, not an error.
Result<std::vector<std::string_view>> adts_frames(std::string_view stream) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < stream.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(stream.data() + at);
    const std::size_t left = stream.size() - at;
    // Seven bytes is the shortest ADTS header. The mask checks the sync bits and the two layer
    // bits, and ignores the MPEG version and the checksum flag.
    if (left < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return Err("not an ADTS stream");
    // The frame length is a 13-bit field spread over three bytes and includes the header: low bits
    // 0, then 0x20, then top bits 0 give 0x20 << 3 = 256.
    const std::size_t length = ((b[3] & 0x03u) << 11) | (static_cast<std::size_t>(b[4]) << 3) | (b[5] >> 5);
    // Refusing lengths below the header size also guarantees that the loop moves forward.
    if (length < 7 || length > left) return Err("a cut ADTS frame");
    out.push_back(stream.substr(at, length));
    at += length;
  }
  return out;
}

namespace {

// Frames encoded before a piece's kept frames and after them: enough for the encoder's
// analysis to settle on what a single pass would have chosen there.
constexpr std::uint64_t kLeadIn = 4 * kAacFrame;
constexpr std::uint64_t kLeadOut = 3 * kAacFrame;

}  // namespace

std::vector<SegmentPlan> plan_segments(std::uint64_t frames, std::size_t pieces) {
  // Rounded up, so 1,025 samples need two AAC frames.
  const std::uint64_t aac_frames = (frames + kAacFrame - 1) / kAacFrame;
  // Also covers empty input. A keep_count of 0 keeps the entire output of this one pass.
  if (pieces <= 1 || aac_frames < 2 * pieces) return {SegmentPlan{0, frames, 0, 0}};
  // Output frame j of a piece that starts at input frame s holds the samples from
  // s + (j − 1) × 1024: the encoder's first frame is its delay. Pieces start on a whole frame.
  const std::uint64_t per = (aac_frames + pieces - 1) / pieces;  // AAC frames per piece
  // For 5,760,000 frames in two pieces there are 5,625 AAC frames, so per is 2,813 and span is
  // 2,880,512. The first piece encodes samples 0 to 2,883,584 and keeps 2,814 frames; the second
  // encodes from 2,876,416 to the end and keeps everything from frame 5 on.
  const std::uint64_t span = per * kAacFrame;
  std::vector<SegmentPlan> out;
  // Because per is rounded up, the loop can end with fewer pieces than were asked for.
  for (std::uint64_t start = 0; start < frames; start += span) {
    const bool first = start == 0;
    const bool last = start + span >= frames;
    SegmentPlan p;
    p.first_frame = first ? 0 : start - kLeadIn;
    p.end_frame = last ? frames : std::min(frames, start + span + kLeadOut);
    // The lead-in makes four frames and the delay one more, so the first frame that belongs to a
    // later piece has index 5.
    p.keep_from = first ? 0 : static_cast<std::size_t>(kLeadIn / kAacFrame + 1);
    // The first piece keeps the delay frame too; the last keeps all it made.
    p.keep_count = last ? 0 : static_cast<std::size_t>(first ? per + 1 : per);
    out.push_back(p);
  }
  return out;
}

// Options before "-i" apply to the input and those after it to the output. Both formats are named,
// so neither depends on a file's extension.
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
      "-aac_coder", kAacCoder,
      "-b:a", std::to_string(kAacBitsPerSecond),
      "-f", "ipod",  // MPEG-4 audio (.m4a)
      file_url(output),
  };
}

// The encoder settings must match those of the single pass, or the joined result would differ from
// it. atrim counts sample frames with an exclusive end, the same units as the plan. ADTS gives
// every frame its own header, which lets adts_frames cut the output apart again.
std::vector<std::string> FfmpegConverter::piece_arguments(const fs::path& input, const SegmentPlan& piece,
                                                           const fs::path& output) const {
  return {
      program_.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-protocol_whitelist", "file",
      "-f", "wav",
      "-i", file_url(input),
      "-map", "0:a:0",
      "-af", "atrim=start_sample=" + std::to_string(piece.first_frame) + ":end_sample=" + std::to_string(piece.end_frame),
      "-c:a", "aac",
      "-aac_coder", kAacCoder,
      "-b:a", std::to_string(kAacBitsPerSecond),
      "-f", "adts",
      file_url(output),
  };
}

std::vector<std::string> FfmpegConverter::join_arguments(const fs::path& joined, std::uint32_t sample_rate,
                                                         const fs::path& output) const {
  // Moving the stream one frame earlier gives it a negative start, which the MPEG-4 muxer
  // writes as an edit that skips the delay frame, as it does for the encoder's own output.
  char offset[32];
  // At 48,000 Hz this gives "-0.021333", that is 1024 / 48000 seconds.
  std::snprintf(offset, sizeof offset, "-%.6f", static_cast<double>(kAacFrame) / sample_rate);
  return {
      program_.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-protocol_whitelist", "file",
      "-itsoffset", offset,
      "-f", "aac",
      "-i", file_url(joined),
      "-c:a", "copy",
      "-f", "ipod",
      file_url(output),
  };
}

// A limit given to the constructor is used as it is, without the kMaxPieces cap.
// hardware_concurrency may return 0 when the number is unknown, which the clamp turns into 1.
std::size_t FfmpegConverter::pieces() const {
  if (max_pieces_ > 0) return max_pieces_;
  const unsigned cpus = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cpus, 1, kMaxPieces);
}

namespace {

// Folds two kinds of failure into one: the program couldn't be run, or it ran and returned a
// non-zero status.
Status exited_well(const Result<int>& status) {
  if (!status) return Err(status.error());
  if (*status != 0) return Err("the audio converter exited with status " + std::to_string(*status));
  return Ok();
}

Result<std::string> read_whole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(errno_text("couldn't open " + path.string(), errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int err = errno;
      ::close(fd);
      return Err(errno_text("couldn't read " + path.string(), err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// A write may take only part of the data, so the rest is offered again. The descriptor stays open,
// and the path serves only the error text.
Status write_whole(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(errno_text("couldn't write " + path.string(), errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

}  // namespace

Status FfmpegConverter::convert(const fs::path& input, const fs::path& output) const {
  auto shape = read_wav_shape(input);
  std::vector<SegmentPlan> plan;
  // An error from read_wav_shape isn't returned: the plan stays empty and the single pass below
  // runs.
  if (shape && shape->frames >= kPieceMinSeconds * shape->sample_rate) {
    // At least a minute per piece: each one costs an ffmpeg start.
    const std::size_t by_length = static_cast<std::size_t>(shape->frames / (60ull * shape->sample_rate));
    // A recording of 150 seconds gets two pieces at most, however many processors there are.
    plan = plan_segments(shape->frames, std::min(pieces(), by_length));
  }
  // A short recording, or one that ffmpeg may still make sense of: one pass.
  if (plan.size() <= 1) return exited_well(run_program(arguments(input, output)));

  std::vector<TempFile> parts;
  std::vector<pid_t> running;
  std::optional<std::string> failure;
  // Entries of parts and running are added together, so index i means the same piece in plan,
  // parts and running. After a failure no further piece is started.
  for (const auto& piece : plan) {
    auto part = make_temp_file(".aac");
    if (!part) {
      failure = part.error();
      break;
    }
    auto pid = spawn_program(piece_arguments(input, piece, part->path()));
    // The temporary file of this piece isn't in parts yet; leaving the loop drops it and deletes
    // the file.
    if (!pid) {
      failure = pid.error();
      break;
    }
    parts.push_back(std::move(*part));
    running.push_back(*pid);
  }
  // Every piece started is waited for, also after a failure.
  for (pid_t pid : running) {
    // The first error is the one reported; later ones are still waited for but not kept.
    auto st = exited_well(wait_program(pid));
    if (!st && !failure) failure = st.error();
  }
  // By now no child is running, so the destructors can delete the part files.
  if (failure) return Err(*failure);

  auto joined = make_temp_file(".aac");
  if (!joined) return Err(joined.error());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Parts are loaded one at a time, so memory holds a single piece's output. The frames are
    // views into bytes, which lives until the end of this round.
    auto bytes = read_whole(parts[i].path());
    if (!bytes) return Err(bytes.error());
    auto frames = adts_frames(*bytes);
    if (!frames) return Err(parts[i].path().string() + ": " + frames.error());
    const auto& piece = plan[i];
    const std::size_t end = piece.keep_count == 0 ? frames->size() : piece.keep_from + piece.keep_count;
    // Checked before copying, since a short output would leave a gap in the joined audio.
    if (frames->size() < end || piece.keep_from >= frames->size()) return Err("the audio converter made too few frames");
    for (std::size_t f = piece.keep_from; f < end; ++f) {
      if (auto st = write_whole(joined->fd(), (*frames)[f], joined->path()); !st) return st;
    }
    // Frees the disk space as soon as the part is copied.
    parts[i].remove();
  }
  // Closing reports late write errors before ffmpeg reads the file. The file itself stays until
  // joined is destroyed, after the last run has ended.
  if (auto st = joined->close(); !st) return st;
  return exited_well(run_program(join_arguments(joined->path(), shape->sample_rate, output)));
}

const Converter& system_converter() {
  // Built on the first call, once even with several threads, using the default program and one
  // piece per processor.
  static const FfmpegConverter converter;
  return converter;
}

// A returned process id must be passed to wait_program, or the ended child stays behind as a
// zombie.
Result<pid_t> spawn_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return Err("no program to run");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the caller's strings, which must stay unchanged until the spawn returns.
  // The cast only fits the C signature.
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
  // There is no search through PATH, so argv[0] must be a path. Without file actions the child
  // inherits each descriptor that isn't close-on-exec.
  const int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Err(errno_text("couldn't start " + argv[0], rc));
  return pid;
}

Result<int> wait_program(pid_t pid) {
  int status = 0;
  // A signal handled by this process can interrupt the wait, which then has to be repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err(errno_text("couldn't wait for process " + std::to_string(pid), errno));
  }
  if (!WIFEXITED(status)) return Err("process " + std::to_string(pid) + " did not exit normally");
  return WEXITSTATUS(status);
}

Result<int> run_program(const std::vector<std::string>& argv) {
  auto pid = spawn_program(argv);
  if (!pid) return Err(pid.error());
  auto status = wait_program(*pid);
  // argv[0] exists here, because spawn_program refuses an empty vector.
  if (!status) return Err(argv[0] + ": " + status.error());
  return status;
}

// ---- temporary files ----------------------------------------------------------------------

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

// The file held so far is deleted first. The source is left empty so that its destructor doesn't
// delete the file just taken over; on self-assignment remove would destroy the only copy.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Calling it again is harmless and returns success. The path is kept, so the file still exists and
// is deleted later.
Status TempFile::close() {
  if (fd_ < 0) return Ok();
  // Marked closed before the call, so that even after an error the number, which may be reused,
  // isn't closed twice.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Err(errno_text("couldn't close " + path_.string(), errno));
  return Ok();
}

// Errors are ignored, as the destructor calls this too. Clearing the path keeps a second call from
// deleting a newer file of the same name.
void TempFile::remove() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

// Uses the non-throwing lookup, which also reports an error when the configured folder doesn't
// exist.
fs::path temp_folder() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec || dir.empty()) return "/tmp";
  return dir;
}

// For ".aac" the pattern ends in ".tmpXXXXXX.aac", and the length 4 tells mkostemps where the X's
// stop. It writes the chosen name into pattern, which is then the real path.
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
