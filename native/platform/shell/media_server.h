#pragma once
// WebKitGTK cannot play <audio> from a custom scheme, so media schemes are also served over
// a loopback HTTP server: 127.0.0.1, an ephemeral port, a per-launch secret in the path and
// a Host check, calling the same scheme handler as the main window. Idle or slow connections
// never delay a real request (see LoopbackHttpServer).
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/loopback_http.h"
#include "platform/shell/shell.h"

namespace quorvi::shell {

class MediaServer {
 public:
  using Handler = std::function<void(SchemeRequest, std::shared_ptr<SchemeResponder>)>;
  explicit MediaServer(Handler handler, std::chrono::seconds answer_timeout = std::chrono::seconds(120),
                       LoopbackHttpServer::Limits limits = {});
  ~MediaServer();

  // Serves "<base><rest>" as "<scheme>://localhost/<rest>" for the first media scheme.
  Status start(const std::vector<std::string>& schemes);
  void stop();
  // "http://127.0.0.1:<port>/<secret>/"
  std::string base() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  int port() const { return port_; }

 private:
  struct Window {
    std::uint64_t start, end, total;
  };
  // One answer of the handler, for the request or for the window starting at `from`.
  std::optional<SchemeResponse> ask(const SchemeRequest& base, std::optional<std::uint64_t> from) const;
  static std::optional<Window> parse_content_range(const SchemeResponse& r);
  HttpResponse serve(const HttpRequest& req) const;

  Handler handler_;
  std::chrono::seconds timeout_;
  LoopbackHttpServer::Limits limits_;
  std::unique_ptr<LoopbackHttpServer> server_;
  std::string secret_;
  std::string scheme_;
  int port_ = 0;
};

}  // namespace quorvi::shell
