/*
 * An in-memory audio host whose devices, failures and sound are scripted by its caller. Device
 * handles keep only a uid and look up the current spec on each call, so script changes reach
 * handles already given out. Streams and taps register entries with the host, and the feed and
 * fail methods run their callbacks on the calling thread. The lock m_ guards the state, while
 * call_m_ is held through a whole delivery and is taken first where both are needed.
 */
#include "platform/audio/fake.h"

#include <algorithm>

namespace quorvi::audio {
namespace {

class FakeDevice final : public Device {
 public:
  FakeDevice(std::shared_ptr<FakeHost> host, std::string uid) : host_(std::move(host)), uid_(std::move(uid)) {}

  Result<DeviceId> id() const override {
    auto s = host_->spec(uid_);
    // A removed device still reports its id, since the uid is kept in the handle; name and
    // configuration fail instead.
    if (s && s->fail_id) return Err("device id unreadable");
    return DeviceId{std::string(kFakeHost), uid_};
  }
  Result<std::string> name() const override {
    auto s = host_->spec(uid_);
    if (!s) return Err("device gone");
    if (s->fail_name) return Err("device description unreadable");
    return s->name;
  }
  bool supports_input() const override {
    auto s = host_->spec(uid_);
    return s && s->input;
  }
  Result<StreamConfig> default_input_config() const override {
    auto s = host_->spec(uid_);
    if (!s) return Err("device gone");
    if (s->fail_config || !s->input) return Err("no input configuration");
    return s->config;
  }
  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                          ErrorCallback on_error) override;

 private:
  std::shared_ptr<FakeHost> host_;
  std::string uid_;
};

class FakeStream final : public InputStream {
 public:
  // The entry is a plain pointer that stays valid until the destructor has the host delete it; the
  // shared host pointer keeps the host alive until then.
  FakeStream(std::shared_ptr<FakeHost> host, FakeHost::StreamEntry* entry) : host_(std::move(host)), entry_(entry) {}
  ~FakeStream() override { host_->remove_stream(entry_); }
  Status play() override { return host_->play_stream(entry_); }

 private:
  std::shared_ptr<FakeHost> host_;
  FakeHost::StreamEntry* entry_;
};

Result<std::unique_ptr<InputStream>> FakeDevice::build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) {
  auto s = host_->spec(uid_);
  if (!s) return Err("device gone");
  // Runs with no host lock held, so the hook may change the script. The fail_build test below
  // reads the copy taken before the hook, so such a change counts only from the next build.
  if (s->on_build) s->on_build();
  if (s->fail_build) return Err("stream creation refused");
  // The final false is the playing flag: feed skips the stream until play succeeds, though
  // fail_streams already reaches it.
  auto* entry = host_->add_stream({uid_, config, std::move(on_data), std::move(on_error), false});
  return std::unique_ptr<InputStream>(new FakeStream(host_, entry));
}

class FakeTap final : public OutputTap {
 public:
  // Rate and uid are fixed when the tap starts; a later set_default_output does not alter them.
  FakeTap(std::shared_ptr<FakeHost> host, FakeHost::TapEntry* entry, std::uint32_t rate, std::string uid)
      : host_(std::move(host)), entry_(entry), rate_(rate), uid_(std::move(uid)) {}
  ~FakeTap() override { host_->remove_tap(entry_); }
  std::uint32_t sample_rate() const override { return rate_; }
  const std::string& output_uid() const override { return uid_; }

 private:
  std::shared_ptr<FakeHost> host_;
  FakeHost::TapEntry* entry_;
  std::uint32_t rate_;
  std::string uid_;
};

}  // namespace

Result<std::vector<std::shared_ptr<Device>>> FakeHost::devices() {
  std::vector<std::string> uids;
  {
    std::lock_guard lk(m_);
    if (fail_enumeration_) return Err("enumeration failed");
    for (auto& d : devices_) uids.push_back(d.uid);
  }
  std::vector<std::shared_ptr<Device>> out;
  // shared_from_this needs the host to be owned by a shared_ptr and throws otherwise.
  for (auto& uid : uids) out.push_back(std::make_shared<FakeDevice>(shared_from_this(), uid));
  return out;
}

Result<std::shared_ptr<Device>> FakeHost::default_input_device() {
  std::string uid;
  {
    std::lock_guard lk(m_);
    if (fail_enumeration_) return Err("enumeration failed");
    if (!default_input_) return std::shared_ptr<Device>();
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.uid == *default_input_; });
    // A default that names an unknown device, or one without input, counts as no default: success
    // with a null pointer, not an error.
    if (it == devices_.end() || !it->input) return std::shared_ptr<Device>();
    uid = it->uid;
  }
  return std::shared_ptr<Device>(std::make_shared<FakeDevice>(shared_from_this(), uid));
}

Result<std::string> FakeHost::default_output_uid() {
  std::lock_guard lk(m_);
  if (!default_output_) return Err("no default output device");
  return *default_output_;
}

Result<std::unique_ptr<OutputTap>> FakeHost::start_output_tap(TapCallback on_data, ErrorCallback on_error) {
  std::string uid;
  std::uint32_t rate;
  TapEntry* entry;
  {
    std::lock_guard lk(m_);
    if (!default_output_) return Err("no default output device");
    if (fail_tap_start_) return Err("tap creation refused (status -1)");
    uid = *default_output_;
    rate = output_rate_;
    entry = new TapEntry{std::move(on_data), std::move(on_error)};
    taps_.insert(entry);
    // Counts successful starts and is not lowered when a tap is dropped: start, drop, start gives
    // 2 here but one open tap.
    ++taps_started_;
  }
  return std::unique_ptr<OutputTap>(new FakeTap(shared_from_this(), entry, rate, uid));
}

void FakeHost::add_device(FakeDeviceSpec spec) {
  std::lock_guard lk(m_);
  // Adding a known uid replaces its spec and moves it to the end of the list; streams open on that
  // uid stay open and get no error.
  devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.uid == spec.uid; }),
                 devices_.end());
  devices_.push_back(std::move(spec));
}

void FakeHost::remove_device(const std::string& uid) {
  {
    std::lock_guard lk(m_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.uid == uid; }),
                   devices_.end());
  }
  // Called after m_ is released, because fail_streams takes call_m_ and then m_ itself. The device
  // is already gone when the error callbacks run.
  fail_streams(uid);
}

void FakeHost::set_default_input(std::optional<std::string> uid) {
  std::lock_guard lk(m_);
  default_input_ = std::move(uid);
}

void FakeHost::set_default_output(std::optional<std::string> uid, std::uint32_t rate) {
  std::lock_guard lk(m_);
  default_output_ = std::move(uid);
  output_rate_ = rate;
}

void FakeHost::fail_enumeration(bool on) {
  std::lock_guard lk(m_);
  fail_enumeration_ = on;
}

void FakeHost::fail_tap_start(bool on) {
  std::lock_guard lk(m_);
  fail_tap_start_ = on;
}

void FakeHost::feed(const std::string& uid, const void* data, std::size_t samples) {
  // Held until the last callback returns, so remove_stream cannot free an entry still listed in
  // targets. A callback must therefore not drop a stream or tap, which would take call_m_ again on
  // this thread.
  std::lock_guard call(call_m_);
  std::vector<StreamEntry*> targets;
  {
    std::lock_guard lk(m_);
    for (auto* s : streams_)
      if (s->uid == uid && s->playing) targets.push_back(s);
  }
  // The samples are passed on unconverted under the format the stream was built with, so the
  // caller must supply data in that format.
  for (auto* s : targets) s->on_data(InputData{s->config.format, data, samples});
}

void FakeHost::feed_output(const float* samples, std::size_t count) {
  std::lock_guard call(call_m_);
  std::vector<TapEntry*> targets;
  {
    std::lock_guard lk(m_);
    targets.assign(taps_.begin(), taps_.end());
  }
  for (auto* t : targets) t->on_data(samples, count);
}

void FakeHost::fail_streams(const std::string& uid) {
  std::lock_guard call(call_m_);
  std::vector<StreamEntry*> targets;
  {
    std::lock_guard lk(m_);
    for (auto* s : streams_)
      if (s->uid == uid) targets.push_back(s);
  }
  // Streams that were never played are told too, and each stays registered until its owner drops
  // it.
  for (auto* s : targets) s->on_error("device removed");
}

void FakeHost::fail_taps() {
  std::lock_guard call(call_m_);
  std::vector<TapEntry*> targets;
  {
    std::lock_guard lk(m_);
    targets.assign(taps_.begin(), taps_.end());
  }
  for (auto* t : targets) t->on_error("tap stopped");
}

std::size_t FakeHost::open_streams(const std::string& uid) const {
  std::lock_guard lk(m_);
  return std::count_if(streams_.begin(), streams_.end(), [&](auto* s) { return s->uid == uid; });
}

std::size_t FakeHost::playing_streams(const std::string& uid) const {
  std::lock_guard lk(m_);
  return std::count_if(streams_.begin(), streams_.end(), [&](auto* s) { return s->uid == uid && s->playing; });
}

std::size_t FakeHost::open_taps() const {
  std::lock_guard lk(m_);
  return taps_.size();
}

std::size_t FakeHost::taps_started() const {
  std::lock_guard lk(m_);
  return taps_started_;
}

std::optional<FakeDeviceSpec> FakeHost::spec(const std::string& uid) const {
  std::lock_guard lk(m_);
  // Returns a copy, so callers can read it, and run its hook, without holding m_.
  for (auto& d : devices_)
    if (d.uid == uid) return d;
  return std::nullopt;
}

FakeHost::StreamEntry* FakeHost::add_stream(StreamEntry entry) {
  std::lock_guard lk(m_);
  auto* e = new StreamEntry(std::move(entry));
  streams_.insert(e);
  return e;
}

void FakeHost::remove_stream(StreamEntry* entry) {
  // Waits for a running delivery to finish, which is what lets a stream's destructor promise that
  // no callback follows. The callbacks are destroyed with both locks held, so objects they own
  // must not call the host while being destroyed.
  std::lock_guard call(call_m_);
  std::lock_guard lk(m_);
  streams_.erase(entry);
  delete entry;
}

Status FakeHost::play_stream(StreamEntry* entry) {
  std::lock_guard lk(m_);
  // Reads the current spec, so fail_play can be switched after the stream was built; with the
  // device removed nothing matches and the start succeeds.
  for (auto& d : devices_)
    if (d.uid == entry->uid && d.fail_play) return Err("stream start refused");
  entry->playing = true;
  return Ok();
}

void FakeHost::remove_tap(TapEntry* entry) {
  std::lock_guard call(call_m_);
  std::lock_guard lk(m_);
  taps_.erase(entry);
  delete entry;
}

}  // namespace quorvi::audio
