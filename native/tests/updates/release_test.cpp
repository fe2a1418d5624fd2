/*
 * Checks how the release document is read and how download addresses are built and compared.
 * parse_release_document picks the entry of one platform and gives back its texts. The address
 * tests build the one accepted archive address from base and version, and then show that an
 * offered address counts only if its normalised form equals that address exactly.
 */
#include "features/updates/release.h"

#include <gtest/gtest.h>

namespace quorvi::features::updates {
namespace {

constexpr const char* kBase = "http://127.0.0.1:4000/downloads/desktop";

TEST(ReleaseDocument, ReadsOurPlatformsEntry) {
  // Two platforms are listed with different values, so taking the wrong entry would show in the
  // address and the signature.
  auto r = parse_release_document(R"({
    "version": "0.1.3", "notes": "Fixes.", "pub_date": "2025-01-02T03:04:05Z",
    "platforms": {
      "darwin-aarch64": {"url": "https://x/mac.tar.gz", "signature": "mac"},
      "linux-x86_64": {"url": "http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz",
                       "signature": "c2ln"}
    }})",
                                  "linux-x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version.to_string(), "0.1.3");
  EXPECT_EQ(r->notes, "Fixes.");
  EXPECT_EQ(r->url, "http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz");
  // The signature comes back as the document's text, still in Base64.
  EXPECT_EQ(r->signature, "c2ln");

  // The address "u" is accepted here: the parser asks for text only, and comparing it with the
  // expected address is a separate step.
  auto minimal = parse_release_document(
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", "linux-x86_64");
  EXPECT_TRUE(minimal) << "notes and pub_date may be left out";
}

TEST(ReleaseDocument, RefusesWhatItCannotRead) {
  // A complete entry, so that the documents built with it can only fail on their version or notes.
  // Those written out in full below have a good version and fail on their platforms.
  const char* entry = R"("platforms":{"linux-x86_64":{"url":"u","signature":"s"}})";
  // Notes may be missing but not of another type. A document that lists only another platform is
  // refused like one without any platforms.
  for (std::string doc : {
           std::string("not json"),
           std::string("[]"),
           std::string("{") + entry + "}",                                    // no version
           std::string(R"({"version":1,)") + entry + "}",                     // version not text
           std::string(R"({"version":"v0.1.3",)") + entry + "}",              // not a semantic version
           std::string(R"({"version":"0.1","notes":"",)") + entry + "}",
           std::string(R"({"version":"0.1.3","notes":5,)") + entry + "}",
           std::string(R"({"version":"0.1.3"})"),                             // no platforms
           std::string(R"({"version":"0.1.3","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"),
           std::string(R"({"version":"0.1.3","platforms":{"linux-x86_64":{"signature":"s"}}})"),
           std::string(R"({"version":"0.1.3","platforms":{"linux-x86_64":{"url":"u"}}})"),
           std::string(R"({"version":"0.1.3","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})"),
           std::string(R"({"version":"0.1.3","platforms":{"linux-x86_64":"u"}})"),
       }) {
    EXPECT_FALSE(parse_release_document(doc, "linux-x86_64")) << doc;
  }
}

TEST(ArchiveAddress, KeepsTheFixedPieces) {
  EXPECT_EQ(accepted_archive_url(kBase, "0.1.3"),
            "http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz");
  // Pre-release and build parts go into the name as they are; the "+" is not escaped.
  EXPECT_EQ(archive_file_name("1.0.0-rc.1+7"), "Quorvi-1.0.0-rc.1+7-arm64.app.tar.gz");
  EXPECT_EQ(release_document_url(kBase), "http://127.0.0.1:4000/downloads/desktop/latest.json");
}

TEST(ArchiveAddress, OnlyTheNormalisedExactAddressMatches) {
  // The accepted address is computed once, and every offered one is normalised before it is
  // compared.
  const std::string expected = accepted_archive_url(kBase, "0.1.3");
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", true},
      {"HTTP://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", true},
      {"http://127.0.0.1:4000/downloads/other/../desktop/./Quorvi-0.1.3-arm64.app.tar.gz", true},
      {"http://127.0.0.1:4000/downloads/desktop/%51uorvi-0.1.3-arm64.app.tar.gz", true},
      {"http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.2-arm64.app.tar.gz", false},  // older archive
      {"http://127.0.0.1:4000/downloads/Quorvi-0.1.3-arm64.app.tar.gz", false},
      {"http://127.0.0.1:4000/downloads/desktop/quorvi-0.1.3-arm64.app.tar.gz", false},
      {"http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-x86_64.app.tar.gz", false},
      {"http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz?x=1", false},
      {"http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz#x", false},
      {"https://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", false},
      {"http://127.0.0.1:4001/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", false},
      {"http://user@127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", false},
      {"http://evil.example/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", false},
      {"http://127.0.0.1:4000/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz ", false},
      {"file:///downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", false},
      {"/downloads/desktop/Quorvi-0.1.3-arm64.app.tar.gz", false},
  };
  // Normalising evens out spelling only: "HTTP" becomes "http", "other/../desktop/./" becomes
  // "desktop/", and "%51" becomes "Q". What remains must match in full, so a lower-case "quorvi"
  // in the path, a query, a fragment, a user name, another port or a trailing space is refused.
  for (const auto& c : cases) {
    auto normalised = normalize_url(c.url);
    // An address that cannot be normalised has no value and counts as refused, just like one that
    // differs.
    EXPECT_EQ(normalised && *normalised == expected, c.accepted) << c.url;
  }
  // The host is put in lower case, the default https port is dropped and an empty path becomes
  // "/".
  EXPECT_EQ(normalize_url("https://Example.COM:443"), "https://example.com/");
}

}  // namespace
}  // namespace quorvi::features::updates
