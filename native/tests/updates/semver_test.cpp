/*
 * Checks that SemVer accepts strict version texts only, writes them back unchanged, and orders
 * them by Semantic Versioning precedence, in which build metadata has no part.
 */
#include "features/updates/semver.h"

#include <gtest/gtest.h>

namespace quorvi::features::updates {
namespace {

TEST(SemVerParse, AcceptsOnlyStrictVersionsAndWritesThemBack) {
  // The largest number accepted is 18446744073709551615, the top of an unsigned 64-bit integer.
  // Leading zeros are fine in build metadata ("+001").
  for (const char* text : {"0.1.2", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                           "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+001",
                           "18446744073709551615.0.0", "1.0.0--dash"}) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  // One above the 64-bit limit must fail rather than wrap to 0. A numeric pre-release part may not
  // have a leading zero ("-01").
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "V1.2.3", " 1.2.3", "1.2.3 ", "01.2.3",
                           "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a..b",
                           "1.2.3-a_b", "1.2.3+ü", "18446744073709551616.0.0", "-1.2.3", "1.2.x",
                           "1.2.3-rc.1+b+c"}) {
    EXPECT_FALSE(SemVer::parse(text)) << text;
  }
}

TEST(SemVerPrecedence, FollowsTheSemVerOrdering) {
  // Each entry ranks strictly below the next.
  const char* chain[] = {"0.9.99",      "1.0.0-0",      "1.0.0-9",      "1.0.0-10",      "1.0.0-alpha",
                         "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",        "1.0.1",        "1.1.0",        "2.0.0",
                         "10.0.0"};
  // Comparing neighbours is enough for a chain. It has 9 before 10, which text order would
  // reverse, numbers before words, and a pre-release before its release.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = SemVer::parse(chain[i]), b = SemVer::parse(chain[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a < *b) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(*b > *a) << chain[i + 1] << " > " << chain[i];
  }
}

TEST(SemVerPrecedence, IgnoresBuildMetadata) {
  auto a = SemVer::parse("1.2.3+build.1"), b = SemVer::parse("1.2.3+build.2"), c = SemVer::parse("1.2.3");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(same_precedence(*a, *b));
  EXPECT_TRUE(same_precedence(*a, *c));
  // Equal precedence also means not greater, so a build suffix alone never makes a version newer.
  EXPECT_FALSE(*a > *c);
}

}  // namespace
}  // namespace quorvi::features::updates
