#pragma once
// Serving the embedded web assets on the app origin.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/context.h"

namespace quorvi::shell {

struct ServedAsset {
  int status = 200;
  std::string content_type;
  std::string body;
  bool is_html = false;  // the caller adds the content-security policy header
};

// The entry's bytes; nullopt when its stream is not a complete brotli stream.
std::optional<std::string> decompress(const Asset& asset);

// Exact lookup in a table sorted by path (byte order), as the build writes it.
const Asset* find_asset(const Asset* table, std::size_t n, std::string_view path);

// The content type for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

// Answers a request path of the app origin (query and fragment ignored): the entry itself,
// else path + ".html", else path + "/index.html", else "/index.html", so that every route of
// the web client loads the page.
ServedAsset serve_asset(const Context& context, std::string_view url_path_with_query);

// The policy with one more media source: the loopback origin of the media server, known only
// once its port is chosen. Anything but "http://127.0.0.1:<port>" or "http://[::1]:<port>"
// leaves the policy unchanged.
std::string csp_with_media_origin(const Context& context, std::string_view loopback_origin);

}  // namespace quorvi::shell
