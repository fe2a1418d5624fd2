/*
 * Starts a Node service as a child process, learns its port from the first line it prints, and
 * stops it again when the object goes away. Requests to it share one path: call sends the request,
 * json parses the answer, and the helpers for tokens, scenarios and recorded traffic build on
 * those two. Construction does not throw when the service fails to start, so a suite has to check
 * running() before using the rest.
 */
#pragma once
// The development service (`node <dir>/run.mjs --port 0`) for the life of a test or a suite,
// and its test-only endpoints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>


#include "platform/http/http.h"

extern char** environ;

namespace quorvi::testing {

class DevService {
 public:
  // Not running when the service's modules are not installed or it names no port in time.
  explicit DevService(const std::string& dir) {
    // Returning here leaves the port at zero, so running() is false and a suite can skip.
    if (::access((dir + "/node_modules/tsx").c_str(), F_OK) != 0) return;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made on its stdout stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> argv = {"node", dir + "/run.mjs", "--port", "0"};
    // These pointers refer into argv's strings, so argv must stay unchanged until the spawn, which
    // also needs the closing null.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The service outlives each test's private $TMPDIR, so it keeps its files in the system's.
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    }
    env.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      // Marks that there is no child, so the destructor has nothing to stop.
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // The one line on stdout names the port.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The line may arrive in pieces. The 30 seconds apply to each wait, and a service that exits
    // early ends the loop with end of file.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30'000) > 0) {
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Parsing without exceptions turns an empty or broken line into a non-object, which leaves the
    // port at zero.
    auto parsed = nlohmann::json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (parsed.is_object() && parsed.value("listening", false)) port_ = parsed.value("port", 0);
  }
  ~DevService() {
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  http::Response call(const std::string& method, const std::string& path,
                      const nlohmann::json& body = nullptr) const {
    http::Request r;
    r.method = method;
    r.url = base() + path;
    if (!body.is_null()) {
      r.body = body.dump();
      r.headers.emplace_back("Content-Type", "application/json");
    }
    auto res = http::perform(r);
    // A transport error fails the test but returns an empty response; an HTTP error status comes
    // back for the caller to judge.
    if (!res) {
      ADD_FAILURE() << "development service: " << res.error().description;
      return {};
    }
    return *res;
  }
  nlohmann::json json(const std::string& method, const std::string& path,
                      const nlohmann::json& body = nullptr) const {
    // A body that is not JSON gives a discarded value instead of an exception.
    return nlohmann::json::parse(call(method, path, body).body, nullptr, false);
  }
  std::string token_for(const std::string& user) const {
    return json("POST", "/__test/tokens", {{"userId", user}})["token"].get<std::string>();
  }
  void scenario(const nlohmann::json& patch) const {
    EXPECT_EQ(call("POST", "/__test/scenario", patch).status, 200);
  }
  nlohmann::json uploads() const { return json("GET", "/__test/uploads")["uploads"]; }
  nlohmann::json requests() const { return json("GET", "/__test/requests")["requests"]; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quorvi::testing
