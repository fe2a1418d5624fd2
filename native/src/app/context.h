#pragma once
// The application context, fixed at build time: the configuration files and build settings
// compiled in by the build, and the table of embedded web assets.
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/shell/context.h"

namespace quorvi::app {

// Defined by the generated asset table library (cmake/Embed.cmake); sorted by path.
const shell::Asset* embedded_assets();
std::size_t embedded_asset_count();

struct BuildSettings {
  std::string_view api_base_url;
  std::string_view workspace_web_url;
  std::string_view update_base_url;
  std::string_view update_pubkey;
  bool development = false;
  bool allow_automation = false;
};

struct ContextSources {
  std::string_view config_json;
  std::vector<std::string_view> capability_jsons;
  BuildSettings settings;
  const shell::Asset* assets = nullptr;
  std::size_t asset_count = 0;
};

// The origin of an http(s) URL: lower-case scheme and host, the port unless it is the
// scheme's default; path, query and fragment dropped. Fails on anything that is not a
// plain http(s) URL with a host (user information included).
Result<std::string> origin_of(std::string_view url);

// Builds a context from configuration texts and settings. In the configuration, string
// values may name a build setting as ${api_base} (the API origin), ${workspace_web_base}
// (the workspace origin) or ${update_pubkey}; any other ${...} is an error.
Result<shell::Context> build_context(const ContextSources& sources);

// A malformed configuration is a build fault: one line on stderr, then std::abort.
shell::Context build_context_or_abort(const ContextSources& sources);

// The compiled-in context, built once (the first call parses; later calls copy).
shell::Context generated_context();

}  // namespace quorvi::app
