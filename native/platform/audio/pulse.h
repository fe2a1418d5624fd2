#pragma once
// The PulseAudio host (asynchronous API on a main loop of its own thread). Microphones are the
// sources that are not monitors; the output tap records the default sink's monitor and
// names the sink as its output id. Every call waits at most `timeout` for the daemon.
#include <chrono>

#include "platform/audio/audio.h"

namespace quorvi::audio {

struct PulseOptions {
  // Bounds each request to the daemon (connecting, listing, opening and starting a stream).
  // Opening both sources takes at most about a dozen requests, so even a daemon that never
  // answers cannot hold a recording's start for more than about 25 s.
  std::chrono::milliseconds timeout{2000};
  // Asked of each stream: fragments of one recorder tick instead of the daemon's two-second
  // default. Smaller ones only wake the sound-server client more often for the same samples.
  std::chrono::milliseconds fragment{20};
  // While a stream records, the client wakes for the daemon's data at most once per this
  // interval (zero: for every packet). The daemon passes data on in chunks as small as those
  // of whatever plays into the sink; one wake-up per tick's worth is as often as a source
  // delivering whole fragments wakes it anyway.
  std::chrono::milliseconds batch{20};
  std::string client_name = "Quorvi";
};

std::shared_ptr<Host> make_pulse_host(PulseOptions options = {});

}  // namespace quorvi::audio
