#pragma once
// The audio-input layer: a host with input-capable devices (stable ids and names), the
// default input device and its configuration, input streams with data and error callbacks,
// and a tap on the sound the computer plays. The PulseAudio backend is the real one (it
// also serves PipeWire through pipewire-pulse); the fake host scripts devices for tests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quorvi::audio {

enum class SampleFormat { I8, I16, I32, U8, U16, F32, F64 };

// "i16", "u16", "f32", ...
std::string_view short_name(SampleFormat format);
std::size_t sample_bytes(SampleFormat format);

// A device id: the host that knows the device and the host's own stable name for it.
struct DeviceId {
  std::string host;
  std::string device;

  // "host:device", the form that crosses the page boundary.
  std::string text() const { return host + ":" + device; }
  bool operator==(const DeviceId&) const = default;
};

// The host names this library knows on this platform.
inline constexpr std::string_view kPulseHost = "pulse";
inline constexpr std::string_view kFakeHost = "fake";
bool is_known_host(std::string_view name);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// One buffer of interleaved samples as the device delivered it (`samples` counts every
// channel's samples). Valid only during the callback.
struct InputData {
  SampleFormat format;
  const void* data;
  std::size_t samples;
};

// Both run on the audio system's thread: they must not allocate, lock or block.
using DataCallback = std::function<void(const InputData&)>;
using ErrorCallback = std::function<void(std::string_view)>;

// A running (or, before `play`, prepared) input stream. Dropping it stops the callbacks;
// once the destructor returns neither callback runs again.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Status play() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual Result<DeviceId> id() const = 0;
  // The description the audio system shows for the device.
  virtual Result<std::string> name() const = 0;
  virtual bool supports_input() const = 0;
  virtual Result<StreamConfig> default_input_config() const = 0;
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                  ErrorCallback on_error) = 0;
};

// The sound the computer plays, as mono 32-bit float samples at `sample_rate`. Dropping the
// tap stops it; once the destructor returns no callback runs again.
class OutputTap {
 public:
  virtual ~OutputTap() = default;
  virtual std::uint32_t sample_rate() const = 0;
  // The id of the output device the tap listens to.
  virtual const std::string& output_uid() const = 0;
};

using TapCallback = std::function<void(const float* samples, std::size_t count)>;

class Host {
 public:
  virtual ~Host() = default;
  virtual std::string_view id() const = 0;
  // Every device the host knows; those without input report `supports_input` false.
  virtual Result<std::vector<std::shared_ptr<Device>>> devices() = 0;
  // Null when the system has no default input (or only a monitor of an output).
  virtual Result<std::shared_ptr<Device>> default_input_device() = 0;
  // The id of the current default output device.
  virtual Result<std::string> default_output_uid() = 0;
  // Starts a tap on the current default output device.
  virtual Result<std::unique_ptr<OutputTap>> start_output_tap(TapCallback on_data, ErrorCallback on_error) = 0;
};

// The process's host: the one set by `set_default_host` (main, tests), else PulseAudio.
std::shared_ptr<Host> default_host();
void set_default_host(std::shared_ptr<Host> host);

}  // namespace quorvi::audio
