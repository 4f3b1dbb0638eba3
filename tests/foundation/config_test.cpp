/*
 * Tests the configuration table through its look-ups, its text reader and writer, and its binary
 * copy. Helpers compose binary records byte by byte, so the reader is judged against a layout
 * spelled out here and not against the program's own writer. Tests that touch files run in a
 * fixture with a temporary folder, which also saves and clears the process-wide folder pointer and
 * tables that the loaders use. The error text is shared between calls too, so it is checked before
 * the next read or write replaces it.
 */
#include "foundation/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "support/tempdir.h"

namespace {

constexpr uint32_t T(const char* s) { return ConfigTag(s); }

using Bytes = std::vector<unsigned char>;

// Byte i is cut out by a shift of 0, 8, 16, 24 for little-endian or 24, 16, 8, 0 for big-endian:
// 0x01020304 gives 04 03 02 01 or 01 02 03 04, whatever the host's own order.
void Put32(Bytes& b, uint32_t v, bool big = false) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (big ? 24 - 8 * i : 8 * i)));
}
void Put64(Bytes& b, double d, bool big = false) {
  uint64_t v;
  // Copies the bit pattern without conversion, so the value read back can be compared bit for bit.
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (big ? 56 - 8 * i : 8 * i)));
}
// One record; text_len overrides the stored length when given.
void PutRecord(Bytes& b, uint32_t sec, uint32_t key, double v, const char* text = nullptr, bool big = false) {
  // The fixed part of a record is 4 + 4 + 8 + 4 = 20 bytes, with the text length at offset 16; the
  // truncation test walks records by these offsets.
  Put32(b, sec, big);
  Put32(b, key, big);
  Put64(b, v, big);
  // The length counts the terminating NUL: an empty text is stored as length 1 and a zero byte,
  // which keeps it apart from length 0, a record with no text.
  uint32_t len = text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0;
  Put32(b, len, big);
  if (text) b.insert(b.end(), text, text + len);
}
// One 32-bit number, 0x73636667, in either byte order; the first four bytes therefore tell the
// reader how to take all later fields.
Bytes Magic(bool big = false) { return big ? Bytes{'s', 'c', 'f', 'g'} : Bytes{'g', 'f', 'c', 's'}; }

// Counts stored entries, including duplicates that look-ups cannot reach because an earlier entry
// hides them.
int EntryCount(const ConfigTable& t) {
  int n = 0;
  for (const auto& b : t.buckets) n += b.Count();
  return n;
}

// Tables equal entry for entry, bucket by bucket, in order.
void ExpectSameTable(const ConfigTable& a, const ConfigTable& b) {
  for (int k = 0; k < ConfigTable::BUCKETS; ++k) {
    // A fatal check, because the loop below indexes both buckets up to this count. It leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(a.buckets[k].Count(), b.buckets[k].Count()) << "bucket " << k;
    for (int32_t i = 0; i < a.buckets[k].Count(); ++i) {
      const ConfigEntry &x = a.buckets[k][i], &y = b.buckets[k][i];
      EXPECT_EQ(x.section, y.section);
      EXPECT_EQ(x.key, y.key);
      // Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and lets two identical NaNs
      // match.
      EXPECT_EQ(std::memcmp(&x.value, &y.value, 8), 0) << x.value << " vs " << y.value;
      ASSERT_EQ(x.text == nullptr, y.text == nullptr);
      if (x.text) {
        EXPECT_STREQ(x.text, y.text);
      }
    }
  }
}

// Gives each test empty global tables and a folder of its own, and puts ProgramFolder back
// afterwards, so tests do not depend on their order.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running; with an empty folder name, Path
    // would point into the root directory.
    ASSERT_FALSE(dir_.empty());
    saved_folder_ = ProgramFolder;
    AppConfig.Clear();
    ShotPresetTable.Clear();
  }
  void TearDown() override {
    // Tests aim this raw pointer at strings that end with the test, so the old value must return
    // before anything else reads it.
    ProgramFolder = saved_folder_;
    AppConfig.Clear();
    ShotPresetTable.Clear();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // path is handed to a reader. Binary mode keeps carriage returns and line ends as written.
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Write(const std::string& name, const Bytes& content) const {
    // The iterator pair carries zero bytes across, which a construction from a C string would cut
    // at.
    return Write(name, std::string(content.begin(), content.end()));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Must stay declared before dir_, which is initialised from it; members are built in the order
  // of declaration.
  TempDir tmp_;
  const std::string dir_ = tmp_.Path();
  const char* saved_folder_ = "";
};

TEST(ConfigCodes, PackingAndNames) {
  // Each character shifts the earlier ones up by eight bits: "ab" is 0x61 * 256 + 0x62 = 24930. A
  // fifth character pushes the first out of the 32 bits, hence the last four of a longer name.
  struct {
    const char* name;
    uint32_t tag;
    const char* back;
  } cases[] = {
      {"", 0, ""},
      {"a", 0x61, "a"},
      {"ab", 24930, "ab"},
      {"def", 0x646566, "def"},
      {"abcd", 0x61626364, "abcd"},
      {"resolution", T("tion"), "tion"},  // longer names keep their last four
      {"\xff\x01", 0xff01, ""},            // unprintable bytes are dropped
      {"a'b\"", 0x61276222, "ab"},         // so are quotes
  };
  for (const auto& c : cases) {
    // The 0xff case needs characters taken as unsigned; sign extension would turn 0xff01 into
    // 0xffffff01.
    EXPECT_EQ(ConfigTag(c.name), c.tag) << c.name;
    // Room for four characters and the terminating NUL.
    char name[5];
    ConfigTagName(c.tag, name);
    EXPECT_STREQ(name, c.back) << c.name;
  }
  char name[5];
  // A zero byte is dropped like other unprintable ones and does not end the name, so the 0x62
  // behind it still appears.
  ConfigTagName(0x61006200, name);  // inner zero byte
  EXPECT_STREQ(name, "ab");
  // Proves at compile time that tags can be used in constant expressions.
  static_assert(ConfigTag("HD") == 0x4844);
}

TEST(ConfigFolders, FileNamesJoinOnce) {
  struct {
    const char* folder;
    const char* want;
  } cases[] = {{nullptr, "config.txt"},        {"", "config.txt"},
               {"/opt/zv", "/opt/zv/config.txt"}, {"/opt/zv/", "/opt/zv/config.txt"},
               {"C:\\zv\\", "C:\\zv\\config.txt"}};
  // A null or empty folder yields the bare file name, and a slash or backslash already at the end
  // is not doubled.
  for (const auto& c : cases) EXPECT_EQ(FolderFile(c.folder, "config.txt"), c.want);
}

TEST(ConfigLookups, RoundingAndRemoval) {
  ConfigTable t;
  const uint32_t s = T("sec");
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The value just below 0.5 catches
  // rounding by adding 0.5, since that sum becomes 1.0 in double arithmetic. Values out of range
  // stop at the int32 limits, and NaN gives 0.
  struct {
    const char* key;
    double v;
    int32_t want;
  } rounding[] = {{"a", 2.5, 2},
                  {"b", 3.5, 4},
                  {"c", -2.5, -2},
                  {"d", -3.5, -4},
                  {"e", 0.49999999999999994, 0},
                  {"f", 2147483646.5, 2147483646},
                  {"g", 1e300, INT32_MAX},
                  {"h", -1e300, INT32_MIN},
                  {"i", std::numeric_limits<double>::quiet_NaN(), 0},
                  {"j", -0.5, 0},
                  {"k", 7.0, 7}};
  for (const auto& r : rounding) t.Add(s, T(r.key), r.v);
  for (const auto& r : rounding) EXPECT_EQ(ConfigGetInt(t, s, T(r.key)), r.want) << r.key;

  // Missing entries and number entries.
  EXPECT_EQ(ConfigHas(t, s, T("zz")), 0);
  // A missing entry reads as zero, just like a stored zero; only ConfigHas tells them apart.
  EXPECT_EQ(ConfigGetDouble(t, s, T("zz")), 0.0);
  EXPECT_EQ(ConfigGetInt(t, s, T("zz")), 0);
  EXPECT_EQ(ConfigGetText(t, s, T("zz")), nullptr);
  EXPECT_EQ(ConfigGetText(t, s, T("k")), nullptr);
  // Section and key must both match: "k" exists, but under another section.
  EXPECT_EQ(ConfigHas(t, T("oth"), T("k")), 0);

  // Duplicates: the first is found; removal uncovers the second; the bucket
  // keeps its order and ends empty.
  const uint32_t dk = T("dup");
  const int bucket = ConfigTable::BucketOf(s, dk);
  // Entries from the rounding table may share this bucket, so the final count is compared with
  // this one and not with zero.
  int before = t.buckets[bucket].Count();
  t.Add(s, dk, 1.0, "first");
  t.Add(s, dk, 2.0);
  EXPECT_STREQ(ConfigGetText(t, s, dk), "first");
  EXPECT_EQ(ConfigRemove(t, s, dk), 1);
  EXPECT_EQ(ConfigGetDouble(t, s, dk), 2.0);
  EXPECT_EQ(ConfigGetText(t, s, dk), nullptr);
  EXPECT_EQ(ConfigRemove(t, s, dk), 1);
  EXPECT_EQ(ConfigHas(t, s, dk), 0);
  // Removing what is not there returns 0 and changes nothing. ScopedConfig::Set in the test kit
  // relies on that to end its removal loop.
  EXPECT_EQ(ConfigRemove(t, s, dk), 0);
  EXPECT_EQ(t.buckets[bucket].Count(), before);

  // Here the removed entry is the only one in its bucket, both first and last.
  ConfigTable one;
  one.Add(1, 2, 3.0, "x");
  EXPECT_EQ(ConfigRemove(one, 1, 2), 1);
  EXPECT_EQ(one.buckets[ConfigTable::BucketOf(1, 2)].Count(), 0);
  EXPECT_EQ(ConfigHas(one, 1, 2), 0);
}

TEST(ConfigLookups, SectionsWithKeyInTableOrder) {
  ConfigTable t;
  const uint32_t key = T("w");
  // HD is there twice on purpose: sections are listed once per matching entry, so the count below
  // is six, not five.
  const uint32_t secs[] = {T("HD"), T("2K"), T("4K"), T("PAL"), T("NTSC"), T("HD")};
  for (uint32_t s : secs) t.Add(s, key, 1.0);
  t.Add(T("HD"), T("h"), 1.0);
  Tab<uint32_t> list;
  // A leftover value, which shows that the call replaces the list's content and does not append to
  // it.
  list.Append(99);
  ASSERT_EQ(ConfigSectionsWithKey(t, key, list), 6);
  std::vector<uint32_t> got, want;
  for (int i = 0; i < list.Count(); ++i) got.push_back(list[i]);
  // Rebuilds the expected order by asking BucketOf, so the test holds for any hash function that
  // spreads the sections differently.
  for (int k = 0; k < ConfigTable::BUCKETS; ++k)
    for (uint32_t s : secs)
      if (ConfigTable::BucketOf(s, key) == k) want.push_back(s);
  // Equal buckets keep their insertion order, which the loop above repeats.
  EXPECT_EQ(got, want);
  EXPECT_EQ(ConfigSectionsWithKey(t, T("none"), list), 0);
}

TEST_F(ConfigFiles, TextFormsAndEdgeCases) {
  std::string p = Write("config.txt",
                        "# comment line\n"
                        "  \t# indented comment\n"
                        "top 1.5\n"
                        "config 'main'\n"
                        "width 1920\n"
                        "width 1280\n"
                        "name \"Full HD\" trailing\n"
                        "open \"no closing quote\n"
                        "code 'ab'\n"
                        "nokey\n"
                        "half 2.5\n"
                        "odd 3.5\n"
                        "\t  tabbed\t7\n"
                        "crlf 9\r\n"
                        "ctext \"dos\"\r\n"
                        "empty \"\"\n"
                        "bad xyz\n"
                        "hexnum 0x10\n"
                        "  config  'sec two'\n"
                        "width 720\n"
                        "config'tight'\n"
                        "v -4e-3\n"
                        "last 11");  // no line end at the end of the file
  // Lines that cannot be used, such as nokey, empty and bad, are dropped without a message and do
  // not make the read fail.
  ASSERT_EQ(ReadConfigText(AppConfig, p.c_str()), 1);
  EXPECT_STREQ(ConfigErrorText(), "");
  const uint32_t m = T("main");
  // Entries before the first header belong to section "def". A value in single quotes is stored as
  // its tag number, so 'ab' is 24930 with no text. Section 'sec two' is found by its last four
  // characters, " two".
  struct {
    uint32_t sec;
    const char* key;
    int has;
    double value;
    const char* text;
  } want[] = {
      {T("def"), "top", 1, 1.5, nullptr},
      {m, "width", 1, 1920, nullptr},
      {m, "name", 1, 0, "Full HD"},
      {m, "open", 1, 0, "no closing quote"},
      {m, "code", 1, 24930, nullptr},
      {m, "nokey", 0, 0, nullptr},
      {m, "half", 1, 2.5, nullptr},
      {m, "tabbed", 1, 7, nullptr},
      {m, "crlf", 1, 9, nullptr},
      {m, "ctext", 1, 0, "dos"},
      {m, "empty", 0, 0, nullptr},
      {m, "bad", 0, 0, nullptr},
      {m, "hexnum", 1, 16, nullptr},
      {m, "top", 0, 0, nullptr},
      {T("sec two"), "width", 1, 720, nullptr},
      {T("tight"), "v", 1, -4e-3, nullptr},
      {T("tight"), "last", 1, 11, nullptr},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.key);
    EXPECT_EQ(ConfigHas(AppConfig, w.sec, T(w.key)), w.has);
    EXPECT_EQ(ConfigGetDouble(AppConfig, w.sec, T(w.key)), w.value);
    if (w.text)
      EXPECT_STREQ(ConfigGetText(AppConfig, w.sec, T(w.key)), w.text);
    else
      EXPECT_EQ(ConfigGetText(AppConfig, w.sec, T(w.key)), nullptr);
  }
  // The table keeps 2.5 and 3.5 as they are; rounding to even happens only in the integer look-up.
  EXPECT_EQ(ConfigGetInt(AppConfig, m, T("half")), 2);
  EXPECT_EQ(ConfigGetInt(AppConfig, m, T("odd")), 4);
  // Both width lines of 'main' are stored, though look-ups see only the first; with them the
  // usable lines come to 15.
  EXPECT_EQ(EntryCount(AppConfig), 15);

  EXPECT_EQ(ReadConfigText(AppConfig, Path("missing.txt").c_str()), 0);
  EXPECT_NE(std::string(ConfigErrorText()).find("missing.txt"), std::string::npos);
}

TEST_F(ConfigFiles, OverlongLinesAndNamesAreSkippedCleanly) {
  // These lie on either side of the name limit: 31 characters are accepted, 32 refused.
  const std::string name31(31, 'k'), name32(32, 'n');
  // With the three characters of k, space and quote in front, the line is 3 + 508 = 511
  // characters, the longest accepted.
  const std::string text508(508, 't');
  struct Case {
    std::string line;
    bool kept;     // the line's entry is stored
    bool warned;   // ConfigErrorText tells about it
  } cases[] = {
      {name31 + " 5", true, false},
      {name32 + " 5", false, true},
      {name32 + "123 5", false, true},              // would parse as a number when cut at 31
      {"k \"" + text508, true, false},              // exactly 511 characters
      {"k \"" + text508 + "\r", true, false},       // 511 plus a carriage return
      {"k \"" + text508 + "x", false, true},        // 512
      {"k \"" + std::string(1200, 'x') + " y 5", false, true},  // tail looks like an entry
      {"config '" + name32 + "'", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    ConfigTable t;
    std::string p = Write("long.txt", "config 'sec'\n" + c.line + "\nnext 42\n");
    ASSERT_EQ(ReadConfigText(t, p.c_str()), 1);
    int stored = EntryCount(t);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with "config".
    const bool section_refused = c.line.rfind("config", 0) == 0;
    // The following line is read as itself, never merged with the rest of the
    // long one; after a refused section header its entries are not filed under
    // the previous section.
    EXPECT_EQ(ConfigHas(t, T("sec"), T("next")), section_refused ? 0 : 1);
    // The 1200-character case ends in " y 5"; a reader that took the rest of a cut line as a new
    // one would store y.
    EXPECT_EQ(ConfigHas(t, T("sec"), T("y")), 0);
    EXPECT_EQ(stored, (c.kept ? 1 : 0) + (section_refused ? 0 : 1));
    // The reader must clear the message at each call, or a case without a warning would show the
    // one left by the case before it.
    EXPECT_EQ(*ConfigErrorText() != 0, c.warned) << ConfigErrorText();
    if (c.warned) {
      EXPECT_NE(std::string(ConfigErrorText()).find("line 2"), std::string::npos);
    }
    if (c.kept && c.line.rfind("k \"", 0) == 0) {
      // Fatal, because building a std::string from a null pointer below is undefined.
      ASSERT_NE(ConfigGetText(t, T("sec"), T("k")), nullptr);
      EXPECT_EQ(std::string(ConfigGetText(t, T("sec"), T("k"))), text508);
    }
  }
  // A valid section header after a refused one files entries again.
  ConfigTable t;
  std::string p = Write("long.txt", "config '" + name32 + "'\na 1\nconfig 'ok'\nb 2\n");
  ASSERT_EQ(ReadConfigText(t, p.c_str()), 1);
  // Only b is stored; a follows the refused header and has no section to go to.
  EXPECT_EQ(EntryCount(t), 1);
  EXPECT_EQ(ConfigGetDouble(t, T("ok"), T("b")), 2.0);
}

// Holds what a round trip may lose: an entry before any header, a repeated key (width 720, then
// 9), a name ending in a space, a code, and very large and very small numbers.
const char* kSample =
    "top 1\n"
    "config 'HD'\n"
    "width 1920\nheight 1080\naspect 1.7777777777777777\nname \"Full HD\"\ncode 'xy'\n"
    "config 'PAL'\n"
    "width 720\nheight 576\nname \"PAL \"\nwidth 9\nempty \"x\"\n"
    "config 'scope'\n"
    "aspect 2.39\nneg -1e-300\nbig 1e300\n";

TEST_F(ConfigFiles, LoadWritesBinaryCopyThatReadsBackIdentically) {
  Write("config.txt", kSample);
  ProgramFolder = dir_.c_str();  // no separator at the end
  // Loading the text file also writes config.bin beside it, which the second half of this test
  // reads on its own.
  ASSERT_EQ(LoadConfigFile(), 1);
  ConfigTable fromText;
  ASSERT_EQ(ReadConfigText(fromText, Path("config.txt").c_str()), 1);
  ExpectSameTable(AppConfig, fromText);
  ASSERT_EQ(Read("config.bin").substr(0, 4), "gfcs");
  // The copy is built under this temporary name, and nothing of it may remain after success.
  EXPECT_FALSE(std::filesystem::exists(Path("config.bin.tmp")));

  // Only the binary file installed: it gives the same table.
  std::filesystem::remove(Path("config.txt"));
  AppConfig.Clear();
  // Needs a named string, since ProgramFolder keeps only a pointer to its characters and a
  // temporary would be gone by the next call. This time the folder ends in a separator.
  std::string folder = dir_ + "/";
  ProgramFolder = folder.c_str();
  ASSERT_EQ(LoadConfigFile(), 1) << ConfigErrorText();
  ExpectSameTable(AppConfig, fromText);
  EXPECT_EQ(ConfigGetInt(AppConfig, T("HD"), T("width")), 1920);
  // 720 and not 9: the order of duplicates survives the binary copy.
  EXPECT_EQ(ConfigGetDouble(AppConfig, T("PAL"), T("width")), 720);
  EXPECT_STREQ(ConfigGetText(AppConfig, T("PAL"), T("name")), "PAL ");

  // Neither file: an empty table and lookups that give zero.
  std::filesystem::remove(Path("config.bin"));
  AppConfig.Clear();
  EXPECT_EQ(LoadConfigFile(), 0);
  EXPECT_EQ(EntryCount(AppConfig), 0);
  EXPECT_EQ(ConfigGetDouble(AppConfig, T("HD"), T("width")), 0.0);
  EXPECT_NE(std::string(ConfigErrorText()).find("config.bin"), std::string::npos);
}

TEST_F(ConfigFiles, LoadKeepsTableWhenBinaryCannotBeWritten) {
  Write("config.txt", kSample);
  // A directory under the temporary file's name makes opening it for writing fail, even for a user
  // whom file permissions do not stop.
  std::filesystem::create_directory(Path("config.bin.tmp"));
  ProgramFolder = dir_.c_str();
  // The result is 0 although the table was filled from the text, so 0 does not mean that there is
  // no configuration.
  EXPECT_EQ(LoadConfigFile(), 0);
  EXPECT_EQ(ConfigGetInt(AppConfig, T("HD"), T("height")), 1080);
  EXPECT_NE(std::string(ConfigErrorText()).find("config.bin"), std::string::npos);
}

// The sample as a binary file built by hand, in either byte order.
Bytes SampleBinary(bool big) {
  // Besides plain numbers this has a value with no exact binary form (1/3) and an empty text,
  // which must come back as "" and not as null.
  Bytes b = Magic(big);
  PutRecord(b, T("HD"), T("width"), 1920, nullptr, big);
  PutRecord(b, T("HD"), T("name"), 0, "Full HD", big);
  PutRecord(b, T("PAL"), T("aspect"), 1.0 / 3.0, nullptr, big);
  PutRecord(b, T("PAL"), T("name"), 0, "", big);
  PutRecord(b, T("def"), T("neg"), -2.5e-300, nullptr, big);
  return b;
}

TEST_F(ConfigFiles, BinaryInBothByteOrders) {
  ConfigTable little, big;
  ASSERT_EQ(ReadConfigBinary(little, Write("le.bin", SampleBinary(false)).c_str()), 1);
  ASSERT_EQ(ReadConfigBinary(big, Write("be.bin", SampleBinary(true)).c_str()), 1);
  EXPECT_STREQ(ConfigErrorText(), "");
  EXPECT_EQ(EntryCount(little), 5);
  ExpectSameTable(little, big);
  EXPECT_EQ(ConfigGetDouble(big, T("PAL"), T("aspect")), 1.0 / 3.0);
  EXPECT_STREQ(ConfigGetText(big, T("HD"), T("name")), "Full HD");
  EXPECT_STREQ(ConfigGetText(big, T("PAL"), T("name")), "");
  EXPECT_EQ(ConfigGetDouble(big, T("def"), T("neg")), -2.5e-300);
}

TEST_F(ConfigFiles, BinaryTruncatedAtEveryOffset) {
  for (bool big : {false, true}) {
    const Bytes full = SampleBinary(big);
    // Record ends: the offsets at which a cut leaves whole records only.
    std::vector<size_t> ends = {4};
    {
      // The uncut file must read without error first; otherwise failures at the cuts would prove
      // nothing.
      ConfigTable t;
      ASSERT_EQ(ReadConfigBinary(t, Write("x.bin", full).c_str()), 1);
    }
    // Fills ends so that ends[k] is the offset after k whole records; ends[0] = 4 is the magic
    // alone.
    size_t pos = 4;
    while (pos < full.size()) {
      // Each byte is widened to uint32_t before shifting, because an unsigned char would become a
      // signed int and a shift by 24 could reach its sign bit.
      uint32_t len = big ? (uint32_t{full[pos + 16]} << 24 | uint32_t{full[pos + 17]} << 16 |
                            uint32_t{full[pos + 18]} << 8 | full[pos + 19])
                         : (uint32_t{full[pos + 19]} << 24 | uint32_t{full[pos + 18]} << 16 |
                            uint32_t{full[pos + 17]} << 8 | full[pos + 16]);
      // The first record has no text and ends at 4 + 20 = 24; the second carries "Full HD" with
      // its NUL, 8 bytes, and ends at 24 + 28 = 52.
      pos += 20 + len;
      ends.push_back(pos);
    }
    ASSERT_EQ(ends.back(), full.size());
    for (size_t cut = 0; cut < full.size(); ++cut) {
      SCOPED_TRACE(cut);
      ConfigTable t;
      std::string p = Write("cut.bin", Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
      int whole = 0;
      bool at_end = false;
      // For a cut at 30, ends 4 and 24 lie below it, so whole is 1 and at_end stays false: one
      // entry and a failed read. A cut at 24 gives one entry and success.
      for (size_t k = 0; k < ends.size(); ++k) {
        if (ends[k] <= cut) whole = static_cast<int>(k);
        at_end |= ends[k] == cut;
      }
      // The file holds no record count, so a cut exactly between records looks like a complete,
      // shorter file.
      EXPECT_EQ(ReadConfigBinary(t, p.c_str()), at_end ? 1 : 0);
      // Records read before the damage stay in the table even when the read returns 0.
      EXPECT_EQ(EntryCount(t), cut < 4 ? 0 : whole);
      EXPECT_EQ(*ConfigErrorText() == 0, at_end) << ConfigErrorText();
    }
  }
}

TEST_F(ConfigFiles, HostileBinaryFilesFailCleanly) {
  // Builds one good record and then a second one field by field, since PutRecord derives the
  // length from the text and could not store a false one.
  auto withBad = [](uint32_t len, const Bytes& tail, bool big = false) {
    Bytes b = Magic(big);
    PutRecord(b, 1, 2, 3.0, "good", big);
    Put32(b, 5, big);
    Put32(b, 6, big);
    Put64(b, 7.0, big);
    Put32(b, len, big);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // Longer than the largest text allowed, so the length of 514 is refused for its size and not
  // because the file ends too early.
  const Bytes filler(600, 'a');
  Bytes unterminated = {'a', 'b', 'c'};
  // 511 characters and the NUL: the largest stored length that is accepted.
  Bytes max_text(512, 'm');
  max_text.back() = 0;
  struct {
    const char* what;
    Bytes file;
    int result;
    int entries;
    const char* error;
  } cases[] = {
      {"empty", {}, 0, 0, "header"},
      {"short header", {'g', 'f', 'c'}, 0, 0, "header"},
      {"wrong magic", {'c', 'f', 'g', 's', 0, 0, 0, 0}, 0, 0, "header"},
      {"only magic", Magic(), 1, 0, ""},
      {"negative length", withBad(0xFFFFFFFFu, filler), 0, 1, "text length of -1"},
      {"most negative length", withBad(0x80000000u, filler), 0, 1, "text length"},
      {"huge length", withBad(0x7FFFFFFFu, filler), 0, 1, "text length"},
      {"huge length, big-endian", withBad(0x7FFFFFFFu, filler, true), 0, 1, "text length"},
      {"text over 511", withBad(514, filler), 0, 1, "text length"},
      {"length past the end", withBad(100, Bytes(50, 'a')), 0, 1, "ends inside"},
      {"no terminating NUL", withBad(3, unterminated), 0, 1, "not terminated"},
      {"longest text", withBad(512, max_text), 1, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigTable t;
    EXPECT_EQ(ReadConfigBinary(t, Write("bad.bin", c.file).c_str()), c.result);
    EXPECT_EQ(EntryCount(t), c.entries);
    EXPECT_NE(std::string(ConfigErrorText()).find(c.error), std::string::npos) << ConfigErrorText();
    if (c.entries > 0) {
      // The good record in front must survive the failure of the one behind it.
      EXPECT_STREQ(ConfigGetText(t, 1, 2), "good");
    }
  }
  ConfigTable t;
  EXPECT_EQ(ReadConfigBinary(t, Path("absent.bin").c_str()), 0);
  EXPECT_NE(std::string(ConfigErrorText()).find("absent.bin"), std::string::npos);
}

TEST_F(ConfigFiles, PresetsWriteAsTextAndReadBack) {
  const uint32_t hd = T("HD");
  PresetSetInt(hd, T("wid"), 1920);
  PresetSetDouble(hd, T("asp"), 1.5);
  PresetSetDouble(hd, T("asp"), 16.0 / 9.0);  // replaces
  ShotPresetTable.Add(hd, T("nam"), 0, "Full \"HD\"\tx\x01");
  // Three entries, not four: the second asp took the place of the first.
  ASSERT_EQ(EntryCount(ShotPresetTable), 3);

  // One section: the whole file is known, entries in table order.
  ASSERT_EQ(WriteConfigText(Path("one.txt").c_str()), 1);
  std::vector<std::pair<int, std::string>> lines = {
      {ConfigTable::BucketOf(hd, T("wid")), "wid 1920\n"},
      {ConfigTable::BucketOf(hd, T("asp")), "asp 1.77777777778\n"},
      {ConfigTable::BucketOf(hd, T("nam")), "nam \"Full _HD__x_\"\n"}};
  // Sorts by bucket only; the stable sort leaves entries that share a bucket in the order they
  // were added, as the table does. In the expected lines, quotes, the tab and the control byte
  // each become an underscore, and 16/9 has 12 significant digits.
  std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::string want = "config 'HD'\n";
  for (auto& l : lines) want += l.second;
  EXPECT_EQ(Read("one.txt"), want);

  // Many sections, codes, long texts: reading the written file gives the same
  // look-ups (codes come back as their numbers, control characters as '_').
  ShotPresetTable.Clear();
  // Key, space and quote take 6 characters, and 6 + 505 = 511 fills a line to the reader's limit.
  // The written form has to be readable as well, or the second read would warn.
  const std::string text505(505, 'z');
  Write("presets.txt", std::string(kSample) + "config 'long'\nabcd \"" + text505 + "\n");
  ASSERT_EQ(ReadConfigText(ShotPresetTable, Path("presets.txt").c_str()), 1);
  PresetSetInt(T("PAL"), T("height"), 580);
  ASSERT_EQ(WriteConfigText(Path("out.txt").c_str()), 1);
  EXPECT_STREQ(ConfigErrorText(), "");
  ConfigTable back;
  ASSERT_EQ(ReadConfigText(back, Path("out.txt").c_str()), 1);
  EXPECT_STREQ(ConfigErrorText(), "");
  // Duplicates are written out too, so the counts agree.
  EXPECT_EQ(EntryCount(back), EntryCount(ShotPresetTable));
  for (const auto& b : ShotPresetTable.buckets) {
    for (int32_t i = 0; i < b.Count(); ++i) {
      const ConfigEntry& e = b[i];
      // Look-ups find the first entry of a key, so PAL's second width, 9, would be compared with
      // 720; such hidden entries are passed over.
      if (ConfigGetDouble(ShotPresetTable, e.section, e.key) != e.value) continue;  // later duplicate
      SCOPED_TRACE(e.key);
      if (e.text) {
        EXPECT_STREQ(ConfigGetText(back, e.section, e.key), e.text);
      } else {
        double v = ConfigGetDouble(back, e.section, e.key);
        // Twelve significant digits leave a relative error of at most 5e-12, within this
        // tolerance. It scales with the value because the sample runs from 1e-300 to 1e300.
        EXPECT_NEAR(v, e.value, std::abs(e.value) * 1e-11);
      }
    }
  }
  // The code 'xy' went out as the number 120 * 256 + 121 = 30841 and comes back as that number.
  EXPECT_EQ(ConfigGetDouble(back, T("HD"), T("code")), T("xy"));
  EXPECT_EQ(ConfigGetInt(back, T("PAL"), T("height")), 580);
  EXPECT_EQ(ConfigGetInt(back, T("PAL"), T("width")), 720);  // first of the two
  EXPECT_EQ(std::string(ConfigGetText(back, T("long"), T("abcd"))), text505);
  EXPECT_EQ(ConfigGetInt(back, T("def"), T("top")), 1);
}

TEST_F(ConfigFiles, FailedPresetWriteKeepsExistingFile) {
  ShotPresetTable.Add(1, 2, 3.0);
  Write("presets.txt", "config 'old'\nkeep 1\n");
  // Blocks the temporary file as in the load test; the new text never reaches presets.txt, so the
  // old content must still be there.
  std::filesystem::create_directory(Path("presets.txt.tmp"));
  EXPECT_EQ(WriteConfigText(Path("presets.txt").c_str()), 0);
  EXPECT_EQ(Read("presets.txt"), "config 'old'\nkeep 1\n");
  EXPECT_NE(std::string(ConfigErrorText()).find("presets.txt"), std::string::npos);
  // Folders missing from the path are not created; the write just fails.
  EXPECT_EQ(WriteConfigText(Path("no/such/folder.txt").c_str()), 0);
}

}  // namespace
