/*
 * Sends one HTTP or HTTPS request through libcurl and hands the response to callbacks, either the
 * caller's own or a pair that collects it in memory up to a limit. Both ways lead through run,
 * which checks the request, sets up a curl handle and drives it until it ends or is cancelled.
 * Curl's C callbacks share one Transfer object, where they note why they aborted; run reads those
 * notes before curl's own result code, because curl only sees a generic abort. Redirects aren't
 * followed, and each request opens its own connection.
 */
#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "platform/http/url.h"

namespace quorvi::http {
namespace {

using Kind = Error::Kind;

// How often a transfer wakes up to look at its Cancel flag while the network is quiet.
constexpr int kCancelPollMs = 50;

// Sizes are compared first because std::equal reads as many characters of b as a has. The casts
// are needed since tolower is undefined for negative char values.
bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Methods and header names must pass this, as a space, colon or line break in them would change
// the structure of the request: "X-Id" passes, "X Id" and an empty name don't.
bool is_token(std::string_view s) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
  });
}

// Header values may not carry CR, LF or other control characters (they would split the
// request); tab and bytes from 0x80 up are allowed.
bool is_header_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    // As a signed char, a byte from 0x80 up would be negative and fail the range test.
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
  });
}

// Returns a view into the argument. Line ends are removed only at the back, where a header line
// carries them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// State of one file part while curl reads it. Curl holds a raw pointer to it, so it lives on the
// heap and keeps its address when the list that owns it grows.
struct FileSource {
  std::FILE* file = nullptr;
  // The length the caller declared and curl announces, not the file's actual size.
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
  // Lets run report a file error in place of curl's general abort code.
  bool failed = false;
  ~FileSource() {
    if (file) std::fclose(file);
  }
};

// Sends at most the declared length, even if the file has grown: with length 100 and offset 90, a
// buffer of 16,384 bytes gets 10. The next call then returns 0, which ends the part.
size_t read_file_part(char* buffer, size_t size, size_t count, void* arg) {
  auto& source = *static_cast<FileSource*>(arg);
  const std::uint64_t want = std::min<std::uint64_t>(size * count, source.length - source.offset);
  if (want == 0) return 0;
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(want), source.file);
  if (got == 0) {  // the file is shorter than declared, or unreadable
    source.failed = true;
    return CURL_READFUNC_ABORT;
  }
  source.offset += got;
  return got;
}

// Curl calls this to rewind when it has to send the body again. The offset must follow the file
// position, because read_file_part works out the remaining bytes from it.
int seek_file_part(void* arg, curl_off_t offset, int origin) {
  auto& source = *static_cast<FileSource*>(arg);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > source.length) {
    return CURL_SEEKFUNC_FAIL;
  }
  if (fseeko(source.file, offset, SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
  source.offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Progress through a body that the caller produces piece by piece; the body itself stays in the
// request.
struct StreamSource {
  const StreamBody* body = nullptr;
  std::uint64_t offset = 0;
  bool failed = false;
};

size_t read_stream_body(char* buffer, size_t size, size_t count, void* arg) {
  auto& source = *static_cast<StreamSource*>(arg);
  const std::uint64_t want = std::min<std::uint64_t>(size * count, source.body->length - source.offset);
  if (want == 0) return 0;
  const size_t got = source.body->read(buffer, static_cast<size_t>(want));
  // Zero before the declared length is reached would leave the request incomplete, and a count
  // above want can't be true for this buffer. Both abort the transfer.
  if (got == 0 || got > want) {
    source.failed = true;
    return CURL_READFUNC_ABORT;
  }
  source.offset += got;
  return got;
}

// Everything the curl callbacks share during one request. It refers to the request and the
// handlers without copying them, so it must not outlive the call to run.
struct Transfer {
  const Request& request;
  const OnHead& on_head;
  const OnData& on_data;
  int status = 0;
  Headers headers;
  // Set before the handler runs, so the head is handed over once, whatever the handler does. Later
  // header lines are then treated as trailers.
  bool head_delivered = false;
  // A stop the caller asked for, which run reports as success.
  bool stopped_by_caller = false;
  bool callback_failed = false;
  std::vector<std::unique_ptr<FileSource>> files;
  StreamSource stream;

  // A request without a cancel flag can't be cancelled.
  bool cancelled() const { return request.cancel && request.cancel->cancelled(); }

  // Returns false to abort the transfer.
  bool deliver_head() {
    head_delivered = true;
    // An exception must not pass through curl's C code, so it is caught here and becomes an error
    // once curl has returned.
    try {
      if (!on_head(status, headers)) stopped_by_caller = true;
    } catch (...) {
      callback_failed = true;
    }
    return !stopped_by_caller && !callback_failed;
  }
};

// Curl calls this once per header line, line end included. Returning anything but n aborts the
// transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* arg) {
  auto& t = *static_cast<Transfer*>(arg);
  const size_t n = size * count;
  if (t.cancelled()) return 0;
  if (t.head_delivered) return n;  // trailers after the body
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    // A new head begins (the final one may follow 1xx interim heads).
    t.headers.clear();
    t.status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // For "HTTP/1.1 200 OK" the three characters after the first space are "200". If they aren't
      // a number, the status stays 0.
      const auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t.status);
    }
    return n;
  }
  // The blank line ends a head, so status and headers are complete at this point.
  if (line.empty()) {
    if (t.status >= 100 && t.status < 200) return n;  // interim head: wait for the final one
    return t.deliver_head() ? n : 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    // An obsolete folded continuation of the previous header's value.
    auto& value = t.headers.back().second;
    value.push_back(' ');
    // A value "a" followed by the line "  b" becomes "a b".
    value.append(trim(line));
    return n;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Repeated headers stay separate entries in the order received. A line without a colon is
    // skipped.
    t.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* arg) {
  auto& t = *static_cast<Transfer*>(arg);
  const size_t n = size * count;
  if (t.cancelled()) return 0;
  // Makes sure the handler gets the head before the first body bytes, even if no blank line has
  // delivered it.
  if (!t.head_delivered && !t.deliver_head()) return 0;
  try {
    if (!t.on_data(std::string_view(data, n))) {
      t.stopped_by_caller = true;
      return 0;
    }
  } catch (...) {
    t.callback_failed = true;
    return 0;
  }
  return n;
}

// A non-zero result makes curl abort. This sees a cancel also while no header or body data
// arrives.
int on_progress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(arg)->cancelled() ? 1 : 0;
}

// Aborts by our own callbacks would land in the default branch, which is why run looks at the
// flags in Transfer first.
Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Kind::timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Kind::connect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Kind::invalid_request;
    default:
      return Kind::transport;
  }
}

// Owns the curl objects of one request and frees them on every return path, including those where
// only some exist.
struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  bool added = false;
  ~Handles() {
    // The order matters: the easy handle leaves the multi handle before either is destroyed, and
    // the form and header list it refers to are freed after it.
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }
};

// Negative durations become 0. Curl reads 0 as no limit for the total time and as its built-in
// default for connecting.
long as_ms(std::chrono::milliseconds d) { return static_cast<long>(std::max<std::int64_t>(d.count(), 0)); }

// Checks the request before any network use, then configures, drives and evaluates the transfer.
// An HTTP error status such as 404 is a success here, and so is a stop requested by a handler.
Status run(const Request& request, const OnHead& on_head, const OnData& on_data) {
  global_init();
  const auto url = parse_url(request.url);
  if (!url) return std::unexpected(Error{Kind::invalid_request, "invalid URL: " + url.error()});
  const std::string where = request.method + " " + url->origin();
  auto fail = [&](Kind kind, std::string_view what) {
    return std::unexpected(Error{kind, where + ": " + std::string(what)});
  };
  if (url->scheme != "http" && url->scheme != "https") {
    return std::unexpected(Error{Kind::invalid_request, "unsupported URL scheme \"" + url->scheme + "\""});
  }
  // Reported without the usual prefix, which would repeat the invalid method.
  if (!is_token(request.method)) return std::unexpected(Error{Kind::invalid_request, "invalid request method"});
  if (request.method == "HEAD" && !std::holds_alternative<std::monostate>(request.body)) {
    return fail(Kind::invalid_request, "a HEAD request has no body");
  }
  // An already cancelled request ends before a connection is opened.
  if (request.cancel && request.cancel->cancelled()) return fail(Kind::cancelled, "cancelled");

  Handles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) return fail(Kind::transport, "could not create the HTTP client");
  CURL* easy = h.easy;

  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) {
      return fail(Kind::invalid_request, "a request header cannot be sent as given");
    }
    // Dropped because the list gets its own Expect entry below.
    if (ieq(name, "Expect")) continue;
    // "Name;" is curl's way of sending a header with an empty value ("Name:" would remove it).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(h.headers, line.c_str());
    // A failed append leaves the old list intact, and h still frees it.
    if (!next) return fail(Kind::transport, "out of memory");
    h.headers = next;
  }
  // Never wait for a 100 Continue before sending a large body.
  if (curl_slist* next = curl_slist_append(h.headers, "Expect:")) h.headers = next;

  Transfer t{request, on_head, on_data};
  const std::string wire_url = url->to_string(false);
  curl_easy_setopt(easy, CURLOPT_URL, wire_url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // The caller receives a 3xx response as it is.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for timeouts, which would affect the other threads of the
  // process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, as_ms(request.connect_timeout));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, as_ms(request.total_timeout));
  // Together with the fresh connect below, this keeps connections from being shared between
  // requests.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  // A proxy tunnel's own "200 Connection established" must not pass for the response head.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Curl calls the progress function only when this is switched off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

  const bool custom_method = request.method != "GET" && request.method != "POST" && request.method != "HEAD";
  if (const auto* bytes = std::get_if<std::string>(&request.body)) {
    // The explicit size lets the body contain zero bytes. Curl doesn't copy the data, so the
    // request's string must stay unchanged until the transfer ends.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, bytes->data());
    // Setting post fields makes curl send a POST; this replaces only the method word and keeps the
    // body.
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (const auto* form = std::get_if<Multipart>(&request.body)) {
    h.mime = curl_mime_init(easy);
    if (!h.mime) return fail(Kind::transport, "out of memory");
    for (const auto& part : *form) {
      curl_mimepart* p = curl_mime_addpart(h.mime);
      if (!p) return fail(Kind::transport, "out of memory");
      if (const auto* text = std::get_if<TextPart>(&part)) {
        curl_mime_name(p, text->name.c_str());
        // Curl copies the text here, unlike the file parts, which it reads during the transfer.
        curl_mime_data(p, text->value.data(), text->value.size());
        continue;
      }
      const auto& file = std::get<FilePart>(part);
      auto source = std::make_unique<FileSource>();
      // The "e" makes the descriptor close-on-exec, so programs started meanwhile don't inherit
      // it.
      source->file = std::fopen(file.path.c_str(), "rbe");
      source->length = file.length;
      if (!source->file) return fail(Kind::file, "could not open the file of part \"" + file.name + "\"");
      curl_mime_name(p, file.name.c_str());
      curl_mime_filename(p, file.filename.c_str());
      if (curl_mime_type(p, file.content_type.c_str()) != CURLE_OK) {
        return fail(Kind::invalid_request, "invalid content type of part \"" + file.name + "\"");
      }
      // Giving the length up front lets curl announce the size of the whole form instead of
      // sending it in chunks.
      curl_mime_data_cb(p, static_cast<curl_off_t>(file.length), read_file_part, seek_file_part, nullptr,
                        source.get());
      // Moving the unique_ptr doesn't move the FileSource, so the pointer given to curl stays
      // valid.
      t.files.push_back(std::move(source));
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, h.mime);
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
    if (!stream->read) return fail(Kind::invalid_request, "a stream body without a source");
    t.stream.body = stream;
    // Bytes have no type unless the caller gives one (curl would call them a form).
    if (!find_header(request.headers, "Content-Type")) {
      // An entry with nothing after the colon removes curl's default header. The list already has
      // entries, so appending keeps its first node, and the pointer set earlier with
      // CURLOPT_HTTPHEADER includes the addition.
      if (curl_slist* next = curl_slist_append(h.headers, "Content-Type:")) h.headers = next;
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(stream->length));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_stream_body);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t.stream);
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    // Sends HEAD and keeps curl from waiting for the body that Content-Length may describe.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // Like a browser, a body-carrying method without a body sends "Content-Length: 0".
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    // The empty string must not be null, or curl would try to read a body through its read
    // callback.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (custom_method) {
    // Reached by methods such as DELETE when they have no body; a plain GET needs no option.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (curl_multi_add_handle(h.multi, easy) != CURLM_OK) return fail(Kind::transport, "could not start the request");
  h.added = true;

  // Driving the transfer ourselves lets a cancel take effect while the connection is idle.
  int running = 1;
  while (true) {
    // Does whatever work is possible now without blocking.
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) return fail(Kind::transport, "transfer failed");
    if (!running) break;
    if (t.cancelled()) return fail(Kind::cancelled, "cancelled");
    // Returns early on network activity, so the interval only bounds how late a cancel is noticed
    // on a quiet connection.
    if (curl_multi_poll(h.multi, nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) {
      return fail(Kind::transport, "transfer failed");
    }
  }

  CURLcode code = CURLE_OK;
  int left = 0;
  // The multi interface delivers the transfer's result as a message; a plain return code from the
  // loop doesn't contain it.
  while (CURLMsg* msg = curl_multi_info_read(h.multi, &left)) {
    if (msg->msg == CURLMSG_DONE) code = msg->data.result;
  }

  // From here the order decides what is reported: our own reasons come first, since each of them
  // also shows up as a curl error. A cancel wins even if the transfer has just finished.
  if (t.cancelled()) return fail(Kind::cancelled, "cancelled");
  if (t.callback_failed) return fail(Kind::transport, "the response handler failed");
  if (t.stopped_by_caller) return {};
  for (const auto& source : t.files) {
    if (source->failed) return fail(Kind::file, "a file part is shorter than its declared length");
  }
  if (t.stream.failed) return fail(Kind::file, "the body ended before its declared length");
  if (code != CURLE_OK) return fail(kind_of(code), curl_easy_strerror(code));
  // The transfer succeeded but no head was handed over, so the handler gets the status curl
  // recorded and the headers collected so far.
  if (!t.head_delivered) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.status = static_cast<int>(status);
    t.deliver_head();
    if (t.callback_failed) return fail(Kind::transport, "the response handler failed");
  }
  return {};
}

}  // namespace

// Ignores case and returns the first match. The view points into headers and is valid only while
// that entry exists unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ieq(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// Threads that arrive during the first call wait until it is done, so no handle is created before
// curl is ready.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects the whole response in memory. Without a limit the body may grow to any size.
Result<Response> perform(const Request& request, std::optional<std::uint64_t> max_body_bytes) {
  Response response;
  bool too_large = false;
  const bool bodiless_method = request.method == "HEAD";
  auto head = [&](int status, const Headers& headers) {
    response.status = status;
    response.headers = headers;
    // These responses have no body, so a Content-Length on them must not count against the limit.
    if (!max_body_bytes || bodiless_method || status == 204 || status == 304) return true;
    if (const auto length = find_header(headers, "Content-Length")) {
      std::uint64_t announced = 0;
      const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
      // With a limit of 1,000, an announced 1,001 stops before any body is stored, while 1,000
      // passes. A number too big for 64 bits exceeds every limit. Text that isn't purely a number
      // is ignored here and left to the count below.
      if ((ec == std::errc{} && end == length->data() + length->size() && announced > *max_body_bytes) ||
          ec == std::errc::result_out_of_range) {
        too_large = true;
        return false;
      }
    }
    return true;
  };
  auto data = [&](std::string_view bytes) {
    // Counts the bytes that really arrive, which covers responses without a length. Testing before
    // the append keeps the stored body within the limit.
    if (max_body_bytes && response.body.size() + bytes.size() > *max_body_bytes) {
      too_large = true;
      return false;
    }
    response.body.append(bytes);
    return true;
  };
  if (auto status = run(request, head, data); !status) return std::unexpected(std::move(status.error()));
  // Stopping from a handler makes run return success, so this flag is what tells a refused body
  // from a complete response.
  if (too_large) {
    std::string where = request.method;
    if (const auto url = parse_url(request.url)) where += " " + url->origin();
    return std::unexpected(Error{Kind::body_too_large, where + ": response body larger than " +
                                                           std::to_string(*max_body_bytes) + " bytes"});
  }
  return response;
}

// Nothing is stored and no size limit applies. When a handler stops the transfer the result is
// still success, so the caller has to remember that it did so.
Status perform_streaming(const Request& request, const OnHead& on_head, const OnData& on_data) {
  return run(request, on_head, on_data);
}

}  // namespace quorvi::http
