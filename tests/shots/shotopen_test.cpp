// The scene steps of opening a shot from a file: a new camera (and survey
// flag) and making it active, each its own undo step with its label inside
// the dialog's group, which cancels back to the same bytes; the match-frame
// setting of a shot with the document's renumbering.
#include "shots/shotopen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/str.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "shots/testkit.h"

namespace {

std::string TreeText(const SceneDb& db) {
  std::string out;
  DumpNode(db.Root(), out);
  return out;
}

std::vector<std::string> UndoNames(const SceneDb& db, int32_t n) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; ++i) {
    Str s;
    out.push_back(db.GetUndoText(s, i) ? s.Text() : "(none)");
  }
  return out;
}

struct RenumberHooks : DocHooks {
  std::vector<int32_t> shots;
  void UpdateFirstFrameNumber(SceneDoc& doc, int32_t shot) override {
    (void)doc;
    shots.push_back(shot);
  }
};

TEST(ShotOpen, NewCameraStepsAndTheirLabels) {
  for (const bool survey : {false, true}) {
    SCOPED_TRACE(survey);
    ShotDocScope s;
    SceneDoc& doc = s.doc;
    s.Edit([&] { doc.SetInt(0, A_SCENE, SCENE_ACTOBJ); });
    const std::string before = TreeText(doc);
    doc.BeginDialogUndo();
    const NewShotCamera made = NewCameraForShot(doc, survey);
    ASSERT_GE(made.camera, 0);
    EXPECT_EQ(made.shot, doc.GetInt(A_OBJECT, made.camera, OBJ_SHOT));
    EXPECT_EQ(doc.GetInt(A_OBJECT, made.camera, OBJ_PARENT), made.camera);  // a camera
    EXPECT_EQ(doc.GetInt(A_SHOT, made.shot, SHOT_SURVEY), survey ? 1 : 0);
    ActivateShotCamera(doc, made.camera);
    EXPECT_EQ(doc.activeObject, made.camera);
    if (survey)
      EXPECT_EQ(UndoNames(doc, 3), (std::vector<std::string>{"Active object", "Survey shot", "New camera"}));
    else
      EXPECT_EQ(UndoNames(doc, 2), (std::vector<std::string>{"Active object", "New camera"}));
    // A shot that fails to open takes the whole group back.
    doc.CancelDialogUndo();
    EXPECT_EQ(TreeText(doc), before);
  }
}

TEST(ShotOpen, MatchFrameNumbers) {
  ShotDocScope s;
  SceneDoc& doc = s.doc;
  const int32_t shot = s.AddShot();
  RenumberHooks hooks;
  DocHooks* previous = SetDocHooks(&hooks);
  const int32_t stored = doc.GetInt(A_SHOT, shot, SHOT_MATCHFNO);
  struct Case {
    int32_t shot, match;
    bool differ;
  };
  for (const Case& c : {Case{shot, stored, false}, Case{shot, 1 - stored, true}, Case{shot + 1, 1 - stored, false},
                        Case{-1, 1 - stored, false}}) {
    SCOPED_TRACE(c.shot);
    EXPECT_EQ(ShotMatchFramesDiffer(doc, c.shot, c.match), c.differ);
  }
  const std::string before = TreeText(doc);
  SetShotMatchFrames(doc, shot, 1 - stored);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_MATCHFNO), 1 - stored);
  EXPECT_EQ(hooks.shots, std::vector<int32_t>{shot});
  EXPECT_EQ(UndoNames(doc, 1), std::vector<std::string>{"Update match frame numbers"});
  EXPECT_FALSE(ShotMatchFramesDiffer(doc, shot, 1 - stored));
  doc.UndoStep();
  EXPECT_EQ(TreeText(doc), before);
  SetDocHooks(previous);
}

}  // namespace
