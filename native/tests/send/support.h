#pragma once
// Shared by the send and notes suites: the development service started on a free port for
// the life of a test, private data and temporary folders, draft files, and a headless
// application with the capture state whose API base is that service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "features/capture/drafts.h"
#include "features/capture/mod.h"
#include "platform/converter/converter.h"
#include "platform/http/http.h"
#include "platform/shell/headless.h"

extern char** environ;

namespace send_test {

namespace fs = std::filesystem;
using namespace quorvi;
using Json = nlohmann::json;

inline const std::string kOwner = "user_2abcOWNER";
inline const std::string kOther = "user_2xyzOTHER";
inline const std::string kDraftId = "3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f";

// ---- the development service --------------------------------------------------------------

class DevService {
 public:
  DevService() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string script = std::string(QUORVI_DEVSERVICE_DIR) + "/run.mjs";
    std::vector<std::string> argv = {"node", script, "--port", "0"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // The one line on stdout names the port.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30'000) > 0) {
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    auto parsed = Json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (parsed.is_object() && parsed.value("listening", false)) port_ = parsed["port"].get<int>();
  }
  ~DevService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  bool running() const { return port_ > 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  http::Response call(const std::string& method, const std::string& path, const Json& body = nullptr) const {
    http::Request r;
    r.method = method;
    r.url = base() + path;
    if (!body.is_null()) {
      r.body = body.dump();
      r.headers.emplace_back("Content-Type", "application/json");
    }
    auto res = http::perform(r);
    if (!res) {
      ADD_FAILURE() << "development service: " << res.error().description;
      return {};
    }
    return *res;
  }
  Json json(const std::string& method, const std::string& path, const Json& body = nullptr) const {
    return Json::parse(call(method, path, body).body, nullptr, false);
  }
  std::string token_for(const std::string& user) const {
    return json("POST", "/__test/tokens", {{"userId", user}})["token"].get<std::string>();
  }
  void scenario(const Json& patch) const { EXPECT_EQ(call("POST", "/__test/scenario", patch).status, 200); }
  Json uploads() const { return json("GET", "/__test/uploads")["uploads"]; }
  Json requests() const { return json("GET", "/__test/requests")["requests"]; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// ---- folders and files ----------------------------------------------------------------------

// A private folder used as $XDG_DATA_HOME and another as $TMPDIR; removed at the end.
class Folders {
 public:
  Folders() {
    char tmpl[] = "/tmp/quorvi-send-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "tmp");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path tmp() const { return root_ / "tmp"; }
  fs::path owner_dir(const std::string& owner) const {
    return root_ / "data" / "app.quorvi.desktop" / "capture-drafts" / features::capture::owner_folder_name(owner);
  }
  // What is left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp())) out.push_back(e.path().filename().string());
    return out;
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

// A 16-bit PCM WAV of `frames` frames; sample i of the data holds the low 16 bits of i.
inline std::string wav_bytes(std::uint64_t frames, std::uint16_t channels = 1, std::uint32_t rate = 16000) {
  const auto data_bytes = static_cast<std::uint32_t>(frames * channels * 2);
  std::string s;
  s.reserve(44 + data_bytes);
  auto u16 = [&](std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  s += "RIFF";
  u32(36 + data_bytes);
  s += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  s += "data";
  u32(data_bytes);
  for (std::uint64_t i = 0; i < frames * channels; ++i) u16(static_cast<std::uint16_t>(i));
  return s;
}

// A draft of `frames` 16 kHz mono frames (or the given WAV bytes) in the owner's folder.
inline void put_draft(const fs::path& dir, const std::string& owner, std::uint64_t frames = 16000,
                      const std::string& id = kDraftId, const std::optional<std::string>& wav = std::nullopt) {
  write_file(dir / "draft.json",
             R"({"id":")" + id + R"(","owner":")" + owner + R"(","durationMs":0,"lockedMode":null})");
  write_file(dir / "recording.wav", wav ? *wav : wav_bytes(frames));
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
  shell::Context c;
  c.product_name = "Quorvi";
  c.identifier = "app.quorvi.desktop";
  c.api_base_url = api_base;
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Quorvi";
  c.windows.push_back(main);
  shell::WindowConfig recorder;
  recorder.label = "recorder";
  recorder.url = "index.html?recorder";
  c.windows.push_back(recorder);
  c.capabilities.push_back({"main", true, true, {}});
  c.capabilities.push_back({"recorder", true, false, {}});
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
    auto built = b.build_headless(context_with(api_base));
    app.reset(static_cast<shell::HeadlessApp*>(built->release()));
    EXPECT_TRUE(app->start(nullptr));
  }

  Json invoke(const std::string& label, const std::string& cmd, const Json& args) {
    auto f = app->invoke_as(label, cmd, args);
    app->pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                    std::chrono::seconds(60));
    return Json::parse(f.get());
  }
};

}  // namespace send_test
