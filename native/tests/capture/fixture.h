#pragma once
// Shared test fixtures: a private application-data folder, WAV files with chosen headers, and
// a headless application with the capture state, the dispatcher and the window set-up.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "features/capture/drafts.h"
#include "features/capture/mod.h"
#include "features/capture/window.h"
#include "platform/shell/headless.h"

namespace capture_test {

namespace fs = std::filesystem;
using namespace quorvi;
using namespace quorvi::features::capture;
using Json = nlohmann::ordered_json;

// A fresh folder used as $XDG_DATA_HOME; removed at the end.
class DataHome {
 public:
  DataHome() {
    char tmpl[] = "/tmp/quorvi-capture-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~DataHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path app_data() const { return root_ / "app.quorvi.desktop"; }
  fs::path owner_dir(const std::string& owner) const {
    return app_data() / "capture-drafts" / owner_folder_name(owner);
  }

 private:
  fs::path root_;
};

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A PCM WAV whose header claims `data_bytes` of audio (the bytes themselves are written too).
inline std::string wav_bytes(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes,
                             std::uint16_t bits = 16) {
  auto u16 = [](std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string s = "RIFF";
  u32(s, 36 + data_bytes);
  s += "WAVEfmt ";
  u32(s, 16);
  u16(s, 1);
  u16(s, channels);
  u32(s, rate);
  u32(s, rate * channels * (bits / 8));
  u16(s, static_cast<std::uint16_t>(channels * (bits / 8)));
  u16(s, bits);
  s += "data";
  u32(s, data_bytes);
  s.append(data_bytes, '\0');
  return s;
}

// Mono 16 kHz, `frames` frames.
inline std::string mono_wav(std::uint32_t frames) { return wav_bytes(1, 16000, frames * 2); }

inline const std::string kOwner = "user_2abcOWNER";
inline const std::string kOther = "user_2xyzOTHER";
inline const std::string kDraftId = "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f";

inline void put_draft(const fs::path& dir, const std::string& owner, const std::string& id = kDraftId,
                      std::uint32_t frames = 16000) {
  write_file(dir / "draft.json", R"({"id":")" + id + R"(","owner":")" + owner + R"(","durationMs":0,"lockedMode":null})");
  write_file(dir / "recording.wav", mono_wav(frames));
}

inline shell::Context test_context() {
  shell::Context c;
  c.product_name = "Quorvi";
  c.identifier = "app.quorvi.desktop";
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Quorvi";
  c.windows.push_back(main);
  c.capabilities.push_back({"main", true, true, {}});
  c.capabilities.push_back({"recorder", true, false, {}});
  return c;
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
    auto built = b.build_headless(test_context());
    app.reset(static_cast<shell::HeadlessApp*>(built->release()));
    app->fail_tray = fail_tray;
    started = app->start(std::move(on_event));
  }
  Status started;

  // Invokes a command as window `label` and waits (pumping the main thread) for the reply.
  Json invoke(const std::string& label, const std::string& cmd, const Json& args = Json::object()) {
    auto f = app->invoke_as(label, cmd, args);
    app->pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                    std::chrono::seconds(10));
    return Json::parse(f.get());
  }

  // Events delivered to a window, as (name, payload).
  std::vector<std::pair<std::string, Json>> events(const std::string& label, const std::string& name = "") {
    std::vector<std::pair<std::string, Json>> out;
    auto w = app->headless_window(label);
    if (!w) return out;
    for (const auto& d : w->deliveries()) {
      if (d.channel != "event") continue;
      std::string ev = d.payload["event"].get<std::string>();
      if (name.empty() || ev == name) out.emplace_back(ev, d.payload["payload"]);
    }
    return out;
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
