/*
 * Runs the glyph-map reader, the glyph lookup and the UTF-8 conversion on small files in a
 * temporary folder, and checks the built-in table against Python's codec. Reading a map adds
 * sorted entries to the global GlyphTable; with that table empty, the lookups are expected to
 * answer from the built-in map. The table outlives a single test, so tests that load a map clear
 * it around their work. The whole-file helpers are tested here as well.
 */
#include "foundation/glyphmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "foundation/crash.h"
#include "foundation/fileutil.h"
#include "support/expect_assert.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

// Binary mode keeps line ends and NUL bytes as given. A failed ASSERT leaves just this helper, so
// the calling test goes on and fails at its own checks.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string Bytes(const GlyphEntry& e) { return e.text; }

class GlyphMapTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearGlyphMap(); }
  void TearDown() override { ClearGlyphMap(); }
  TempDir dir;
};

TEST_F(GlyphMapTest, ReadsCodePointsAndBytes) {
  const std::string path = dir.File("font_map.txt");
  WriteFile(path,
            "\xEF\xBB\xBF"
            "20ac 0e80\r\n"
            "41 41\n"
            "e9\t00e9\n"        // "00" adds no byte
            "\n"                // empty line
            "42\n"              // no token
            "zz 41\n"           // no code point
            "43 4g\n"           // not hexadecimal
            "3b1 0f61");        // last line without a line end
  // Four of the lines give an entry: 20ac, 41, e9 and 3b1. The entries are then checked in code
  // order, not file order.
  ASSERT_EQ(ReadGlyphMap(path.c_str()), 4);
  ASSERT_EQ(GlyphTable.Count(), 4);
  EXPECT_EQ(GlyphTable[0].code, 0x41);
  EXPECT_EQ(Bytes(GlyphTable[0]), "A");
  EXPECT_EQ(GlyphTable[1].code, 0xE9);
  EXPECT_EQ(Bytes(GlyphTable[1]), "\xE9");
  EXPECT_EQ(GlyphTable[2].code, 0x3B1);
  EXPECT_EQ(Bytes(GlyphTable[2]), "\x0F\x61");
  EXPECT_EQ(GlyphTable[3].code, 0x20AC);  // the line after the byte-order mark
  EXPECT_EQ(Bytes(GlyphTable[3]), "\x0E\x80");
}

TEST_F(GlyphMapTest, SecondMapAddsAndSorts) {
  WriteFile(dir.File("a_map.txt"), "50 50\n10 10\n");
  WriteFile(dir.File("b_map.txt"), "30 30\n");
  EXPECT_EQ(ReadGlyphMap(dir.File("a_map.txt").c_str()), 2);
  // The result is the size of the whole table, not the number of new entries: two from the first
  // file plus one makes 3.
  EXPECT_EQ(ReadGlyphMap(dir.File("b_map.txt").c_str()), 3);
  ASSERT_EQ(GlyphTable.Count(), 3);
  EXPECT_EQ(GlyphTable[0].code, 0x10);
  EXPECT_EQ(GlyphTable[1].code, 0x30);
  EXPECT_EQ(GlyphTable[2].code, 0x50);
}

TEST_F(GlyphMapTest, MissingFileGivesZero) {
  EXPECT_EQ(ReadGlyphMap(dir.File("none_map.txt").c_str()), 0);
  EXPECT_EQ(ReadGlyphMap(nullptr), 0);
  EXPECT_EQ(GlyphTable.Count(), 0);
}

TEST_F(GlyphMapTest, LongLineIsReadInPieces) {
  // A line longer than 255 characters is read as several.
  std::string line = "41 41" + std::string(300, ' ') + "\n";
  // The first piece holds the complete "41 41"; what follows is only blanks, which give no code
  // point and so no second entry.
  WriteFile(dir.File("long_map.txt"), line);
  EXPECT_EQ(ReadGlyphMap(dir.File("long_map.txt").c_str()), 1);
}

// Answers Continue, so a failed internal check returns to the code that made it and the path after
// the check can be tested.
class ContinueHook : public CrashHook {
 public:
  int reports = 0;
  CrashAnswer Report(const char*) override {
    ++reports;
    return CrashAnswer::Continue;
  }
};

TEST_F(GlyphMapTest, OddTokenIsAnInternalError) {
  WriteFile(dir.File("odd_map.txt"), "41 414\n");
  // The token 414 has three digits, and bytes are read from pairs of digits.
  EXPECT_ZV_ASSERT(ReadGlyphMap(dir.File("odd_map.txt").c_str()), "(istr.Len() & 1) == 0");
  // Drops whatever the interrupted read may have left, so the count of 1 below comes from the
  // second read alone.
  ClearGlyphMap();
  // Going on reads the last single digit as one byte.
  ContinueHook hook;
  CrashHook* prev = SetCrashHook(&hook);
  EXPECT_EQ(ReadGlyphMap(dir.File("odd_map.txt").c_str()), 1);
  SetCrashHook(prev);
  EXPECT_EQ(hook.reports, 1);
  ASSERT_EQ(GlyphTable.Count(), 1);
  // The pair 41 gives "A" and the leftover digit 4 gives the byte 0x04.
  EXPECT_EQ(Bytes(GlyphTable[0]), "A\x04");
}

TEST(FileUtilTest, WholeAndTextFiles) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  // The explicit length 5 is needed because a plain literal would end at its NUL.
  WriteFile(path, std::string("ab\0cd", 5));
  EXPECT_EQ(GetFileSize64(path.c_str()), 5);
  int64_t size = -1;
  void* whole = ReadWholeFile(path.c_str(), &size);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(whole, "ab\0cd", 5), 0);
  std::free(whole);
  char* text = ReadTextFile(path.c_str(), &size);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(size, 5);
  // The terminator lies one past the reported size, so index 5 may be read although size is 5.
  EXPECT_EQ(text[5], 0);
  std::free(text);

  // Empty, missing and unreadable (a folder) files give none.
  const std::string empty = dir.File("empty.txt");
  WriteFile(empty, "");
  for (const std::string& p : {empty, dir.File("missing"), dir.Path()}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ReadWholeFile(p.c_str()), nullptr);
    EXPECT_EQ(ReadTextFile(p.c_str(), &size), nullptr);
    // size still held 5 from the read above, so the first round shows that a failing read resets
    // it to 0.
    EXPECT_EQ(size, 0);
  }
  EXPECT_EQ(GetFileSize64(dir.File("missing").c_str()), 0);
  EXPECT_EQ(GetFileSize64(empty.c_str()), 0);
}

}  // namespace

// The built-in map holds every byte of the Windows-1252 code page as Python's
// codec decodes it, the five undefined bytes as themselves, and stand-ins of
// one to three bytes above U+00FF.
TEST(BuiltinGlyphMap, MatchesCp1252Codec) {
  int status = 0;
  // Prints byte and code point in hexadecimal, with "-" where the codec refuses the byte. It
  // starts at 1 because a NUL cannot be a glyph's NUL-terminated text.
  const std::string out = RunPython(
      "for b in range(1, 256):\n"
      "    try:\n"
      "        print('%x %x' % (b, ord(bytes([b]).decode('cp1252'))))\n"
      "    except UnicodeDecodeError:\n"
      "        print('%x -' % b)\n",
      "", &status);
  ASSERT_EQ(status, 0);
  std::istringstream in(out);
  std::string b, cp;
  int32_t rows = 0, undefined = 0;
  while (in >> b >> cp) {
    ++rows;
    const int32_t byte = std::stoi(b, nullptr, 16);
    const int32_t code = cp == "-" ? byte : std::stoi(cp, nullptr, 16);
    undefined += cp == "-";
    const char* t = GlyphTextFor(code);
    ASSERT_NE(t, nullptr) << std::hex << code;
    EXPECT_EQ(std::string(t), std::string(1, static_cast<char>(byte))) << std::hex << code;
  }
  EXPECT_EQ(rows, 255);
  EXPECT_EQ(undefined, 5);
  EXPECT_EQ(kBuiltinGlyphCount, 815);
  // Strictly rising codes mean the table is sorted and holds no code twice.
  for (int32_t i = 1; i < kBuiltinGlyphCount; ++i) EXPECT_LT(kBuiltinGlyphMap[i - 1].code, kBuiltinGlyphMap[i].code);
  int32_t above = 0;
  for (int32_t i = 0; i < kBuiltinGlyphCount; ++i) {
    const size_t n = std::strlen(kBuiltinGlyphMap[i].text);
    EXPECT_TRUE(n >= 1 && n <= 3) << kBuiltinGlyphMap[i].code;
    above += kBuiltinGlyphMap[i].code > 0xFF;
  }
  // 27 code-page characters lie above U+00FF; the stand-ins fill the table.
  EXPECT_EQ(above, 815 - (rows - undefined - 27) - undefined);
}

TEST(BuiltinGlyphMap, StandIns) {
  ClearGlyphMap();
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{0x100, "A"}, {0x132, "IJ"}, {0xFB03, "ffi"}, {0x33DD, "Wb"}, {0x1FE, "\xD8"}, {0x20AC, "\x80"}};
  for (const auto& c : cases) {
    ASSERT_NE(GlyphTextFor(c.code), nullptr) << c.code;
    EXPECT_STREQ(GlyphTextFor(c.code), c.text) << c.code;
  }
}

TEST(MapUtf8ToFontCodes, BuiltinAndLoadedMaps) {
  ClearGlyphMap();
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "abc"},
      {"caf\xC3\xA9", "caf\xE9"},                // e acute is 0xE9 in the code page
      {"\xE2\x82\xAC" "5", "\x80" "5"},          // euro sign
      {"\xEF\xAC\x83", "ffi"},                   // the ffi ligature's stand-in
      {"\xE4\xB8\xAD!", "\x95!"},                // a character the map lacks
      {"\xC3", "\x95"},                          // cut short
      {"\xC0\xAF", "\x95\x95"},                  // overlong lead, stray continuation
      {"\xED\xA0\x80", "\x95"},                  // a surrogate
      {"", ""},
  };
  // 0x95 stands for what cannot be mapped. The three-byte surrogate gives one mark, while the
  // overlong pair gives one for each of its two bytes.
  for (const auto& c : cases) EXPECT_EQ(MapUtf8ToFontCodes(c.in), std::string(c.out)) << c.in;

  TempDir dir;
  const std::string path = dir.File("x_map.txt");
  WriteFile(path, "4e2d 0f41\n");
  ASSERT_EQ(ReadGlyphMap(path.c_str()), 1);
  // 4e2d gives 0F 41 from the file. The e acute, which the built-in map served above, is not in
  // the loaded map and becomes 0x95.
  EXPECT_EQ(MapUtf8ToFontCodes("\xE4\xB8\xAD\xC3\xA9"), std::string("\x0F\x41\x95"));  // the loaded map alone serves
  ClearGlyphMap();
}

TEST(ReadGlyphMapChecked, OddTokenLeavesTable) {
  ClearGlyphMap();
  TempDir dir;
  const std::string good = dir.File("a_map.txt"), bad = dir.File("b_map.txt");
  WriteFile(good, "41 41\n");
  WriteFile(bad, "42 42\n43 434\n");
  std::string why;
  EXPECT_EQ(ReadGlyphMapChecked(good.c_str(), &why), 1);
  EXPECT_EQ(ReadGlyphMapChecked(bad.c_str(), &why), -1);
  EXPECT_NE(why.find("line 2"), std::string::npos) << why;
  EXPECT_EQ(GlyphTable.Count(), 1);
  // A missing file gives 0 here even though the table still holds an entry.
  EXPECT_EQ(ReadGlyphMapChecked(dir.File("none_map.txt").c_str(), &why), 0);
  ClearGlyphMap();
}
