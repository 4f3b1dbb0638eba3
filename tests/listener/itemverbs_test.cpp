#include "listener/itemverbs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "listener/handoff.h"
#include "listener/server.h"
#include "movie/testkit.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "testkit.h"
#include "tracking/trkaxs.h"

namespace {


class ListenerItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t cam = 0;
    NewScene(doc_, &cam);
    doc_.BeginUndo();
    int32_t t = -1;
    TrkAxs(doc_).CreateTrk(t, cam);
    doc_.SetString("Post", A_TRACKER, t, TRACKER_NAME);
    doc_.AcceptUndo("set-up");
    doc_.ClearUndo();
    ASSERT_TRUE(session_.Start(&doc_));
  }
  void TearDown() override {
    session_.Stop();
    doc_.Teardown();
  }
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) { session_.Dialogue(lines); }
  std::vector<uint8_t> Saved() { return session_.Saved(doc_, dir_.File("scene.zvj")); }
  std::string Ruid(int32_t table, int32_t row, int32_t attr) {
    int64_t r = 0;
    session_.host->Run([&] { r = doc_.GetLongId(table, row, attr); });
    return std::to_string(r);
  }

  TempDir dir_;
  SceneDoc doc_;
  listener_test::Session session_;
};

TEST_F(ListenerItemTest, ItemsFoundByNameAndRowIdAsScriptValues) {
  const std::string trk = Ruid(A_TRACKER, 0, TRACKER_RUID), obj = Ruid(A_OBJECT, 0, 58);
  Dialogue({
      {"\"Post\" \"TRKCUR\" FINDKDVBYNAME2 DEPTH RETRIEVE1 RETRIEVE1", "2 \"TRK\" 0 "},
      {"\"Nothing\" \"TRK\" FINDKDVBYNAME2 RETRIEVE1 RETRIEVE1", "\"TRK\" -1 "},
      {"\"" + trk + "\" \"TRK\" FINDKDVBYUID2 RETRIEVE1 RETRIEVE1", "\"TRK\" 0 "},
      {"\"" + obj + "\" \"OBJ\" FINDKDVBYUID2 RETRIEVE1 RETRIEVE1", "\"OBJ\" 0 "},
      // "CAM" is rewritten but never searched; unknown and lower-case words find nothing.
      {"\"" + obj + "\" \"CAM\" FINDKDVBYUID2 RETRIEVE1 RETRIEVE1", "\"OBJ\" -1 "},
      {"\"" + trk + "\" \"trk\" FINDKDVBYUID2 RETRIEVE1 RETRIEVE1", "\"trk\" -1 "},
      {"\"99999999999999999999\" \"TRK\" FINDKDVBYUID2 RETRIEVE1 RETRIEVE1", "\"TRK\" -1 "},
      {"AXISMODE ROTORDER DEPTH", "0 0 0 "},
      {"10 SETKDVFRAME1 2 SETKDVAXISMODE1 1 SETKDVROTORDER1 0 SETKDVRECALC1 DEPTH", "0 "},
  });
}

TEST_F(ListenerItemTest, EveryKindMadeDeletedAndUndoneLeavesTheSceneAsItWas) {
  const std::vector<uint8_t> before = Saved();
  Dialogue({
      {"\"MESH\" CREATENEWKDVvar -1 \"OBJ\" DELETEKDV2 DEPTH", "BADCMD BADCMD 0 "},
      {"BEGIN \"OBJ\" CREATENEWKDVvar 0 \"TRK\" CREATENEWKDVvar 1 \"PHASE\" CREATENEWKDVvar \"MESH\" CREATENEWKDVvar",
       "1 1 0 0 "},
      {"\"NOTE\" CREATENEWKDVvar \"LIGHT\" CREATENEWKDVvar \"EXTRA\" CREATENEWKDVvar 0 \"STOREPREP\" CREATENEWKDVvar",
       "0 0 0 0 "},
      // Kinds not in the table, owners that are not rows, a phase kind that is none.
      {"\"CAM\" CREATENEWKDVvar 9 \"TRK\" CREATENEWKDVvar 4 \"SPLINE\" CREATENEWKDVvar 999 \"PHASE\" CREATENEWKDVvar DEPTH",
       "BADARG BADARG BADARG BADARG 0 "},
      {"\"made\" ACCEPT1 OBJECT COUNT1 TRACKER COUNT1 MESH COUNT1", "2 2 1 "},
      {"BEGIN 1 \"TRK\" DELETEKDV2 0 \"PHASE\" DELETEKDV2 0 \"MESH\" DELETEKDV2 0 \"NOTE\" DELETEKDV2", ""},
      {"0 \"LIGHT\" DELETEKDV2 0 \"EXTRA\" DELETEKDV2 0 \"STOREPREP\" DELETEKDV2 1 \"OBJ\" DELETEKDV2", "1 "},
      {"-1 \"OBJ\" DELETEKDV2 -1 \"MESH\" DELETEKDV2 5 \"MESH\" DELETEKDV2 0 \"Obj\" DELETEKDV2 0 \"SHOT\" DELETEKDV2",
       "1 BADARG BADARG BADARG "},
      {"\"deleted\" ACCEPT1 OBJECT COUNT1 TRACKER COUNT1 MESH COUNT1 UNDO UNDO OBJECT COUNT1 TRACKER COUNT1",
       "1 1 0 1 1 "},
  });
  EXPECT_EQ(Saved(), before);
}

}  // namespace
