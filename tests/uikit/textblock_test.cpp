// Multi-line text layout with a measuring callback: every character 7 pixels
// wide (a tab 0), every line 10 high.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "uikit/textblock.h"

namespace {

void Measure(const char* text, int32_t len, int32_t& w, int32_t& h) {
  w = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and add no width, so the two bytes C3 A9
  // count 7 pixels once.
  for (int32_t i = 0; i < len; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && text[i] != '\t') w += 7;
  h = 10;
}

// The rectangle always starts at 0, 0 and is 100 high, which the vertical placement checks rely
// on.
std::vector<TextBlockLine> Lay(const std::string& text, int32_t width, int32_t flags, int32_t* total = nullptr) {
  int32_t l = 0, t = 0, r = width, b = 100;
  std::vector<TextBlockLine> lines;
  const int32_t h = LayoutTextBlock(text.c_str(), l, t, r, b, flags, Measure, lines);
  if (total) *total = h;
  return lines;
}

std::vector<std::string> Texts(const std::vector<TextBlockLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(TextBlockTest, LinesAndWrapping) {
  using V = std::vector<std::string>;
  // An empty first line stays empty, a later one becomes a single blank, and a final break adds no
  // line. Wrapping prefers blanks: 35 pixels hold exactly the five letters of "three", but "one
  // two" needs 49. A word that is too long is split between characters, never inside one.
  struct Case {
    const char* text;
    int32_t width, flags;
    V want;
  } cases[] = {
      {"A\r\n\r\nB", 100, 0, V{"A", " ", "B"}},
      {"\r\rB\r", 100, 0, V{"", " ", "B"}},
      {"one two three", 35, TXB_WORDBREAK, V{"one", "two", "three"}},
      {"one two three", 63, TXB_WORDBREAK, V{"one two", "three"}},
      {"abcdefgh", 21, TXB_WORDBREAK, V{"abc", "def", "gh"}},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 14, TXB_WORDBREAK,
       V{"a\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80", "z"}},
      {"abc", 5, TXB_WORDBREAK, V{"abc"}},  // not even one character fits
      {"a b\rc", 100, TXB_SINGLELINE, V{"a b\rc"}},
      {"no wrap here", 14, 0, V{"no wrap here"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(Lay(c.text, c.width, c.flags)), c.want) << c.text;
}

TEST(TextBlockTest, PlacesLinesInTheRectangle) {
  int32_t total = 0;
  auto lines = Lay("ab\rabcd", 100, TXB_CENTER | TXB_VCENTER, &total);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(total, 20);
  EXPECT_EQ(lines[0].x, (100 - 14) / 2);
  EXPECT_EQ(lines[1].x, (100 - 28) / 2);
  // The block is 20 high in a rectangle of 100, so it starts at (100 - 20) / 2 = 40.
  EXPECT_EQ(lines[0].y, 40);
  EXPECT_EQ(lines[1].y, 50);
  lines = Lay("ab\rabcd", 100, TXB_RIGHT);
  EXPECT_EQ(lines[0].x, 100 - 14);
  EXPECT_EQ(lines[1].x, 100 - 28);
  // A block taller than the rectangle put at its bottom starts above its top.
  int32_t l = 0, t = 0, r = 50, b = 15;
  LayoutTextBlock("a\rb\rc", l, t, r, b, TXB_BOTTOM, Measure, lines);
  // Three lines need 30 pixels, and 15 - 30 = -15.
  EXPECT_EQ(lines[0].y, -15);
  // Measure only: the rectangle becomes the block's extent.
  l = 5, t = 5, r = 100, b = 100;
  EXPECT_EQ(LayoutTextBlock("ab\rabcd", l, t, r, b, TXB_CALCRECT, Measure, lines), 20);
  // The origin of 5, 5 passed in is replaced by 0, 0; the width is that of the longest line, 4 * 7
  // = 28.
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 28);
  EXPECT_EQ(b, 20);
}

// One random character of 1 to 4 bytes, or a blank.
std::string RandomChar(std::mt19937& rng) {
  // Kinds 4 and 5 both reach the default case, so a third of the characters have four bytes.
  const int kind = static_cast<int>(rng() % 6);
  auto cont = [&] { return static_cast<char>(0x80 | (rng() % 64)); };
  switch (kind) {
    case 0: return " ";
    case 1: return std::string(1, static_cast<char>('a' + rng() % 26));
    // Lead bytes run from C2 to DF, since C0 and C1 would only begin overlong forms.
    case 2: return std::string{static_cast<char>(0xC2 + rng() % 30), cont()};
    // E1 to EC leaves out E0 and ED, whose second byte has a narrower range than cont gives.
    case 3: return std::string{static_cast<char>(0xE1 + rng() % 12), cont(), cont()};
    // The second byte starts at 90 because a smaller one after F0 would be overlong. Braces
    // evaluate the calls from left to right, so a seed always gives the same text.
    default: return std::string{static_cast<char>(0xF0 + rng() % 4), static_cast<char>(0x90 + rng() % 32), cont(), cont()};
  }
}

bool WholeCharacters(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A continuation byte where a character should begin gives 0 and fails the check, as does a
    // character cut off by the end.
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string NoBlanks(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != ' ') o += c;
  return o;
}

TEST(TextBlockTest, RandomUtf8WrapsBetweenCharactersAndKeepsEveryByte) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += RandomChar(rng);
    const int32_t width = 7 * (1 + static_cast<int32_t>(rng() % 12));
    const auto lines = Lay(text, width, TXB_WORDBREAK);
    std::string joined;
    size_t bytes = 0;
    for (const auto& l : lines) {
      ASSERT_TRUE(WholeCharacters(l.text)) << "round " << round;
      joined += l.text;
      bytes += l.text.size();
      // A character always fits in these widths, so every line does.
      ASSERT_LE(l.width, width) << "round " << round;
    }
    // Only blanks where a line was split are dropped.
    ASSERT_EQ(NoBlanks(joined), NoBlanks(text)) << "round " << round;
    // A number of lines comes from at most one split fewer, and each split may drop one blank.
    // Should the lines hold more bytes than the text, the unsigned difference would wrap to a huge
    // value and fail too.
    ASSERT_LE(text.size() - bytes, lines.size() - 1) << "round " << round;
  }
}

}  // namespace
