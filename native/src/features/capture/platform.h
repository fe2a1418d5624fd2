#pragma once
// The microphone source, the per-source input buffer the recorder drains every tick, and
// the microphone list. Audio callbacks only convert and push into a ring; everything else
// runs on the recorder thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio/audio.h"
#include "platform/audio/ring.h"
#include "platform/result.h"

namespace quorvi::features::capture {

// A failure with a message and the causes beneath it (outermost first).
struct SourceError {
  std::string message;
  std::vector<std::string> causes;

  // "message: cause: cause".
  std::string with_causes() const;
};
template <typename T>
using SourceResult = std::expected<T, SourceError>;

namespace platform {

inline constexpr std::size_t kRingCapacity = 131072;

inline constexpr const char* kSelectedUnavailable =
    "The selected microphone is unavailable. Choose another microphone or System default.";
inline constexpr const char* kNoMicrophone =
    "No microphone is available. Connect a microphone or choose System audio.";
inline constexpr const char* kMicrophoneFailed =
    "Couldn’t start this microphone. Check its connection or choose another.";
inline constexpr const char* kChooseMicrophone = "Choose a microphone from the list.";

struct MicrophoneDevice {
  std::string id;
  std::string name;
  bool operator==(const MicrophoneDevice&) const = default;
};
// {"id","name"} in that order.
nlohmann::ordered_json to_json(const MicrophoneDevice& device);

// Input devices of the host, sorted by name then id, byte by byte. Blocking.
Result<std::vector<MicrophoneDevice>> microphone_devices(audio::Host& host);

// "host:device" with a known host and a non-empty device part; else the list sentence.
Result<audio::DeviceId> parse_microphone_id(std::string_view text);

// Sample conversion to 32-bit float.
inline float sample_to_float(std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
inline float sample_to_float(std::int32_t v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); }
inline float sample_to_float(std::uint16_t v) {
  return static_cast<float>(static_cast<int>(v) - 32768) * (1.0f / 32768.0f);
}
inline float sample_to_float(float v) { return v; }

namespace detail {
// Mono samples of `frames` whole frames of C channels (C known here, so the loop unrolls).
template <typename T, std::uint16_t C>
void mix_down(const T* samples, std::size_t frames, float* out) {
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::uint16_t c = 0; c < C; ++c) sum += sample_to_float(samples[f * C + c]);
    out[f] = C == 1 ? sum : sum / static_cast<float>(C);
  }
}
template <typename T>
void mix_down(const T* samples, std::size_t frames, std::uint16_t channels, float* out) {
  for (std::size_t f = 0; f < frames; ++f) {
    const T* frame = samples + f * channels;
    float sum = 0;
    for (std::uint16_t c = 0; c < channels; ++c) sum += sample_to_float(frame[c]);
    out[f] = sum / static_cast<float>(channels);
  }
}
}  // namespace detail

// Averages each whole frame of `samples` interleaved values to one mono sample and pushes
// it into the ring (a full ring drops it). A trailing partial frame is ignored. No
// allocation, no lock. Returns how many mono samples were made.
template <typename T>
std::size_t push_frames(const T* samples, std::size_t count, std::uint16_t channels, audio::RingProducer& ring) {
  if (channels == 0) return 0;
  const std::size_t frames = count / channels;
  constexpr std::size_t kChunk = 256;
  float chunk[kChunk];
  for (std::size_t done = 0; done < frames; done += kChunk) {
    const std::size_t n = std::min(kChunk, frames - done);
    const T* from = samples + done * channels;
    switch (channels) {
      case 1: detail::mix_down<T, 1>(from, n, chunk); break;
      case 2: detail::mix_down<T, 2>(from, n, chunk); break;
      default: detail::mix_down(from, n, channels, chunk); break;
    }
    ring.push_slice(chunk, n);
  }
  return frames;
}

// The data callback for one accepted sample format, or none for any other format.
std::optional<audio::DataCallback> make_data_callback(audio::SampleFormat format, std::uint16_t channels,
                                                      audio::RingProducer producer);

// One open microphone, owned by the recorder thread; dropping it closes the stream.
struct Microphone {
  std::string name;
  std::unique_ptr<audio::InputStream> stream;
  audio::RingConsumer samples;
  audio::DeviceId device_id;
  // Raised by the stream's error callback; never reset (a failed microphone is replaced).
  std::shared_ptr<std::atomic<bool>> failed;
  std::uint32_t sample_rate = 0;

  // The selected device (looked up by id), or the default input device.
  static SourceResult<Microphone> start(audio::Host& host, const std::optional<audio::DeviceId>& selected);
};

// The device `Microphone::start` would open now, or none.
std::shared_ptr<audio::Device> find_input_device(audio::Host& host, const std::optional<audio::DeviceId>& selected);

// Samples in arrival order, stored contiguously: appended at the back, consumed from the
// front. The storage only grows (to about what one drain holds), so a tick allocates nothing.
class SampleQueue {
 public:
  std::size_t size() const { return tail_ - head_; }
  bool empty() const { return tail_ == head_; }
  const float* data() const { return buf_.data() + head_; }
  const float* begin() const { return data(); }
  const float* end() const { return buf_.data() + tail_; }
  float front() const { return buf_[head_]; }
  float operator[](std::size_t i) const { return buf_[head_ + i]; }
  void clear() { head_ = tail_ = 0; }

  void append(const float* values, std::size_t count) {
    if (buf_.size() - tail_ < count) make_room(count);
    std::copy_n(values, count, buf_.data() + tail_);
    tail_ += count;
  }
  // Drops the `count` oldest samples (all of them when fewer are queued).
  void consume(std::size_t count) {
    head_ += std::min(count, size());
    if (head_ == tail_) head_ = tail_ = 0;
  }
  // Keeps only the `count` newest samples.
  void keep_last(std::size_t count) {
    if (size() > count) consume(size() - count);
  }

 private:
  void make_room(std::size_t count);
  std::vector<float> buf_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// Drained samples at the source rate, with the read position and level of one source.
struct InputBuffer {
  SampleQueue queue;
  double position = 0;
  std::uint32_t rate = 0;
  float level = 0;

  // Drains the ring into the queue, measures the level and caps the queue at rate ÷ 6.
  void update(audio::RingConsumer& ring, std::uint32_t source_rate);
  // The two halves of `update`: the drain (answers how many samples came, now at the
  // queue's end), then the level from their sum of squares and the cap.
  std::size_t drain(audio::RingConsumer& ring, std::uint32_t source_rate);
  void settle(std::size_t drained, double sum_of_squares);
  // Queue, position and level to zero (the rate stays).
  void clear();
  // The next 16 kHz value by linear interpolation; the fraction carries over.
  float next() {
    float v;
    resample(&v, 1);
    return v;
  }
  // The next `count` values, as `count` calls of `next` would give them.
  void resample(float* out, std::size_t count);
};

// `update` of two sources at once: the same arithmetic, with the two sums of squares run
// side by side (each one is a chain of dependent additions, so alone it leaves the
// processor waiting).
void update_both(InputBuffer& a, audio::RingConsumer& ring_a, std::uint32_t rate_a, InputBuffer& b,
                 audio::RingConsumer& ring_b, std::uint32_t rate_b);

}  // namespace platform
}  // namespace quorvi::features::capture
