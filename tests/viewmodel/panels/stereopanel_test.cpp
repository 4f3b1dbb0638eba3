// The stereo geometry window's model on the generated pair of the phase
// test scene: key mode at opening, the edit frame, the lock and hold rules,
// the spinners' drags with live placement and their key deletions, the key
// stepping, the Differences mode and a shot outside a pair.
#include "viewmodel/panels/stereopanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bundle/stereogeom.h"
#include "foundation/uihooks.h"
#include "phases/testkit.h"
#include "tracking/stereogeom.h"
#include "uikit/spinval.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/vucache.h"

using phtest::PhaseScene;

namespace {

constexpr int32_t kLeftShot = 1;
const StereoAskFn kNoAsk = [](const char*, const char*) { return UIA_CANCEL; };

int32_t Steps(const SceneDoc& doc) {
  Str s;
  int32_t n = 0;
  while (doc.GetUndoText(s, n)) ++n;
  return n;
}
std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

struct Panel {
  PhaseScene s;
  Panel() {
    StereoPanel() = StereoPanelSettings();
    s.doc.activeShot = kLeftShot;
    s.doc.activeObject = s.left;
  }
  ~Panel() { StereoPanel() = StereoPanelSettings(); }
  SceneDoc& doc() { return s.doc; }
  int32_t Cmd(int32_t id, int32_t code = 0, int32_t keys = 0, int32_t sel = -1) {
    return StereoDlgCommand(s.doc, id, code, keys, sel, kNoAsk);
  }
  void Mode(int32_t ch, int32_t m) { s.scene.Fill([&] { s.doc.SetInt(m, A_SHOT, kLeftShot, SHOT_STMODE0 + ch); }); }
  int32_t Lock(int32_t f) { return StereoAxisLockWord(s.doc, kLeftShot, f); }
};

TEST(StereoPanel, KeyModeAtOpeningAndTheEditFrame) {
  {
    Panel p;  // the fixture keys values at 0 and 6 and a lock at 3
    StereoPanelOpened(p.doc(), nullptr);
    EXPECT_EQ(StereoPanel().makeKeys, 1);
  }
  {
    Panel p;
    p.s.scene.Fill([&] { ResetStereoGeometry(p.doc(), kLeftShot); });
    StereoPanelOpened(p.doc(), nullptr);
    EXPECT_EQ(StereoPanel().makeKeys, 0) << "one key each, no lock change";
    p.doc().currentFrame = 5;
    EXPECT_EQ(StereoEditFrame(p.doc(), kLeftShot), 0);
    // Two distance keys switch it on.
    p.s.scene.Fill([&] { KeyStereoValue(p.doc(), 0, kLeftShot, 7, 0.1); });
    StereoPanelOpened(p.doc(), nullptr);
    EXPECT_EQ(StereoPanel().makeKeys, 1);
    EXPECT_EQ(StereoEditFrame(p.doc(), kLeftShot), 5);
    // Stored settings override, absent ones keep their value.
    VucEntry e;
    e.SetInt("save_to", 1);
    e.SetInt("live_upd", 2);
    StereoPanelOpened(p.doc(), &e);
    EXPECT_EQ(StereoPanel().saveTo, 1);
    EXPECT_EQ(StereoPanel().live, 2);
    EXPECT_EQ(StereoPanel().makeKeys, 1);
    VucEntry out;
    StereoPanelSaveState(out);
    int32_t v = -1;
    EXPECT_TRUE(out.GetInt("show_more", v, -1));
    EXPECT_EQ(v, 0);
  }
}

// Lock and hold buttons act only on Varying channels: plain click toggles
// and keys at the edit frame, another code removes that key, Shift clears
// from the edit frame on, Ctrl on every frame.
TEST(StereoPanel, LockAndHoldRules) {
  Panel p;
  p.s.scene.Fill([&] { ResetStereoGeometry(p.doc(), kLeftShot); });
  StereoPanel().makeKeys = 1;
  p.Mode(0, 3);
  p.Mode(3, 3);
  p.Mode(1, 1);
  const int32_t lockBtn = StereoRowId(0, 1);
  // Not Varying: nothing, no step.
  const int32_t steps = Steps(p.doc());
  const std::string bytes = p.s.Bytes();
  p.Cmd(StereoRowId(1, 1));
  EXPECT_EQ(Steps(p.doc()), steps);
  EXPECT_EQ(p.s.Bytes(), bytes);
  // Plain click at frame 4: the distance lock on from 4, keyed there.
  p.doc().currentFrame = 4;
  EXPECT_EQ(p.Cmd(lockBtn), STER_BROADCAST);
  EXPECT_EQ(Newest(p.doc()), "Stereo Distance lock");
  EXPECT_EQ(p.Lock(3) & 1, 0);
  EXPECT_EQ(p.Lock(4) & 0x10001, 0x10001);
  EXPECT_EQ(p.Lock(9) & 0x10001, 0x1);
  // Hold of the vergence row at 8.
  p.doc().currentFrame = 8;
  p.Cmd(IDC_STER_VERGHOLD);
  EXPECT_EQ(Newest(p.doc()), "Stereo Vergence hold");
  EXPECT_EQ(p.Lock(8) & 0x800080, 0x800080);
  // A plain click at 8 turns the lock off from 8 on.
  p.Cmd(lockBtn);
  EXPECT_EQ(p.Lock(7) & 1, 1);
  EXPECT_EQ(p.Lock(10) & 1, 0);
  // Right click at 8: that key goes, the lock carries on from 4.
  p.Cmd(lockBtn, 1);
  EXPECT_EQ(p.Lock(8) & 0x10001, 0x1);
  EXPECT_EQ(p.Lock(11) & 1, 1);
  // Shift at 6: from 6 on the state of frame 5 (on) without keys; the key at 4 stays.
  p.doc().currentFrame = 6;
  p.Cmd(lockBtn, 0, STKEY_SHIFT);
  EXPECT_EQ(p.Lock(4) & 0x10001, 0x10001);
  EXPECT_EQ(p.Lock(9) & 0x10001, 0x1);
  // Ctrl: off on every frame, no key left.
  p.Cmd(lockBtn, 0, STKEY_CTRL);
  for (int32_t f = 0; f < phtest::kFrames; ++f) EXPECT_EQ(p.Lock(f) & 0x10001, 0) << f;
  EXPECT_EQ(p.Lock(8) & 0x800080, 0x800080) << "the hold is another bit";
  // What the window shows: pressed for the lock bit or Known, enabled only when Varying.
  p.doc().currentFrame = 8;
  const StereoPanelView v = StereoPanelValues(p.doc());
  EXPECT_FALSE(v.ch[0].lockPressed);
  EXPECT_TRUE(v.ch[0].lockEnabled);
  EXPECT_TRUE(v.ch[1].lockPressed);
  EXPECT_FALSE(v.ch[1].lockEnabled);
  EXPECT_TRUE(v.holdPressed[1]);
  EXPECT_TRUE(v.holdEnabled[0] && v.holdEnabled[1]);
}

// A drag is one step under its label; with Live on the right camera it is
// placed from the dragged value at the current frame; cancel leaves the bytes.
TEST(StereoPanel, SpinnerDragWithLiveUpdate) {
  Panel p;
  for (int32_t k = 0; k < 6; ++k) p.Mode(k, k == 0 ? 1 : 0);
  p.s.scene.Fill([&] { p.doc().SetInt(0, A_SHOT, kLeftShot, SHOT_STDOMIN); });
  StereoPanel().makeKeys = 1;
  StereoPanel().saveTo = 2;
  p.doc().currentFrame = 4;
  const std::string before = p.s.Bytes();
  const int32_t spn = StereoRowId(0, 2);
  // Cancelled drag: nothing.
  ASSERT_TRUE(StereoDlgSpinner(p.doc(), spn, SPF_BEGIN, 0.1, 0));
  ASSERT_TRUE(StereoDlgSpinner(p.doc(), spn, SPF_CHANGE, 0.12, 0));
  ASSERT_TRUE(StereoDlgSpinner(p.doc(), spn, SPF_CANCEL, 0.12, 0));
  EXPECT_EQ(p.s.Bytes(), before);
  // Live on the right camera: the button places it at once, one step.
  EXPECT_EQ(p.Cmd(IDC_STER_SETL1F + 4 * 2 + 3), STER_BROADCAST);
  EXPECT_EQ(StereoPanel().live, 3);
  EXPECT_EQ(Newest(p.doc()), "Begin live update");
  KeyedTransform left0;
  GetObjTransform(p.doc(), p.s.left, 4, left0, HEX_SOLVE);
  const int32_t steps = Steps(p.doc());
  ASSERT_TRUE(StereoDlgSpinner(p.doc(), spn, SPF_BEGIN, 0.1, 0));
  for (double v : {0.2, 0.35, 0.5}) {
    ASSERT_TRUE(StereoDlgSpinner(p.doc(), spn, SPF_CHANGE, v, 0));
    StereoGeometry g;
    ASSERT_EQ(StereoGeometryAt(p.doc(), p.s.left, 4, g), 1);
    EXPECT_NEAR(g.iod, v, 1e-10) << "the secondary camera follows the drag";
  }
  ASSERT_TRUE(StereoDlgSpinner(p.doc(), spn, SPF_END, 0.5, 0));
  EXPECT_EQ(Steps(p.doc()), steps + 1);
  EXPECT_EQ(Newest(p.doc()), "Stereo Distance Value");
  EXPECT_EQ(StereoValueAt(p.doc(), 0, kLeftShot, 4), 0.5);
  KeyedTransform left1;
  GetObjTransform(p.doc(), p.s.left, 4, left1, HEX_SOLVE);
  EXPECT_EQ(std::memcmp(&left0.xf, &left1.xf, sizeof left0.xf), 0) << "the dominant camera stays";
  // The same Live button switches it off without a step.
  EXPECT_EQ(p.Cmd(IDC_STER_SETL1F + 4 * 2 + 3), STER_REFRESH);
  EXPECT_EQ(StereoPanel().live, 0);
  EXPECT_EQ(Steps(p.doc()), steps + 1);
  // A stray change without its drag is refused.
  EXPECT_FALSE(StereoDlgSpinner(p.doc(), spn, SPF_CHANGE, 0.3, 0));
}

// Right clicks on keyed spinners: the key at the edit frame, Shift from it on,
// Ctrl every key; one key at frame 0 with the default stays.
TEST(StereoPanel, SpinnerKeyDeletions) {
  struct Case {
    int32_t keys;
    std::vector<int32_t> left;  // key frames left
    const char* label;
  } cases[] = {
      {0, {0, 3, 9}, "Delete stereo dist. key"},
      {STKEY_SHIFT, {0, 3}, "Delete stereo dist. key"},
      {STKEY_CTRL, {0}, "Delete stereo dist. key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Panel p;
    p.s.scene.Fill([&] {
      ResetStereoGeometry(p.doc(), kLeftShot);
      for (int32_t f : {3, 6, 9}) KeyStereoValue(p.doc(), 0, kLeftShot, f, 0.1 * f);
    });
    StereoPanel().makeKeys = 1;
    p.doc().currentFrame = 6;
    ASSERT_TRUE(StereoDlgSpinner(p.doc(), StereoRowId(0, 2), SPF_KEYCLICK, 0.6, c.keys));
    EXPECT_EQ(Newest(p.doc()), c.label);
    std::vector<int32_t> left;
    for (int32_t f = 0; f < phtest::kFrames; ++f)
      if (StereoKeyIndex(p.doc(), 0, kLeftShot, f) >= 0) left.push_back(f);
    EXPECT_EQ(left, c.left);
    if (c.keys == STKEY_CTRL) EXPECT_EQ(StereoValueAt(p.doc(), 0, kLeftShot, 5), 0.065);
  }
  // Ctrl on a weight leaves 60 dB at frame 0.
  Panel p;
  StereoPanel().makeKeys = 1;
  ASSERT_TRUE(StereoDlgSpinner(p.doc(), StereoRowId(3, 3), SPF_KEYCLICK, 0, STKEY_CTRL));
  EXPECT_EQ(Newest(p.doc()), "Delete stereo verge weight key");
  EXPECT_EQ(StereoWeightAt(p.doc(), 3, kLeftShot, 7), 60.0);
}

// "|<" and ">|" over the fixture's key frames 0 (values), 2 (weights), 6 (values).
TEST(StereoPanel, KeyStepping) {
  struct Case {
    int32_t from, dir, to;
  } cases[] = {{8, -1, 6}, {6, -1, 2}, {2, -1, 0}, {0, -1, 0}, {1, -1, 0},
               {0, 1, 2},  {2, 1, 6},  {6, 1, 11}, {11, 1, 11}};
  for (const Case& c : cases) {
    Panel p;
    p.doc().currentFrame = c.from;
    EXPECT_EQ(StereoKeyStepTarget(p.doc(), c.dir), c.to) << c.from << " " << c.dir;
    const int32_t r = p.Cmd(c.dir < 0 ? IDC_STER_PREVKEY : IDC_STER_NEXTKEY);
    EXPECT_EQ(p.doc().currentFrame, c.to);
    EXPECT_EQ(r, c.to == c.from ? STER_REFRESH : STER_BROADCAST);
  }
}

// Differences: each text is actual minus lock-to; the vergence distances stay.
TEST(StereoPanel, ActualsAndDifferences) {
  Panel p;
  p.doc().currentFrame = 4;
  const StereoPanelView a = StereoPanelValues(p.doc());
  ASSERT_TRUE(a.pair);
  StereoGeometry g;
  ASSERT_EQ(StereoGeometryAt(p.doc(), p.s.left, 4, g), 1);
  EXPECT_NEAR(a.ch[0].actual, g.iod, 1e-15);
  char want[64];
  std::snprintf(want, sizeof want, "%.3lf", g.vergence * 180.0 / M_PI);
  EXPECT_EQ(a.ch[3].actualText, want);
  p.Cmd(IDC_STER_SHODIF);
  const StereoPanelView d = StereoPanelValues(p.doc());
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_NEAR(d.ch[k].actual, a.ch[k].actual - StereoValueAt(p.doc(), k, kLeftShot, 4), 1e-15) << k;
  EXPECT_EQ(d.vrgAct, a.vrgAct);
  EXPECT_EQ(d.vrgCmd, a.vrgCmd);
  char vd[64];
  std::snprintf(vd, sizeof vd, "%.3lf", VergenceDistance(1, g));
  EXPECT_EQ(a.vrgAct, vd);
  // Texts of out-of-range and parallel values.
  EXPECT_EQ(StereoActualText(0, 2e10), "(too big)");
  EXPECT_EQ(StereoActualText(2, -2e10), "(too big)");
  EXPECT_EQ(StereoActualText(0, 1e10), "10000000000.000");
  StereoGeometry parallel;
  parallel.iod = 0.065;
  EXPECT_EQ(VergenceDistance(0, parallel), 0.0);
}

// A shot outside a pair: nothing shown, every command inert.
TEST(StereoPanel, NoPairIsInert) {
  Panel p;
  p.doc().activeShot = 0;
  p.doc().activeObject = p.s.cam;
  EXPECT_FALSE(StereoPanelValues(p.doc()).pair);
  const std::string bytes = p.s.Bytes();
  const int32_t steps = Steps(p.doc());
  for (int32_t id : std::initializer_list<int32_t>{IDC_STER_KEY, IDC_STER_GETALL, IDC_STER_SETL1F + 2, IDC_STER_SETL1F + 3, StereoRowId(0, 1),
                     IDC_STER_PREVKEY, IDC_STER_MORE})
    EXPECT_EQ(p.Cmd(id), STER_NONE) << id;
  EXPECT_EQ(StereoDlgCommand(p.doc(), IDC_STER_DOMIN, 1, 0, 0, kNoAsk), STER_NONE);
  EXPECT_FALSE(StereoDlgSpinner(p.doc(), StereoRowId(0, 2), SPF_STEP, 0.2, 0));
  EXPECT_EQ(p.s.Bytes(), bytes);
  EXPECT_EQ(Steps(p.doc()), steps);
  EXPECT_EQ(StereoPanel().live, 0);
}

// The dominance box: a cancelled question leaves no step; mode boxes one step each.
TEST(StereoPanel, BoxesInOneStep) {
  Panel p;
  p.s.scene.Fill([&] { p.doc().SetInt(0, A_SHOT, kLeftShot, SHOT_STDOMIN); });
  const int32_t steps = Steps(p.doc());
  EXPECT_EQ(p.Cmd(IDC_STER_DOMIN, 1, 0, 1), STER_REFRESH);
  EXPECT_EQ(Steps(p.doc()), steps);
  EXPECT_EQ(p.Cmd(IDC_STER_DOMIN, 1, 0, 2), STER_BROADCAST);
  EXPECT_EQ(Newest(p.doc()), "Camera Dominance");
  EXPECT_EQ(ShotRow(p.doc(), kLeftShot).Int(SHOT_STDOMIN, -1), 2);
  EXPECT_EQ(p.Cmd(StereoRowId(4, 0), 1, 0, 3), STER_BROADCAST);
  EXPECT_EQ(Newest(p.doc()), "Stereo Channel Mode");
  EXPECT_EQ(ShotRow(p.doc(), kLeftShot).Int(SHOT_STMODE0 + 4, -1), 3);
  EXPECT_EQ(p.Cmd(StereoRowId(4, 0), 3, 0, 2), STER_NONE) << "only a selection change";
  // Set with both write bits clear: no step.
  StereoPanel().saveTo = 0;
  const int32_t now = Steps(p.doc());
  p.Cmd(IDC_STER_SETL1F + 2);
  EXPECT_EQ(Steps(p.doc()), now);
  p.Cmd(IDC_STER_WSOLVE);
  EXPECT_EQ(StereoPanel().saveTo, 2);
  p.Cmd(IDC_STER_SETL1F + 2);
  EXPECT_EQ(Newest(p.doc()), "StereoSetL All");
}

}  // namespace
