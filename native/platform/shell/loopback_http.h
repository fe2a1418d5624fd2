#pragma once
// A small HTTP/1.1 server for loopback clients (the media server's): one thread per
// connection, so a slow or idle connection never delays another; a short time-out for the
// request line and headers; a bound on connections per client address, over which the
// oldest idle connection (waiting for a request, or with half a head) is dropped to make
// room, or the new one refused when every one is answering a request.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quorvi::shell {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  int minor_version = 1;
  HttpHeaders headers;
  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

// Parses a request head: the request line and the header lines, each ended by CRLF (a bare LF
// is taken too), up to and without the empty line. Obsolete line folding, controls and
// non-ASCII bytes in names, and a request line that is not "METHOD target HTTP/1.x" are
// refused.
std::optional<HttpRequest> parse_request_head(std::string_view head);

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;  // Content-Length and Connection are the server's
  std::string body;
  // A streamed body of `length` bytes instead: `next(offset)` gives the bytes from `offset` on
  // (at least one), or none to end the connection.
  std::uint64_t length = 0;
  std::function<std::optional<std::string>(std::uint64_t offset)> next;
};

class LoopbackHttpServer {
 public:
  struct Limits {
    std::chrono::milliseconds head_timeout{2000};  // from the first byte (or the accept) to the empty line
    std::chrono::milliseconds idle_timeout{5000};  // between requests on a kept connection
    std::chrono::milliseconds send_timeout{30000};
    std::size_t max_head_bytes = 16384;
    std::size_t max_connections_per_client = 16;
  };
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  LoopbackHttpServer() = default;
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and starts accepting.
  Status start(Handler handler, Limits limits);
  Status start(Handler handler) { return start(std::move(handler), Limits{}); }
  void stop();
  int port() const { return port_; }

 private:
  struct Connection {
    int fd = -1;
    std::string client;
    bool idle = true;
    bool dropped = false;
    std::chrono::steady_clock::time_point idle_since;
  };
  void accept_loop();
  void serve(std::list<Connection>::iterator conn);
  void set_idle(std::list<Connection>::iterator conn, bool idle);
  bool admit(int fd, const std::string& client, std::list<Connection>::iterator& out);

  Handler handler_;
  Limits limits_;
  std::thread acceptor_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::list<Connection> connections_;
  bool stopping_ = false;
  bool accepting_ = false;
  std::size_t threads_ = 0;
};

}  // namespace quorvi::shell
