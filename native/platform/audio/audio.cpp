/*
 * Maps sample formats to names and byte sizes, and holds the one host the process shares. The host
 * sits in a mutex-guarded slot that is filled with a PulseAudio host on the first request that
 * finds it empty.
 */
#include "platform/audio/audio.h"

#include <mutex>

#include "platform/audio/pulse.h"

namespace quorvi::audio {

std::string_view short_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I32: return "i32";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I32:
    case SampleFormat::F32: return 4;
    case SampleFormat::F64: return 8;
  }
  return 1;
}

bool is_known_host(std::string_view name) { return name == kPulseHost || name == kFakeHost; }

namespace {
std::mutex host_m;
// Callers must hold host_m for as long as they use the returned reference.
std::shared_ptr<Host>& host_slot() {
  static std::shared_ptr<Host> host;
  return host;
}
}  // namespace

std::shared_ptr<Host> default_host() {
  std::lock_guard lk(host_m);
  auto& h = host_slot();
  if (!h) h = make_pulse_host();
  return h;
}

void set_default_host(std::shared_ptr<Host> host) {
  std::lock_guard lk(host_m);
  // Earlier callers keep their old host; if none do, it is destroyed here with host_m still held.
  host_slot() = std::move(host);
}

}  // namespace quorvi::audio
