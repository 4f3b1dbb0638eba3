// Tracker channel editing: every value, key and item edit inside an undo
// group, undone, gives back the scene file's bytes; the edge cases of
// value edits, key deletion and key types; Exactify's zero-weighted loop;
// Deglitch with and without Shift; the key lists.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "channels/chkit.h"
#include "numeric/cuspline.h"
#include "tracking/runtrk.h"
#include "tracking/trkimp.h"

namespace {

using namespace zv;
using namespace chtest;

// The fixture builds its own generated scene. GoogleTest makes a new fixture object for each test,
// so edits left standing at the end of one test do not reach the next.
class TrkEditTest : public ::testing::Test {
 protected:
  // G has to stay declared before the members below: doc and axs are references obtained from it,
  // ctx holds a pointer to doc, and cam is read from its scene. Members are initialised in
  // declaration order.
  GenScene G;
  SceneDoc& doc = G.doc();
  TrkAxs& axs = G.axs();
  ChannelContext ctx{&doc};
  int32_t cam = G.S.scene.camera;

  // Whole-scene bytes are compared rather than single fields, so a stray write to an unrelated row
  // shows up too.
  std::string Bytes() { return G.S.scene.Bytes(); }
  // Runs edit in an undo group under the name, then undoes it; answers
  // whether the edit changed the scene's bytes. The undone bytes must be the
  // bytes before.
  bool EditThenUndo(const char* name, const std::function<void()>& edit) {
    // The edit runs between BeginUndo and AcceptUndo, so one UndoStep takes back all its writes.
    // The edited bytes must be copied before that step, since afterwards they are gone. An edit
    // that writes nothing goes through the same sequence and must also end at the starting bytes.
    const std::string before = Bytes();
    doc.BeginUndo();
    edit();
    doc.AcceptUndo(name);
    const std::string after = Bytes();
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before) << name;
    return after != before;
  }
};

// Each row of the three tables starts from the same scene because the row before it was undone. A
// row that did not undo cleanly is reported under its own name, but the later rows still run.
TEST_F(TrkEditTest, EveryEditUndoesToTheSameBytes) {
  // The changes flag is false for rows that must leave the bytes alone: velocity, figure of merit
  // and error cannot be set, a point solved once for the whole shot has no Y of its own at frame
  // 12, and frame 100 is past the last frame, 99.
  struct Case {
    const char* what;
    // The tracker is held as a pointer into the fixture's scene, and its index is read when the
    // row runs.
    int32_t* tracker;
    int32_t channel, frame;
    double value;
    bool changes;
  } values[] = {
      {"enable off", &G.fwd, 0, 40, 0.4, true},        {"enable on", &G.bwd, 0, 80, 0.5, true},
      {"u size", &G.fwd, 1, 20, 0.06, true},            {"v size", &G.fwd, 2, 50, 0.02, true},
      {"u search", &G.bwd, 3, 15, 0.07, true},          {"v search", &G.bwd, 4, 30, 0.01, true},
      {"u vel", &G.fwd, 5, 20, 0.3, false},             {"fom", &G.fwd, 7, 20, 0.3, false},
      {"error", &G.fwd, 10, 20, 3.0, false},            {"u pos", &G.fwd, 8, 33, 0.15, true},
      {"v pos", &G.fwd, 9, 44, -0.1, true},             {"weight", &G.fwd, 11, 70, 0.25, true},
      {"is offset", &G.off, 12, 60, 0.0, true},         {"u offset", &G.off, 13, 30, 0.05, true},
      {"v offset", &G.off, 14, 40, -0.05, true},        {"x", &G.path, 15, 12, 4.0, true},
      {"y solved once", &G.fwd, 16, 12, 4.0, false},    {"z", &G.path, 17, 15, -1.0, true},
      {"red", &G.off, 18, 12, 0.9, true},               {"green", &G.off, 19, 30, 0.1, true},
      {"hand", &G.fwd, 21, 60, 1.0, true},              {"outside the shot", &G.fwd, 8, 100, 0.1, false},
  };
  for (const Case& c : values) {
    const bool changed = EditThenUndo(c.what, [&] {
      // A new node is made for each row, so nothing a node remembers from one edit can influence
      // the next.
      ChannelTracker n(&ctx, *c.tracker, cam);
      n.BeginEdit();
      n.SetChannelValue(c.channel, c.frame, c.value);
      n.EndEdit();
    });
    EXPECT_EQ(changed, c.changes) << c.what;
  }
  // Deletion follows the key behind a channel and not the channel's own number: channel 5 at frame
  // 33 removes the position key there, while channel 8 at frame 34 changes nothing because no key
  // sits on that frame.
  struct Del {
    const char* what;
    int32_t* tracker;
    int32_t channel, frame;
    bool changes;
  } dels[] = {
      {"enable key", &G.bwd, 0, 70, true},    {"size key", &G.fwd, 1, 50, true},    {"search key", &G.bwd, 3, 45, true},
      {"pos key via u vel", &G.fwd, 5, 33, true}, {"no pos key", &G.fwd, 8, 34, false}, {"weight key", &G.fwd, 11, 60, true},
      {"offset on key", &G.off, 12, 20, true}, {"offset key", &G.off, 14, 40, true}, {"path point", &G.path, 16, 15, true},
      {"illum key", &G.off, 20, 70, true},    {"hand key", &G.path, 21, 50, true},  {"fom", &G.fwd, 7, 20, false},
  };
  for (const Del& c : dels) {
    const bool changed = EditThenUndo(c.what, [&] {
      ChannelTracker n(&ctx, *c.tracker, cam);
      n.BeginEdit();
      n.DeleteKey(c.channel, c.frame);
      n.EndEdit();
    });
    EXPECT_EQ(changed, c.changes) << c.what;
  }
  // Key types.
  EXPECT_TRUE(EditThenUndo("Set smooth keys", [&] {
    ChannelTracker n(&ctx, G.fwd, cam);
    n.BeginEdit();
    // Taking the type from 1 swaps 0 and 1, so the edit is a real change whichever type the key
    // has. It relies on a key at frame 50: without one GetKeyType gives -1 and the value passed
    // would be 2.
    n.SetKeyType(1, 50, 1 - n.GetKeyType(1, 50));
    n.EndEdit();
  }));
  // Item setters.
  struct Item {
    // These operations run without BeginEdit and EndEdit around them. The undo group alone must be
    // enough to take them back.
    const char* what;
    std::function<void(ChannelTracker&)> op;
  } items[] = {
      {"Set node name", [](ChannelTracker& n) { n.SetName("Renamed"); }},
      {"Colour", [](ChannelTracker& n) { n.SetColor(0x00FF00); }},
      {"Select", [](ChannelTracker& n) { n.Select(true, false); }},
      {"Change Enable", [](ChannelTracker& n) { n.SetEnabledAt(25, false); }},
      {"Change Visibility", [](ChannelTracker& n) { n.SetShown(false); }},
      {"Change Lock", [](ChannelTracker& n) { n.SetLocked(true); }},
      {"Delete", [](ChannelTracker& n) { EXPECT_EQ(n.Delete(), 1); }},
      {"Exactify trackers", [](ChannelTracker& n) { n.Exactify(30); }},
  };
  for (const Item& it : items) {
    const bool changed = EditThenUndo(it.what, [&] {
      ChannelTracker n(&ctx, G.fwd, cam);
      it.op(n);
    });
    // Every item has to change the scene, so each one must set something the forward tracker does
    // not already have.
    EXPECT_TRUE(changed) << it.what;
  }
}

TEST_F(TrkEditTest, EnableEditsFollowTheDirectionAndEmptyTheRecord) {
  ChannelTracker n(&ctx, G.fwd, cam);
  doc.BeginUndo();
  n.BeginEdit();
  // The enable channel is a number used as a switch: 0.4 turns the tracker off here and 0.5 turns
  // it on below, so the threshold lies above 0.4 and no higher than 0.5.
  n.SetChannelValue(TKCH_ENABLE, 40, 0.4);
  n.EndEdit();
  doc.AcceptUndo("Enable");
  // On a forward tracker the new state runs from the edited frame onwards: 39 stays enabled, while
  // 40, 41 and 99 go off.
  for (int32_t f : {39, 40, 41, 99}) EXPECT_EQ(axs.IsTrkEnabled(G.fwd, f), f < 40) << f;
  // Disabling also clears the frame's tracking record, so no old position or figure of merit is
  // left to be read at a disabled frame.
  const TrackerHist h = axs.GetTrkHist(G.fwd, 40);
  EXPECT_EQ(h.flags, 0u);
  EXPECT_EQ(h.u, 0.f);
  EXPECT_EQ(h.fom, 0.f);
  doc.BeginUndo();
  // Enabling at 60 acts from 60 on and leaves the stretch 40 to 59 disabled, which the check at
  // frame 50 confirms. The edit works without BeginEdit and EndEdit as well.
  n.SetChannelValue(TKCH_ENABLE, 60, 0.5);
  doc.AcceptUndo("Enable");
  EXPECT_TRUE(axs.IsTrkEnabled(G.fwd, 60));
  EXPECT_FALSE(axs.IsTrkEnabled(G.fwd, 50));
  // Backward: disabling at 30 disables 30 and the frames before it.
  ChannelTracker b(&ctx, G.bwd, cam);
  doc.BeginUndo();
  b.SetChannelValue(TKCH_ENABLE, 30, 0.0);
  doc.AcceptUndo("Enable");
  for (int32_t f : {0, 30, 31, 70}) EXPECT_EQ(axs.IsTrkEnabled(G.bwd, f), f > 30) << f;
}

TEST_F(TrkEditTest, PositionEditWithoutKeyOrTrackKeysThePrediction) {
  // The per-frame-path tracker is tracked on 10..20 only.
  Point pred;
  // The prediction is read before the edit, because afterwards the frame has a key of its own.
  PredictTrkPos(axs, G.path, 30, pred);
  // This confirms the starting point: with a key already at 30, the edit would alter that key and
  // the prediction would play no part.
  ASSERT_EQ(axs.FindTrkKey(G.path, 30), -1);
  ChannelTracker n(&ctx, G.path, cam);
  doc.BeginUndo();
  n.BeginEdit();
  n.SetChannelValue(TKCH_UPOS, 30, 0.42);
  n.EndEdit();
  doc.AcceptUndo("Set value");
  const int32_t k = axs.FindTrkKey(G.path, 30);
  ASSERT_GE(k, 0);
  const Point p = axs.GetTrkKeyPos(G.path, k, false);
  // One typed coordinate makes a key with two. U is the typed 0.42 and V comes from the
  // prediction, so the point does not jump in the direction the user left alone.
  EXPECT_FLOAT_EQ(p.x, 0.42f);
  EXPECT_FLOAT_EQ(p.y, static_cast<float>(pred.y));
  // With the offset active the typed value is the shown one.
  ChannelTracker o(&ctx, G.off, cam);
  const Point off = axs.GetTrkOffset(G.off, 55);
  doc.BeginUndo();
  o.SetChannelValue(TKCH_VPOS, 55, 0.3);
  doc.AcceptUndo("Set value");
  // The stored key is without the offset, so the edit must subtract it: with an offset of 0.1, a
  // typed 0.3 is stored as 0.2.
  const TrackerKey raw = axs.GetTrkKey(G.off, axs.FindTrkKey(G.off, 55));
  EXPECT_NEAR(raw.v, 0.3 - off.y, 1e-6);
}

TEST_F(TrkEditTest, WorldEditsOnlyOnAPerFramePathAndReinterpolate) {
  const std::string before = Bytes();
  ChannelTracker one(&ctx, G.fwd, cam);
  one.BeginEdit();
  // This tracker has a single solved position for the shot, so a world edit at one frame must
  // write nothing, even inside BeginEdit and EndEdit.
  one.SetChannelValue(TKCH_Y, 12, 5.0);
  one.EndEdit();
  EXPECT_EQ(Bytes(), before);
  // Y up: the user's Y is the internal Z.
  G.S.scene.Fill([&] { doc.SetInt(1, A_SCENE, SCENE_AXES); });
  ChannelTracker n(&ctx, G.path, cam);
  Vector p13;
  // Frame 13 is read before the edit so that its later movement can be shown.
  axs.GetTrkIndPath(G.path, 13, &p13);
  doc.BeginUndo();
  n.BeginEdit();
  n.SetChannelValue(TKCH_Y, 12, 7.5);
  n.EndEdit();
  doc.AcceptUndo("Set value");
  Vector p;
  // The return value tells how the frame got its position: 2 for a frame set by hand, 1 for one
  // filled in by interpolation. Editing frame 12 has to turn it into a 2.
  EXPECT_EQ(axs.GetTrkIndPath(G.path, 12, &p), 2);
  EXPECT_NEAR(p.z, 7.5, 1e-5);
  // The frames not set by hand follow the spline through the set ones.
  Vector q;
  EXPECT_EQ(axs.GetTrkIndPath(G.path, 13, &q), 1);
  EXPECT_NE(q.z, p13.z);
  // The expected curve is rebuilt independently from the frames marked 2. The edit adds 12 to the
  // existing 10, 15 and 20, so frame 13 is now interpolated between 12 and 15.
  std::vector<double> xs, zs;
  for (int32_t f = 10; f <= 20; ++f) {
    Vector w;
    if (axs.GetTrkIndPath(G.path, f, &w) == 2) xs.push_back(f), zs.push_back(w.z);
  }
  ASSERT_EQ(xs.size(), 4u);  // 10, 12, 15, 20
  std::vector<double> z2(4);
  // Setup fills z2 from the points, and Eval needs it together with the same points, so the two
  // calls must keep this order and the same count of 4.
  CuSplineSetup(xs.data(), zs.data(), 4, z2.data());
  EXPECT_NEAR(q.z, CuSplineEval(xs.data(), zs.data(), z2.data(), 4, 13), 1e-4);
}

TEST_F(TrkEditTest, KeyTypesAndVelocityKeyDeletion) {
  ChannelTracker n(&ctx, G.fwd, cam);
  EXPECT_EQ(n.GetKeyType(TKCH_UPOS, 33), -1);  // position keys have no type
  // A key does exist at 33, so the -1 above means that the channel has no types and not that the
  // frame is empty.
  ASSERT_GE(axs.FindTrkKey(G.fwd, 33), 0);
  GenKey k50;
  // This reads entry 1 of the size key list straight from the document, giving a value to compare
  // that does not pass through the node. The assertion on its frame guards the choice of entry.
  doc.GetValue(DT_GENKEY, &k50, 32, A_TRACKER, G.fwd, TRACKER_SIZE, 1);
  ASSERT_EQ(k50.frame, 50);
  EXPECT_EQ(n.GetKeyType(TKCH_USIZE, 50), k50.keytype);
  // A frame between keys and a frame beyond the shot both answer -1, so callers can use one test
  // for no key.
  EXPECT_EQ(n.GetKeyType(TKCH_VSIZE, 51), -1);
  EXPECT_EQ(n.GetKeyType(TKCH_USIZE, 150), -1);
  const int32_t flipped = 1 - k50.keytype;
  doc.BeginUndo();
  // U size and V size share one key: the type is set through V and read back through U.
  n.SetKeyType(TKCH_VSIZE, 50, flipped);
  doc.AcceptUndo("Set linear keys");
  EXPECT_EQ(n.GetKeyType(TKCH_USIZE, 50), flipped);
  // A key made after it copies its type.
  doc.BeginUndo();
  n.SetChannelValue(TKCH_USIZE, 60, 0.07);
  doc.AcceptUndo("Set value");
  EXPECT_EQ(n.GetKeyType(TKCH_USIZE, 60), flipped);
  doc.BeginUndo();
  // Velocity has no keys of its own, so deleting on it removes the position key at that frame.
  n.DeleteKey(TKCH_UVEL, 33);
  doc.AcceptUndo("Delete selected keys");
  EXPECT_EQ(axs.FindTrkKey(G.fwd, 33), -1);
}

// A zero-weighted tracker's solved point moves as it is re-solved: each
// re-solve moves it by step, step shrinking by the factor.
struct MovingSolve {
  // These are static, so they outlive each run and are shared by all of them. Every case must set
  // them again before calling Exactify.
  static inline int32_t calls = 0;
  static inline double step = 0, factor = 1;
  static void Run(TrkAxs& axs, int32_t t, int32_t) {
    ++calls;
    Vector X;
    axs.doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
    // With a step of 0.05 and a factor of 0.5 the point moves by 0.05, 0.025, 0.0125 and so on,
    // less than 0.1 in all. A factor of 1 keeps it moving by the same amount for ever.
    X.x += step;
    step *= factor;
    axs.SetTrkSolved(t, X, 1);
  }
};

TEST_F(TrkEditTest, ExactifyOfAZeroWeightedTrackerStopsWithin50Repeats) {
  // Exactify re-solves through this hook, which puts the moving point in place of a real solve and
  // lets the repeats be counted.
  struct Moving final : TrkTrackHooks {
    void RunZwt(TrkAxs& a, int32_t t, int32_t n) override { MovingSolve::Run(a, t, n); }
  } moving;
  // The hook points at a local object, so the previous one must be put back before that object
  // goes out of scope.
  TrkTrackHooks* const prev = SetTrkTrackHooks(&moving);
  struct Case {
    double step, factor;
    int32_t maxCalls;
  } cases[] = {{0.0, 1.0, 2}, {0.05, 0.5, 40}, {0.01, 1.0, 51}};
  for (const Case& c : cases) {
    MovingSolve::calls = 0, MovingSolve::step = c.step, MovingSolve::factor = c.factor;
    ChannelTracker n(&ctx, G.zwt, cam);
    doc.BeginUndo();
    n.Exactify(30);
    doc.AcceptUndo("Exactify trackers");
    EXPECT_LE(MovingSolve::calls, c.maxCalls) << c.step;
    EXPECT_GE(MovingSolve::calls, 1);
    if (c.factor == 1.0 && c.step > 0) EXPECT_EQ(MovingSolve::calls, 51);  // 1 + 50 repeats
    // The key sits at the projection the loop last stored.
    Point p;
    ASSERT_TRUE(axs.ProjectTrkSolved(G.zwt, 30, p));
    const Point k = axs.GetTrkKeyPos(G.zwt, axs.FindTrkKey(G.zwt, 30), false);
    // The positions are compared just for a step of 0, where re-solving leaves the point in place,
    // so the key and the final projection describe the same spot.
    if (c.step == 0) {
      EXPECT_NEAR(k.x, p.x, 1e-6);
      EXPECT_NEAR(k.y, p.y, 1e-6);
    }
    EXPECT_TRUE(axs.IsTrkEnabled(G.zwt, 30));
    // Undoing removes the key and the moved point, so the next case starts from the same tracker.
    doc.UndoStep();
  }
  SetTrkTrackHooks(prev);
  // A locked tracker is skipped.
  const std::string before = Bytes();
  ChannelTracker l(&ctx, G.lck, cam);
  l.Exactify(20);
  EXPECT_EQ(Bytes(), before);
}

// Answers that Shift is down whatever the keyboard says, so the result does not depend on the
// machine running the tests.
class ShiftDown : public ChannelHooks {
 public:
  bool ShiftHeld() override { return true; }
};

TEST_F(TrkEditTest, DeglitchWithAndWithoutShift) {
  ShiftDown shift;
  // The hooks must be installed before the context below is made, because a context keeps the ones
  // in force at its creation. The fixture's ctx is older and therefore serves for the part without
  // Shift.
  ChannelHooks* prev = SetChannelHooks(&shift);
  const int32_t count = axs.TNTracker();
  {
    ChannelContext shifted(&doc);  // the nodes use the forms of their tree's context
    ChannelTracker w(&shifted, G.fwd, cam);
    // Weight has nothing to split or repair, so the call answers false and the tracker count stays
    // the same.
    EXPECT_FALSE(w.Deglitch(TKCH_WEIGHT, 40));
    EXPECT_EQ(axs.TNTracker(), count);  // whole
    // Shift on a velocity channel splits; a locked tracker is relocked with its copy.
    ChannelTracker l(&shifted, G.lck, cam);
    doc.BeginUndo();
    EXPECT_TRUE(l.Deglitch(TKCH_UVEL, 60));
    doc.AcceptUndo("Split");
    EXPECT_EQ(axs.TNTracker(), count + 1);
    EXPECT_TRUE(axs.IsTrkLocked(G.lck));
    // Indices start at 0, so the copy added at the end has the old count as its index.
    EXPECT_TRUE(axs.IsTrkLocked(count));
    doc.UndoStep();
    EXPECT_EQ(axs.TNTracker(), count);
  }
  SetChannelHooks(prev);
  // Without Shift: a glitch at 45 is repaired from its neighbours.
  const TrackerHist a = axs.GetTrkHist(G.fwd, 44), c = axs.GetTrkHist(G.fwd, 46);
  G.S.scene.Fill([&] { axs.SetTrkFrame(G.fwd, 45, TRK_FLAGS_TRACKED, Point(0.9, -0.9), 0.9, true); });
  ChannelTracker n(&ctx, G.fwd, cam);
  doc.BeginUndo();
  EXPECT_TRUE(n.Deglitch(TKCH_UPOS, 45));
  doc.AcceptUndo("Deglitch");
  // The frame is keyed at the mean of its neighbours.
  const int32_t k = axs.FindTrkKey(G.fwd, 45);
  ASSERT_GE(k, 0);
  const Point b = axs.GetTrkKeyPos(G.fwd, k, false);
  // Neighbours at 0.10 and 0.14, for example, give a key at 0.12; the planted 0.9 must have no
  // influence.
  EXPECT_NEAR(b.x, (a.u + c.u) / 2, 1e-6);
  EXPECT_NEAR(b.y, (a.v + c.v) / 2, 1e-6);
  EXPECT_FALSE(n.Deglitch(TKCH_ENABLE, 45));
  ChannelNode* r = nullptr;
  int32_t rc = -1;
  // Deglitch on a velocity channel works on the position behind it, so V velocity resolves to V
  // position, while a channel such as weight resolves to itself.
  n.ResolveChannel(TKCH_VVEL, r, rc);
  EXPECT_EQ(rc, TKCH_VPOS);
  n.ResolveChannel(TKCH_WEIGHT, r, rc);
  EXPECT_EQ(rc, TKCH_WEIGHT);
}

// A tree made while Shift was held splits on Deglitch even after the form
// that answers is replaced; one made without it repairs.
TEST_F(TrkEditTest, DeglitchAsksTheFormTheTreeWasMadeWith) {
  ShiftDown shift;
  ChannelHooks plain;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "made with Shift held" : "made without");
    // The context is made between two calls that install opposite hooks. If Deglitch asked the
    // current hooks instead of the context's own, both passes would give the wrong count. Only the
    // first call's return value is kept, since that is what has to be restored.
    ChannelHooks* prev = SetChannelHooks(held ? static_cast<ChannelHooks*>(&shift) : &plain);
    ChannelContext made(&doc);
    SetChannelHooks(held ? &plain : static_cast<ChannelHooks*>(&shift));
    const int32_t count = axs.TNTracker();
    {
      ChannelTracker w(&made, G.fwd, cam);
      doc.BeginUndo();
      EXPECT_TRUE(w.Deglitch(TKCH_UVEL, 60));
      doc.AcceptUndo("Deglitch");
      EXPECT_EQ(axs.TNTracker(), held ? count + 1 : count);
      doc.UndoStep();
    }
    SetChannelHooks(prev);
    EXPECT_EQ(axs.TNTracker(), count);
  }
}

TEST_F(TrkEditTest, KeyFrames) {
  Lists l;
  ChannelTracker lk(&ctx, G.lck, cam);
  // A full table is emptied first rather than trusted.
  l.tab.Append(new FrameList);
  const int32_t n = lk.GetKeyFrames(0, 99, l.tab);
  ASSERT_EQ(l.tab.Count(), 22);
  // The key at 40 lies in the disabled stretch 30..49: listed nowhere.
  EXPECT_EQ(Frames(l.tab[TKCH_UPOS]), (std::vector<int32_t>{60}));
  // The enable channel lists the frames where the state begins or flips: on at 0, off at 30, on
  // again at 50.
  EXPECT_EQ(Frames(l.tab[TKCH_ENABLE]), (std::vector<int32_t>{0, 30, 50}));
  EXPECT_EQ(l.tab[TKCH_ENABLE]->channel, TKCH_ENABLE);
  EXPECT_NE(l.tab[TKCH_HANDANIM], nullptr);  // always made
  // A channel without keys has a null slot, so a reader of the table must check before using one.
  // The return value is not the slot count either: it is 2 here.
  EXPECT_EQ(l.tab[TKCH_WEIGHT], nullptr);
  EXPECT_EQ(n, 2);
  Lists m;
  ChannelTracker f(&ctx, G.fwd, cam);
  // Only keys inside the requested range are listed, so with a start of 20 the size list begins at
  // 50.
  f.GetKeyFrames(20, 99, m.tab);
  EXPECT_EQ(Frames(m.tab[TKCH_USIZE]), (std::vector<int32_t>{50, 80}));
  EXPECT_EQ(Frames(m.tab[TKCH_WEIGHT]), (std::vector<int32_t>{60}));
  EXPECT_EQ(Frames(m.tab[TKCH_UPOS]), (std::vector<int32_t>{33}));
  Lists p;
  ChannelTracker pth(&ctx, G.path, cam);
  pth.GetKeyFrames(0, 99, p.tab);
  // Only path frames set by hand count as keys; the interpolated ones between them are left out.
  EXPECT_EQ(Frames(p.tab[TKCH_X]), (std::vector<int32_t>{10, 15, 20}));
  EXPECT_EQ(Frames(p.tab[TKCH_HANDANIM]), (std::vector<int32_t>{50}));
  Lists o;
  ChannelTracker off(&ctx, G.off, cam);
  off.GetKeyFrames(0, 99, o.tab);
  EXPECT_EQ(Frames(o.tab[TKCH_ISOFFSET]), (std::vector<int32_t>{20}));
  EXPECT_EQ(Frames(o.tab[TKCH_UOFFSET]), (std::vector<int32_t>{20, 40}));
  EXPECT_EQ(Frames(o.tab[TKCH_BLUE]), (std::vector<int32_t>{70}));
}

TEST_F(TrkEditTest, DisplaySettingsSurviveRebuildingAndArePerView) {
  {
    // This first tree is destroyed at the end of the block. The second tree shares only ctx and
    // its document with it, so the settings must be kept outside the nodes.
    ChannelRoot root(&ctx);
    ChannelNode* g = root.Child(4);
    // The child's position within the group is looked up from the tracker index, since the two
    // need not be equal.
    ChannelNode* t = g->Child(g->FindTrackerChild(G.off));
    ASSERT_NE(t, nullptr);
    t->SetExpanded(0, true);
    t->SetDrawn(0, TKCH_UPOS, true);
    // U position is changed in view 0 and figure of merit in view 1, so the checks below can tell
    // a stored setting from the other view's default in both directions.
    t->SetDrawn(1, TKCH_FOM, false);
    t->SetIncluded(0, TKCH_UPOS, false);
    t->SetChannelColor(TKCH_UPOS, 0x00AA00);
    g->SetDrawn(0, 0, true);
  }
  ChannelRoot root(&ctx);
  ChannelNode* g = root.Child(4);
  ChannelNode* t = g->Child(g->FindTrackerChild(G.off));
  EXPECT_TRUE(t->IsExpanded(0));
  EXPECT_FALSE(t->IsExpanded(1));
  EXPECT_TRUE(t->IsDrawn(0, TKCH_UPOS));
  EXPECT_FALSE(t->IsDrawn(1, TKCH_UPOS));  // view 1's default
  EXPECT_TRUE(t->IsDrawn(0, TKCH_FOM));
  EXPECT_FALSE(t->IsDrawn(1, TKCH_FOM));
  EXPECT_FALSE(t->IsIncluded(0, TKCH_UPOS));
  EXPECT_TRUE(t->IsIncluded(1, TKCH_UPOS));
  // The colour takes no view argument: one value serves both views.
  EXPECT_EQ(t->GetChannelColor(TKCH_UPOS), 0x00AA00);
  EXPECT_TRUE(g->IsDrawn(0, 0));
  EXPECT_FALSE(g->IsDrawn(1, 0));
  // The group's settings sit apart from any tracker's.
  ChannelTracker other(&ctx, G.fwd, cam);
  // The settings belong to one tracker, so expanding the offset tracker leaves this one collapsed.
  EXPECT_FALSE(other.IsExpanded(0));
}

}  // namespace
