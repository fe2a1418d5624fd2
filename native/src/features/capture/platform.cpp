/*
 * Opens a microphone and turns its input into 16 kHz mono samples. The device callback converts
 * each block and pushes it into a ring; on the other side an input buffer drains that ring into a
 * queue, measures the level, limits the backlog and reads samples out by linear interpolation. The
 * ring is the only link between the two sides: queue and buffer take no lock, so one thread must
 * own them. An update has to come before the first resample, because it sets the source rate, and
 * a rate of zero yields silence.
 */
#include "features/capture/platform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvi::features::capture {

std::string SourceError::with_causes() const {
  std::string out = message;
  // With no causes the result is the bare message.
  for (auto& c : causes) out += ": " + c;
  return out;
}

namespace platform {
namespace {

constexpr double kOutputRate = 16000.0;

SourceError microphone_failed(std::string cause) { return SourceError{kMicrophoneFailed, {std::move(cause)}}; }

}  // namespace

nlohmann::ordered_json to_json(const MicrophoneDevice& device) {
  nlohmann::ordered_json j;
  j["id"] = device.id;
  j["name"] = device.name;
  return j;
}

Result<std::vector<MicrophoneDevice>> microphone_devices(audio::Host& host) {
  auto devices = host.devices();
  // Failing to list the devices fails the call, but a single device whose id or name can't be read
  // is just left out.
  if (!devices) return Err(devices.error());
  std::vector<MicrophoneDevice> out;
  for (auto& d : *devices) {
    if (!d || !d->supports_input()) continue;
    auto id = d->id();
    if (!id) continue;
    auto name = d->name();
    if (!name) continue;
    out.push_back({id->text(), *name});
  }
  // std::string compares bytes as unsigned char: upper case before lower, prefix first.
  std::stable_sort(out.begin(), out.end(), [](const MicrophoneDevice& a, const MicrophoneDevice& b) {
    // Names need not be unique; the id settles ties, so equal names don't depend on the host's
    // listing order.
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  return out;
}

Result<audio::DeviceId> parse_microphone_id(std::string_view text) {
  // Only the first colon separates, so the device part may hold more of them: "host:a:b" gives the
  // device "a:b".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return Err(kChooseMicrophone);
  const auto host = text.substr(0, colon);
  const auto device = text.substr(colon + 1);
  if (!audio::is_known_host(host) || device.empty()) return Err(kChooseMicrophone);
  return audio::DeviceId{std::string(host), std::string(device)};
}

// The format is chosen once, here, so the callback itself does not branch on it. Each lambda owns
// its producer and is mutable because push_frames takes the ring by non-const reference.
std::optional<audio::DataCallback> make_data_callback(audio::SampleFormat format, std::uint16_t channels,
                                                      audio::RingProducer producer) {
  using audio::SampleFormat;
  switch (format) {
    case SampleFormat::I16:
      return audio::DataCallback([producer, channels](const audio::InputData& d) mutable {
        push_frames(static_cast<const std::int16_t*>(d.data), d.samples, channels, producer);
      });
    case SampleFormat::I32:
      return audio::DataCallback([producer, channels](const audio::InputData& d) mutable {
        push_frames(static_cast<const std::int32_t*>(d.data), d.samples, channels, producer);
      });
    case SampleFormat::U16:
      return audio::DataCallback([producer, channels](const audio::InputData& d) mutable {
        push_frames(static_cast<const std::uint16_t*>(d.data), d.samples, channels, producer);
      });
    case SampleFormat::F32:
      return audio::DataCallback([producer, channels](const audio::InputData& d) mutable {
        push_frames(static_cast<const float*>(d.data), d.samples, channels, producer);
      });
    default:
      // Microphone::start turns this into an error that names the format.
      return std::nullopt;
  }
}

std::shared_ptr<audio::Device> find_input_device(audio::Host& host, const std::optional<audio::DeviceId>& selected) {
  if (!selected) {
    // A host error and a missing default device both end up as null here; Microphone::start asks
    // the host itself to tell them apart.
    auto d = host.default_input_device();
    return d ? *d : nullptr;
  }
  auto devices = host.devices();
  if (!devices) return nullptr;
  for (auto& d : *devices) {
    if (!d) continue;
    auto id = d->id();
    // The first matching id decides. A match that can't record gives null instead of falling back
    // to another device.
    if (id && *id == *selected) return d->supports_input() ? d : nullptr;
  }
  return nullptr;
}

SourceResult<Microphone> Microphone::start(audio::Host& host, const std::optional<audio::DeviceId>& selected) {
  // 1. The device.
  std::shared_ptr<audio::Device> device;
  if (selected) {
    device = find_input_device(host, selected);
    if (!device) return std::unexpected(SourceError{kSelectedUnavailable, {}});
  } else {
    auto d = host.default_input_device();
    if (!d) return std::unexpected(microphone_failed(d.error()));
    if (!*d) return std::unexpected(SourceError{kNoMicrophone, {}});
    device = *d;
  }

  // 2. Its description, id and default configuration.
  Microphone mic;
  // From here on each early return destroys the half-built Microphone and with it whatever it
  // already holds.
  auto name = device->name();
  if (!name) return std::unexpected(microphone_failed(name.error()));
  mic.name = *name;
  auto id = device->id();
  if (!id) return std::unexpected(microphone_failed(id.error()));
  mic.device_id = *id;
  auto config = device->default_input_config();
  if (!config) return std::unexpected(microphone_failed(config.error()));

  // 3. The ring and the failure flag.
  auto [producer, consumer] = audio::make_ring(kRingCapacity);
  mic.samples = std::move(consumer);
  // The error callback gets its own shared reference, because `mic` is moved out on return and a
  // pointer into it would dangle.
  mic.failed = std::make_shared<std::atomic<bool>>(false);

  // 4. The stream, in one of the four accepted formats.
  auto on_data = make_data_callback(config->format, config->channels, std::move(producer));
  if (!on_data) {
    return std::unexpected(
        microphone_failed("Unsupported microphone format " + std::string(audio::short_name(config->format))));
  }
  // The configuration used to pick the converter is the one the stream is opened with; a different
  // one would make the callback misread the samples.
  auto stream = device->build_input_stream(*config, std::move(*on_data),
                                           [failed = mic.failed](std::string_view) { failed->store(true); });
  if (!stream) return std::unexpected(microphone_failed(stream.error()));

  // 5. Start it.
  if (auto st = (*stream)->play(); !st) return std::unexpected(microphone_failed(st.error()));
  // Stored only once play() has succeeded; until then the local pointer owns the stream and closes
  // it on failure.
  mic.stream = std::move(*stream);
  mic.sample_rate = config->sample_rate;
  return mic;
}

void SampleQueue::make_room(std::size_t count) {
  // Move what is queued to the front; grow only when that is not enough.
  const std::size_t n = size();
  if (head_ > 0) {
    // The ranges may overlap, which std::copy allows because the destination starts before the
    // source.
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(head_), buf_.begin() + static_cast<std::ptrdiff_t>(tail_),
              buf_.begin());
    head_ = 0;
    tail_ = n;
  }
  // With 1000 samples in a 1024 buffer and 1024 more to come, the size becomes max(2048, 2024) =
  // 2048. Resizing can move the storage, so pointers from data() or end() don't survive an append.
  if (buf_.size() - tail_ < count) buf_.resize(std::max(buf_.size() * 2, tail_ + count));
}

std::size_t InputBuffer::drain(audio::RingConsumer& ring, std::uint32_t source_rate) {
  // Old samples and the fraction between them mean nothing at another rate. The first drain also
  // comes through here, as the rate starts at zero.
  if (source_rate != rate) {
    queue.clear();
    position = 0;
    rate = source_rate;
    level = 0;
  }
  std::size_t n = 0;
  float chunk[1024];
  for (;;) {
    const std::size_t got = ring.pop_slice(chunk, std::size(chunk));
    for (std::size_t i = 0; i < got; ++i) {
      const float x = chunk[i];
      // NaN fails the comparison too and becomes 0. A single one would otherwise turn the level
      // into NaN, and the decay in settle would keep it so while no samples arrive.
      chunk[i] = std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;  // NaN and ±inf
    }
    queue.append(chunk, got);
    n += got;
    // A short read means the ring has run empty: 2500 samples come as 1024, 1024 and 452. After
    // exactly 2048 a third read returns 0 and ends the loop.
    if (got < std::size(chunk)) break;
  }
  return n;
}

void InputBuffer::settle(std::size_t drained, double sum_of_squares) {
  if (drained > 0) {
    // Root mean square of the new samples only: a steady ±0.5 gives 0.5.
    level = static_cast<float>(std::sqrt(sum_of_squares / static_cast<double>(drained)));
  } else {
    // Without new samples the level fades by a fifth per call, 0.5 to 0.4 to 0.32, instead of
    // freezing.
    level *= 0.8f;
  }
  // A sixth of a second, 8000 samples at 48000 Hz. Dropping the oldest keeps delay from building
  // up when reading falls behind.
  const std::size_t cap = rate / 6;
  if (queue.size() > cap) {
    queue.keep_last(cap);
    // The fraction belonged to a front sample that is now gone.
    position = 0;
  }
}

namespace {

// In arrival order, as sample by sample: the same sum, rounded the same way.
double sum_of_squares(const float* v, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(v[i]) * v[i];
  return sum;
}

}  // namespace

void InputBuffer::update(audio::RingConsumer& ring, std::uint32_t source_rate) {
  const std::size_t n = drain(ring, source_rate);
  // The sum is taken before settle runs, since its cap may drop some of these samples.
  settle(n, sum_of_squares(queue.end() - n, n));
}

void update_both(InputBuffer& a, audio::RingConsumer& ring_a, std::uint32_t rate_a, InputBuffer& b,
                 audio::RingConsumer& ring_b, std::uint32_t rate_b) {
  const std::size_t na = a.drain(ring_a, rate_a);
  const std::size_t nb = b.drain(ring_b, rate_b);
  // Taken after both drains, because an append can move a queue's storage.
  const float* va = a.queue.end() - na;
  const float* vb = b.queue.end() - nb;
  double sa = 0, sb = 0;
  const std::size_t both = std::min(na, nb);
  std::size_t i = 0;
  for (; i < both; ++i) {
    sa += static_cast<double>(va[i]) * va[i];
    sb += static_cast<double>(vb[i]) * vb[i];
  }
  // At most one of these loops runs. With 800 and 480 new samples, 480 pairs go together and the
  // remaining 320 are added here, in the same order as sum_of_squares would.
  for (std::size_t j = i; j < na; ++j) sa += static_cast<double>(va[j]) * va[j];
  for (std::size_t j = i; j < nb; ++j) sb += static_cast<double>(vb[j]) * vb[j];
  a.settle(na, sa);
  b.settle(nb, sb);
}

void InputBuffer::clear() {
  // Samples still waiting in the ring are untouched and arrive with the next drain.
  queue.clear();
  position = 0;
  level = 0;
}

namespace {

// With step in [2^e, 2^(e+1) − 1] and the position a multiple of 2^(e−52), every sum
// position + step lies in one binade where all such multiples are doubles: the additions
// are exact, and so are the subtractions of the whole part. The chain of positions is then
// integer arithmetic in units of 2^(e−52), with no rounding to reproduce. Answers the shift
// (52 − e), or −1 when the double arithmetic has to be run as it is.
int exact_position_shift(double step, double position) {
  int exp = 0;
  (void)std::frexp(step, &exp);  // step = m × 2^exp, m in [0.5, 1): binade 2^(exp − 1)
  const int e = exp - 1;
  // At 48000 Hz the step is 3 = 0.75 × 2^2, so e is 1, 3 + 1 does not exceed 4, and the shift is
  // 51. Rates below 16000 give a negative e, and 62000 gives 3.875 + 1 > 4; both use the
  // floating-point path.
  if (e < 0 || e > 52 || step + 1.0 > std::ldexp(1.0, exp)) return -1;
  const int shift = 52 - e;
  const double scaled = std::ldexp(position, shift);
  // ldexp changes only the exponent here, so this tests exactly whether the position is a whole
  // number of units.
  if (scaled != std::floor(scaled)) return -1;
  return shift;
}

}  // namespace

void InputBuffer::resample(float* out, std::size_t count) {
  std::size_t k = 0;
  if (rate != 0) {
    const double step = static_cast<double>(rate) / kOutputRate;
    const float* q = queue.data();
    const std::size_t n = queue.size();
    std::size_t i = 0;
    double pos = position;
    if (const int shift = exact_position_shift(step, pos); shift >= 0) {
      // The low `shift` bits of `at` hold the fraction and the bits above it the whole samples to
      // advance. With a shift of at most 52 and a step below 2^exp, the sum stays within 2^53 and
      // cannot overflow.
      const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
      const auto units = static_cast<std::uint64_t>(std::ldexp(step, shift));
      auto at = static_cast<std::uint64_t>(std::ldexp(pos, shift));
      const double unit = std::ldexp(1.0, -shift);
      // While a second sample is queued, without looking at the queue's end.
      for (; k < count && i + 1 < n; ++k) {
        const double a = q[i];
        const double b = q[i + 1];
        // At 44100 Hz the step is 2.75625: the first value is q[0], the second lies 0.75625 of the
        // way from q[2] to q[3].
        out[k] = static_cast<float>(a + (b - a) * (static_cast<double>(at) * unit));
        at += units;
        i += static_cast<std::size_t>(at >> shift);
        at &= mask;
      }
      for (; k < count && i < n; ++k) {
        const double a = q[i];
        // The last queued sample has no right neighbour yet, so it stands in for its own and is
        // output unchanged.
        const double b = n - i > 1 ? q[i + 1] : a;
        out[k] = static_cast<float>(a + (b - a) * (static_cast<double>(at) * unit));
        at += units;
        i += static_cast<std::size_t>(at >> shift);
        at &= mask;
      }
      // `at` is below 2^52 after masking, so the conversion back to double loses nothing.
      pos = static_cast<double>(at) * unit;
    } else {
      for (; k < count && i < n; ++k) {
        const double a = q[i];
        const double b = n - i > 1 ? q[i + 1] : a;
        out[k] = static_cast<float>(a + (b - a) * pos);
        const double p = pos + step;
        // Splitting off the whole part keeps the position in [0, 1). At 8000 Hz the step is 0.5,
        // so it runs 0, 0.5, 0 and each input sample serves two outputs.
        const double whole = std::floor(p);
        i += static_cast<std::size_t>(whole);
        pos = p - whole;
      }
    }
    // `i` can step past the end, as 0, 3, 6 with four samples at step 3; consume then drops just
    // what is queued. `q` must not be read after this.
    queue.consume(i);
    // Keeping the fraction lets the next call carry on between the same two samples, so block size
    // does not alter the output.
    position = pos;
  }
  // An empty queue (or no rate) gives silence and changes nothing.
  for (; k < count; ++k) out[k] = 0.0f;
}

}  // namespace platform
}  // namespace quorvi::features::capture
