#pragma once
// The draft's WAV writer: 16-bit PCM, buffered. After every flush the file on disk is a
// complete WAV of everything written so far, synced to the storage device.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/result.h"

namespace quorvi::features::capture {

class WavWriter {
 public:
  // Creates (or replaces) the file with owner-only permissions and an empty header.
  static Result<WavWriter> create(const std::filesystem::path& path, std::uint32_t sample_rate = 16000,
                                  std::uint16_t channels = 1);

  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&& other) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  Status write(std::int16_t sample) {
    if (used_ == kBufferSamples) {
      if (auto st = spill(); !st) return st;
    }
    buffer_[used_++] = sample;
    return Ok();
  }
  // As `write` for each sample in turn.
  Status write(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
      if (used_ == kBufferSamples) {
        if (auto st = spill(); !st) return st;
      }
      const std::size_t n = std::min(count, kBufferSamples - used_);
      std::copy_n(samples, n, buffer_.get() + used_);
      used_ += n;
      samples += n;
      count -= n;
    }
    return Ok();
  }
  // Buffer out, header lengths brought up to date, data synced (fdatasync).
  Status flush();
  // A last flush, then the file is closed.
  Status finalize();
  // After a failure: tries to bring the header up to date and closes, reporting nothing.
  void close_quietly();

  std::uint64_t samples_written() const { return samples_on_disk_ + used_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  WavWriter(int fd, std::filesystem::path path, std::uint32_t rate, std::uint16_t channels);
  Status spill();
  Status write_header();

  // Holds more than one second at 16 kHz, so the file only grows at a flush.
  static constexpr std::size_t kBufferSamples = 32768;
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::unique_ptr<std::int16_t[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t samples_on_disk_ = 0;
};

}  // namespace quorvi::features::capture
