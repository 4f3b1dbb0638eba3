#include "listener/conn.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"

namespace {

TEST(ListenerRepliesTest, Formats) {
  ListenerConn c;
  c.Init(nullptr);
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  } quoted[] = {
      {"plain", "a b", "\"a b\" "},
      {"escapes", std::string("q\"s\\b\bn\n"), "\"q\\\"s\\\\b\\bn\\n\" "},
      {"other bytes as they are", std::string("\t\r\x7f\xff", 4), std::string("\"\t\r\x7f\xff\" ", 7)},
      {"cut at 1017", std::string(2000, 'x'), "\"" + std::string(1017, 'x') + "\" "},
      {"an escape as the last byte taken: 1018", std::string(1016, 'x') + "\"zz",
       "\"" + std::string(1016, 'x') + "\\\"\" "},
      {"escape beyond the cut dropped", std::string(1017, 'x') + "\"", "\"" + std::string(1017, 'x') + "\" "},
  };
  for (const Case& q : quoted) {
    c.ClearOutput();
    c.SendQuoted(q.text.data(), q.text.size());
    EXPECT_EQ(c.Output(), q.want) << q.what;
  }
  c.ClearOutput();
  c.SendQuoted(nullptr);
  c.SendWord(std::string(2000, 'w').c_str());
  EXPECT_EQ(c.Output(), "\"\" " + std::string(1023, 'w') + " ");
  c.ClearOutput();
  c.SendInt(-2147483647 - 1);
  c.SendDouble(2.5);
  c.SendDouble(-1e-300);
  EXPECT_EQ(c.Output(), "-2147483648 2.500000000000000e+00 -1.000000000000000e-300 ");
}

TEST(ListenerStackTest, ReadsByDepthAndKind) {
  ListenerConn c;
  c.Init(nullptr);
  c.PushInt(7);
  c.PushDouble(1.5);
  c.PushString("t");
  EXPECT_EQ(c.TopKind(), LV_STR);
  EXPECT_EQ(c.ArgString(1), "t");
  EXPECT_EQ(c.ArgDouble(2), 1.5);
  EXPECT_EQ(c.ArgInt(3), 7);
  EXPECT_EQ(c.Output(), "");
  // No conversion between kinds; each failed read answers once.
  EXPECT_EQ(c.ArgDouble(3), 0.0);
  EXPECT_EQ(c.ArgInt(2), 0);
  EXPECT_EQ(c.ArgString(4), "");
  EXPECT_EQ(c.ArgWindow(1), nullptr);
  EXPECT_EQ(c.Output(), "BADARG BADARG BADARG BADARG ");
  c.Pop(10);
  EXPECT_EQ(c.Depth(), 0);
  c.ClearOutput();
  EXPECT_EQ(c.TopKind(), 0);
  EXPECT_EQ(c.Output(), "BADARG ");
}

class PopItemByNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t cam = 0;
    NewScene(doc_, &cam);
    doc_.BeginUndo();
    object_ = NewObject(doc_, true);
    doc_.SetString("Main", A_OBJECT, cam, OBJ_NAME);
    doc_.SetString("Mover", A_OBJECT, object_, OBJ_NAME);
    TrkAxs axs(doc_);
    // Trackers 0, 1 on the object, 2 on the camera.
    const char* names[] = {"Left", "Shared", "Shared"};
    const int32_t owners[] = {object_, object_, cam};
    for (int i = 0; i < 3; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, owners[i]);
      doc_.SetString(names[i], A_TRACKER, t, TRACKER_NAME);
    }
    doc_.AcceptUndo("set-up");
  }
  SceneDoc doc_{true};
  int32_t object_ = -1;
};

TEST_F(PopItemByNameTest, Table) {
  struct Case {
    const char* word;
    const char* name;
    int32_t object;  // depth 3 for "TRKOBJ"
    int32_t want;
  } cases[] = {
      {"OBJ", "mover", -1, 1},   {"OBJ", "MAIN", -1, 0},    {"CAM", "Main", -1, 0},
      {"CAM", "Mover", -1, -1},  {"MOBJ", "Mover", -1, 1},  {"MOBJ", "Main", -1, -1},
      {"TRK", "shared", -1, 1},  {"TRK", "nobody", -1, -1},
      {"TRKCUR", "Shared", -1, 2},  // the camera is active: its tracker's row, not its place in the list
      {"TRKCUR", "Left", -1, -1},   {"TRKOBJ", "Shared", 1, 1},  {"TRKOBJ", "Left", 0, -1},
      {"TRKOBJ", "Left", 99, -1},   {"SHOT", "Main", -1, -1},    {"LIVEPREP", "x", -1, -1},
      {"MESH", "x", -1, -1},        {"NOTE", "Note1", -1, -1},
  };
  for (const Case& c : cases) {
    ListenerConn conn;
    conn.Init(nullptr);
    conn.PushInt(42);  // left alone
    if (std::string(c.word) == "TRKOBJ") conn.PushInt(c.object);
    conn.PushString(c.name);
    conn.PushString(c.word);
    EXPECT_EQ(conn.PopItemByName(doc_), c.want) << c.word << " " << c.name;
    EXPECT_EQ(conn.Depth(), 1) << c.word;
    EXPECT_EQ(conn.ArgInt(1), 42) << c.word;
    EXPECT_EQ(conn.Output(), "") << c.word;
  }
}

}  // namespace
