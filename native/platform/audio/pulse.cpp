#include "platform/audio/pulse.h"

#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvi::audio {
namespace {

using Clock = std::chrono::steady_clock;

// The PulseAudio main loop on a thread of our own, locked like the library's threaded loop
// (callbacks run with the lock held). While a stream records, the loop waits for data at
// most once per batch interval: the daemon passes on chunks as small as whatever plays
// into the sink, and waking for each of them costs far more than reading them. The
// recorder drains every 20 ms anyway. A caller waiting for the daemon's answer is never
// made to wait for the next batch.
class PacedLoop {
 public:
  explicit PacedLoop(std::chrono::milliseconds batch) : batch_(batch) {
    m_ = pa_mainloop_new();
    if (!m_) return;
    pa_mainloop_set_poll_func(m_, &PacedLoop::poll, this);
    thread_ = std::thread([this] { run(); });
  }
  ~PacedLoop() {
    if (!m_) return;
    {
      std::lock_guard lk(mutex_);
      {
        std::lock_guard pace(pace_m_);
        quit_ = true;
      }
      pa_mainloop_quit(m_, 0);
    }
    pace_cv_.notify_all();
    thread_.join();
    pa_mainloop_free(m_);
  }
  PacedLoop(const PacedLoop&) = delete;
  PacedLoop& operator=(const PacedLoop&) = delete;

  bool ok() const { return m_ != nullptr; }
  pa_mainloop_api* api() { return pa_mainloop_get_api(m_); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Streams that are recording: while there is one, the loop batches its wake-ups.
  void add_streams(int delta) {
    {
      std::lock_guard lk(pace_m_);
      streams_ += delta;
    }
    pace_cv_.notify_all();
  }
  // Callers waiting for an answer: while there is one, the loop wakes for every packet.
  void add_requests(int delta) {
    {
      std::lock_guard lk(pace_m_);
      requests_ += delta;
    }
    pace_cv_.notify_all();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "pulse");
    std::lock_guard lk(mutex_);
    while (pa_mainloop_iterate(m_, 1, nullptr) >= 0) {
    }
  }

  // Called by the loop with the lock held; the lock is given up while it waits.
  static int poll(struct pollfd* fds, unsigned long count, int timeout_ms, void* ud) {
    auto* self = static_cast<PacedLoop*>(ud);
    self->mutex_.unlock();
    const auto start = Clock::now();
    self->pace(start, timeout_ms);
    if (timeout_ms > 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      timeout_ms = static_cast<int>(std::max<long long>(0, timeout_ms - spent));
    }
    int r = ::poll(fds, count, timeout_ms);
    self->mutex_.lock();
    return r;
  }

  // Waits for the next batch on a fixed grid (so the batches keep their place between the
  // recorder's ticks), unless a timer of the loop is due sooner or a caller needs an answer.
  void pace(Clock::time_point now, int timeout_ms) {
    std::unique_lock lk(pace_m_);
    auto idle = [&] { return streams_ == 0 || requests_ > 0 || quit_; };
    if (idle() || batch_.count() <= 0) return;
    if (slot_ + batch_ < now) slot_ = now;  // after a pause in the flow the grid starts again
    auto until = slot_;
    if (timeout_ms >= 0) until = std::min(until, now + std::chrono::milliseconds(timeout_ms));
    pace_cv_.wait_until(lk, until, idle);
    if (Clock::now() >= slot_) slot_ += batch_;
  }

  std::chrono::milliseconds batch_;
  pa_mainloop* m_ = nullptr;
  std::recursive_mutex mutex_;
  std::mutex pace_m_;
  std::condition_variable pace_cv_;
  int streams_ = 0;   // under pace_m_
  int requests_ = 0;  // under pace_m_
  bool quit_ = false;  // under pace_m_
  Clock::time_point slot_{};  // loop thread only
  std::thread thread_;
};

// Holds the main loop's lock for one scope. Never taken on the main loop's own thread.
class LoopLock {
 public:
  explicit LoopLock(PacedLoop* ml) : ml_(ml) { ml_->lock(); }
  ~LoopLock() { ml_->unlock(); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  PacedLoop* ml_;
};

// Marks a caller that waits for the daemon's answer, for as long as it waits.
class Answering {
 public:
  explicit Answering(PacedLoop* ml) : ml_(ml) { ml_->add_requests(1); }
  ~Answering() { ml_->add_requests(-1); }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;

 private:
  PacedLoop* ml_;
};

// A completion that a main-loop callback signals and a caller waits for with a time-out.
// The caller waits without the loop lock; after the wait it takes the lock (so no callback
// is running) before it cancels or reads anything.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;

  void finish() {
    std::lock_guard lk(m);
    done = true;
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, timeout, [&] { return done; });
  }
};

std::string pulse_error(pa_context* ctx, const char* what) {
  int code = ctx ? pa_context_errno(ctx) : PA_ERR_UNKNOWN;
  return std::string(what) + ": " + pa_strerror(code);
}

struct SourceInfo {
  std::string name;
  std::string description;
  bool monitor = false;
  pa_sample_spec spec{};
};

struct ServerInfo {
  std::string default_sink;
  std::string default_source;
};

SampleFormat from_pulse(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_S16NE: return SampleFormat::I16;
    case PA_SAMPLE_S32NE: return SampleFormat::I32;
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_FLOAT32NE: return SampleFormat::F32;
    // The daemon converts anything else for us; float keeps the most of it.
    default: return SampleFormat::F32;
  }
}

std::optional<pa_sample_format_t> to_pulse(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default: return std::nullopt;
  }
}

class PulseCore {
 public:
  explicit PulseCore(PulseOptions options) : options_(std::move(options)) {
    auto loop = std::make_unique<PacedLoop>(options_.batch);
    if (loop->ok()) ml_ = std::move(loop);
  }
  ~PulseCore() {
    if (!ml_) return;
    LoopLock l(ml_.get());
    drop_context();
  }

  PacedLoop* loop() const { return ml_.get(); }
  const PulseOptions& options() const { return options_; }
  std::chrono::milliseconds timeout() const { return options_.timeout; }

  // A ready context, connecting (again) when there is none or the daemon went away.
  // Returns with the loop unlocked; callers then lock and use `context()`.
  Status connect() {
    if (!ml_) return Err("PulseAudio main loop unavailable");
    std::lock_guard serial(connect_m_);
    Answering answering(ml_.get());
    Waiter w;
    {
      LoopLock l(ml_.get());
      if (ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY) return Ok();
      drop_context();
      ctx_ = pa_context_new(ml_->api(), options_.client_name.c_str());
      if (!ctx_) return Err("PulseAudio context unavailable");
      pa_context_set_state_callback(ctx_, &PulseCore::on_state, &w);
      if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::string e = pulse_error(ctx_, "Couldn't connect to PulseAudio");
        drop_context();
        return Err(e);
      }
    }
    bool answered = w.wait(timeout());
    LoopLock l(ml_.get());
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    auto state = pa_context_get_state(ctx_);
    if (state == PA_CONTEXT_READY) return Ok();
    std::string e = answered ? pulse_error(ctx_, "Couldn't connect to PulseAudio")
                             : std::string("PulseAudio did not answer in time");
    drop_context();
    return Err(e);
  }

  // Under the loop lock.
  pa_context* context() const { return ctx_; }

  // Starts an operation under the loop lock and waits for `w` (signalled by its callback, or
  // by the operation ending some other way) for at most the time-out.
  template <typename Start>
  Status run(Waiter& w, const char* what, Start start) {
    if (auto c = connect(); !c) return c;
    Answering answering(ml_.get());
    pa_operation* op = nullptr;
    {
      LoopLock l(ml_.get());
      if (!ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY) return Err("PulseAudio connection lost");
      op = start(ctx_);
      if (!op) return Err(pulse_error(ctx_, what));
      pa_operation_set_state_callback(op, &PulseCore::on_operation, &w);
    }
    return finish(op, w, what);
  }

  // The caller marks itself Answering from before the operation starts.
  Status finish(pa_operation* op, Waiter& w, const char* what) {
    bool answered = w.wait(timeout());
    LoopLock l(ml_.get());
    pa_operation_set_state_callback(op, nullptr, nullptr);
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!answered) return Err(std::string(what) + ": PulseAudio did not answer in time");
    return Ok();
  }

 private:
  static void on_state(pa_context* c, void* ud) {
    auto st = pa_context_get_state(c);
    if (st == PA_CONTEXT_READY || st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED)
      static_cast<Waiter*>(ud)->finish();
  }
  static void on_operation(pa_operation* op, void* ud) {
    if (pa_operation_get_state(op) != PA_OPERATION_RUNNING) static_cast<Waiter*>(ud)->finish();
  }
  // Under the loop lock.
  void drop_context() {
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }

  PulseOptions options_;
  std::unique_ptr<PacedLoop> ml_;
  pa_context* ctx_ = nullptr;
  std::mutex connect_m_;
};

// ---- requests ----

struct SourceListWait : Waiter {
  std::vector<SourceInfo> items;
  bool failed = false;
};

SourceInfo source_info(const pa_source_info* i) {
  SourceInfo s;
  s.name = i->name ? i->name : "";
  s.description = i->description ? i->description : "";
  s.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
  s.spec = i->sample_spec;
  return s;
}

void on_source(pa_context*, const pa_source_info* i, int eol, void* ud) {
  auto* w = static_cast<SourceListWait*>(ud);
  if (eol < 0) {
    w->failed = true;
    w->finish();
  } else if (eol > 0 || !i) {
    w->finish();
  } else {
    w->items.push_back(source_info(i));
  }
}

Result<std::vector<SourceInfo>> list_sources(PulseCore& core) {
  SourceListWait w;
  auto r = core.run(w, "Couldn't list PulseAudio sources",
                    [&](pa_context* c) { return pa_context_get_source_info_list(c, &on_source, &w); });
  if (!r) return Err(r.error());
  if (w.failed) return Err("Couldn't list PulseAudio sources");
  return std::move(w.items);
}

// None when the daemon has no source of that name.
Result<std::optional<SourceInfo>> find_source(PulseCore& core, const std::string& name) {
  SourceListWait w;
  auto r = core.run(w, "Couldn't read a PulseAudio source", [&](pa_context* c) {
    return pa_context_get_source_info_by_name(c, name.c_str(), &on_source, &w);
  });
  if (!r) return Err(r.error());
  if (w.items.empty()) return std::optional<SourceInfo>();
  return std::optional<SourceInfo>(w.items.front());
}

struct ServerWait : Waiter {
  std::optional<ServerInfo> info;
};

Result<ServerInfo> server_info(PulseCore& core) {
  ServerWait w;
  auto r = core.run(w, "Couldn't read the PulseAudio server", [&](pa_context* c) {
    return pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* i, void* ud) {
          auto* w = static_cast<ServerWait*>(ud);
          if (i) {
            w->info = ServerInfo{i->default_sink_name ? i->default_sink_name : "",
                                 i->default_source_name ? i->default_source_name : ""};
          }
          w->finish();
        },
        &w);
  });
  if (!r) return Err(r.error());
  if (!w.info) return Err("Couldn't read the PulseAudio server");
  return *w.info;
}

struct SinkWait : Waiter {
  std::optional<std::pair<std::string, std::uint32_t>> monitor;  // monitor source, rate
};

Result<std::pair<std::string, std::uint32_t>> sink_monitor(PulseCore& core, const std::string& sink) {
  SinkWait w;
  auto r = core.run(w, "Couldn't read the default PulseAudio sink", [&](pa_context* c) {
    return pa_context_get_sink_info_by_name(
        c, sink.c_str(),
        [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
          auto* w = static_cast<SinkWait*>(ud);
          if (eol == 0 && i) {
            if (i->monitor_source_name) w->monitor.emplace(i->monitor_source_name, i->sample_spec.rate);
            return;
          }
          w->finish();
        },
        &w);
  });
  if (!r) return Err(r.error());
  if (!w.monitor) return Err("The default PulseAudio sink has no monitor");
  return *w.monitor;
}

// ---- streams ----

// One record stream on a source. Callbacks run on the main loop's thread with its lock held;
// the destructor takes that lock, so after it returns no callback runs.
class PulseStream {
 public:
  using BytesCallback = std::function<void(const void*, std::size_t)>;

  static Result<std::unique_ptr<PulseStream>> open(std::shared_ptr<PulseCore> core, const std::string& source,
                                                   pa_sample_spec spec, BytesCallback on_bytes,
                                                   ErrorCallback on_error) {
    if (!pa_sample_spec_valid(&spec)) return Err("Invalid sample specification");
    if (auto c = core->connect(); !c) return Err(c.error());
    std::unique_ptr<PulseStream> s(new PulseStream(core, std::move(on_bytes), std::move(on_error)));
    Answering answering(core->loop());
    Waiter w;
    {
      LoopLock l(core->loop());
      pa_context* ctx = core->context();
      if (!ctx || pa_context_get_state(ctx) != PA_CONTEXT_READY) return Err("PulseAudio connection lost");
      s->stream_ = pa_stream_new(ctx, "Recording", &spec, nullptr);
      if (!s->stream_) return Err(pulse_error(ctx, "Couldn't create a PulseAudio stream"));
      s->connect_waiter_ = &w;
      pa_stream_set_state_callback(s->stream_, &PulseStream::on_state, s.get());
      pa_stream_set_read_callback(s->stream_, &PulseStream::on_read, s.get());
      pa_buffer_attr attr;
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.tlength = static_cast<std::uint32_t>(-1);
      attr.prebuf = static_cast<std::uint32_t>(-1);
      attr.minreq = static_cast<std::uint32_t>(-1);
      attr.fragsize = static_cast<std::uint32_t>(
          pa_usec_to_bytes(static_cast<pa_usec_t>(core->options().fragment.count()) * 1000, &spec));
      auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                  PA_STREAM_START_CORKED);
      if (pa_stream_connect_record(s->stream_, source.c_str(), &attr, flags) < 0) {
        s->connect_waiter_ = nullptr;
        return Err(pulse_error(ctx, "Couldn't open the PulseAudio source"));
      }
    }
    bool answered = w.wait(core->timeout());
    LoopLock l(core->loop());
    s->connect_waiter_ = nullptr;
    if (pa_stream_get_state(s->stream_) != PA_STREAM_READY) {
      return Err(answered ? pulse_error(core->context(), "Couldn't open the PulseAudio source")
                          : std::string("Couldn't open the PulseAudio source: PulseAudio did not answer in time"));
    }
    s->live_ = true;
    return s;
  }

  ~PulseStream() {
    if (!stream_) return;
    if (running_) core_->loop()->add_streams(-1);
    LoopLock l(core_->loop());
    live_ = false;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Status start() {
    Answering answering(core_->loop());
    Waiter w;
    pa_operation* op = nullptr;
    {
      LoopLock l(core_->loop());
      op = pa_stream_cork(stream_, 0, [](pa_stream*, int, void* ud) { static_cast<Waiter*>(ud)->finish(); }, &w);
      if (!op) return Err(pulse_error(core_->context(), "Couldn't start the PulseAudio stream"));
    }
    auto r = core_->finish(op, w, "Couldn't start the PulseAudio stream");
    if (!r) return r;
    LoopLock l(core_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Err("The PulseAudio stream stopped");
    if (!running_) core_->loop()->add_streams(1);
    running_ = true;
    return Ok();
  }

 private:
  PulseStream(std::shared_ptr<PulseCore> core, BytesCallback on_bytes, ErrorCallback on_error)
      : core_(std::move(core)), on_bytes_(std::move(on_bytes)), on_error_(std::move(on_error)) {}

  static void on_state(pa_stream* st, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    auto state = pa_stream_get_state(st);
    bool settled = state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    if (settled && self->connect_waiter_) self->connect_waiter_->finish();
    // A source that is removed (or a daemon that goes away) kills the stream: report it once.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->live_ && !self->reported_) {
      self->reported_ = true;
      if (self->on_error_) self->on_error_("PulseAudio stream ended");
    }
  }

  static void on_read(pa_stream* st, std::size_t, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    while (pa_stream_readable_size(st) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(st, &data, &bytes) < 0) {
        if (self->live_ && !self->reported_) {
          self->reported_ = true;
          if (self->on_error_) self->on_error_("PulseAudio read failed");
        }
        return;
      }
      if (bytes == 0) return;  // nothing buffered
      // A hole (data null) carries no samples; it is dropped like any other fragment.
      if (data && self->on_bytes_) self->on_bytes_(data, bytes);
      pa_stream_drop(st);
    }
  }

  std::shared_ptr<PulseCore> core_;
  BytesCallback on_bytes_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  Waiter* connect_waiter_ = nullptr;  // under the loop lock
  bool live_ = false;                 // under the loop lock
  bool reported_ = false;             // main loop thread only
  bool running_ = false;              // under the loop lock
};

class PulseInputStream final : public InputStream {
 public:
  explicit PulseInputStream(std::unique_ptr<PulseStream> s) : stream_(std::move(s)) {}
  Status play() override { return stream_->start(); }

 private:
  std::unique_ptr<PulseStream> stream_;
};

class PulseDevice final : public Device {
 public:
  PulseDevice(std::shared_ptr<PulseCore> core, SourceInfo info) : core_(std::move(core)), info_(std::move(info)) {}

  Result<DeviceId> id() const override {
    if (info_.name.empty()) return Err("PulseAudio source without a name");
    return DeviceId{std::string(kPulseHost), info_.name};
  }
  Result<std::string> name() const override {
    if (!info_.description.empty()) return info_.description;
    if (!info_.name.empty()) return info_.name;
    return Err("PulseAudio source without a description");
  }
  bool supports_input() const override { return !info_.monitor; }
  Result<StreamConfig> default_input_config() const override {
    if (!pa_sample_spec_valid(&info_.spec)) return Err("PulseAudio source without a valid sample format");
    return StreamConfig{info_.spec.channels, info_.spec.rate, from_pulse(info_.spec.format)};
  }
  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                          ErrorCallback on_error) override {
    auto fmt = to_pulse(config.format);
    if (!fmt) return Err(std::string("Unsupported sample format ") + std::string(short_name(config.format)));
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX) return Err("Unsupported channel count");
    pa_sample_spec spec{*fmt, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    const SampleFormat format = config.format;
    const std::size_t width = sample_bytes(format);
    auto s = PulseStream::open(
        core_, info_.name, spec,
        [on_data = std::move(on_data), format, width](const void* data, std::size_t bytes) {
          on_data(InputData{format, data, bytes / width});
        },
        std::move(on_error));
    if (!s) return Err(s.error());
    return std::unique_ptr<InputStream>(new PulseInputStream(std::move(*s)));
  }

 private:
  std::shared_ptr<PulseCore> core_;
  SourceInfo info_;
};

class PulseTap final : public OutputTap {
 public:
  PulseTap(std::unique_ptr<PulseStream> s, std::uint32_t rate, std::string uid)
      : stream_(std::move(s)), rate_(rate), uid_(std::move(uid)) {}
  std::uint32_t sample_rate() const override { return rate_; }
  const std::string& output_uid() const override { return uid_; }

 private:
  std::unique_ptr<PulseStream> stream_;
  std::uint32_t rate_;
  std::string uid_;
};

class PulseHost final : public Host {
 public:
  explicit PulseHost(PulseOptions options) : core_(std::make_shared<PulseCore>(std::move(options))) {}

  std::string_view id() const override { return kPulseHost; }

  Result<std::vector<std::shared_ptr<Device>>> devices() override {
    auto sources = list_sources(*core_);
    if (!sources) return Err(sources.error());
    std::vector<std::shared_ptr<Device>> out;
    for (auto& s : *sources) out.push_back(std::make_shared<PulseDevice>(core_, std::move(s)));
    return out;
  }

  Result<std::shared_ptr<Device>> default_input_device() override {
    auto server = server_info(*core_);
    if (!server) return Err(server.error());
    if (server->default_source.empty()) return std::shared_ptr<Device>();
    auto source = find_source(*core_, server->default_source);
    if (!source) return Err(source.error());
    // A monitor as the default source means the system has no microphone.
    if (!*source || (*source)->monitor) return std::shared_ptr<Device>();
    return std::shared_ptr<Device>(std::make_shared<PulseDevice>(core_, std::move(**source)));
  }

  Result<std::string> default_output_uid() override {
    auto server = server_info(*core_);
    if (!server) return Err(server.error());
    if (server->default_sink.empty()) return Err("No default PulseAudio sink");
    return server->default_sink;
  }

  Result<std::unique_ptr<OutputTap>> start_output_tap(TapCallback on_data, ErrorCallback on_error) override {
    auto sink = default_output_uid();
    if (!sink) return Err(sink.error());
    auto monitor = sink_monitor(*core_, *sink);
    if (!monitor) return Err(monitor.error());
    // Mono at the sink's own rate: the daemon mixes the channels down for us.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, monitor->second, 1};
    auto s = PulseStream::open(
        core_, monitor->first, spec,
        [on_data = std::move(on_data)](const void* data, std::size_t bytes) {
          on_data(static_cast<const float*>(data), bytes / sizeof(float));
        },
        std::move(on_error));
    if (!s) return Err(s.error());
    if (auto r = (*s)->start(); !r) return Err(r.error());
    return std::unique_ptr<OutputTap>(new PulseTap(std::move(*s), monitor->second, *sink));
  }

 private:
  std::shared_ptr<PulseCore> core_;
};

}  // namespace

std::shared_ptr<Host> make_pulse_host(PulseOptions options) { return std::make_shared<PulseHost>(std::move(options)); }

}  // namespace quorvi::audio
