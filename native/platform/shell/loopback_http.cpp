/*
 * Takes loopback TCP connections on one acceptor thread and answers each admitted one on a
 * detached thread, which reads a request head, parses it, calls the handler and sends a whole or
 * streamed body for as long as the connection is kept. The connection list, its idle and dropped
 * flags, the stop flags and the thread count are shared under m_. admit books a list entry and a
 * thread before that thread exists, and serve gives both back at its very end, which is what stop
 * waits for. An object serves for one start, since stopping_ stays set after stop.
 */
#include "platform/shell/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvi::shell {

namespace {

using Clock = std::chrono::steady_clock;

// How the server's threads show in /proc and debuggers (at most 15 characters).
constexpr const char* kThreadName = "media-http";

// Folds ASCII letters only, whatever the locale; other bytes stay as they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Accepts the characters of an HTTP token. Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so
// one range test covers both cases.
bool tchar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also finds the terminating zero of the string, so a NUL byte has to be ruled out
  // separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// The empty string is no token, which makes a header line that starts with its colon invalid.
bool token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!tchar(c)) return false;
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the process; a send that runs into SO_SNDTIMEO also
// ends here as false.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits until `fd` has data or `deadline` passes; false on time-out, error or hang-up.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew on each turn, so that a signal interrupting poll does not lengthen the wait.
    // Less than a whole millisecond left counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    return (p.revents & POLLIN) != 0;
  }
}

// The end of the head (the index just past the empty line), or npos.
std::size_t head_end(const std::string& buf) {
  // Both line endings may be mixed. In "A\r\n\r\n" the first LF is at 2, CR and LF follow at 3 and
  // 4, and the result is 5, the index of the first byte after the head.
  for (std::size_t i = 0; i < buf.size(); ++i) {
    if (buf[i] != '\n') continue;
    if (i + 1 < buf.size() && buf[i + 1] == '\n') return i + 2;
    if (i + 2 < buf.size() && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
  }
  return std::string::npos;
}

// A CR or LF inside a value would end the header line early and let the rest pass as further
// headers or body.
bool safe_field(std::string_view s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

}  // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Splits the head into views first, drops the empty lines at its end, then checks the request line
// and each header. The result holds copies, so the caller may discard the buffer afterwards.
std::optional<HttpRequest> parse_request_head(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;

  HttpRequest req;
  std::string_view rl = lines.front();
  auto sp1 = rl.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : rl.find(' ', sp1 + 1);
  // Exactly two spaces are allowed. For "GET /a HTTP/1.1" they are at 3 and 6, which gives "GET",
  // "/a" and "HTTP/1.1".
  if (sp2 == std::string_view::npos || rl.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  std::string_view method = rl.substr(0, sp1), target = rl.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = rl.substr(sp2 + 1);
  if (!token(method) || target.empty()) return std::nullopt;
  for (unsigned char c : target)
    if (c <= 32 || c >= 127) return std::nullopt;
  if (version == "HTTP/1.1") req.minor_version = 1;
  else if (version == "HTTP/1.0") req.minor_version = 0;
  else return std::nullopt;
  req.method = method;
  req.target = target;

  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // An empty line ends the head; folded lines are refused (RFC 9112, 5.2).
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return std::nullopt;
    auto colon = line.find(':');
    // The name runs right up to the colon, so "Host : x" is refused for the space in it.
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) return std::nullopt;
    std::string_view value = trim_ows(line.substr(colon + 1));
    // Tabs and bytes from 128 up may stand in a value; other control characters may not.
    for (unsigned char c : value)
      if ((c < 32 && c != '\t') || c == 127) return std::nullopt;
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return req;
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

// Port 0 lets the kernel pick a free port, which getsockname then reads back for port(). On
// failure the socket is closed and no thread has been started.
Status LoopbackHttpServer::start(Handler handler, Limits limits) {
  handler_ = std::move(handler);
  limits_ = limits;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return Err(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 128) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved before close, which may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return Err("bind: " + why);
  }
  port_ = ntohs(addr.sin_port);
  accepting_ = true;
  acceptor_ = std::thread([this] {
    pthread_setname_np(pthread_self(), kThreadName);
    accept_loop();
  });
  return Ok();
}

// Blocks until each serving thread has left, including one still inside the handler, so it must
// not be called from a handler. A second call, or one without a successful start, returns at once.
void LoopbackHttpServer::stop() {
  {
    std::lock_guard lk(m_);
    if (!accepting_) return;
    accepting_ = false;
    stopping_ = true;
    // Shut down rather than closed: the serving threads still use these descriptors and close them
    // themselves. Their blocked reads and sends return.
    for (auto& c : connections_) ::shutdown(c.fd, SHUT_RDWR);
  }
  // Wakes the blocked accept.
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The listening descriptor is closed only after the join, so the acceptor cannot call accept on
  // a number that has been reused.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
  std::unique_lock lk(m_);
  cv_.wait(lk, [this] { return threads_ == 0; });
}

// Counts the client's connections that are not already being dropped. At the limit the one idle
// longest makes way; false means that the caller keeps the descriptor and must close it.
bool LoopbackHttpServer::admit(int fd, const std::string& client, std::list<Connection>::iterator& out) {
  std::lock_guard lk(m_);
  if (stopping_) return false;
  std::size_t count = 0;
  Connection* oldest = nullptr;
  for (auto& c : connections_) {
    if (c.client != client || c.dropped) continue;
    ++count;
    if (c.idle && (!oldest || c.idle_since < oldest->idle_since)) oldest = &c;
  }
  if (count >= limits_.max_connections_per_client) {
    if (!oldest) return false;
    // Its thread sees the hang-up at once and leaves.
    oldest->dropped = true;
    ::shutdown(oldest->fd, SHUT_RDWR);
  }
  // A new connection starts as idle and stays so until its first head is complete. List iterators
  // survive the insertion and removal of other entries, so each thread can hold its own.
  connections_.push_back(Connection{fd, client, true, false, Clock::now()});
  out = std::prev(connections_.end());
  // Counted here and not in the thread itself, so that stop cannot miss a thread that has yet to
  // run.
  ++threads_;
  return true;
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      {
        std::lock_guard lk(m_);
        if (stopping_) return;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // The pending connection stays queued when descriptors or memory run out, so accept would
      // fail again immediately; the pause keeps this loop from spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      return;
    }
    // The address without the port is the client's key, so connections from one address share one
    // limit.
    char ip[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    std::list<Connection>::iterator conn;
    if (!admit(fd, ip, conn)) {
      ::close(fd);
      continue;
    }
    std::thread([this, conn] {
      pthread_setname_np(pthread_self(), kThreadName);
      serve(conn);
    }).detach();
  }
}

// Locked because admit reads both fields on the acceptor thread.
void LoopbackHttpServer::set_idle(std::list<Connection>::iterator conn, bool idle) {
  std::lock_guard lk(m_);
  conn->idle = idle;
  if (idle) conn->idle_since = Clock::now();
}

void LoopbackHttpServer::serve(std::list<Connection>::iterator conn) {
  const int fd = conn->fd;
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  tv.tv_sec = static_cast<time_t>(limits_.send_timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limits_.send_timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string buf;
  // A new connection must send its request at once; a kept one may wait for the next.
  Clock::time_point wait_until = Clock::now() + limits_.head_timeout;
  for (;;) {
    // Bytes left over from the previous read are the start of the next request and need no idle
    // wait.
    if (buf.empty()) {
      if (!wait_readable(fd, wait_until)) break;
    }
    // One deadline for the whole head: a client sending a byte at a time does not extend it.
    const Clock::time_point deadline = Clock::now() + limits_.head_timeout;
    std::size_t end = head_end(buf);
    bool failed = false;
    while (end == std::string::npos) {
      if (buf.size() > limits_.max_head_bytes) break;
      if (!wait_readable(fd, deadline)) {
        failed = true;
        break;
      }
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        break;
      }
      buf.append(chunk, static_cast<std::size_t>(n));
      end = head_end(buf);
    }
    if (failed) break;
    // The last chunk can both complete the head and carry it past the limit, so the end is checked
    // as well as the buffer size.
    if (end == std::string::npos || end > limits_.max_head_bytes) {
      (void)send_all(fd, "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    auto req = parse_request_head(std::string_view(buf).substr(0, end));
    // Removes just this head; a pipelined request behind it stays for the next turn.
    buf.erase(0, end);
    if (!req) {
      (void)send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    // Until its head is whole a connection may still be dropped to make room: half a request
    // never holds a place a real one needs.
    set_idle(conn, false);
    bool keep = req->minor_version == 1;
    if (auto c = req->header("Connection"); c && iequals(trim_ows(*c), "close")) keep = false;
    // Requests here carry no body; one that announces a body ends the connection after it.
    if (auto cl = req->header("Content-Length"); (cl && *cl != "0") || req->header("Transfer-Encoding")) keep = false;

    HttpResponse res;
    const bool head_only = req->method == "HEAD";
    if (req->method != "GET" && !head_only) {
      res.status = 405;
    } else {
      // Runs on the connection's own thread without m_ held, so the handler can be called from
      // several threads at once.
      res = handler_(*req);
    }
    const bool streamed = static_cast<bool>(res.next);
    const std::uint64_t length = streamed ? res.length : res.body.size();
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) {
      if (iequals(k, "Content-Length") || iequals(k, "Connection") || iequals(k, "Transfer-Encoding")) continue;
      if (!token(k) || !safe_field(v)) continue;
      out += k + ": " + v + "\r\n";
    }
    // HEAD also gets the length that GET would have, but no body follows.
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    if (!keep) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head_only && !streamed) out += res.body;
    if (!send_all(fd, out)) break;
    if (!head_only && streamed) {
      std::uint64_t at = 0;
      while (at < length) {
        auto chunk = res.next(at);
        if (!chunk || chunk->empty()) break;
        // Never sends more than was announced: with length 10 and 8 bytes sent, a chunk of 5 is
        // cut to 2.
        if (chunk->size() > length - at) chunk->resize(static_cast<std::size_t>(length - at));
        if (!send_all(fd, *chunk)) break;
        at += chunk->size();
      }
      // The announced length can no longer be met, so only closing tells the client that the body
      // is incomplete.
      if (at < length) break;
    }
    if (!keep) break;
    set_idle(conn, true);
    wait_until = Clock::now() + limits_.idle_timeout;
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  // Notifying under the lock keeps stop, and with it the destructor, from finishing before this
  // thread is done with the members.
  std::lock_guard lk(m_);
  connections_.erase(conn);
  --threads_;
  cv_.notify_all();
}

}  // namespace quorvi::shell
