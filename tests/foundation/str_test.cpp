/*
 * Exercises Str, a string that keeps up to 23 characters inside the object and longer text in a
 * heap block. Nearly every test ends in ExpectText, which compares the text, the stored length and
 * the place of storage, so an operation that leaves short text on the heap fails even when the
 * characters are right. Many cases start from a long string on purpose, to cover the step from
 * heap back to inline.
 */
#include "foundation/str.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/expect_assert.h"

namespace {

std::string Chars(int n, char c = 'x') { return std::string(static_cast<size_t>(n), c); }

// Both signs must agree: the text pointer lies within the object's own bytes, and no heap size is
// recorded.
bool IsInline(const Str& s) {
  const char* t = s.Text();
  const char* o = reinterpret_cast<const char*>(&s);
  return t >= o && t < o + sizeof(Str) && s.HeapSize() == 0;
}

// Checks the stored length against the C-string length of the text.
void ExpectText(const Str& s, const std::string& want) {
  EXPECT_EQ(std::string(s.Text()), want);
  EXPECT_EQ(s.Len(), static_cast<int32_t>(std::strlen(s.Text())));
  EXPECT_EQ(IsInline(s), want.size() <= 23) << want.size();
}

TEST(Str, EmptyString) {
  Str s;
  ExpectText(s, "");
  EXPECT_EQ(s.CharAt(0), 0);
  EXPECT_EQ(s.Find('a'), -1);
}

// 23 characters plus the terminator fill 24 bytes, the most that is held inline; 24 characters are
// the first to need a block, of 25 bytes.
TEST(Str, InlineBoundaryAndAssignedBlockSizes) {
  for (int n : {0, 1, 22, 23, 24, 25, 40, 1000}) {
    Str s = Str::FromCStr(Chars(n).c_str());
    ExpectText(s, Chars(n));
    EXPECT_EQ(s.HeapSize(), n <= 23 ? 0 : n + 1) << n;  // assignment: exactly length + 1
  }
}

// Appending rounds length + 1 up to a multiple of 16, unlike assignment, which takes the exact
// size. The 24th character needs 25 bytes and gets 32.
TEST(Str, AppendGrowsHeapInStepsOf16) {
  Str s = Str::FromCStr(Chars(23).c_str());
  EXPECT_TRUE(IsInline(s));
  s.AppendChar('y');
  ExpectText(s, Chars(23) + "y");
  EXPECT_EQ(s.HeapSize(), 32);
  struct Step {
    int len;
    int block;
  };
  // The lengths come in pairs around a step: 31 characters need 32 bytes and fit, 32 need 33 and
  // move to 48.
  const Step steps[] = {{25, 32}, {31, 32}, {32, 48}, {47, 48}, {48, 64}, {100, 112}};
  std::string want = s.Text();
  for (const Step& st : steps) {
    while (s.Len() < st.len) {
      s.AppendChar('z');
      want += 'z';
    }
    EXPECT_EQ(s.HeapSize(), st.block) << st.len;
  }
  ExpectText(s, want);
  // A first heap block made by a multi-character append receives the inline text.
  Str t = Str::FromCStr("0123456789");
  t.Append("abcdefghijklmnopqrstuvwxyz");
  ExpectText(t, "0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(t.HeapSize(), 48);
}

TEST(Str, AssignReleasesOrReusesTheHeapBlock) {
  Str s = Str::FromCStr(Chars(40).c_str());
  const char* block = s.Text();
  // 31 bytes fit the 41-byte block, so it is kept and its size stays 41. The 10 characters
  // assigned next would fit too, but short text goes inline and frees the block.
  s.Assign(Chars(30, 'a').c_str());
  ExpectText(s, Chars(30, 'a'));
  EXPECT_EQ(s.Text(), block);  // reused
  EXPECT_EQ(s.HeapSize(), 41);
  s.Assign(Chars(10, 'b').c_str());
  ExpectText(s, Chars(10, 'b'));  // heap block freed, inline
  s.Assign(Chars(50, 'c').c_str());
  ExpectText(s, Chars(50, 'c'));
  EXPECT_EQ(s.HeapSize(), 51);
  s.Assign(nullptr);
  ExpectText(s, "");

  Str src = Str::FromCStr(Chars(35, 'd').c_str());
  Str big = Str::FromCStr(Chars(60).c_str());
  block = big.Text();
  big.AssignStr(src);
  ExpectText(big, Chars(35, 'd'));
  EXPECT_EQ(big.Text(), block);
  big.AssignStr(Str::FromCStr("short"));
  ExpectText(big, "short");
}

TEST(Str, AssignInt) {
  struct Case {
    int32_t v;
    const char* text;
  };
  // INT32_MIN has no positive counterpart in 32 bits, so it checks that the sign is not handled by
  // plain negation.
  const Case cases[] = {{0, "0"}, {-42, "-42"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    Str s = Str::FromCStr(Chars(40).c_str());
    s.AssignInt(c.v);
    ExpectText(s, c.text);
  }
}

// Adopt takes over a malloc block: long text keeps the very pointer, short text is copied and the
// block freed. The caller must not free it afterwards.
TEST(Str, Adopt) {
  Str s = Str::FromCStr(Chars(30).c_str());
  s.Adopt(nullptr);
  ExpectText(s, "");

  char* shortText = static_cast<char*>(std::malloc(6));
  std::strcpy(shortText, "hello");
  s.Adopt(shortText);  // copied inline, block freed (the leak checker would notice otherwise)
  ExpectText(s, "hello");

  std::string longText = Chars(30, 'q');
  char* block = static_cast<char*>(std::malloc(longText.size() + 1));
  std::strcpy(block, longText.c_str());
  s.Adopt(block);
  EXPECT_EQ(s.Text(), block);
  ExpectText(s, longText);
  s.Adopt(const_cast<char*>(s.Text()));  // its own block: unchanged
  ExpectText(s, longText);
}

TEST(Str, AssignMid) {
  struct Case {
    const char* src;
    int32_t start, count;
    const char* want;
  };
  // A negative start counts from the end, so -3 in six characters means index 3, and one that
  // reaches past the front becomes 0. A count of -1 takes the rest, and larger counts are cut at
  // the end. With INT32_MAX, start + count would overflow 32 bits.
  const Case cases[] = {
      {"abcdef", -3, -1, "def"},      {"abcdef", 2, -1, "cdef"},          {"abcdef", 10, -1, ""},
      {"abcdef", 1, 2, "bc"},         {"abcdef", 4, 10, "ef"},            {"abcdef", 0, 0, ""},
      {"abcdef", -10, 2, "ab"},       {"abcdef", 2, INT32_MAX, "cdef"},   {"abcdef", INT32_MIN, 3, "abc"},
      {"abcdef", 6, 1, ""},           {"", 0, -1, ""},                    {"abcdef", -1, 5, "f"},
  };
  for (const Case& c : cases) {
    Str s = Str::FromCStr(Chars(40).c_str());
    s.AssignMid(Str::FromCStr(c.src), c.start, c.count);
    ExpectText(s, c.want);
    Str t;
    t.AssignMidCStr(c.src, c.start, c.count);
    ExpectText(t, c.want);
  }
  Str t = Str::FromCStr("keep");
  t.AssignMidCStr(nullptr, 0, 3);
  ExpectText(t, "");
}

TEST(Str, AssignMidHeapBlocks) {
  std::string src = Chars(20, 'a') + Chars(20, 'b') + Chars(20, 'c');
  Str s = Str::FromCStr(Chars(40).c_str());
  const char* block = s.Text();
  s.AssignMidCStr(src.c_str(), 10, 30);
  ExpectText(s, src.substr(10, 30));
  EXPECT_EQ(s.Text(), block);
  s.AssignMidCStr(src.c_str(), 0, 50);  // longer than the block holds: new block of count + 1
  ExpectText(s, src.substr(0, 50));
  EXPECT_EQ(s.HeapSize(), 51);
}

// The source lies inside the string being changed. Each operation has to finish reading it before
// it overwrites, frees or moves the storage.
TEST(Str, OperationsOnItsOwnText) {
  std::string long40 = Chars(20, 'a') + Chars(20, 'b');
  Str s = Str::FromCStr(long40.c_str());
  s.AssignMid(s, 5, 30);
  ExpectText(s, long40.substr(5, 30));
  s.Assign(s.Text() + 3);
  ExpectText(s, long40.substr(8, 27));
  // The result is short enough to go inline, so the heap block that holds the source is given up
  // during the call.
  s.AssignMid(s, 2, 4);
  ExpectText(s, "aaaa");

  Str a = Str::FromCStr("abc");
  a.Append(a.Text());
  ExpectText(a, "abcabc");
  a.AppendStr(a);
  a.AppendStr(a);
  ExpectText(a, "abcabcabcabcabcabcabcabc");  // 24: moves to the heap
  std::string w = a.Text();
  // 24 + 4 characters need 29 bytes and stay in the 32-byte block. Doubling the 28 to 56 then
  // needs 57 bytes, so the block moves while its own text is being appended.
  a.Append(a.Text() + 20);  // within the heap block
  w += w.substr(20);
  a.AppendStr(a);  // the block moves while appending
  w += w;
  ExpectText(a, w);

  Str f = Str::FromCStr(Chars(30).c_str());
  f.Format("%s-%s", f.Text(), f.Text());
  ExpectText(f, Chars(30) + "-" + Chars(30));

  Str t = Str::FromCStr("  first second");
  // The token starts at 2 and is five long, so the next position is 7, counted in the old text
  // that the token has just replaced.
  EXPECT_EQ(t.NextToken(t, 0), 7);
  ExpectText(t, "first");

  Str p = Str::FromCStr("C:\\dir\\name.ext");
  p.SplitPath(nullptr, nullptr, &p, nullptr);
  ExpectText(p, "name");
  p.MakePath(nullptr, p.Text(), "x", nullptr);
  ExpectText(p, "name\\x");

  Str c = Str::FromCStr(Chars(30).c_str());
  c = c;
  ExpectText(c, Chars(30));
}

TEST(Str, CopyAndMoveAreByValue) {
  // One length for inline storage and one for the heap, since copying and moving differ between
  // them.
  for (int n : {5, 40}) {
    Str a = Str::FromCStr(Chars(n).c_str());
    Str b(a);
    ExpectText(b, Chars(n));
    if (n > 23) {
      EXPECT_NE(b.Text(), a.Text());
    }
    b.SetCharAt(0, 'y');
    EXPECT_EQ(a.CharAt(0), 'x');
    Str c;
    c = a;
    ExpectText(c, Chars(n));
    Str d(std::move(c));
    ExpectText(d, Chars(n));
    // A moved-from Str is an empty, usable string, which is more than the language asks of a
    // moved-from object.
    ExpectText(c, "");
    Str e = Str::FromCStr(Chars(50).c_str());
    e = std::move(d);
    ExpectText(e, Chars(n));
    ExpectText(d, "");
  }
}

TEST(Str, FormatKeepsLongResultsWhole) {
  Str s;
  s.Format("%d-%s-%.2f", 12, "ab", 1.5);
  ExpectText(s, "12-ab-1.50");
  // Results on both sides of 4096 characters and far above it must come out uncut, in a block of
  // exactly length + 1.
  for (int n : {4095, 4096, 10000}) {
    std::string want = Chars(n, 'w');
    s.Format("%s", want.c_str());
    ExpectText(s, want);
    EXPECT_EQ(s.HeapSize(), n + 1);
  }
  s.Format("%s", "");
  ExpectText(s, "");
}

TEST(Str, AppendVariants) {
  Str s;
  // Null, empty text and a zero character each add nothing. A stored zero would make the length
  // disagree with strlen.
  s.Append(nullptr);
  s.Append("");
  s.AppendChar(0);
  ExpectText(s, "");
  s.Append("n=");
  s.AppendInt(-7);
  s.AppendChar(' ');
  s.AppendStr(Str::FromCStr("ok"));
  s.AppendStr(Str());
  ExpectText(s, "n=-7 ok");
  struct Case {
    double v;
    const char* text;
  };
  // Ten significant digits with trailing zeros dropped: 123456789012 has twelve, so it turns to
  // exponent form as 1.23456789e+11.
  const Case cases[] = {{0.1, "0.1"},
                        {1.0 / 3, "0.3333333333"},
                        {1e20, "1e+20"},
                        {123456789012.0, "1.23456789e+11"},
                        {-2.5, "-2.5"},
                        {0.0, "0"}};
  for (const Case& c : cases) {
    Str d;
    d.AppendDouble(c.v);
    ExpectText(d, c.text);
  }
}

TEST(Str, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;     // exact -1, 0, 1
    int nocase;  // sign
  };
  // Bytes compare as unsigned, so "\xe9" sorts after "a". Ignoring case folds to lower case: "_"
  // comes after "A" but before "a", hence 1 and -1. Only ASCII letters are folded, so "\xc9" and
  // "\xe9" stay different.
  const Case cases[] = {
      {"a", "b", -1, -1},       {"b", "a", 1, 1},         {"abc", "abc", 0, 0},      {"ab", "abc", -1, -1},
      {"abc", "ab", 1, 1},      {"", "", 0, 0},           {"", "a", -1, -1},         {"ABC", "abc", -1, 0},
      {"abc", "ABD", 1, -1},    {"_", "A", 1, -1},        {"\xe9", "a", 1, 1},       {"\xc9", "\xe9", -1, -1},
      {"Path\\A", "path\\a", -1, 0},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    Str a = Str::FromCStr(c.a), b = Str::FromCStr(c.b);
    EXPECT_EQ(a.Compare(b), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(sign(a.CompareNoCase(b)), c.nocase) << c.a << " " << c.b;
  }
}

TEST(Str, FindAndFindNoCase) {
  Str s = Str::FromCStr("abcabc");
  EXPECT_EQ(s.Find('c'), 2);
  EXPECT_EQ(s.Find('z'), -1);
  // The terminator does not count as part of the text, so looking for it finds nothing.
  EXPECT_EQ(s.Find(0), -1);
  struct Case {
    const char* hay;
    const char* needle;
    int want;
  };
  // An empty needle matches at 0, even in an empty string, while a null one gives -1. Of several
  // matches the first is returned.
  const Case cases[] = {{"abcd", "BC", 1}, {"abcd", "", 0},   {"", "", 0},         {"abcd", "abcde", -1},
                        {"abcd", "D", 3},  {"abcd", "x", -1}, {"xxABab", "ab", 2}, {"abcd", nullptr, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(Str::FromCStr(c.hay).FindNoCase(c.needle), c.want) << c.hay << " / " << (c.needle ? c.needle : "null");
}

TEST(Str, CharAtAndSetCharAt) {
  Str s = Str::FromCStr("abc");
  EXPECT_EQ(s.CharAt(0), 'a');
  EXPECT_EQ(s.CharAt(2), 'c');
  EXPECT_EQ(s.CharAt(3), 0);
  EXPECT_EQ(s.CharAt(-1), 0);
  // Positions below 0 or at the length and beyond are ignored when writing and read as 0, so
  // neither call can change the terminator.
  s.SetCharAt(-1, 'x');
  s.SetCharAt(3, 'x');
  ExpectText(s, "abc");
  s.SetCharAt(1, 'X');
  ExpectText(s, "aXc");

  std::string long30 = "abcdefghijklmnopqrstuvwxyz0123";
  Str h = Str::FromCStr(long30.c_str());
  // Writing a zero cuts the text there, and the length and storage follow: 5 characters go inline,
  // while 26 stay on the heap.
  h.SetCharAt(5, 0);
  ExpectText(h, "abcde");  // moved inline, block freed
  Str k = Str::FromCStr(long30.c_str());
  k.SetCharAt(26, 0);
  ExpectText(k, long30.substr(0, 26));  // still long enough for the heap
}

TEST(Str, MakePath) {
  struct Case {
    const char *drive, *folder, *name, *ext, *want;
  };
  // Missing punctuation is added and existing punctuation kept: "C" and "C:" both give "C:", and
  // "txt" and ".txt" both give ".txt". The backslash is added only between a folder and a name,
  // and not after a folder that already ends in either slash.
  const Case cases[] = {
      {"C", "dir", "f", "txt", "C:dir\\f.txt"},
      {"C", "dir/", "f", "txt", "C:dir/f.txt"},
      {"C", nullptr, "f", "txt", "C:f.txt"},
      {"C:", "\\dir\\", "f", ".txt", "C:\\dir\\f.txt"},
      {"", "", "f", "", "f"},
      {nullptr, "dir", "", "txt", "dir.txt"},  // no name: no separator
      {nullptr, "dir", nullptr, nullptr, "dir"},
      {nullptr, "", "f", nullptr, "f"},
      {nullptr, nullptr, nullptr, "txt", ".txt"},
      {nullptr, nullptr, nullptr, nullptr, ""},
      {"D", "", nullptr, nullptr, "D:"},
      {nullptr, "a\\b\\", "shot.0001", "dpx", "a\\b\\shot.0001.dpx"},
  };
  for (const Case& c : cases) {
    Str s = Str::FromCStr("previous text that is long");
    s.MakePath(c.drive, c.folder, c.name, c.ext);
    ExpectText(s, c.want);
  }
}

TEST(Str, SplitPath) {
  struct Case {
    const char *path, *drive, *folder, *name, *ext;
  };
  // The four parts joined give the path again, as the folder keeps its last slash and the
  // extension its dot. Only the last dot after the last slash counts. An ending of digits alone,
  // as in img.0001, is a frame number and stays with the name, whereas .1a is an extension; a lone
  // closing dot stays too.
  const Case cases[] = {
      {"C:\\dir\\shot.0001.dpx", "C:", "\\dir\\", "shot.0001", ".dpx"},
      {"img.0001", "", "", "img.0001", ""},
      {"C:", "C:", "", "", ""},
      {"", "", "", "", ""},
      {"dir/sub/file.txt", "", "dir/sub/", "file", ".txt"},
      {"file.", "", "", "file.", ""},
      {"a.b/c", "", "a.b/", "c", ""},
      {"C:name.ext", "C:", "", "name", ".ext"},
      {".hidden", "", "", "", ".hidden"},
      {"x.1a", "", "", "x", ".1a"},
      {"\\\\server\\share\\f.tar.gz", "", "\\\\server\\share\\", "f.tar", ".gz"},
      {"dir\\", "", "dir\\", "", ""},
      {"a", "", "", "a", ""},
  };
  for (const Case& c : cases) {
    Str path = Str::FromCStr(c.path);
    // The outputs start with old text, so a part that is absent must be emptied and not just
    // skipped.
    Str d = Str::FromCStr("old"), f = Str::FromCStr("old"), n = Str::FromCStr("old"), e = Str::FromCStr("old");
    path.SplitPath(&d, &f, &n, &e);
    EXPECT_STREQ(d.Text(), c.drive) << c.path;
    EXPECT_STREQ(f.Text(), c.folder) << c.path;
    EXPECT_STREQ(n.Text(), c.name) << c.path;
    EXPECT_STREQ(e.Text(), c.ext) << c.path;
  }
  Str path = Str::FromCStr("C:\\dir\\shot.0001.dpx");
  Str ext;
  path.SplitPath(nullptr, nullptr, nullptr, &ext);
  EXPECT_STREQ(ext.Text(), ".dpx");
}

TEST(Str, NextToken) {
  Str src = Str::FromCStr("  a bc\t");
  Str tok = Str::FromCStr("stale");
  // The result is the index just past the token, ready to be the next start. Here "a" sits at 2,
  // giving 3, and "bc" at 4 and 5, giving 6.
  EXPECT_EQ(tok.NextToken(src, 0), 3);
  ExpectText(tok, "a");
  EXPECT_EQ(tok.NextToken(src, 3), 6);
  ExpectText(tok, "bc");
  EXPECT_EQ(tok.NextToken(src, 6), -1);
  ExpectText(tok, "");
  // A start before the text, at its length of 7 or beyond gives -1 and clears the token.
  for (int start : {-1, 7, 100}) {
    tok.Assign("stale");
    EXPECT_EQ(tok.NextToken(src, start), -1);
    ExpectText(tok, "");
  }

  std::string longWord = Chars(30, 'L');
  Str lines = Str::FromCStr(("one\r\ntwo\n\n " + longWord + "\tlast").c_str());
  std::string seen;
  int count = 0;
  // Runs of separators yield no empty tokens. The last token ends at the text's end, so its result
  // equals the length and the following call returns -1.
  for (int i = tok.NextToken(lines, 0); i >= 0; i = tok.NextToken(lines, i)) {
    seen += std::string(tok.Text()) + "|";
    ++count;
  }
  EXPECT_EQ(seen, "one|two|" + longWord + "|last|");
  EXPECT_EQ(count, 4);
}

TEST(Str, Trim) {
  struct Case {
    std::string in, want;
  };
  // The last case starts with 3 + 22 + 6 = 31 characters on the heap and ends inline with 22.
  const Case cases[] = {{"  a b \t\r\n", "a b"},  {" \t\r\n", ""},  {"", ""},  {"abc", "abc"},
                        {"\nx", "x"},             {"x\r", "x"},     {" " + Chars(30) + " ", Chars(30)},
                        {"   " + Chars(22) + "      ", Chars(22)}};
  for (const Case& c : cases) {
    Str s = Str::FromCStr(c.in.c_str());
    s.Trim();
    ExpectText(s, c.want);
  }
}

TEST(Str, ToCrLf) {
  struct Case {
    std::string in, want;
  };
  // Two different break characters side by side, in either order, count as one break, read from
  // the left. So "\n\r\n" is "\n\r" and then "\n", two breaks, while "\n\n" is two as well. A lone
  // break makes the text one character longer.
  const Case cases[] = {
      {"a\nb\r\nc\rd\n\re", "a\r\nb\r\nc\r\nd\r\ne"},
      {"\n\n", "\r\n\r\n"},
      {"\r\r", "\r\n\r\n"},
      {"\n\r\n", "\r\n\r\n"},
      {"\r\n\r", "\r\n\r\n"},
      {"abc", "abc"},
      {"", ""},
      {"end\n", "end\r\n"},
      {Chars(20, 'a') + "\n" + Chars(5, 'b'), Chars(20, 'a') + "\r\n" + Chars(5, 'b')},
  };
  for (const Case& c : cases) {
    Str s = Str::FromCStr(c.in.c_str());
    s.ToCrLf();
    ExpectText(s, c.want);
  }
}

}  // namespace
