#pragma once
// The release document of the update feed and the one archive address we accept.
#include <optional>
#include <string>
#include <string_view>

#include "features/updates/semver.h"
#include "platform/result.h"

namespace quorvi::features::updates {

// "<os>-<arch>" of this build: the key of its entry under "platforms".
std::string_view platform_key();

// What the feed offers for one platform.
struct Release {
  SemVer version;
  std::string notes;
  std::string pub_date;
  std::string url;        // as the document gives it
  std::string signature;  // the .minisig file, Base64-encoded
};

// {version, notes, pub_date, platforms: {"<os>-<arch>": {url, signature}}}. A document
// that is not JSON, lacks a field, has a field of the wrong type, carries a version that
// is not a semantic version or has no entry for `platform` is refused.
Result<Release> parse_release_document(std::string_view body, std::string_view platform);

// The normalised form of an http(s) address, as the HTTP client writes it out and sends
// it; nullopt for anything that is not an http(s) address.
std::optional<std::string> normalize_url(std::string_view url);

// "Quorvi-<version>-arm64.app.tar.gz".
std::string archive_file_name(std::string_view version);
// The download base followed by "/" and the archive's file name.
std::string accepted_archive_url(std::string_view download_base, std::string_view version);
// The feed document: the download base followed by "/latest.json".
std::string release_document_url(std::string_view download_base);

}  // namespace quorvi::features::updates
