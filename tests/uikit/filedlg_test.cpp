// File-dialog decisions: default extensions, path splitting with frame
// numbers, the filter preselected on saving, multiple selections, drive
// paths at the boundary, and the template matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/filedlg.h"

namespace {

// Shared by several tests below. The order matters, because filters are numbered by position from
// 1, which makes the TIFF pair number 2.
const std::string kFilter = JoinFilter({{"JPEG Files", "*.jpg;*.jpeg"}, {"TIFF Files", "*.tif"},
                                        {"Any File", "*.*"}});

// Only the first pattern of the first pair counts, so "*.jpg;*.jpeg" gives "jpg". A wildcard
// extension or a null filter gives an empty string, meaning that nothing is to be appended.
TEST(FiledlgTest, DefaultExtensionFromTheFirstPattern) {
  EXPECT_EQ(DefaultExtension(kFilter.c_str()), "jpg");
  EXPECT_EQ(DefaultExtension(JoinFilter({{"Any", "*.*"}}).c_str()), "");
  EXPECT_EQ(DefaultExtension(JoinFilter({{"Scripts", "*.kdv"}}).c_str()), "kdv");
  EXPECT_EQ(DefaultExtension(nullptr), "");
  // Parsing must undo JoinFilter, giving back the pairs in order with their patterns whole.
  const std::vector<FilterPair> pairs = ParseFilter(kFilter.c_str());
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].pattern, "*.tif");
}

// The parts keep their separators, so drive, folder and name joined together give the path again;
// ext is an extra copy of the end of name. An ending made of digits only, as in "render.0042", is
// a frame number and not an extension. Dots in folder names do not count, and of several dots in a
// name the last one decides.
TEST(FiledlgTest, SplitsPathsAndKeepsFrameNumbersInTheName) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* ext;
    bool hasExt;
  } cases[] = {
      {"/home/u/shots/a.TIF", "", "/home/u/shots/", "a.TIF", "TIF", true},
      {"render.0042", "", "", "render.0042", "", false},
      {"render.", "", "", "render.", "", false},
      {"C:\\x\\y.tar.gz", "C:", "\\x\\", "y.tar.gz", "gz", true},
      {"D:name.exr", "D:", "", "name.exr", "exr", true},
      {"/data/dir.v2/plate", "", "/data/dir.v2/", "plate", "", false},
      {"/data/", "", "/data/", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DialogPath d = SplitDialogPath(c.path);
    EXPECT_EQ(d.drive, c.drive);
    EXPECT_EQ(d.folder, c.folder);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.ext, c.ext);
    EXPECT_EQ(d.hasExt, c.hasExt);
  }
}

// The result counts from 1, and 0 means no filter matches. Case is ignored, but the pattern must
// be the single extension: "png" does not fall back to "*.*".
TEST(FiledlgTest, SavingPreselectsTheMatchingFilter) {
  EXPECT_EQ(FilterIndexForExtension(kFilter.c_str(), "TIF"), 2);
  EXPECT_EQ(FilterIndexForExtension(kFilter.c_str(), "jpg"), 0);  // "*.jpg;*.jpeg" is not exactly it
  EXPECT_EQ(FilterIndexForExtension(kFilter.c_str(), ""), 0);
  EXPECT_EQ(FilterIndexForExtension(kFilter.c_str(), "png"), 0);
}

TEST(FiledlgTest, MultipleSelections) {
  // The folder comes first, then the bare names, each ended by a zero, with an empty string
  // closing the list. An octal escape takes up to three digits, so a name placed right after \0
  // here must not begin with a digit from 0 to 7.
  const char several[] = "Z:\\shots\0a.exr\0b.exr\0c.exr\0\0";
  EXPECT_EQ(SplitMultiSelection(several, sizeof several),
            (std::vector<std::string>{"Z:\\shots\\a.exr", "Z:\\shots\\b.exr", "Z:\\shots\\c.exr"}));
  // With a single string there is no folder to prepend; it is already the full path.
  const char one[] = "Z:\\shots\\a.exr\0\0";
  EXPECT_EQ(SplitMultiSelection(one, sizeof one), (std::vector<std::string>{"Z:\\shots\\a.exr"}));
  // A drive root ends in a backslash already, so joining must not add a second one.
  const char root[] = "Z:\\\0a\0b\0\0";
  EXPECT_EQ(SplitMultiSelection(root, sizeof root), (std::vector<std::string>{"Z:\\a", "Z:\\b"}));
  const char unterminated[4] = {'a', 'b', 'c', 'd'};  // never reads past the buffer
  EXPECT_EQ(SplitMultiSelection(unterminated, sizeof unterminated), (std::vector<std::string>{"abcd"}));
}

// Z: stands for the Unix root in both directions, and its letter is accepted in either case. Paths
// on other drives come back unchanged, and a relative path only has its slashes turned.
TEST(FiledlgTest, UnixPathsAndDrivePaths) {
  EXPECT_EQ(UnixToDialogPath("/home/u/a b.exr"), "Z:\\home\\u\\a b.exr");
  EXPECT_EQ(DialogToUnixPath("Z:\\home\\u\\a b.exr"), "/home/u/a b.exr");
  EXPECT_EQ(DialogToUnixPath("z:\\"), "/");
  EXPECT_EQ(DialogToUnixPath("C:\\users\\x"), "C:\\users\\x");
  EXPECT_EQ(UnixToDialogPath("rel/name"), "rel\\name");
  // Bytes above 127 must pass through both conversions untouched, so UTF-8 names survive.
  EXPECT_EQ(DialogToUnixPath(UnixToDialogPath("/\xc3\xa9t\xc3\xa9/x")), "/\xc3\xa9t\xc3\xa9/x");
}

// A variable is "$" and a capital letter, and it takes the text up to the next delimiter. Matching
// "shot_012.exr" with "$A_$B.exr" sets A to "shot" and B to "012", so "$A-$B.tif" becomes
// "shot-012.tif". With own delimiters "+", "a+b" splits in two; the default set does not split
// there, so the match fails.
TEST(FiledlgTest, TemplateVariables) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* tmpl;
    const char* delims;
    int32_t result;
    const char* filled;
  } cases[] = {
      {"shot_012.exr", "$A_$B.exr", "$A-$B.tif", nullptr, 1, "shot-012.tif"},
      {"shot_012.exr", "$A_$A.exr", "$A-$B.tif", nullptr, 0, "$A-$B.tif"},  // a letter twice
      {"shot_012.exr", "$A_$B.png", "$A", nullptr, 0, "$A"},                // no match
      {"shot_012.exr", "$A_$B", "$B", nullptr, 0, "$B"},                    // text left over
      {"shot_012", "$A_$B", "$B/$A", nullptr, 1, "012/shot"},               // the run ends the text
      {"shot_012.exr", "$A_$B.exr", "$C", nullptr, 0, "$C"},                // an empty slot
      {"x", "$A", "plain", nullptr, 1, "plain"},                            // nothing to fill
      {"x", "$A", "cost$", nullptr, 1, "cost$"},
      {"x", "$A", "", nullptr, 1, ""},
      {"a+b", "$A+$B", "$B+$A", "+", 1, "b+a"},                             // own delimiters
      {"a+b", "$A+$B", "$B+$A", "", 0, "$B+$A"},                            // empty set: the default
      {"v1", "$a", "$Ab $x", nullptr, 0, "$Ab $x"},  // "$a" is no variable, so "v1" must equal it
      {"lit$x_9", "lit$x_$Q", "[$Q] $x", nullptr, 1, "[9] $x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern + " / " + c.tmpl);
    // The template is both input and output. On failure it must stay as it was, which is why the
    // failing cases expect their own template back.
    std::string t = c.tmpl;
    EXPECT_EQ(ApplyTemplateVars(c.text, c.pattern, t, c.delims), c.result);
    EXPECT_EQ(t, c.filled);
  }
  std::string t = "$A";
  EXPECT_EQ(ApplyTemplateVars(nullptr, "$A", t, nullptr), 0);
}

}  // namespace
