/*
 * Fixes the edge cases of the text helpers: positions past the end, null arguments, which
 * characters are blanks and which letters fold. The helpers differ on purpose-built details, so
 * one cannot stand in for another: Trim removes vertical tabs and SkipBlanks keeps them, MakeUpper
 * leaves bytes above ASCII alone and CompareNoCase folds some of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/net/net_text.h"

using namespace nettext;

TEST(NetText, FormatTextGrowsToFit) {
  // Long enough to show that the result is not cut to a small buffer: 1000 characters and two
  // brackets make 1002.
  std::string long_text(1000, 'x');
  std::string formatted = FormatText("<%s>", long_text.c_str());
  EXPECT_EQ(formatted.size(), 1002u);
  EXPECT_EQ(formatted, "<" + long_text + ">");
  EXPECT_EQ(FormatText("%d-%s", 42, "a"), "42-a");
  EXPECT_EQ(FormatText("%s", ""), "");
}

TEST(NetText, MidTrimAndCase) {
  EXPECT_EQ(Mid("abcdef", 2), "cdef");
  EXPECT_EQ(Mid("abcdef", 6), "");
  // A start beyond the end gives an empty string, where std::string::substr would throw.
  EXPECT_EQ(Mid("abcdef", 60), "");
  EXPECT_EQ(Mid("abcdef", 1, 2), "bc");
  EXPECT_EQ(Mid("abcdef", 4, 10), "ef");
  EXPECT_EQ(Mid("abcdef", 7, 1), "");

  // Form feeds are not blanks of the protocols.
  EXPECT_EQ(Trim(" \t\r\n\v text \v\n\r\t "), "text");
  EXPECT_EQ(Trim("\fx\f"), "\fx\f");
  EXPECT_EQ(TrimRight("  x  \r\n"), "  x");
  EXPECT_EQ(Trim(" \t "), "");

  EXPECT_EQ(MakeUpper("auth login \xC3\xA9z"), "AUTH LOGIN \xC3\xA9Z");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(IntText(-42), "-42");
}

TEST(NetText, ComparisonsWithNullAndEmpty) {
  EXPECT_TRUE(Equals("", nullptr));
  EXPECT_FALSE(Equals("a", nullptr));
  EXPECT_TRUE(EqualsNoCase("", nullptr));
  EXPECT_TRUE(EqualsNoCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsNoCase("Content", "Contents"));

  // Null is no prefix at all, though Equals treats it like the empty string.
  EXPECT_FALSE(StartsWith("abc", nullptr));
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("abc", "abcd"));
  EXPECT_FALSE(StartsWith("abc", "AB"));
  EXPECT_FALSE(EndsWith("abc", nullptr));
  EXPECT_TRUE(EndsWith("abc", ""));
  EXPECT_TRUE(EndsWith("abc", "bc"));
  EXPECT_FALSE(EndsWith("abc", "zabc"));

  EXPECT_EQ(Find("a:b", ':'), 1u);
  // The third argument is what Find returns when the character is missing.
  EXPECT_EQ(Find("ab", ':', 99), 99u);
}

TEST(NetText, CompareNoCaseFoldsTwoRanges) {
  EXPECT_EQ(CompareNoCase("Digest", "DIGEST"), 0);
  EXPECT_EQ(CompareNoCase("\xC0\xDE", "\xE0\xFE"), 0);  // codes 192-223 fold as well
  EXPECT_EQ(CompareNoCase("a", "b"), -1);
  // The result is the difference at the first mismatch, here 'c' against the closing null, so
  // callers may rely on its sign but not on 1 or -1.
  EXPECT_EQ(CompareNoCase("abc", "ab"), 'c');
  EXPECT_EQ(CompareNoCase("\xD7", "\xF7"), 0);
  // '[' lies between 'Z' and 'a': folding happens before the comparison.
  EXPECT_EQ(CompareNoCase("Z", "["), 'z' - '[');

  EXPECT_STREQ(SkipBlanks(" \t\r\n value "), "value ");
  EXPECT_STREQ(SkipBlanks("\vvalue"), "\vvalue");
}
