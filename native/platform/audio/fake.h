#pragma once
// A scripted host for tests: devices, defaults, signals, failures and device changes.
// The test thread plays the audio system's thread: `feed` and `feed_output` call the open
// streams' data callbacks on the calling thread.
#include <mutex>
#include <set>

#include "platform/audio/audio.h"

namespace quorvi::audio {

struct FakeDeviceSpec {
  std::string uid;
  std::string name;
  bool input = true;
  StreamConfig config{1, 48000, SampleFormat::F32};
  bool fail_id = false;
  bool fail_name = false;
  bool fail_config = false;
  bool fail_build = false;
  bool fail_play = false;
  // Runs (on the opening thread) while a stream is being built: lets a test hold a start.
  std::function<void()> on_build;
};

class FakeHost final : public Host, public std::enable_shared_from_this<FakeHost> {
 public:
  static std::shared_ptr<FakeHost> create() { return std::shared_ptr<FakeHost>(new FakeHost()); }

  std::string_view id() const override { return kFakeHost; }
  Result<std::vector<std::shared_ptr<Device>>> devices() override;
  Result<std::shared_ptr<Device>> default_input_device() override;
  Result<std::string> default_output_uid() override;
  Result<std::unique_ptr<OutputTap>> start_output_tap(TapCallback on_data, ErrorCallback on_error) override;

  // ---- script ----
  void add_device(FakeDeviceSpec spec);
  // Removes the device; its open streams get their error callback.
  void remove_device(const std::string& uid);
  void set_default_input(std::optional<std::string> uid);
  // The default output device and the rate its tap delivers; none makes reads fail.
  void set_default_output(std::optional<std::string> uid, std::uint32_t rate = 48000);
  void fail_enumeration(bool on);
  void fail_tap_start(bool on);

  // Hands interleaved samples of the device's own format to its open streams.
  void feed(const std::string& uid, const void* data, std::size_t samples);
  void feed_f32(const std::string& uid, const std::vector<float>& samples) { feed(uid, samples.data(), samples.size()); }
  // Hands mono samples to every open tap.
  void feed_output(const float* samples, std::size_t count);
  // Raises the error callback of the device's streams (or of every tap).
  void fail_streams(const std::string& uid);
  void fail_taps();

  std::size_t open_streams(const std::string& uid) const;
  std::size_t playing_streams(const std::string& uid) const;
  std::size_t open_taps() const;
  // How many taps were ever started, and on which output the last one was.
  std::size_t taps_started() const;

  // Internal, used by the fake's devices and streams.
  struct StreamEntry {
    std::string uid;
    StreamConfig config;
    DataCallback on_data;
    ErrorCallback on_error;
    bool playing = false;
  };
  struct TapEntry {
    TapCallback on_data;
    ErrorCallback on_error;
  };
  std::optional<FakeDeviceSpec> spec(const std::string& uid) const;
  StreamEntry* add_stream(StreamEntry entry);
  void remove_stream(StreamEntry* entry);
  Status play_stream(StreamEntry* entry);
  void remove_tap(TapEntry* entry);

 private:
  FakeHost() = default;
  // Callbacks run outside `m_` (a callback may call back into the host), but never while
  // their stream is being removed: `call_m_` serialises them with removal.
  mutable std::mutex m_;
  mutable std::recursive_mutex call_m_;
  std::vector<FakeDeviceSpec> devices_;
  std::optional<std::string> default_input_;
  std::optional<std::string> default_output_;
  std::uint32_t output_rate_ = 48000;
  bool fail_enumeration_ = false;
  bool fail_tap_start_ = false;
  std::set<StreamEntry*> streams_;
  std::set<TapEntry*> taps_;
  std::size_t taps_started_ = 0;
};

}  // namespace quorvi::audio
