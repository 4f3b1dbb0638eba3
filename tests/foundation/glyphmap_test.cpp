#include "foundation/glyphmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/crash.h"
#include "foundation/fileutil.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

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
  WriteFile(dir.File("long_map.txt"), line);
  EXPECT_EQ(ReadGlyphMap(dir.File("long_map.txt").c_str()), 1);
}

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
  EXPECT_ZV_ASSERT(ReadGlyphMap(dir.File("odd_map.txt").c_str()), "(istr.Len() & 1) == 0");
  ClearGlyphMap();
  // Going on reads the last single digit as one byte.
  ContinueHook hook;
  CrashHook* prev = SetCrashHook(&hook);
  EXPECT_EQ(ReadGlyphMap(dir.File("odd_map.txt").c_str()), 1);
  SetCrashHook(prev);
  EXPECT_EQ(hook.reports, 1);
  ASSERT_EQ(GlyphTable.Count(), 1);
  EXPECT_EQ(Bytes(GlyphTable[0]), "A\x04");
}

TEST(FileUtilTest, WholeAndTextFiles) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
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
  EXPECT_EQ(text[5], 0);
  std::free(text);

  // Empty, missing and unreadable (a folder) files give none.
  const std::string empty = dir.File("empty.txt");
  WriteFile(empty, "");
  for (const std::string& p : {empty, dir.File("missing"), dir.Path()}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ReadWholeFile(p.c_str()), nullptr);
    EXPECT_EQ(ReadTextFile(p.c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
  }
  EXPECT_EQ(GetFileSize64(dir.File("missing").c_str()), 0);
  EXPECT_EQ(GetFileSize64(empty.c_str()), 0);
}

}  // namespace
