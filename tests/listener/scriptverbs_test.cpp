#include "listener/scriptverbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "kodrel/interp.h"
#include "listener/conn.h"
#include "listener/handoff.h"
#include "listener/reader.h"
#include "mesh/meshaxs.h"
#include "movie/testkit.h"
#include "phases/phaserows.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scene/lights.h"
#include "scene/newscene.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/prepset.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/genkey.h"
#include "scenedb/shotattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "testkit.h"
#include "tracking/trkaxs.h"

namespace {

// Two rows of every item table but shots (one).
void FillScene(SceneDoc& doc) {
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  for (int32_t k = 0; k < 2; ++k) {
    int32_t t = -1;
    TrkAxs(doc).CreateTrk(t, cam);
    doc.SetString(k == 0 ? "Post" : "Lamp", A_TRACKER, t, TRACKER_NAME);
    zv::NewMesh(doc);
    NewNote(doc);
    NewLight(doc);
    NewExtraPoint(doc);
    NewPhaseRow(doc, 1);
    AddPrepSet(doc, 0, "set");
    RotoAxs(doc).NewSpline(0, 2, Point(0.1, 0.1), Point(0.5, 0.5));
  }
  NewObject(doc, true);
  doc.AcceptUndo("set-up");
  doc.ClearUndo();
}

// The stack of a connection filled from protocol text, then one conversion.
struct Converted {
  std::string reply;
  int32_t depth;
};

Converted Convert(SceneDoc& doc, const std::string& entries) {
  ListenerConn c;
  c.Init(nullptr);
  ListenerReader reader("");
  const std::string line = "\"bottom\" " + entries;  // an entry below that must stay
  reader.Feed(c, line.data(), line.size());
  c.ClearOutput();
  KdvInterp* in = c.MakeScriptContext(&doc);
  {
    const KdvHold v(c.PopKdvValue(*in));
    c.SendKdvValue(v.Get());
  }
  EXPECT_EQ(in->LiveValues(), 0) << entries;
  delete in;
  return {c.Output(), c.Depth() - 1};
}

std::string Dbl(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15le ", v);
  return b;
}

TEST(ListenerScriptValueTest, EveryWordReadAndSentBack) {
  SceneDoc doc;
  FillScene(doc);
  ASSERT_EQ(doc.GetSafeCount(A_SHOT), 1);
  ASSERT_EQ(doc.GetSafeCount(A_SPLINE), 2);
  ASSERT_EQ(doc.GetSafeCount(A_PREPSET), 2);
  std::string xfm, xfmWant = "\"XFM\" ";
  for (int32_t k = 1; k <= 12; ++k) {
    xfm += std::to_string(k) + ".25 ";
    xfmWant += Dbl(k + 0.25);
  }
  struct Case {
    std::string entries;  // pushed in order, the type word last
    std::string reply;
    int32_t left;  // entries left above "bottom"
  } cases[] = {
      {"\"NULL\"", "\"NULL\" -1 ", 0},
      {"7 \"INT\"", "\"DBL\" " + Dbl(7), 0},
      {"-2.5 \"DBL\"", "\"DBL\" " + Dbl(-2.5), 0},
      {"\"a\\\"b\\\\c\\nd\" \"STR\"", "\"STR\" \"a\\\"b\\\\c\\nd\" ", 0},
      {"1.5 -2.0 \"PNT\"", "\"PNT\" " + Dbl(1.5) + Dbl(-2), 0},
      {"1.0 2.0 3.0 \"VEC\"", "\"VEC\" " + Dbl(1) + Dbl(2) + Dbl(3), 0},
      {xfm + "\"XFM\"", xfmWant, 0},
      // Mistyped entries: one "BADARG" per read, neutral values, popped all the same.
      {"7 \"DBL\"", "BADARG \"DBL\" " + Dbl(0), 0},
      {"1 2 \"PNT\"", "BADARG BADARG \"PNT\" " + Dbl(0) + Dbl(0), 0},
      // Wrappers without a form on the wire.
      {"0 \"STER\"", "\"BADTYPE\" ", 0},
      {"\"SCENE\"", "\"BADTYPE\" ", 0},
      {"\"GLOBAL\"", "\"BADTYPE\" ", 0},
      {"\"PREF\"", "\"BADTYPE\" ", 0},
      // Unknown and lower-case words pop nothing.
      {"0 \"OBJX\"", "\"NULL\" -1 ", 2},
      {"0 \"trk\"", "\"NULL\" -1 ", 2},
      // An item word over a row that is not a number reads -1.
      {"\"x\" \"TRK\"", "\"NULL\" -1 ", 0},
  };
  for (const Case& k : cases) {
    const Converted got = Convert(doc, k.entries);
    EXPECT_EQ(got.reply, k.reply) << k.entries;
    EXPECT_EQ(got.depth, k.left) << k.entries;
  }
  // Each item word at 0, count - 1, count and -1.
  const struct {
    const char* word;
    int32_t table;
    const char* back;
  } items[] = {
      {"OBJ", A_OBJECT, "OBJ"},         {"TRK", A_TRACKER, "TRK"},     {"SHOT", A_SHOT, "SHOT"},
      {"LIVEPREP", A_SHOT, "LIVEPREP"}, {"STOREPREP", A_PREPSET, "STOREPREP"}, {"PHASE", A_PHASE, "PHASE"},
      {"MESH", A_MESH, "MESH"},         {"NOTE", A_NOTE, "NOTE"},      {"EXTRA", A_EXTRA, "EXTRA"},
      {"SPLINE", A_SPLINE, "SPLINE"},   {"LIGHT", A_LITE, "LIGHT"},    {"STER", A_SHOT, nullptr},
  };
  for (const auto& it : items) {
    const int32_t n = doc.GetSafeCount(it.table);
    for (int32_t row : {0, n - 1, n, -1}) {
      const std::string entries = std::to_string(row) + " \"" + it.word + "\"";
      const Converted got = Convert(doc, entries);
      std::string want = "\"NULL\" -1 ";
      if (row >= 0 && row < n) want = it.back ? "\"" + std::string(it.back) + "\" " + std::to_string(row) + " " : "\"BADTYPE\" ";
      EXPECT_EQ(got.reply, want) << entries;
      EXPECT_EQ(got.depth, 0) << entries;
    }
  }
  doc.Teardown();
}

// Run-time errors as the host shows them.
class RecordingKdvHost : public KdvHost {
 public:
  int32_t ErrorBox(SceneDoc*, const char*, const char* text) override {
    std::lock_guard<std::mutex> g(lock);
    boxes.emplace_back(text);
    return 1;
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> g(lock);
    return boxes;
  }
  std::mutex lock;
  std::vector<std::string> boxes;
};

// Work posted to the user-interface thread runs at once (the boxes record).
class ImmediateUiHooks : public UiHooks {
 public:
  bool IsUiThread() override { return false; }
  void PostToUi(std::function<void()> work) override { work(); }
};

class ListenerScriptVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillScene(doc_);
    previousHost_ = SetKdvHost(&host_);
    previousUi_ = SetUiHooks(&ui_);
    liveBefore_ = KdvRef::LiveCount();
    leftBefore_ = ListenerScriptValuesLeft();
    ASSERT_TRUE(session_.Start(&doc_));
  }
  void TearDown() override {
    session_.Stop();
    EXPECT_EQ(KdvRef::LiveCount(), liveBefore_);
    EXPECT_EQ(ListenerScriptValuesLeft(), leftBefore_);
    SetKdvHost(previousHost_);
    SetUiHooks(previousUi_);
    doc_.Teardown();
  }
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) { session_.Dialogue(lines); }
  std::vector<uint8_t> Saved() { return session_.Saved(doc_, dir_.File("scene.zvj")); }

  TempDir dir_;
  SceneDoc doc_;
  RecordingKdvHost host_;
  KdvHost* previousHost_ = nullptr;
  ImmediateUiHooks ui_;
  UiHooks* previousUi_ = nullptr;
  int64_t liveBefore_ = 0, leftBefore_ = 0;
  listener_test::Session session_;
};

TEST_F(ListenerScriptVerbTest, FindReadSetAndCall) {
  Dialogue({
      // A found tracker goes straight into the next verb as its object.
      {"\"nm\" \"Lamp\" \"TRKCUR\" FINDKDVBYNAME2 GETKDVATTRvar DEPTH", "\"STR\" \"Lamp\" 0 "},
      {"\"nm\" \"Nobody\" \"TRK\" FINDKDVBYNAME2 GETKDVATTRvar", "\"NULL\" -1 "},
      // A path through an attribute to the item it names.
      {"\"obj.nm\" 0 \"TRK\" GETKDVATTRvar", "\"STR\" \"Camera01\" "},
      {"\"nothing.nm\" 0 \"TRK\" GETKDVATTRvar", "\"NULL\" -1 "},
      // Outside the connection's own group nothing is stored.
      {"\"Beam\" \"STR\" \"nm\" 1 \"TRK\" SETKDVATTRvar TRACKER 1 TRACKER_NAME GET3", "BADCMD \"Lamp\" "},
      {"BEGIN \"Beam\" \"STR\" \"nm\" 1 \"TRK\" SETKDVATTRvar \"renamed\" ACCEPT1 TRACKER 1 TRACKER_NAME GET3",
       "\"Beam\" "},
      // Vector methods: no arguments, one, and N = 0 as the plain call.
      {"\"Norm\" 3.0 0.0 4.0 \"VEC\" CALLKDVvar",
       "\"VEC\" " + Dbl(0.6) + Dbl(0) + Dbl(0.8)},
      {"0 \"Norm\" 3.0 0.0 4.0 \"VEC\" CALLKDVvararg1", "\"VEC\" " + Dbl(0.6) + Dbl(0) + Dbl(0.8)},
      // Two arguments arrive in the order they were pushed.
      {"0 \"INT\" 0.25 0.5 \"PNT\" 2 \"WarpPt\" 0 \"LIVEPREP\" CALLKDVvararg1", "\"PNT\" " + Dbl(0.25) + Dbl(0.5)},
      {"1.0 2.0 3.0 \"VEC\" 1 \"-\" 5.0 5.0 5.0 \"VEC\" CALLKDVvararg1",
       "\"VEC\" " + Dbl(4) + Dbl(3) + Dbl(2)},
      // N beyond the stack or below 0: nothing called, the values stay.
      {"CLEARSTACK 1.0 \"DBL\" 9 \"Norm\" 1.0 0.0 0.0 \"VEC\" CALLKDVvararg1 DEPTH", "BADARG 2 "},
      {"CLEARSTACK -1 \"Norm\" 1.0 0.0 0.0 \"VEC\" CALLKDVvararg1 DEPTH", "BADARG 0 "},
      // An unknown word is a null object.
      {"CLEARSTACK \"name\" 0 \"Tracker\" GETKDVATTRvar DEPTH", "\"NULL\" -1 2 "},
      {"CLEARSTACK", ""},
  });
}

TEST_F(ListenerScriptVerbTest, RunTimeErrorsAreShownAsTheRunTimeShowsThem) {
  Dialogue({{"\"NoSuchMethod\" 0 \"TRK\" CALLKDVvar", "\"NULL\" -1 "}});
  ASSERT_TRUE(listener_test::WaitFor([&] { return !host_.Boxes().empty(); }));
  const std::string box = host_.Boxes().front();
  EXPECT_EQ(box.rfind("Run-time error, line 0, ", 0), 0u) << box;
}

TEST_F(ListenerScriptVerbTest, FrameSettingReadsTheKeyCurveThere) {
  // Keys on the stereo distance at 0, 20 and 40: between them the curve's spline.
  double want[3] = {};
  session_.host->Run([&] {
    doc_.BeginUndo();
    GenKeyCurve c(&doc_, 1, A_SHOT, 0, SHOT_STGEOM0);
    c.SetKey1(0, 1.0);
    c.SetKey1(20, 5.0);
    c.SetKey1(40, 2.0);
    doc_.AcceptUndo("keys");
    GenKeyCurve r(&doc_, 1, A_SHOT, 0, SHOT_STGEOM0);
    want[0] = r.Eval1(10);
    want[1] = r.Eval1(20);
    want[2] = r.Eval1(33);
  });
  Dialogue({
      {"10 SETKDVFRAME1 \"distance\" 0 \"STER\" GETKDVATTRvar", "\"DBL\" " + Dbl(want[0])},
      {"20 SETKDVFRAME1 \"distance\" 0 \"STER\" GETKDVATTRvar", "\"DBL\" " + Dbl(want[1])},
      {"33 SETKDVFRAME1 \"distance\" 0 \"STER\" GETKDVATTRvar", "\"DBL\" " + Dbl(want[2])},
  });
}

TEST_F(ListenerScriptVerbTest, PathKeysReinterpolateOnlyWithRecalculation) {
  // A camera key at frame 5 and one at 15 through the object; recalculation
  // fills the path between them as the scene's own filling does.
  const std::string key5 = "BEGIN 5 SETKDVFRAME1 2.5 \"DBL\" \"seedX\" 0 \"OBJ\" SETKDVATTRvar ";
  const std::string key15 = "15 SETKDVFRAME1 -1.5 \"DBL\" \"seedX\" 0 \"OBJ\" SETKDVATTRvar \"keys\" ACCEPT1";
  session_.host->Run([&] {
    doc_.BeginUndo();
    doc_.SetInt(40, A_SHOT, 0, SHOT_FRAMECNT);
    doc_.AcceptUndo("frames");
  });
  Dialogue({{"0 SETKDVRECALC1 " + key5 + key15, ""}});
  const std::vector<uint8_t> kept = Saved();
  session_.host->Run([&] {
    doc_.BeginUndo();
    FillObjPathFromKeys(doc_, 0, true, true);
    doc_.AcceptUndo("fill");
  });
  const std::vector<uint8_t> filled = Saved();
  EXPECT_NE(kept, filled);
  Dialogue({{"UNDO UNDO 1 SETKDVRECALC1 " + key5 + key15, ""}});
  EXPECT_EQ(Saved(), filled);
}

// Random lines of script values, paths and verbs, inside and outside groups:
// no internal error, and no script value alive after any of them.
TEST_F(ListenerScriptVerbTest, RandomScriptLinesLeaveNoValueAlive) {
  const char* const tokens[] = {
      "\"NULL\"", "\"INT\"", "\"DBL\"", "\"STR\"", "\"PNT\"", "\"VEC\"", "\"XFM\"", "\"OBJ\"", "\"TRK\"",
      "\"SHOT\"", "\"STER\"", "\"LIVEPREP\"", "\"STOREPREP\"", "\"PHASE\"", "\"MESH\"", "\"NOTE\"",
      "\"EXTRA\"", "\"SPLINE\"", "\"LIGHT\"", "\"SCENE\"", "\"GLOBAL\"", "\"PREF\"", "\"nm\"", "\"obj.nm\"",
      "\"uv\"", "\"seedX\"", "\"Norm\"", "\"-\"", "\"WarpPt\"", "\"NoSuch\"", "\"a..b\"", "\"\"", "0", "1",
      "2", "-1", "7", "1.5", "-0.25", "GETKDVATTRvar", "SETKDVATTRvar", "CALLKDVvar", "CALLKDVvararg1",
      "SETKDVFRAME1", "SETKDVRECALC1", "FINDKDVBYNAME2", "DEPTH", "POP1", "DUPL1",
  };
  constexpr int kTokens = sizeof tokens / sizeof tokens[0];
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int line = 0; line < 300; ++line) {
    std::string text = line % 3 == 0 ? "BEGIN " : "";
    const int n = 1 + int(next() % 12);
    for (int k = 0; k < n; ++k) text += std::string(tokens[next() % kTokens]) + " ";
    text += line % 3 == 0 ? "CANCEL CLEARSTACK" : "CLEARSTACK";
    session_.client.Ask(text, 20000);
    ASSERT_EQ(ListenerScriptValuesLeft(), leftBefore_) << text;
  }
  EXPECT_EQ(session_.crashes.count, 0) << session_.crashes.last;
}

TEST_F(ListenerScriptVerbTest, HostileLinesLeaveTheSavedSceneAsItWas) {
  const std::vector<uint8_t> before = Saved();
  const char* lines[] = {
      "GETKDVATTRvar SETKDVATTRvar CALLKDVvar CALLKDVvararg1",
      "\"\" 0 \"TRK\" GETKDVATTRvar \"...\" 0 \"OBJ\" GETKDVATTRvar",
      "\"name\" 99 \"TRK\" GETKDVATTRvar \"name\" -5 \"MESH\" GETKDVATTRvar",
      "\"x\" \"STR\" \"name\" 0 \"TRK\" SETKDVATTRvar",
      "2147483647 \"x\" 0 \"TRK\" CALLKDVvararg1 -2147483648 \"x\" 0 \"OBJ\" CALLKDVvararg1",
      "\"Delete\" 9 \"TRK\" CALLKDVvar \"Delete\" \"GLOBAL\" CALLKDVvar",
      "BEGIN \"Delete\" 1 \"TRK\" CALLKDVvar \"Z\" \"STR\" \"name\" 0 \"TRK\" SETKDVATTRvar CANCEL",
      "\"name.x.y.z\" \"NULL\" GETKDVATTRvar \"GLOBAL\" \"recalcSplines\" \"SCENE\" GETKDVATTRvar",
      "CLEARSTACK",
  };
  for (const char* l : lines) session_.client.Ask(l, 20000);
  EXPECT_EQ(Saved(), before);
}

}  // namespace
