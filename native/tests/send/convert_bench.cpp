// Figures for the audio converter (run by bench/convert):
//   convert_bench WAV [pieces]   converts the WAV as an upload would (pieces: 0 = as the
//       program chooses, 1 = one pass, n = at most n at once) and prints the time, the bytes
//       per second of audio, the decoded length against the draft's, and the quality: the
//       log-spectral distance in dB between the decoded AAC and the WAV (speech frames,
//       100 Hz to 7 kHz), over the whole recording and at its worst around the joins.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/converter/converter.h"

namespace fs = std::filesystem;
using namespace quorvi;

namespace {

// Loads a mono 16-bit WAV as floats in −1..1. An unreadable shape or more than one channel gives
// an empty vector, which callers treat as no audio.
std::vector<float> read_pcm(const fs::path& wav) {
  auto shape = converter::read_wav_shape(wav);
  std::vector<float> out;
  if (!shape || shape->channels != 1) return out;
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Counts back from the end of the file instead of parsing chunks, so the samples must be the
  // last thing in it: 16,000 frames in a 32,044-byte file start at byte 44.
  const std::size_t at = bytes.size() - shape->frames * 2;
  out.resize(shape->frames);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto lo = static_cast<unsigned char>(bytes[at + 2 * i]);
    const auto hi = static_cast<unsigned char>(bytes[at + 2 * i + 1]);
    // The cast to 16 bits restores the sign: bytes 00 80 make 0x8000, which becomes −32768 and
    // then −1.0.
    out[i] = static_cast<std::int16_t>(lo | (hi << 8)) / 32768.0f;
  }
  return out;
}

// The AAC file decoded by ffmpeg to 16 kHz mono, as the service would read it.
std::vector<float> decode(const fs::path& m4a, const fs::path& scratch) {
  const fs::path raw = scratch / "decoded.wav";
  auto st = converter::run_program({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                    m4a.string(), "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", raw.string()});
  // A program that could not be run and one that exited with an error both come back as no
  // samples.
  if (!st || *st != 0) return {};
  auto pcm = read_pcm(raw);
  fs::remove(raw);
  return pcm;
}

// In-place forward radix-2 transform without scaling. The length must be a power of two, since
// both the reordering and the doubling of len rely on it.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the input in bit-reversed order; j counts with its bits mirrored, so for n = 8 it runs 4,
  // 2, 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Merges transforms of half the length into ones of len, using v as the running power of the
  // root w.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> w(std::cos(ang), std::sin(ang));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> v(1);
      for (std::size_t j = 0; j < len / 2; ++j, v *= w) {
        auto u = a[i + j], t = a[i + j + len / 2] * v;
        a[i + j] = u + t;
        a[i + j + len / 2] = u - t;
      }
    }
  }
}

constexpr std::size_t kWindow = 512;  // 32 ms at 16 kHz
// Half a window, so neighbouring frames overlap and a fault at the edge of one lies well inside
// the next.
constexpr std::size_t kHop = 256;

// Log-spectral distance of each frame that carries sound (reference above −50 dBFS), in dB.
std::vector<double> frame_distances(const std::vector<float>& ref, const std::vector<float>& test,
                                    std::vector<std::size_t>& starts, double lo_hz = 100, double hi_hz = 7000) {
  std::vector<double> out;
  std::vector<double> hann(kWindow);
  for (std::size_t i = 0; i < kWindow; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kWindow);
  // A bin is 16000 / 512 = 31.25 Hz wide, so the default limits of 100 and 7000 Hz become bins 3
  // and 224, both included in the sum.
  const auto lo = static_cast<std::size_t>(lo_hz * kWindow / 16000), hi = static_cast<std::size_t>(hi_hz * kWindow / 16000);
  const std::size_t n = std::min(ref.size(), test.size());
  std::vector<std::complex<double>> a(kWindow), b(kWindow);
  // Stops at the shorter signal and takes whole windows only; a tail of under 512 samples is not
  // scored.
  for (std::size_t at = 0; at + kWindow <= n; at += kHop) {
    double energy = 0;
    for (std::size_t i = 0; i < kWindow; ++i) energy += static_cast<double>(ref[at + i]) * ref[at + i];
    // The tiny term keeps the logarithm finite on digital silence, which comes out at −200 dB and
    // is skipped. Only the reference decides, so sound lost from the test signal still counts as
    // distance.
    if (10 * std::log10(energy / kWindow + 1e-20) < -50) continue;
    for (std::size_t i = 0; i < kWindow; ++i) {
      a[i] = ref[at + i] * hann[i];
      b[i] = test[at + i] * hann[i];
    }
    fft(a);
    fft(b);
    double sum = 0;
    for (std::size_t k = lo; k <= hi; ++k) {
      // std::norm is the squared magnitude, hence 10 and not 20: a bin with 100 times the power
      // differs by 20 dB. The 1e-9 floor stops empty bins from giving infinite or huge values.
      const double d = 10 * std::log10((std::norm(a[k]) + 1e-9) / (std::norm(b[k]) + 1e-9));
      sum += d * d;
    }
    out.push_back(std::sqrt(sum / static_cast<double>(hi - lo + 1)));
    // Kept in step with out: starts[i] is the first sample of the frame whose distance is out[i],
    // which the search around joins depends on.
    starts.push_back(at);
  }
  return out;
}

// User plus system seconds of child processes that have ended and been waited for. The total only
// grows, so the cost of one conversion is the difference between two readings.
double children_cpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

}  // namespace

// The quality figures of an AAC file made some other way, for comparison.
int score(const fs::path& wav, const fs::path& m4a) {
  const auto ref = read_pcm(wav);
  const auto got = decode(m4a, fs::temp_directory_path());
  std::vector<std::size_t> starts;
  const auto d = frame_distances(ref, got, starts);
  double mean = 0;
  for (double x : d) mean += x;
  // With no scored frames the divisor becomes 1, so the mean prints as 0 instead of NaN.
  mean /= std::max<std::size_t>(d.size(), 1);
  auto sorted = d;
  std::sort(sorted.begin(), sorted.end());
  // Scores again over a narrower band. The loudness gate looks at the whole signal, so each band
  // covers the same frames as the overall mean.
  auto band_mean = [&](double lo, double hi) {
    std::vector<std::size_t> s2;
    const auto b = frame_distances(ref, got, s2, lo, hi);
    double m = 0;
    for (double x : b) m += x;
    return m / std::max<std::size_t>(b.size(), 1);
  };
  std::printf("score: %s: %.0f bytes per second, log-spectral distance %.2f dB mean (%.2f dB below 4 kHz, %.2f dB above), "
              "%.2f dB at the 99th percentile\n",
              m4a.filename().c_str(), static_cast<double>(fs::file_size(m4a)) / (ref.size() / 16000.0), mean,
              band_mean(100, 4000), band_mean(4000, 7000), sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100]);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--score") return score(argv[2], argv[3]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: convert_bench WAV [pieces] | --score WAV M4A\n");
    return 2;
  }
  const fs::path wav = argv[1];
  // Text that is not a number also parses as 0, which leaves the choice to the program.
  const std::size_t pieces = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  auto shape = converter::read_wav_shape(wav);
  if (!shape) {
    std::fprintf(stderr, "convert_bench: %s\n", shape.error().c_str());
    return 2;
  }
  const double seconds = static_cast<double>(shape->frames) / shape->sample_rate;
  auto out = converter::make_temp_file(".m4a");
  if (!out) return 2;
  const converter::FfmpegConverter ffmpeg(converter::kFfmpegProgram, pieces);
  const double cpu_before = children_cpu();
  const auto begin = std::chrono::steady_clock::now();
  auto st = ffmpeg.convert(wav, out->path());
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - begin;
  // Read before the decoding below, which starts another ffmpeg whose time would otherwise be
  // added.
  const double cpu = children_cpu() - cpu_before;
  if (!st) {
    std::fprintf(stderr, "convert_bench: %s\n", st.error().c_str());
    return 1;
  }
  const double bytes = static_cast<double>(fs::file_size(out->path()));
  std::printf("convert: %.0f min of speech at %u Hz, %s\n", seconds / 60, shape->sample_rate,
              pieces == 1 ? "one pass" : "in pieces as the program converts");
  std::printf("convert: time %.2f s (goal ≤ 15 s), CPU %.2f s\n", wall.count(), cpu);
  std::printf("convert: %.0f bytes per second of audio (goal ≤ 6400)\n", bytes / seconds);

  const auto ref = read_pcm(wav);
  const auto got = decode(out->path(), fs::path(out->path()).parent_path());
  // Both sizes are made signed first, because a decoded file shorter than the draft would wrap
  // around in unsigned arithmetic.
  const long long diff = static_cast<long long>(got.size()) - static_cast<long long>(ref.size());
  std::printf("convert: decodes to %zu samples, %+lld against the draft (goal within ±%llu, one AAC frame)\n",
              got.size(), diff, static_cast<unsigned long long>(converter::kAacFrame));
  std::vector<std::size_t> starts;
  const auto d = frame_distances(ref, got, starts);
  double mean = 0;
  for (double x : d) mean += x;
  mean /= std::max<std::size_t>(d.size(), 1);
  auto sorted = d;
  std::sort(sorted.begin(), sorted.end());
  // The index stays below the size for any non-empty list: 200 frames give 198.
  const double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
  // The frames that hold a join of two pieces (where the program converts in pieces).
  double worst_join = 0;
  if (pieces != 1) {
    // Rebuilds a plan to find the joins, allowing one piece for each full minute: 200 s gives at
    // most 3.
    const std::size_t n = std::min<std::size_t>(std::thread::hardware_concurrency(), converter::kMaxPieces);
    const auto real = converter::plan_segments(shape->frames, std::min<std::size_t>(
        n, static_cast<std::size_t>(shape->frames / (60ull * shape->sample_rate))));
    for (std::size_t p = 1; p < real.size(); ++p) {
      // The join is taken four AAC frames after the point where the piece starts reading, because
      // the start of a piece is lead-in. Piece 0 is left out, as nothing comes before it.
      const std::size_t join = static_cast<std::size_t>(real[p].first_frame + 4 * converter::kAacFrame);
      for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i] + kWindow > join && starts[i] < join) worst_join = std::max(worst_join, d[i]);
    }
  }
  std::printf("convert: log-spectral distance to the WAV %.2f dB mean, %.2f dB at the 99th percentile "
              "(goal: as ffmpeg's default coder at this rate, within 1 dB; lower is better)\n",
              mean, p99);
  if (pieces != 1) std::printf("convert: worst frame across a join of pieces %.2f dB\n", worst_join);
  // The exit status reflects length and size only; time and spectral distance are printed but do
  // not fail the run.
  return diff >= -static_cast<long long>(converter::kAacFrame) && diff <= static_cast<long long>(converter::kAacFrame) &&
                 bytes / seconds <= 6400
             ? 0
             : 1;
}
