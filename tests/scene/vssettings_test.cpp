/*
 * Checks the defaults of VSSettings and the small option language that Parse reads into it. Text
 * between "$" and ";" becomes the current value, and each known letter after it stores that value
 * in its own field until another value replaces it. A letter with no value before it stores zero
 * or an empty text. Parse changes just the fields whose letters occur, so the tests call Reset
 * first to start from known values. Numbers that do not fit are held to a limit, and for texture
 * sizes the caller can receive a message about it.
 */
#include "scene/vssettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(VSSettings, ResetWritesEveryDefault) {
  VSSettings s;
  // Each field gets a value that differs from its default, so one that Reset skips keeps its 9 or
  // its letter and fails below.
  s.viewCamera = 9, s.outFirst = 9, s.outLast = 9, s.outType = 9, s.texWidth = 9, s.texHeight = 9, s.edgeAA = 9;
  s.interp = 9, s.clipMaps = 9, s.sourceCamera = 9, s.sourceMode = 9, s.limitSource = 9, s.srcFirst = 9;
  s.srcLast = 9, s.phaseRow = 9, s.frameControl = 9, s.distance = 9, s.useSourceSplines = 9, s.useViewSplines = 9;
  s.useGarbageSplines = 9, s.compensateIllum = 9, s.removalMeshes = "a", s.ignoreMeshes = "b", s.playWhenDone = 9;
  s.pullIn = 9, s.pushOut = 9;
  // Reset answers the object itself, which later tests use to chain Parse onto it.
  VSSettings& r = s.Reset();
  EXPECT_EQ(&r, &s);
  EXPECT_EQ(s.viewCamera, 0);
  EXPECT_EQ(s.outFirst, 0);
  EXPECT_EQ(s.outLast, 1000000000);
  EXPECT_EQ(s.outType, 0);
  EXPECT_EQ(s.texWidth, 2048);
  EXPECT_EQ(s.texHeight, 2048);
  EXPECT_EQ(s.edgeAA, 1);
  EXPECT_EQ(s.interp, 1);
  EXPECT_EQ(s.clipMaps, 0);
  EXPECT_EQ(s.sourceCamera, 0);
  EXPECT_EQ(s.sourceMode, 0);
  EXPECT_EQ(s.limitSource, 0);
  EXPECT_EQ(s.srcFirst, 0);
  EXPECT_EQ(s.srcLast, 1000000000);
  EXPECT_EQ(s.phaseRow, -1);
  EXPECT_EQ(s.frameControl, 0.0);
  EXPECT_EQ(s.distance, 0.0);
  EXPECT_EQ(s.useSourceSplines, 0);
  EXPECT_EQ(s.useViewSplines, 0);
  EXPECT_EQ(s.useGarbageSplines, 0);
  EXPECT_EQ(s.compensateIllum, 0);
  EXPECT_EQ(s.removalMeshes, "");
  EXPECT_EQ(s.ignoreMeshes, "");
  EXPECT_EQ(s.playWhenDone, 1);
  EXPECT_EQ(s.pullIn, 0.0);
  EXPECT_EQ(s.pushOut, 0.0);
}

// The fields an option string can set, as one comparable row.
struct Row {
  // Members are named after the option letters that set them. The order matters, because Of and
  // the table rows fill them by position. The two row ids are 64 bits wide so that the INT64_MAX
  // and INT64_MIN cases can be told from a 32-bit limit.
  int64_t c, C;
  int32_t f1, f2, o, w, h, F1, F2;
  double A, d;
  std::string r;
  bool operator==(const Row&) const = default;
};
Row Of(const VSSettings& s) {
  return {s.viewCamera, s.sourceCamera, s.outFirst, s.outLast, s.outType, s.texWidth, s.texHeight,
          s.srcFirst,   s.srcLast,      s.frameControl, s.distance, s.removalMeshes};
}
// Lets a failed comparison print the fields by letter instead of as raw bytes.
std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << "c " << r.c << " C " << r.C << " f " << r.f1 << "," << r.f2 << " o " << r.o << " w " << r.w << " h "
           << r.h << " F " << r.F1 << "," << r.F2 << " A " << r.A << " d " << r.d << " r [" << r.r << "]";
}

TEST(VSSettings, OptionStringsSetTheirLettersAndLeaveTheRest) {
  // The default last frame written by Reset, for both the output and the source range.
  const int32_t B = 1000000000;
  // Each row lists the whole result, so a letter that also disturbs another field is caught.
  // "$2.7;A" gives 2.0 and "$2.7;d" gives 2.7, since A reads its value as an integer although its
  // field is a double. "$99999999999;o" stops at INT32_MAX instead of wrapping, and
  // "$999999999999;w" stops at the texture maximum 65536.
  const struct {
    const char* text;
    Row want;
  } cases[] = {
      {"$3;o$1920;w$1080;h", {0, 0, 0, B, 3, 1920, 1080, 0, B, 0, 0, ""}},
      {"$5;f", {0, 0, 5, B, 0, 2048, 2048, 0, B, 0, 0, ""}},  // %d,%d with one number
      {"$7,9;F", {0, 0, 0, B, 0, 2048, 2048, 7, 9, 0, 0, ""}},
      {"$7, 9;F", {0, 0, 0, B, 0, 2048, 2048, 7, 9, 0, 0, ""}},   // %d skips blanks
      {"$7 ,9;F", {0, 0, 0, B, 0, 2048, 2048, 7, B, 0, 0, ""}},   // the comma must follow at once
      {"$x,9;F", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$-42;C", {0, -42, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$12ab;c", {12, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$2.7;A", {0, 0, 0, B, 0, 2048, 2048, 0, B, 2.0, 0, ""}},
      {"$2.7;d", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 2.7, ""}},
      {"o", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      // Width 10 is held to the texture minimum 64; the trailing value without ";" does nothing.
      {"$10;w$20", {0, 0, 0, B, 0, 64, 2048, 0, B, 0, 0, ""}},
      {"$4096;wh", {0, 0, 0, B, 0, 4096, 4096, 0, B, 0, 0, ""}},
      {"$999999999999;w", {0, 0, 0, B, 0, 65536, 2048, 0, B, 0, 0, ""}},
      {"$99999999999999999999999;c", {INT64_MAX, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$-99999999999999999999999;C", {0, INT64_MIN, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$99999999999;o", {0, 0, 0, B, INT32_MAX, 2048, 2048, 0, B, 0, 0, ""}},
      {"$-99999999999,5;f", {0, 0, INT32_MIN, 5, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$1e999;d", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},   // not finite: 0
      {"$nan;d", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$box,cone;r", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, "box,cone"}},
      {"r", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},
      {"$+5;c", {0, 0, 0, B, 0, 2048, 2048, 0, B, 0, 0, ""}},      // a row id takes only "-"
      {"zzz$6;?o", {0, 0, 0, B, 6, 2048, 2048, 0, B, 0, 0, ""}},  // other characters are skipped
  };
  for (const auto& c : cases) {
    VSSettings s;
    // Needed for each case, as the expected rows count on defaults wherever the text has no letter
    // for a field.
    s.Reset();
    s.Parse(c.text);
    EXPECT_EQ(Of(s), c.want) << c.text;
  }
}

TEST(VSSettings, OneValueServesTheLettersAfterItAndOthersKeepReset) {
  VSSettings s;
  // The value 1 serves the seven letters x, L, S, s, g, l and D; then -1 goes to t, "mesh one" to
  // I, and 0.5 to both p and P. The blank inside the mesh text is kept.
  s.Reset().Parse("$1;xLSsglD$-1;t$mesh one;I$0.5;pP");
  EXPECT_EQ(s.clipMaps, 1);
  EXPECT_EQ(s.limitSource, 1);
  EXPECT_EQ(s.useSourceSplines, 1);
  EXPECT_EQ(s.useViewSplines, 1);
  EXPECT_EQ(s.useGarbageSplines, 1);
  EXPECT_EQ(s.compensateIllum, 1);
  EXPECT_EQ(s.playWhenDone, 1);
  EXPECT_EQ(s.sourceMode, -1);
  EXPECT_EQ(s.ignoreMeshes, "mesh one");
  EXPECT_EQ(s.pullIn, 0.5);
  EXPECT_EQ(s.pushOut, 0.5);
  // No letter in the string belongs to these three, so they still hold what Reset wrote.
  EXPECT_EQ(s.edgeAA, 1);
  EXPECT_EQ(s.interp, 1);
  EXPECT_EQ(s.phaseRow, -1);
  // A null text is accepted. Free then empties the mesh text that the earlier Parse stored.
  s.Parse(nullptr);
  s.Free();
  EXPECT_EQ(s.ignoreMeshes, "");
}

TEST(VSSettings, ScriptValuesOutsideTheirRangesAreHeld) {
  struct HeldCase {
    const char* text;
    int32_t w, h, aa;
    double pullIn, pushOut;
    const char* message;
  };
  // Texture sizes outside 64..65536 are moved to the nearer end and reported. The edge setting is
  // held to 0..3 without a message, so 7 becomes 3 and -2 becomes 0. Negative pull and push values
  // become 0 silently, while 1.5 passes. In "w$2048;w" the first letter reads 0 and reports it;
  // the second then stores 2048, yet the message remains.
  const HeldCase cases[] = {
      {"$10;w", 64, 2048, 1, 0, 0, "Texture width 10 is outside 64..65536; 64 used."},
      {"w$2048;w", 2048, 2048, 1, 0, 0, "Texture width 0 is outside 64..65536; 64 used."},  // empty value first
      {"$70000;h", 2048, 65536, 1, 0, 0, "Texture height 70000 is outside 64..65536; 65536 used."},
      {"$64;w$65536;h", 64, 65536, 1, 0, 0, ""},
      {"$7;a", 2048, 2048, 3, 0, 0, ""},
      {"$-2;a", 2048, 2048, 0, 0, 0, ""},
      {"$2;a", 2048, 2048, 2, 0, 0, ""},
      {"$-1.5;pP", 2048, 2048, 1, 0, 0, ""},
      {"$1.5;p$-0.5;P", 2048, 2048, 1, 1.5, 0, ""},
  };
  for (const HeldCase& k : cases) {
    VSSettings s;
    std::string msg;
    s.Reset().Parse(k.text, &msg);
    EXPECT_EQ(s.texWidth, k.w) << k.text;
    EXPECT_EQ(s.texHeight, k.h) << k.text;
    EXPECT_EQ(s.edgeAA, k.aa) << k.text;
    EXPECT_EQ(s.pullIn, k.pullIn) << k.text;
    EXPECT_EQ(s.pushOut, k.pushOut) << k.text;
    EXPECT_EQ(msg, k.message) << k.text;
  }
}

}  // namespace
