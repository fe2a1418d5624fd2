/*
 * Checks signature parsing and verification against files made by the real minisign program. The
 * parameterised fixture makes two keys and a data file, and each of its tests signs that file in
 * both the prehashed and the legacy form before verifying genuine, altered or foreign input. The
 * MinisignParse tests cover the strict text forms: key file, signature file, Base64 and the fields
 * of the trusted comment.
 */
#include "features/updates/minisign.h"

#include <gtest/gtest.h>

#include "support.h"

namespace quorvi::features::updates {
namespace {

namespace fs = std::filesystem;
using testing::base64;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The parameter is true for the legacy form, in which the file itself is signed, and false for the
// prehashed form, in which its hash is signed.
class MinisignTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    key_ = testing::make_key(dir_.path(), "a");
    other_ = testing::make_key(dir_.path(), "b");
    file_ = dir_.path() / "Quorvi-0.1.3-arm64.app.tar.gz";
    testing::write_file(file_, data_);
  }
  bool legacy() const { return GetParam(); }
  MinisignPublicKey key(const testing::MinisignKey& k) {
    auto parsed = parse_public_key_base64(k.public_base64());
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }
  MinisignSignature sig(const std::string& text) {
    auto parsed = parse_signature_base64(base64(text));
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }

  testing::TempDir dir_;
  testing::MinisignKey key_, other_;
  fs::path file_;
  std::string data_ = std::string(100000, 'q') + "archive bytes";
};

TEST_P(MinisignTest, GenuineSignatureVerifies) {
  auto s = sig(testing::sign_file(key_, file_, legacy()));
  EXPECT_EQ(s.prehashed, !legacy());
  EXPECT_TRUE(verify(key(key_), s, bytes_of(data_)));
  EXPECT_EQ(trusted_comment_field(s.trusted_comment, "file"), "Quorvi-0.1.3-arm64.app.tar.gz");
}

TEST_P(MinisignTest, FlippedDataBitFails) {
  auto s = sig(testing::sign_file(key_, file_, legacy()));
  // The data is 100013 bytes long, so the flipped bytes are at 0, 50006 and 100012: start, middle
  // and end.
  for (std::size_t at : {std::size_t{0}, data_.size() / 2, data_.size() - 1}) {
    std::string tampered = data_;
    tampered[at] ^= 0x01;
    EXPECT_FALSE(verify(key(key_), s, bytes_of(tampered))) << "bit flipped at " << at;
  }
  EXPECT_FALSE(verify(key(key_), s, bytes_of(data_ + "x")));
}

TEST_P(MinisignTest, ChangedTrustedCommentFails) {
  std::string text = testing::sign_file(key_, file_, legacy());
  auto pos = text.find("Quorvi-0.1.3");
  ASSERT_NE(pos, std::string::npos);
  // The text keeps its length and the signature over the data stays valid, so only the second
  // signature, which covers the trusted comment, can reveal the change.
  text.replace(pos, 12, "Quorvi-0.1.4");
  auto s = sig(text);
  auto st = verify(key(key_), s, bytes_of(data_));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("trusted comment"), std::string::npos) << st.error();
}

TEST_P(MinisignTest, SignatureOfAnotherKeyFails) {
  auto s = sig(testing::sign_file(other_, file_, legacy()));
  auto st = verify(key(key_), s, bytes_of(data_));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("another key"), std::string::npos) << st.error();

  // The same signature relabelled with our key id still does not verify.
  s.key_id = key(key_).key_id;
  EXPECT_FALSE(verify(key(key_), s, bytes_of(data_)));
}

INSTANTIATE_TEST_SUITE_P(PrehashedAndLegacy, MinisignTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "legacy" : "prehashed"; });

TEST(MinisignParse, ReadsTheConfiguredKeyForm) {
  testing::TempDir dir;
  auto k = testing::make_key(dir.path(), "k");
  // The configuration holds the Base64 of the whole key file. Its length varies with the key id, which
  // minisign writes in its comment without leading zeros.
  EXPECT_EQ(k.public_base64().size(), 4 * ((k.public_file.size() + 2) / 3));
  EXPECT_TRUE(parse_public_key_base64(k.public_base64()));
  EXPECT_TRUE(parse_public_key_file(k.public_file));

  // The bare key line, the file text without encoding, a truncated or padded form: refused.
  std::string key_line = k.public_file.substr(k.public_file.find('\n') + 1);
  // Drops the line's closing newline, so that what is refused is the bare key and not a stray line
  // end.
  key_line.pop_back();
  EXPECT_FALSE(parse_public_key_base64(key_line));
  EXPECT_FALSE(parse_public_key_base64(k.public_file));
  // 144 is a multiple of four, so the cut text can still be sound Base64; what is missing is the
  // end of the key line.
  EXPECT_FALSE(parse_public_key_base64(k.public_base64().substr(0, 144)));
  EXPECT_FALSE(parse_public_key_base64(k.public_base64() + "===="));
  EXPECT_FALSE(parse_public_key_base64(""));
}

TEST(MinisignParse, RefusesMalformedSignatureFiles) {
  testing::TempDir dir;
  auto k = testing::make_key(dir.path(), "k");
  fs::path f = dir.path() / "f";
  testing::write_file(f, "x");
  std::string good = testing::sign_file(k, f);
  ASSERT_TRUE(parse_signature_file(good));

  std::string no_trusted = good;
  no_trusted.replace(no_trusted.find("trusted comment: "), 8, "xxxxxxx ");
  std::string short_line = good;
  // Removes four characters from inside the second line. The Base64 length stays a multiple of
  // four, but the decoded signature is three bytes short.
  short_line.erase(short_line.find('\n') + 5, 4);
  // The last input drops the final line: the search starts before the closing newline and so finds
  // the one that ends the line before it.
  for (const std::string& bad : {std::string(), std::string("untrusted comment: x\n"), no_trusted, short_line,
                                 good.substr(0, good.rfind('\n', good.size() - 2) + 1)}) {
    EXPECT_FALSE(parse_signature_file(bad)) << bad;
  }
  EXPECT_FALSE(parse_signature_base64(good));  // the raw text is not the feed's form
}

TEST(MinisignParse, Base64IsStrict) {
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64("aGVsbA=="), "hell");
  EXPECT_EQ(decode_base64(""), "");
  // "aGVsbG9=" differs from the good form only in unused bits: "8" is 60, with its two low bits
  // zero, while "9" is 61 and sets one. Accepting it would give "hello" two spellings.
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG9=", "aGVsbA=a", "a===", "aGVsbG8=\n", "aGV$bG8="})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(MinisignParse, TrustedCommentFields) {
  EXPECT_EQ(trusted_comment_field("timestamp:1\tfile:a.tar.gz\thashed", "file"), "a.tar.gz");
  EXPECT_EQ(trusted_comment_field("file:a.tar.gz", "file"), "a.tar.gz");
  // A field that is present but empty gives an empty string, while a missing field gives no value.
  // Fields are split at tabs, not spaces, and the name must match from the field's start.
  EXPECT_EQ(trusted_comment_field("timestamp:1\tfile:", "file"), "");
  EXPECT_FALSE(trusted_comment_field("timestamp:1 file:a.tar.gz", "file"));
  EXPECT_FALSE(trusted_comment_field("myfile:a.tar.gz", "file"));
  EXPECT_FALSE(trusted_comment_field("", "file"));
}

}  // namespace
}  // namespace quorvi::features::updates
