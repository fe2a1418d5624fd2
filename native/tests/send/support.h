#pragma once
// Shared by the send and notes suites: the development service for a suite, private data and
// temporary folders, draft files, and a headless application with the capture state whose
// API base is that service.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "features/capture/mod.h"
#include "platform/converter/converter.h"
#include "platform/shell/headless.h"
#include "tests/support/devservice.h"
#include "tests/support/drafts.h"
#include "tests/support/files.h"
#include "tests/support/headless.h"
#include "tests/support/wav.h"

namespace send_test {

namespace fs = std::filesystem;
using namespace quorvi;
using Json = nlohmann::json;

using quorvi::testing::DevService;
using namespace quorvi::testing::common;

// ---- the development service --------------------------------------------------------------

// A suite whose tests share one development service, reset before each test, with a session
// token for kOwner in `token`.
class DevServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new DevService(QUORVI_DEVSERVICE_DIR); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static DevService& service() { return *service_; }

  void SetUp() override {
    ASSERT_TRUE(service_->running()) << "the development service did not start (node, devservice/node_modules)";
    reset_service();
  }
  // Forgets what the service holds and asks it for a fresh token.
  void reset_service() {
    service_->call("POST", "/__test/reset");
    token = service_->token_for(kOwner);
  }

  std::string token;

 private:
  static inline DevService* service_ = nullptr;
};

// ---- folders and files ----------------------------------------------------------------------

// A private folder used as $XDG_DATA_HOME and another as $TMPDIR; removed at the end.
class Folders {
 public:
  Folders() {
    fs::create_directories(root() / "data");
    fs::create_directories(tmp());
    ::setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
    ::setenv("TMPDIR", tmp().c_str(), 1);
  }
  const fs::path& root() const { return root_.path(); }
  fs::path tmp() const { return root() / "tmp"; }
  fs::path owner_dir(const std::string& owner) const { return quorvi::testing::owner_dir_in(root() / "data", owner); }
  // What is left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp())) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  quorvi::testing::TempFolder root_{"quorvi-send"};
};

// A 16-bit PCM WAV of `frames` frames; sample i of the data holds the low 16 bits of i.
inline std::string wav_bytes(std::uint64_t frames, std::uint16_t channels = 1, std::uint32_t rate = 16000) {
  const auto data_bytes = static_cast<std::uint32_t>(frames * channels * 2);
  std::string s = quorvi::testing::wav_header(channels, rate, data_bytes);
  s.reserve(44 + data_bytes);
  for (std::uint64_t i = 0; i < frames * channels; ++i) quorvi::testing::put_u16(s, static_cast<std::uint16_t>(i));
  return s;
}

// A draft of `frames` 16 kHz mono frames (or the given WAV bytes) in the owner's folder.
inline void put_draft(const fs::path& dir, const std::string& owner, std::uint64_t frames = 16000,
                      const std::string& id = kDraftId, const std::optional<std::string>& wav = std::nullopt) {
  quorvi::testing::write_draft(dir, owner, id, wav ? *wav : wav_bytes(frames));
}

inline Json draft_record(const fs::path& dir) { return Json::parse(read_file(dir / "draft.json"), nullptr, false); }

// Speech made by espeak-ng, as a 16 kHz mono 16-bit WAV; empty when the tools are missing.
inline fs::path speech_wav(const fs::path& folder, int repeats) {
  std::string text;
  for (int i = 0; i < repeats; ++i)
    text += "The meeting opened with a short review of last quarter, then moved to the launch plan. "
            "We went through the budget, the timeline and who owns each open task. ";
  const fs::path raw = folder / "speech-22k.wav";
  const fs::path out = folder / "speech.wav";
  // espeak-ng opens a sound-server client even to write a file, and that client makes its
  // runtime folder in $TMPDIR: keep it out of the temporary folder the tests look into.
  auto spoke = converter::run_program(
      {"/usr/bin/env", "TMPDIR=" + folder.string(), "/usr/bin/espeak-ng", "-w", raw.string(), text});
  if (!spoke || *spoke != 0) return {};
  auto resampled = converter::run_program(
      {"/usr/bin/sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", out.string()});
  fs::remove(raw);
  if (!resampled || *resampled != 0) return {};
  return out;
}

// ---- a headless application ---------------------------------------------------------------

inline shell::Context context_with(const std::string& api_base) {
  shell::Context c = quorvi::testing::app_context();
  c.api_base_url = api_base;
  shell::WindowConfig recorder;
  recorder.label = "recorder";
  recorder.url = "index.html?recorder";
  c.windows.push_back(recorder);
  return c;
}

// The signed-in owner, changeable from any thread.
struct Owner {
  std::mutex m;
  std::optional<std::string> id = kOwner;
  std::optional<std::string> get() {
    std::lock_guard lk(m);
    return id;
  }
  void set(std::optional<std::string> v) {
    std::lock_guard lk(m);
    id = std::move(v);
  }
};

// A headless application with the capture state and whatever states the test registers.
struct App {
  std::shared_ptr<features::capture::Capture> capture = features::capture::make_capture();
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<app::Dispatcher> dispatcher = std::make_shared<app::Dispatcher>();
  std::unique_ptr<shell::HeadlessApp> app;

  template <typename... States>
  explicit App(const std::string& api_base, std::shared_ptr<States>... states) {
    auto who = owner;
    capture->owner_source = [who] { return who->get(); };
    shell::Builder b;
    b.manage(capture);
    (b.manage(states), ...);
    auto d = dispatcher;
    b.invoke_handler([d](shell::App& a, shell::CommandCall call) { return d->handle(a, std::move(call)); });
    app = quorvi::testing::headless(b, context_with(api_base));
    EXPECT_TRUE(app->start(nullptr));
  }

  Json invoke(const std::string& label, const std::string& cmd, const Json& args) {
    return quorvi::testing::reply<Json>(*app, app->invoke_as(label, cmd, args), std::chrono::seconds(60));
  }
};

}  // namespace send_test
