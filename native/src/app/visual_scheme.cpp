/*
 * Answers the main window's GET for one fixed page from the context's assets, decompressing it
 * anew for each request; a different request, a missing asset or a failed decompression gets the
 * same 404.
 */
#include "app/visual_scheme.h"

#include "platform/http/url.h"
#include "platform/shell/assets.h"

namespace quorvi::app {

shell::SchemeResponse serve_visual_scheme(const shell::Context& context, const shell::SchemeRequest& request) {
  shell::SchemeResponse not_found;
  not_found.status = 404;
  if (request.window_label != "main" || request.method != "GET") return not_found;
  auto url = http::parse_url(request.url);
  if (!url || url->host != "localhost" || url->path != "/assistant-visual.html") return not_found;
  const shell::Asset* asset = shell::find_asset(context.assets, context.asset_count, "/assistant-visual.txt");
  if (!asset) return not_found;
  auto body = shell::decompress(*asset);
  if (!body) return not_found;
  shell::SchemeResponse r;
  r.status = 200;
  // The sandbox has no allow-same-origin, so the page gets an opaque origin; scripts and styles
  // work only inline, images only as data: URLs.
  r.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Content-Security-Policy",
                "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                "img-src data:; base-uri 'none'; form-action 'none'"}};
  r.body = std::move(*body);
  return r;
}

}  // namespace quorvi::app
