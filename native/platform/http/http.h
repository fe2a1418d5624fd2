#pragma once
// The HTTP client that features use; libcurl stays behind this header.
//
// Every call is its own client: a fresh connection that is closed when the call ends (no
// connection, cookie or state is shared between calls). Redirects are never followed: a 3xx
// comes back as the response. No cookie jar, no "Expect: 100-continue", no signals (calls
// run on worker threads). Only http and https URLs are accepted; the URL is parsed and
// normalised by url.h and that normalised form is what is sent.
//
// Errors: an `Error` with a `Kind` for callers to map to their own sentences, and a
// description for logs built only from the method, the URL's origin and curl's error text.
// It never holds header values, the URL's path, query or userinfo, or any body.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvi::http {

// Ordered name/value pairs; names keep the case they were written or received in.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of `name` (compared without regard to case), if any.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A shared flag: copies refer to the same flag. Cancelling ends a running transfer within
// about 50 ms and closes its connection; a request cancelled before it starts never connects.
class Cancel {
 public:
  Cancel() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const noexcept { flag_->store(true, std::memory_order_relaxed); }
  bool cancelled() const noexcept { return flag_->load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// A form field of a multipart body.
struct TextPart {
  std::string name;
  std::string value;
};

// A file of a multipart body, streamed from `path` while the request is sent (never read
// into memory as a whole). Exactly `length` bytes are sent from the start of the file; a
// file shorter than that fails the request with Kind::file.
struct FilePart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::filesystem::path path;
  std::uint64_t length = 0;
};

using Part = std::variant<TextPart, FilePart>;
// multipart/form-data in the given order; the boundary and Content-Type are set here.
using Multipart = std::vector<Part>;

// A body of a declared length pulled piece by piece while the request is sent, for bytes that
// arrive from elsewhere as the request goes. `read` fills at most `size` bytes and returns how
// many; 0 before `length` bytes have been read fails the request with Kind::file.
struct StreamBody {
  std::uint64_t length = 0;
  std::function<std::size_t(char* buffer, std::size_t size)> read;
};

// No body, the bytes of a string, a multipart form, or a stream of a declared length.
using Body = std::variant<std::monostate, std::string, Multipart, StreamBody>;

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout{120'000};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  Body body;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  // The whole request, body included; 0 means no limit (for streams).
  std::chrono::milliseconds total_timeout = kDefaultTotalTimeout;
  std::optional<Cancel> cancel;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;  // bytes
};

struct Error {
  enum class Kind {
    invalid_request,  // bad URL or scheme, header or method that cannot be sent; nothing was sent
    connect,          // the host could not be resolved or the connection was refused
    timeout,          // the connect or the total time-out ran out
    cancelled,        // the Cancel flag was set
    body_too_large,   // perform's body limit was exceeded (announced or received)
    file,             // a file part or stream body could not be read or was shorter than declared
    transport,        // anything else: TLS, a connection dropped mid-way, a malformed reply
  };
  Kind kind;
  std::string description;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Initialises libcurl once per process; perform calls it, main may call it early.
void global_init();

// Sends the request and collects the whole response. With `max_body_bytes`, a response
// that announces a longer body is refused before its body is read, and one that grows past
// it while arriving is cut off; both fail with Kind::body_too_large.
Result<Response> perform(const Request& request,
                         std::optional<std::uint64_t> max_body_bytes = std::nullopt);

// Called once with the final response's status and headers as soon as they arrive, before
// any of the body.
using OnHead = std::function<bool(int status, const Headers& headers)>;
// Called with each piece of the body as it arrives.
using OnData = std::function<bool(std::string_view bytes)>;

// Sends the request and hands the response over as it arrives. A callback that returns
// false ends the transfer and closes the connection; that is the caller's choice, not an
// error, so the call then succeeds.
Status perform_streaming(const Request& request, const OnHead& on_head, const OnData& on_data);

}  // namespace quorvi::http
