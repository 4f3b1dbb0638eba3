/*
 * Checks the comma-separated file of tooltip texts in both directions: escaping and export, then
 * field parsing, unescaping and import. An import finds a row of the shared UiTextTable by two
 * numbers, a hash and a sub key, and sets its replacement. The tables registered here at static
 * initialisation are picked up by CollectUiTexts in the round trip, along with those of other
 * tests in the same program. The table is sorted by owner before texts are looked up and by key
 * before FindUiTextByKey.
 */
#include "uitext/tipfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "foundation/statreg.h"
#include "prefs/settingdef.h"
#include "uitext/uitext.h"
#include "support/menutext.h"
#include "support/logcapture.h"
#include "support/pyrun.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Registries of this test: awkward texts for the template.
const TipEntry kTips[] = {{101, "He said \"go\"\nnow"},
                          {102, "Two\r\nlines\r\n"},
                          {103, "Gap\n\nhere, with a comma"},
                          {104, ""},
                          {105, nullptr},
                          {106, "Grüße \"x\" \"y\" ok"},
                          {0, "never"}};
// No row count is passed along, so the row with id 0 ends the tips.
TipTable kTipTable = {"tipfile_test_tips", kTips, nullptr};
StaticRegistration<TipTable> kTipReg(TipTableList, kTipTable);
NamedTip kNamed = {"tipfile_test_named", "Named tip", nullptr};
StaticRegistration<NamedTip> kNamedReg(NamedTipList, kNamed);
const NamedString kPairs[] = {{"a::b", "Pair one"}, {"c::d", "Pair \"two\""}, {nullptr, nullptr}};
NamedStringTable kStrings = {"tipfile_test_strings", kPairs, nullptr};
StaticRegistration<NamedStringTable> kStringsReg(NamedStringTableList, kStrings);

// Gives the same lower-case hex as Python's bytes.hex(), so the round trip can compare the two
// directly.
std::string Hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

// The mode "wb" keeps CR LF and stray bytes as given. A failed assertion returns from this helper,
// not from the test that called it.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A table of menu texts only, keyed by names whose hashes are the bytes' values.
struct TableScope {
  TableScope() { ClearUiTextTable(); }
  ~TableScope() { ClearUiTextTable(); }
};

std::string Lookup(int32_t hash, int32_t sub, int32_t* found = nullptr) {
  std::string s;
  int32_t r = LookupMenuText(hash, sub, s);
  if (found) *found = r;
  return s;
}

}  // namespace

TEST(TipFile, EscapingCases) {
  // Straight quotes become opening and closing ones by turns, so three in a row give opening,
  // closing, opening. Two line-end characters side by side count as one break whatever their
  // order, so three LF give two marks and a single blank line is lost. Literals are split where
  // the next letter would be read as part of a hex escape.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"He said \"go\"\nnow", "He said \xE2\x80\x9Cgo\xE2\x80\x9D\xE2\x86\xA9now"},
      {"end\r\n", "end\xE2\x86\xA9"},
      {"a\n\nb", "a\xE2\x86\xA9" "b"},
      {"a\n\rb", "a\xE2\x86\xA9" "b"},
      {"a\r\rb", "a\xE2\x86\xA9" "b"},
      {"a\n\n\nb", "a\xE2\x86\xA9\xE2\x86\xA9" "b"},
      {"\"\"\"", "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x9C"},
      {"plain, text", "plain, text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    Str out;
    EscapeTipText(c.in, out);
    EXPECT_EQ(std::string(out.Text()), c.out) << Hex(c.in);
  }
}

TEST(TipFile, ReadingCases) {
  // The refused sequences lie just outside what UTF-8 allows: C0 AF would be 2F in two bytes, ED
  // A0 80 is D800, E0 9F BF is 7FF in three bytes and F4 90 80 80 is 110000. Their bytes are
  // dropped and the letter after them is kept.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hello\xE2\x86\xA9World", "Hello\r\nWorld"},
      {"no\xC2\xA0" "break", "no break"},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\xE2\x80\x9Cq\xE2\x80\x9D"},           // typographic quotes stay
      {"a\xFF" "b\x80" "c", "abc"},                                         // stray bytes
      {"\xC0\xAF" "x", "x"},                                                // overlong form
      {"\xED\xA0\x80" "y", "y"},                                            // surrogate
      {"\xE0\x9F\xBF" "z", "z"},                                            // below U+0800
      {"\xF4\x90\x80\x80" "w", "w"},                                        // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                             // four bytes kept
      {"\xE2\x86", ""},                                                     // cut sequence
      {"\xC3\xA9\xC3", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    Str out;
    UnescapeTipText(c.in, out);
    EXPECT_EQ(std::string(out.Text()), c.out) << Hex(c.in);
  }
}

TEST(TipFile, FieldReading) {
  // A closing quote ends its field even without a comma, so "a"b gives two fields. An open quote
  // runs to the end of the line.
  const struct {
    const char* line;
    std::vector<std::string> fields;  // until the line ends
  } cases[] = {
      {"1,2,\"x, y\"", {"1", "2", "x, y"}},
      {"1,-4", {"1", "-4"}},
      {",5", {"", "5"}},
      {"\"open", {"open"}},
      {"\"a\"b,c", {"a", "b", "c"}},
      {"7,,\"\"", {"7", "", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    Str f;
    // ParseTipField returns where to go on reading, or null when the line is already at its end,
    // so the empty line gives no field.
    for (const char* p = c.line; (p = ParseTipField(p, f));) {
      got.push_back(f.Text());
      if (!*p) {
        // A trailing empty field after a last comma is not a field of its own.
        break;
      }
    }
    EXPECT_EQ(got, c.fields) << c.line;
  }
}

TEST(TipFile, ImportCases) {
  // Names whose hashes are 123 and 5: "{" and "\x05".
  ASSERT_EQ(UiTextHash("{"), 123);
  // log holds what a case should write: the reason with its line number and, except for an
  // overlong line, the line itself. A line without a text sets an empty replacement, which is not
  // the same as keeping the built-in. A byte order mark is dropped at the start of the file, but
  // further down it spoils the first number. The rest of an overlong line must not be read as a
  // line of its own.
  const struct {
    const char* name;
    std::string file;
    int32_t hash, sub;
    const char* expect;  // replacement looked up, null: built-in kept
    std::vector<std::string> log;
  } cases[] = {
      {"arrow", "123,-4,\"Hello\xE2\x86\xA9World\"\r\n", 123, -4, "Hello\r\nWorld", {}},
      {"no text field", "123,-4\r\n", 123, -4, "", {}},
      {"header ignored", "0,0,\"whatever\"\r\n", 123, -4, nullptr, {}},
      {"zero and five", "0,5,\"x\"\n", 123, -4, nullptr, {"No matching tooltip for this, line 1", "0,5,\"x\""}},
      {"comma first", ",5,\"x\"\n", 123, -4, nullptr, {"No first field, line 1", ",5,\"x\""}},
      {"one number", "123\n", 123, -4, nullptr, {"No second field, line 1", "123"}},
      {"later wins", "123,-4,\"a\"\n123,-4,\"b\"\n", 123, -4, "b", {}},
      {"bom on first line", "\xEF\xBB\xBF" "123,-4,\"a\"\n", 123, -4, "a", {}},
      {"late bom", "123,-4,\"a\"\n\xEF\xBB\xBF" "123,-4,\"b\"\n", 123, -4, "a",
       {"No matching tooltip for this, line 2", "\xEF\xBB\xBF" "123,-4,\"b\""}},
      {"unclosed quote", "123,-4,\"runs, on\n", 123, -4, "runs, on", {}},
      {"bad utf-8", "123,-4,\"a\xFF\xC2\xA0" "b\"\n", 123, -4, "a b", {}},
      {"overlong line skipped whole",
       "123,-4,\"" + std::string(kTipLineBuffer, 'x') + ",5,\"y\"\n123,-4,\"after\"\n", 123, -4, "after",
       {"Line too long, skipped, line 1"}},
      {"overlong last line", "123,-4,\"a\"\n" + std::string(kTipLineBuffer + 5, '9'), 123, -4, "a",
       {"Line too long, skipped, line 2"}},
  };
  for (const auto& c : cases) {
    TableScope table;
    // The cases aim at the first row; the second shows that an import leaves other rows alone.
    AddMenuText("{", -4, "built-in");
    AddMenuText("\x05", 5, "five");
    SortUiTextByOwner();
    LogCapture log;
    TempDir dir;
    std::string path = dir.File("t.csv");
    WriteFile(path, c.file);
    EXPECT_TRUE(ImportTipTexts(path.c_str())) << c.name;
    int32_t found = 0;
    EXPECT_EQ(Lookup(c.hash, c.sub, &found), c.expect ? c.expect : "built-in") << c.name;
    EXPECT_GT(found, 0) << c.name;
    EXPECT_EQ(Lookup(5, 5), "five") << c.name;
    EXPECT_EQ(log.Lines(), c.log) << c.name;
  }
}

TEST(TipFile, MissingFileFails) {
  TableScope table;
  TempDir dir;
  EXPECT_FALSE(ImportTipTexts(dir.File("none.csv").c_str()));
  EXPECT_FALSE(ExportTipTexts((dir.Path() + "/no/such/folder.csv").c_str()));
}

// The template read by Python's csv module; a copy translated by Python sets
// every text on import.
TEST(TipFile, TemplateRoundTripThroughPython) {
  TableScope table;
  CollectUiTexts();
  AddMenuText("zentrovue_main_menu", UiTextHash("File"), "File");
  AddMenuText("zentrovue_main_menu.File", 40001, "New \"scene\"");
  SortUiTextByOwner();
  // Nine rows are this test's own: the tips 101, 102, 103 and 106, one named tip, two strings and
  // two menu texts.
  ASSERT_GE(static_cast<int32_t>(UiTextTable.size()), 9);
  TempDir dir;
  std::string tmpl = dir.File("template.csv"), out = dir.File("translated.csv"), expect = dir.File("expect.txt");
  ASSERT_TRUE(ExportTipTexts(tmpl.c_str()));

  // Python wraps each text in angle quotes, with a no-break space before the closing one, and
  // writes a translated copy. The third file holds what the import should make of it: a plain
  // space for the no-break one and CR LF for the arrow. Its texts are in hex so that a line break
  // inside a text can't split a record.
  const char* script = R"PY(
import csv, sys
tmpl, out, expect = sys.argv[1:4]
raw = open(tmpl, 'rb').read()
assert raw.startswith(b'\xef\xbb\xbf'), 'no BOM'
body = raw[3:]
lines = body.split(b'\r\n')
assert lines[-1] == b'', 'last line not ended by CR LF'
assert all(b'\n' not in l and b'\r' not in l for l in lines), 'bare line end'
rows = list(csv.reader(open(tmpl, encoding='utf-8-sig', newline='')))
assert len(rows) == len(lines) - 1
assert rows[0][:2] == ['0', '0'] and 'Zentrovue' in rows[0][2]
with open(out, 'w', encoding='utf-8', newline='') as o, open(expect, 'w', encoding='utf-8', newline='') as e:
    o.write('\ufeff')
    for r in rows:
        assert len(r) == 3, r
        h, s, t = int(r[0]), int(r[1]), r[2]
        assert '"' not in t
        new = '\u00ab' + t + '\u00a0\u00bb'
        o.write('%d,%d,"%s"\r\n' % (h, s, new))
        if (h, s) != (0, 0):
            want = ('\u00ab' + t + ' \u00bb').replace('\u21a9', '\r\n')
            e.write('%d\t%d\t%s\n' % (h, s, want.encode('utf-8').hex()))
print(len(rows))
)PY";
  int status = -1;
  std::string printed = RunPython(script, "'" + tmpl + "' '" + out + "' '" + expect + "'", &status);
  ASSERT_EQ(status, 0) << printed;
  // One more than the table, for the 0,0 row at the top.
  EXPECT_EQ(std::stoi(printed), static_cast<int32_t>(UiTextTable.size()) + 1);

  LogCapture log;
  ASSERT_TRUE(ImportTipTexts(out.c_str()));
  EXPECT_TRUE(log.Lines().empty());
  // Expected replacements by key; with a key written twice (registries of
  // other tests may hold such), the later line wins.
  std::map<std::pair<int32_t, int32_t>, std::string> expected;
  std::istringstream in(ReadBytes(expect));
  std::string line;
  while (std::getline(in, line)) {
    int32_t h = 0, s = 0;
    char hex[8192] = {};
    // The width 8191 leaves room for the closing zero in the buffer. The script has put quotes
    // around each text, so the hex is not empty and the third field can be read.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%d\t%8191s", &h, &s, hex), 3);
    expected[{h, s}] = hex;
  }
  EXPECT_GE(expected.size(), 9u);
  SortUiTextByKey();
  for (const auto& [key, hex] : expected) {
    int32_t i = FindUiTextByKey(key.first, key.second);
    ASSERT_GE(i, 0);
    std::string got = UiTextTable[i].replacement ? *UiTextTable[i].replacement : std::string();
    EXPECT_EQ(Hex(got), hex) << key.first << " " << key.second;
  }
  SortUiTextByOwner();
  // The look-ups of each kind answer the new text.
  std::string s;
  // The first argument is the address that stands for the owner: the array of tips, the named tip
  // or the table of strings. The sub key is the tip's id, 0, or the hash of the string's name.
  EXPECT_GT(LookupUiText(kTips, 101, s), 0);
  EXPECT_EQ(s, "\xC2\xABHe said \xE2\x80\x9Cgo\xE2\x80\x9D\r\nnow \xC2\xBB");
  EXPECT_GT(LookupUiText(&kNamed, 0, s), 0);
  EXPECT_EQ(s, "\xC2\xABNamed tip \xC2\xBB");
  EXPECT_GT(LookupUiText(&kStrings, UiTextHash("c::d"), s), 0);
  EXPECT_EQ(s, "\xC2\xABPair \xE2\x80\x9Ctwo\xE2\x80\x9D \xC2\xBB");
  EXPECT_GT(LookupMenuText(UiTextHash("zentrovue_main_menu.File"), 40001, s), 0);
  EXPECT_EQ(s, "\xC2\xABNew \xE2\x80\x9Cscene\xE2\x80\x9D \xC2\xBB");
  // Texts that are null or empty were never collected.
  EXPECT_EQ(LookupUiText(kTips, 104, s), 0);
  EXPECT_EQ(LookupUiText(kTips, 105, s), 0);
  // A failed look-up empties s, which still held the menu text.
  EXPECT_EQ(s, "");
}

// Damaged copies of a translated file (bytes changed, cut, repeated) import
// without harm: every line is either taken or logged.
TEST(TipFile, DamagedFilesImport) {
  TableScope table;
  AddMenuText("{", -4, "built-in");
  AddMenuText("\x05", 5, "five");
  SortUiTextByOwner();
  const std::string good = "\xEF\xBB\xBF" "0,0,\"notice\"\r\n123,-4,\"Hello\xE2\x86\xA9World \xC2\xA0x\"\r\n5,5,\"f\xC3\xBCnf\"\r\n";
  std::mt19937 rng(41);
  TempDir dir;
  std::string path = dir.File("d.csv");
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % bad.size();
      switch (rng() % 4) {
        case 0: bad[at] = static_cast<char>(rng()); break;
        case 1: bad.resize(at); break;
        case 2: bad.insert(at, bad.substr(at, rng() % 40)); break;
        default: bad.insert(at, 1, "\",\r\n\xEF\xBB\xBF\xE2"[rng() % 8]); break;
      }
      // An empty string would make the next rng() % bad.size() a division by zero.
      if (bad.empty()) bad = ",";
    }
    LogCapture log;
    WriteFile(path, bad);
    EXPECT_TRUE(ImportTipTexts(path.c_str()));
    std::string s;
    // A damaged line that still parses may have changed the text, so just the presence of the row
    // is checked.
    EXPECT_GT(LookupMenuText(123, -4, s), 0);
    EXPECT_GT(LookupMenuText(5, 5, s), 0);
  }
}
