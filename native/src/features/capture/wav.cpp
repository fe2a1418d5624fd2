/*
 * Writes a 16-bit WAV whose samples gather in memory and go to disk in blocks. Samples enter
 * through write, spill moves the full buffer behind the header, and write_header then records how
 * many samples the disk holds. That order matters, because a header written first would leave out
 * the newest block. The writer owns its descriptor; -1 marks it closed or moved from.
 */
#include "features/capture/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "features/capture/fd.h"
#include "features/capture/wav_bytes.h"

namespace quorvi::features::capture {
namespace {

// With `at` the data goes to that offset, which advances as bytes are written; without it the
// descriptor's own position is used. Partial writes and interruptions are carried on from where
// they stopped.
Status write_fully(int fd, const unsigned char* data, std::size_t size, off_t* at, const std::filesystem::path& path) {
  while (size > 0) {
    ssize_t n = at ? ::pwrite(fd, data, size, *at) : ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno_text("couldn't write", path, errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    if (at) *at += n;
  }
  return Ok();
}

}  // namespace

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                    std::uint16_t channels) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Err(errno_text("couldn't create", path, errno));
  // A file that was there keeps its old mode through O_TRUNC.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Err(errno_text("couldn't protect", path, err));
  }
  // The writer owns the descriptor from here on, so a failed header write closes it through the
  // destructor.
  WavWriter w(fd, path, sample_rate, channels);
  if (auto st = w.write_header(); !st) return Err(st.error());
  return w;
}

WavWriter::WavWriter(int fd, std::filesystem::path path, std::uint32_t rate, std::uint16_t channels)
    : fd_(fd), path_(std::move(path)), rate_(rate), channels_(channels),
      buffer_(new std::int16_t[kBufferSamples]) {}

// The source is left with -1, so its destructor neither writes to nor closes the file that now
// belongs here.
WavWriter::WavWriter(WavWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), rate_(o.rate_), channels_(o.channels_),
      buffer_(std::move(o.buffer_)), used_(std::exchange(o.used_, 0)),
      samples_on_disk_(std::exchange(o.samples_on_disk_, 0)) {}

WavWriter& WavWriter::operator=(WavWriter&& o) noexcept {
  if (this != &o) {
    // The file held so far is brought up to date and closed before its descriptor is replaced;
    // otherwise the descriptor would leak.
    close_quietly();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    rate_ = o.rate_;
    channels_ = o.channels_;
    buffer_ = std::move(o.buffer_);
    used_ = std::exchange(o.used_, 0);
    samples_on_disk_ = std::exchange(o.samples_on_disk_, 0);
  }
  return *this;
}

WavWriter::~WavWriter() { close_quietly(); }

Status WavWriter::write_header() {
  // Counts only samples already spilled. The cap leaves room for the header's own size field:
  // 4,294,967,251 + 36 still fits in 32 bits.
  const std::uint64_t data_bytes64 = samples_on_disk_ * 2;
  // The format cannot say more than 4 GiB; a recording never comes close.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(data_bytes64, std::numeric_limits<std::uint32_t>::max() - kWavHeaderBytes));
  const auto h = pcm16_wav_header(channels_, rate_, data_bytes);
  off_t at = 0;
  return write_fully(fd_, h.data(), h.size(), &at, path_);
}

Status WavWriter::spill() {
  if (fd_ < 0) return Err("the recording file is closed");
  if (used_ == 0) return Ok();
  // Little-endian samples on disk.
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < used_; ++i)
      buffer_[i] = static_cast<std::int16_t>(std::byteswap(static_cast<std::uint16_t>(buffer_[i])));
  }
  // The position follows from the count: after one full buffer of 32,768 samples the next block
  // starts at 44 + 65,536 = 65,580. The count grows only after a complete write, so a failed block
  // is not included in it.
  off_t at = static_cast<off_t>(kWavHeaderBytes + samples_on_disk_ * 2);
  auto st = write_fully(fd_, reinterpret_cast<const unsigned char*>(buffer_.get()), used_ * 2, &at, path_);
  if (!st) return st;
  samples_on_disk_ += used_;
  used_ = 0;
  return Ok();
}

Status WavWriter::flush() {
  if (fd_ < 0) return Err("the recording file is closed");
  if (auto st = spill(); !st) return st;
  if (auto st = write_header(); !st) return st;
  // The header and the samples reach the device, so the promise holds after a power loss too.
  if (::fdatasync(fd_) != 0) return Err(errno_text("couldn't sync", path_, errno));
  return Ok();
}

Status WavWriter::finalize() {
  auto st = flush();
  // Taken out even when the flush failed, so the destructor will not close it again. A flush error
  // takes precedence over a close error.
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && st) return Err(errno_text("couldn't close", path_, errno));
  return st;
}

void WavWriter::close_quietly() {
  if (fd_ < 0) return;
  (void)spill();
  (void)write_header();
  ::close(std::exchange(fd_, -1));
}

}  // namespace quorvi::features::capture
