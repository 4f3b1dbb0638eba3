/*
 * Checks how an export option string turns into the fields of an FbxExportJob, and what the export
 * does with a rotation order it can't use. Most cases go through FbxApplyOptions alone on a
 * default job, with no scene needed. The refusal test runs ExportFBX on a small scene and looks on
 * disk for a result, and the last test fills a job from a document with Init and compares its axis
 * matrices.
 */
#include "exchange/filmbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exchange/exmotion.h"
#include "exportkit.h"
#include "imageio/movout.h"
#include "support/tempdir.h"

using namespace zv::fbx;

namespace {

using namespace exporttest;

// Tests by opening for reading, so a file that is present but can't be read counts as absent.
bool Exists(const std::string& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// ---------------------------------------------------------------- option string

TEST(FbxOptions, TableOfCases) {
  struct Case {
    const char* options;
    std::function<bool(const FbxExportJob&)> holds;
    const char* what;
  };
  // A '$' opens a text that ends at ';', and the letters after it read that text until another
  // replaces it: in "$5;BL" both B and L get 5. Case matters, as B sets workArea and b sets
  // userStart. Some letters count their repeats instead, so "ff" gives fov 2. The p option stores
  // its number less one: 3 gives 2, and 0 gives -1, the same as the default.
  const Case cases[] = {
      {"", [](const FbxExportJob& j) {
         return j.workArea == 2 && j.userStart == 0 && j.fov == 0 && j.fbxRotOrder == 1 && j.exportTrackers == 0 &&
                j.format.empty() && j.pcmode == -1 && j.scaling == 1 && j.which == 1 && j.trksiz == 0.002 &&
                j.vgrid == 10 && j.fixAD == 1 && j.lmode == 1;
       }, "every default"},
      {"$5;BL", [](const FbxExportJob& j) { return j.workArea == 5 && j.lmode == 5; }, "text stays in force"},
      {"$2.5;b", [](const FbxExportJob& j) { return j.userStart == 2; }, "integer as by atoi"},
      {"$abc;b", [](const FbxExportJob& j) { return j.userStart == 0; }, "no digits give 0"},
      {"$;F", [](const FbxExportJob& j) { return j.format.empty(); }, "empty format"},
      {"ff", [](const FbxExportJob& j) { return j.fov == 2; }, "focal length"},
      {"fff", [](const FbxExportJob& j) { return j.fov == 3; }, "no lens value"},
      {"$90;H", [](const FbxExportJob& j) {
         // The cosine of 90 degrees comes out of floating point as a tiny non-zero number, so
         // those two entries get a tolerance, while the sine entries are exactly 1 and -1.
         const Transform& h = j.camhack;
         return std::fabs(h.m[0][0]) < 1e-15 && h.m[0][2] == -1 && h.m[1][1] == 1 && h.m[2][0] == 1 &&
                std::fabs(h.m[2][2]) < 1e-15 && h.m[0][1] == 0 && h.m[1][0] == 0;
       }, "camhack rows"},
      {"$3;p", [](const FbxExportJob& j) { return j.pcmode == 2; }, "skins and pivots"},
      {"$0;p", [](const FbxExportJob& j) { return j.pcmode == -1; }, "p 0 stays off"},
      {"TT", [](const FbxExportJob& j) { return j.exportTrackers == 2; }, "trackers (non-zero)"},
      {"T", [](const FbxExportJob& j) { return j.exportTrackers == 1; }, "trackers once"},
      {"$0.25;s$0.01;z$m;u$FBX201400;V$2;R$0;w", [](const FbxExportJob& j) {
         return j.scaling == 0.25 && j.trksiz == 0.01 && j.units == "m" && j.fbxyear == "FBX201400" &&
                j.fbxRotOrder == 2 && j.which == 0;
       }, "reals and texts"},
      {"$7;B ?#9f", [](const FbxExportJob& j) { return j.workArea == 7 && j.fov == 1; }, "unknown characters skipped"},
      {"$4;R$12", [](const FbxExportJob& j) { return j.fbxRotOrder == 4; }, "text without ';' runs to the end"},
      {"$12R", [](const FbxExportJob& j) { return j.fbxRotOrder == 1; }, "a letter inside an open text is text"},
      {"$", [](const FbxExportJob& j) { return j.workArea == 2; }, "a lone '$'"},
      {"CeMoxSqa", [](const FbxExportJob& j) {
         return j.setPlanes && j.embed && j.makeVertUniq && j.useOriginals && j.fixScreen && j.doScreen == 1 &&
                j.doQuad == 1 && j.doAlphaTrans == 1;
       }, "flags and counters"},
  };
  for (const Case& c : cases) {
    // A new job for each case, since counters and texts would otherwise carry over from the one
    // before.
    FbxExportJob job;
    FbxApplyOptions(job, c.options);
    EXPECT_TRUE(c.holds(job)) << c.options << ": " << c.what;
  }
  FbxExportJob job;
  FbxApplyOptions(job, nullptr);  // absent: empty
  EXPECT_EQ(job.workArea, 2);
}

// The option parser itself stores 4 without complaint, as the table above shows, so the refusal
// has to come from the export: it returns 0 and leaves no file behind.
TEST(FbxOptions, RotationOrderOutsideTheTableWritesNothing) {
  for (const char* opt : {"$4;R", "$-1;R"}) {
    Scene sc;
    const int32_t shot = sc.Shot(24, 0, 4);
    sc.Active(sc.Object(shot, "Cam"));
    TempDir dir;
    const std::string out = dir.File("bad.fbx");
    EXPECT_EQ(ExportFBX(sc.doc, out.c_str(), opt), 0) << opt;
    EXPECT_FALSE(Exists(out)) << opt;
  }
}

}  // namespace

namespace {
// The job's axis conversion: internal Z-up to export Y-up and back, as literal rows.
TEST(FbxOptions, AxisConversionRows) {
  Scene sc;
  sc.Active(sc.Object(sc.Shot(24, 0, 4), "Cam"));
  FbxExportJob job;
  FbxExportJob::Init(job, sc.doc);
  const Transform te = ToExport(), ti = ToInternal();
  // Four rows of three columns cover the axes and the origin, compared exactly, with no tolerance.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(job.toExport.m[r][c], te.m[r][c]) << r << c;
      EXPECT_EQ(job.toInternal.m[r][c], ti.m[r][c]) << r << c;
    }
  EXPECT_EQ(job.activeCamera, 0);
}
}  // namespace
