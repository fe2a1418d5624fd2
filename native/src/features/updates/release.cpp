/*
 * Reads the release document of an update feed for one platform and builds the addresses that go
 * with a version. Parsing yields a filled Release or the first error met, and copies the archive's
 * address without judging it. The address functions supply the expected forms and a normalised
 * spelling for comparison. Nothing is kept between calls.
 */
#include "features/updates/release.h"

#include <nlohmann/json.hpp>

#include "platform/http/url.h"

namespace quorvi::features::updates {
namespace {

// archive_file_name drops this leading slash; accepted_archive_url puts in its own separator.
constexpr std::string_view kArchivePrefix = "/Quorvi-";
constexpr std::string_view kArchiveSuffix = "-arm64.app.tar.gz";

}  // namespace

// Chosen at compile time, so a build for another architecture stops here instead of asking the
// feed for a wrong key.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
#error "unknown architecture for the update feed's platform key"
#endif
}

Result<Release> parse_release_document(std::string_view body, std::string_view platform) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value, tested
  // on the next line.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Err("the release document is not a JSON object");
  // False means the document must be refused. A missing or null field is refused only when
  // required, a field of another type in either case. An absent optional field leaves `out`
  // untouched, so the notes and date stay empty.
  auto text_field = [&](const nlohmann::json& obj, const char* name, bool required,
                        std::string& out) -> bool {
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  Release r;
  std::string version;
  if (!text_field(doc, "version", true, version))
    return Err("the release document has no version");
  auto v = SemVer::parse(version);
  if (!v) return Err("the release document's version is not a semantic version");
  r.version = std::move(*v);
  if (!text_field(doc, "notes", false, r.notes) || !text_field(doc, "pub_date", false, r.pub_date))
    return Err("the release document's notes or date are not text");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return Err("the release document has no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return Err("the release document has no entry for " + std::string(platform));
  if (!text_field(*entry, "url", true, r.url) || !text_field(*entry, "signature", true, r.signature))
    return Err("the release document's entry for " + std::string(platform) +
               " lacks its url or signature");
  return r;
}

std::optional<std::string> normalize_url(std::string_view url) {
  // The HTTP client's own parser, so that the address compared is the one that is sent.
  auto parsed = http::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  return parsed->to_string();
}

std::string archive_file_name(std::string_view version) {
  return std::string(kArchivePrefix.substr(1)) + std::string(version) + std::string(kArchiveSuffix);
}

// The base must come without a trailing slash, or the result has two in a row; nothing is
// normalised here.
std::string accepted_archive_url(std::string_view download_base, std::string_view version) {
  return std::string(download_base) + "/" + archive_file_name(version);
}

std::string release_document_url(std::string_view download_base) {
  return std::string(download_base) + "/latest.json";
}

}  // namespace quorvi::features::updates
