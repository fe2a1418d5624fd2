#include "features/capture/platform.h"

#include <algorithm>
#include <cmath>

namespace quorvi::features::capture {

std::string SourceError::with_causes() const {
  std::string out = message;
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
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  return out;
}

Result<audio::DeviceId> parse_microphone_id(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return Err(kChooseMicrophone);
  const auto host = text.substr(0, colon);
  const auto device = text.substr(colon + 1);
  if (!audio::is_known_host(host) || device.empty()) return Err(kChooseMicrophone);
  return audio::DeviceId{std::string(host), std::string(device)};
}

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
      return std::nullopt;
  }
}

std::shared_ptr<audio::Device> find_input_device(audio::Host& host, const std::optional<audio::DeviceId>& selected) {
  if (!selected) {
    auto d = host.default_input_device();
    return d ? *d : nullptr;
  }
  auto devices = host.devices();
  if (!devices) return nullptr;
  for (auto& d : *devices) {
    if (!d) continue;
    auto id = d->id();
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
  mic.failed = std::make_shared<std::atomic<bool>>(false);

  // 4. The stream, in one of the four accepted formats.
  auto on_data = make_data_callback(config->format, config->channels, std::move(producer));
  if (!on_data) {
    return std::unexpected(
        microphone_failed("Unsupported microphone format " + std::string(audio::short_name(config->format))));
  }
  auto stream = device->build_input_stream(*config, std::move(*on_data),
                                           [failed = mic.failed](std::string_view) { failed->store(true); });
  if (!stream) return std::unexpected(microphone_failed(stream.error()));

  // 5. Start it.
  if (auto st = (*stream)->play(); !st) return std::unexpected(microphone_failed(st.error()));
  mic.stream = std::move(*stream);
  mic.sample_rate = config->sample_rate;
  return mic;
}

void InputBuffer::update(audio::RingConsumer& ring, std::uint32_t source_rate) {
  if (source_rate != rate) {
    queue.clear();
    position = 0;
    rate = source_rate;
    level = 0;
  }
  double sum = 0;
  std::size_t n = 0;
  float chunk[1024];
  for (;;) {
    const std::size_t got = ring.pop_slice(chunk, std::size(chunk));
    for (std::size_t i = 0; i < got; ++i) {
      float v = std::isfinite(chunk[i]) ? chunk[i] : 0.0f;
      queue.push_back(v);
      sum += static_cast<double>(v) * v;
    }
    n += got;
    if (got < std::size(chunk)) break;
  }
  if (n > 0) {
    level = static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
  } else {
    level *= 0.8f;
  }
  const std::size_t cap = rate / 6;
  if (queue.size() > cap) {
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - cap));
    position = 0;
  }
}

void InputBuffer::clear() {
  queue.clear();
  position = 0;
  level = 0;
}

float InputBuffer::next() {
  if (queue.empty() || rate == 0) return 0.0f;
  const double step = static_cast<double>(rate) / kOutputRate;
  const double a = queue[0];
  const double b = queue.size() > 1 ? queue[1] : a;
  const double value = a + (b - a) * position;
  const double p = position + step;
  const double whole = std::floor(p);
  const auto drop = static_cast<std::size_t>(whole);
  if (drop >= queue.size()) {
    queue.clear();
  } else {
    for (std::size_t i = 0; i < drop; ++i) queue.pop_front();
  }
  position = p - whole;
  return static_cast<float>(value);
}

}  // namespace platform
}  // namespace quorvi::features::capture
