#pragma once
// Shared test fixtures: a private application-data folder, WAV files with chosen headers, and
// a headless application with the capture state, the dispatcher and the window set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "features/capture/drafts.h"
#include "features/capture/mod.h"
#include "features/capture/window.h"
#include "platform/shell/headless.h"
#include "tests/support/drafts.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/wav.h"

namespace capture_test {

namespace fs = std::filesystem;
using namespace quorvi;
using namespace quorvi::features::capture;
using Json = nlohmann::ordered_json;

using namespace quorvi::testing::common;

// A fresh $XDG_DATA_HOME; removed at the end.
struct DataHome : quorvi::testing::DataHome {
  DataHome() : quorvi::testing::DataHome("quorvi-capture") {}
};

inline unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A PCM WAV whose header claims `data_bytes` of audio (the bytes themselves are written too).
inline std::string wav_bytes(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes,
                             std::uint16_t bits = 16) {
  return quorvi::testing::wav_header(channels, rate, data_bytes, bits) + std::string(data_bytes, '\0');
}

// Mono 16 kHz, `frames` frames.
inline std::string mono_wav(std::uint32_t frames) { return wav_bytes(1, 16000, frames * 2); }

inline void put_draft(const fs::path& dir, const std::string& owner, const std::string& id = kDraftId,
                      std::uint32_t frames = 16000) {
  quorvi::testing::write_draft(dir, owner, id, mono_wav(frames));
}

// A headless application set up as start-up does it, with the owner given by a fake.
struct TestApp {
  std::shared_ptr<Capture> capture = make_capture();
  std::shared_ptr<app::Dispatcher> dispatcher = std::make_shared<app::Dispatcher>();
  std::shared_ptr<std::optional<std::string>> owner = std::make_shared<std::optional<std::string>>(kOwner);
  std::unique_ptr<shell::HeadlessApp> app;

  explicit TestApp(shell::RunEventHandler on_event = nullptr, bool fail_tray = false) {
    auto who = owner;
    capture->owner_source = [who] { return *who; };
    register_commands(*dispatcher);
    shell::Builder b;
    b.manage(capture);
    b.setup([](shell::App& a) { return window::setup(a); });
    auto d = dispatcher;
    b.invoke_handler([d](shell::App& a, shell::CommandCall call) { return d->handle(a, std::move(call)); });
    app = quorvi::testing::headless(b, quorvi::testing::app_context());
    app->fail_tray = fail_tray;
    started = app->start(std::move(on_event));
  }
  Status started;

  // Invokes a command as window `label` and waits (pumping the main thread) for the reply.
  Json invoke(const std::string& label, const std::string& cmd, const Json& args = Json::object()) {
    return quorvi::testing::reply<Json>(*app, app->invoke_as(label, cmd, args), std::chrono::seconds(10));
  }

  // Events delivered to a window, as (name, payload).
  std::vector<std::pair<std::string, Json>> events(const std::string& label, const std::string& name = "") {
    return quorvi::testing::events(*app, label, name);
  }
};

// Stands in for a running recorder: holds the receiving end of the stored sender.
struct FakeRecorder {
  CommandReceiver rx;
  explicit FakeRecorder(Capture& capture) {
    auto [tx, r] = command_channel();
    rx = std::move(r);
    std::lock_guard lk(capture.recorder->mutex);
    capture.recorder->sender = std::move(tx);
  }
  std::vector<Command> drain() {
    std::vector<Command> out;
    Command c;
    while (rx.try_recv(c) == runtime::RecvStatus::Ok) out.push_back(c);
    return out;
  }
};

inline void set_recording(Capture& capture, bool recording) {
  std::lock_guard lk(capture.snapshot_handle->mutex);
  capture.snapshot_handle->value.recording = recording;
}

}  // namespace capture_test
