/*
 * Tests how the settings in a lens file are applied to a shot. Each case writes a small file with
 * one setting under test, applies it inside an undo group and compares dumps of the whole document
 * before and after. Every case ends with the document as it began, since the next one compares
 * against that state. Values the shot cannot hold must be reported as text while the rest of the
 * file still takes effect.
 */
#include "scene/lensfileset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "lens/lensfile.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "support/tempdir.h"

namespace {

using namespace shottest;

class LensFileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSceneTables(doc);
    s = MakeShot(doc);
  }
  // Every call rewrites the same path, so only the latest file exists. The stream closes when the
  // function returns, which puts the text on disk before a caller reads it. The sample data is the
  // same in each file, so the settings are all that differs.
  std::string LensFile(const std::string& settings) {
    const std::string path = tmp.File("lens.lni");
    std::ofstream f(path, std::ios::binary);
    f << "<Lens title=\"T\">\n <SETTINGS>\n" << settings
      << " </SETTINGS>\n <DATA>\n  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"0.9\"/>\n </DATA>\n</Lens>\n";
    return path;
  }
  TempDir tmp;
  SceneDoc doc;
  // Lives through a whole test while the file behind the one path changes; settings kept from an
  // earlier case would make the next one fail.
  LensCaliCache cache;
  int32_t s = -1;
};

TEST_F(LensFileSetTest, EachSettingAppliedAndUndoneByteIdentical) {
  struct Case {
    const char* xml;
    int32_t attr;  // the shot attribute it changes, -1: none
  };
  const Case cases[] = {
      {"<fov>40</fov>", SHOT_GYRO_FIXFOV},         {"<quadratic>0.05</quadratic>", SHOT_PREDISTORT},
      {"<cubic>0.01</cubic>", SHOT_PRECUBIC},      {"<quartic>-0.002</quartic>", SHOT_PREQUARTIC},
      {"<bpw>36</bpw>", SHOT_PLATEW},              {"<scale>1.1</scale>", SHOT_GYRO_FIXSCL},
      {"<resample>128</resample>", SHOT_GYRO_MODE}, {"<outhres>2048</outhres>", SHOT_GYRO_OUTHRES},
      {"<outvres>858</outvres>", SHOT_GYRO_OUTVRES}, {"<outaspect>1.85</outaspect>", SHOT_GYRO_OUTASP},
      {"<padding>0.1 1 0.2 0.05 1 0.07</padding>", SHOT_PREPADL},
      {"<padding>0.1 1 0.2</padding>", -1},  // fewer than six numbers: the padding stays
      {"<lens>whatever</lens>", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const std::string path = LensFile(std::string("  ") + c.xml + "\n");
    const std::string before = Dump(doc);
    doc.BeginUndo();
    // True means the file could be read, not that the shot changed: an unknown setting or a short
    // padding list answers true as well.
    EXPECT_TRUE(ApplyLensFileSettings(doc, s, path, cache));
    doc.AcceptUndo("lens settings");
    const std::string after = Dump(doc);
    // Only the sign of attr counts here: a case with an attribute must change the document, one
    // with -1 must not.
    EXPECT_EQ(after != before, c.attr >= 0);
    if (after == before) continue;
    doc.UndoStep();
    EXPECT_EQ(Dump(doc), before);
    doc.RedoStep();
    EXPECT_EQ(Dump(doc), after);
    // Takes the redone change back, so the next case starts from the untouched shot.
    doc.UndoStep();
  }
  // Not a lens file: nothing changes.
  const std::string before = Dump(doc);
  EXPECT_FALSE(ApplyLensFileSettings(doc, s, tmp.File("nothing.lni"), cache));
  // Unlike the missing file above, this one opens but is empty.
  EXPECT_FALSE(ApplyLensFileSettings(doc, s, "/dev/null", cache));
  EXPECT_EQ(Dump(doc), before);
}

// Values the shot cannot hold are left out and told, one line each; the
// other settings of the file still apply.
TEST_F(LensFileSetTest, RefusedValuesAreToldAndLeaveTheShot) {
  struct Case {
    const char* xml;
    const char* told;  // in the refusal's line
  };
  // Negative sizes are refused, and so are inf and nan. One bad number refuses the whole padding
  // list, not just its own side.
  const Case cases[] = {
      {"<bpw>-36</bpw>", "bpw \"-36\" is not used: a plate width"},
      {"<resample>-2</resample>", "resample \"-2\" is not used"},
      {"<outhres>-2048</outhres>", "outhres \"-2048\" is not used: an output size"},
      {"<outvres>-1</outvres>", "outvres"},
      {"<outaspect>-1.85</outaspect>", "outaspect \"-1.85\" is not used: an aspect"},
      {"<outaspect>inf</outaspect>", "an aspect"},
      {"<padding>0.1 1 nan 0.05 1 0.07</padding>", "padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // The valid cubic term goes along to show that a refusal does not stop the other settings.
    const std::string path = LensFile(std::string("  ") + c.xml + "\n  <cubic>0.01</cubic>\n");
    const std::string before = Dump(doc);
    std::string refused;
    doc.BeginUndo();
    EXPECT_TRUE(ApplyLensFileSettings(doc, s, path, cache, &refused));
    doc.AcceptUndo("lens settings");
    EXPECT_NE(refused.find(c.told), std::string::npos) << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    EXPECT_NE(Dump(doc), before);  // the cubic term applied
    // Also removes the cubic term, so the dump after the second call can be compared with the same
    // starting state.
    doc.UndoStep();
    // Alone, the refused value changes nothing.
    const std::string alone = LensFile(std::string("  ") + c.xml + "\n");
    // Emptied so that the check below sees only what the second call reports.
    refused.clear();
    // No undo group is open here, as the call is expected to write nothing.
    EXPECT_TRUE(ApplyLensFileSettings(doc, s, alone, cache, &refused));
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(Dump(doc), before);
  }
}

}  // namespace
