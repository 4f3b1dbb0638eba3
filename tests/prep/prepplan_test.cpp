#include "prep/prepplan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/colormap.h"
#include "prep/testkit.h"
#include "scene/shotpre.h"
#include "scenedb/shotattr.h"

namespace {

// Each stage carries its own settings and the other stage's neutral values:
// the region and the blurs are early, grading and the lens late.
TEST(EvaluatePrepPlan, StagesSplitTheSettings) {
  struct Case {
    const char* what;
    int32_t stage, resample;
    bool region, blur, late;
  };
  const Case cases[] = {
      {"early", EARLY_STAGE, 1, true, true, false},
      {"early without resampling", EARLY_STAGE, 0, true, false, false},
      {"late", LATE_STAGE, 1, false, true, true},
      {"both", BOTH_STAGES, 1, true, true, true},
      {"both without resampling", BOTH_STAGES, 0, true, true, true},
  };
  for (const Case& c : cases) {
    PrepShotScope s;
    s.Edit([&] {
      SetShotPreSub(s.doc, s.shot, c.resample);
      SetShotRoiKey(s.doc, s.shot, 0, 0.25, -0.5, 0.5, 0.4);
      KeyShotPreBlur(s.doc, s.shot, 0, 1.5);
      KeyShotPreHue(s.doc, s.shot, 0, 20);
      KeyShotPreDistort(s.doc, s.shot, 0, 0.1);
      SetShotLevelsKey(s.doc, s.shot, 0, 0.1, 0.6, 0.9);
    });
    PrepPlan p;
    EvaluatePrepPlan(p, s.doc, s.shot, 2, c.stage);
    EXPECT_EQ(p.resample, c.stage == LATE_STAGE ? 0 : c.resample) << c.what;
    EXPECT_EQ(p.roi[0], c.region ? 0.25 : 0) << c.what;
    EXPECT_EQ(p.roi[3], c.region ? 0.4 : 1) << c.what;
    EXPECT_EQ(p.blur, c.blur ? 1.5 : 0) << c.what;
    EXPECT_EQ(p.hue, c.late ? 20 : 0) << c.what;
    EXPECT_EQ(p.distort, c.late ? 0.1 : 0) << c.what;
    EXPECT_EQ(p.levels[1], c.late ? 0.6 : 0.5) << c.what;
    EXPECT_EQ(p.needsGeometry, c.late ? 1 : 0) << c.what;
  }
}

// The colour map the source hands over is the plan's reference: copies take
// their own, and evaluating again or dropping the plan gives them back.
ColorMap* gMap = nullptr;
std::vector<std::string> gAsked;
ColorMap* MapSource(const std::string& name) {
  gAsked.push_back(name);
  RetainColorMap(gMap);
  return gMap;
}

TEST(EvaluatePrepPlan, ColourMapReferences) {
  PrepShotScope s;
  s.Edit([&] { SetShotPreColorName(s.doc, s.shot, "warm.cube"); });
  gMap = new ColorMap;
  RetainColorMap(gMap);  // the test's own
  gAsked.clear();
  {
    PrepPlan p;
    EvaluatePrepPlan(p, s.doc, s.shot, 0, EARLY_STAGE, &MapSource);
    EXPECT_EQ(p.colorMap, nullptr);  // a late-stage setting
    EXPECT_TRUE(gAsked.empty());
    EvaluatePrepPlan(p, s.doc, s.shot, 0, BOTH_STAGES, &MapSource);
    EXPECT_EQ(p.colorMap, gMap);
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_EQ(gAsked[0], "warm.cube");
    EXPECT_EQ(gMap->refs.load(), 2);
    {
      PrepPlan copy(p);
      EXPECT_EQ(copy.colorMap, gMap);
      EXPECT_EQ(gMap->refs.load(), 3);
      EXPECT_TRUE(PrepPlanEqual(copy, p));
    }
    EXPECT_EQ(gMap->refs.load(), 2);
    EvaluatePrepPlan(p, s.doc, s.shot, 0, BOTH_STAGES);  // no source: no map
    EXPECT_EQ(p.colorMap, nullptr);
    EXPECT_EQ(gMap->refs.load(), 1);
    EvaluatePrepPlan(p, s.doc, s.shot, 0, BOTH_STAGES, &MapSource);
  }
  EXPECT_EQ(gMap->refs.load(), 1);
  ReleaseColorMap(gMap);
  gMap = nullptr;
}

// Evaluating into a plan that held another shot's settings leaves nothing of them.
TEST(EvaluatePrepPlan, ReplacesWhatThePlanHeld) {
  PrepShotScope bent, plain;
  bent.Edit([&] {
    SetShotPreLensType(bent.doc, bent.shot, 3);
    bent.doc.SetInt(1, A_SHOT, bent.shot, SHOT_CURVEENA);
    KeyShotPreHue(bent.doc, bent.shot, 0, 45);
  });
  PrepPlan p;
  EvaluatePrepPlan(p, bent.doc, bent.shot, 0, BOTH_STAGES);
  ASSERT_FALSE(p.lensParms.empty());
  ASSERT_FALSE(p.curveX[0].empty());
  EvaluatePrepPlan(p, plain.doc, plain.shot, 0, BOTH_STAGES);
  PrepPlan fresh;
  EvaluatePrepPlan(fresh, plain.doc, plain.shot, 0, BOTH_STAGES);
  EXPECT_TRUE(p.lensParms.empty());
  EXPECT_TRUE(p.curveX[0].empty());
  EXPECT_EQ(p.hue, 0);
  EXPECT_TRUE(PrepPlanEqual(p, fresh));
}

// Two fields share a source frame.
TEST(PrepPlan, SourceFrame) {
  struct Case {
    int32_t fields, frame, source;
  };
  const Case cases[] = {{1, 9, 9}, {2, 9, 4}, {2, 8, 4}, {2, -1, -1}, {1, -1, -1}};
  for (const Case& c : cases) {
    PrepPlan p;
    p.fieldsPerFrame = c.fields;
    EXPECT_EQ(p.SourceFrame(c.frame), c.source) << c.fields << " " << c.frame;
  }
}

}  // namespace
