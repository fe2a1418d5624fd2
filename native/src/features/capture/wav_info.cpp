// The header fields of a WAV file that a draft's record needs.
#include <array>
#include <cstring>
#include <fstream>

#include "features/capture/drafts.h"
#include "features/capture/wav_bytes.h"

namespace quorvi::features::capture {

// ---- WAV header --------------------------------------------------------------------------

std::optional<WavInfo> read_wav_info(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), 12)) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;
  // Stays empty until a format chunk has been read.
  std::optional<WavInfo> fmt;
  std::uint16_t bits = 0;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    const std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return std::nullopt;
      std::array<unsigned char, 16> f;
      if (!in.read(reinterpret_cast<char*>(f.data()), 16)) return std::nullopt;
      const std::uint16_t format = le16(f.data());
      // PCM, IEEE float or the extensible form of either; compressed formats have no plain count.
      if (format != 1 && format != 3 && format != 0xFFFE) return std::nullopt;
      WavInfo info;
      info.channels = le16(f.data() + 2);
      info.sample_rate = le32(f.data() + 4);
      bits = le16(f.data() + 14);
      fmt = info;
      // Skips the rest of the chunk and its padding byte: a 40-byte chunk leaves 24 bytes after
      // the 16 already read.
      in.seekg(static_cast<std::streamoff>(size - 16 + (size & 1)), std::ios::cur);
    } else if (std::memcmp(head, "data", 4) == 0) {
      // Without a format, or with zero bits, there is no sample size to divide by.
      if (!fmt || bits == 0) return std::nullopt;
      // Rounds up to whole bytes: 16 bits take 2 bytes, 24 take 3 and 12 take 2.
      const std::uint32_t bytes_per_sample = (bits + 7u) / 8u;
      // Counts the samples of all channels together, from the length in the header: 64,000 bytes
      // at 16 bits are 32,000 samples, or 16,000 frames in stereo.
      fmt->samples = size / bytes_per_sample;
      return fmt;
    } else {
      // The size is widened before the padding is added, so the sum cannot wrap at 32 bits.
      in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
    if (!in) return std::nullopt;
  }
}

}  // namespace quorvi::features::capture
