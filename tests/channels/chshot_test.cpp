// Shot channels: the shot row's skip flags, the preprocessor's lens, filter
// and stabiliser rows against the shot accessors on progressive and
// interlaced shots, the focal length through the plate width, the roto rows
// against the spline rows, and undo to the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "channels/chroto.h"
#include "channels/chshot.h"
#include "channels/chtree.h"
#include "roto/curverows.h"
#include "roto/splinerows.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scene/shotfield.h"
#include "scene/shotprep.h"
#include "scene/shotpre.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/fetchreq.h"
#include "prep/prepwarp.h"
#include "shots/shotaxs.h"
#include "support/trkscene.h"

namespace {

using namespace zv;

// Degrees in one radian. The accessors for field of view, stabiliser motion and roll hold radians
// while their channels show degrees, so expected curve values are the accessor's result times
// this.
constexpr double kDeg = 57.29577951308232;
// Length of the fixture's shot, which covers frames 0 to 29. Most curve reads below ask for 0 to
// kFrames - 1, so the index into values and codes is then the frame itself.
constexpr int32_t kFrames = 30;

// Owns the curves that GetCurves puts in the table and frees them when the scope ends, including
// when a failed ASSERT leaves the test early. Pass it by reference: a copy holding the same
// pointers would free them twice.
struct Curves {
  ~Curves() { FreeCurves(tab); }
  // Looks a curve up by its channel number, not by its place in the table. The two differ when a
  // row leaves channels out, as the lens row does for models other than 1. The result is null for
  // a channel with no curve, so tests assert the curve count before they dereference it.
  ChannelCurve* At(int32_t channel) const {
    for (int32_t i = 0; i < tab.Count(); ++i)
      if (tab[i]->channel == channel) return tab[i];
    return nullptr;
  }
  Tab<ChannelCurve*> tab;
};

// Base for the tests that need a scene with one shot. It holds the document, the shot's row and a
// channel context on them. Set-up data is written through Fill, while edits under test run in undo
// groups so that Bytes can be compared around them.
class ShotChanTest : public ::testing::Test {
 protected:
  void Fill(const std::function<void()>& f) { S.Fill(f); }
  std::string Bytes() { return S.Bytes(); }
  // Runs the edit in an undo group and undoes it: the bytes must come back.
  // Answers whether the edit changed them.
  bool EditThenUndo(const char* name, const std::function<void()>& edit) {
    // The snapshot is taken before the group opens and again after it is accepted, and the undo
    // then has to restore the first one. An ASSERT failing inside the edit only leaves the lambda,
    // so the group is still closed and undone. The returned flag lets a caller insist that an edit
    // really changed something, or that it cancelled itself out.
    const std::string before = Bytes();
    doc.BeginUndo();
    edit();
    doc.AcceptUndo(name);
    const std::string after = Bytes();
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before) << name;
    return after != before;
  }
  // Goes through the tree as a user of it would, so the row gets its parent and its owning root.
  // The nodes are reached through the root, so keep the root in scope while using them.
  ChannelNode* ShotRow(ChannelRoot& root) { return root.Child(CHFORK_SHOTS)->Child(shot); }
  // A spline of shot s with n tracks of frames elements; the tracks hold x =
  // 0.1 * (track + 1), y = -0.2, keyed at frame 0.
  int32_t AddSpline(int32_t s, const char* name, int32_t n, int32_t frames) {
    // Builds the rows by hand: a spline node, its enable list, one track list per control, and the
    // entry in the shot's order list. The new row's index is the spline count before it is made,
    // and it is returned for use as the spline's number.
    int32_t sp = -1;
    Fill([&] {
      sp = doc.GetSafeCount(A_SPLINE);
      doc.MakeNode(A_SPLINE, sp);
      doc.SetInt(s, A_SPLINE, sp, SPLINE_SHOT);
      doc.SetValue(DT_STR, name, static_cast<int32_t>(std::strlen(name) + 1), A_SPLINE, sp, SPLINE_NAME);
      doc.SetInt(0, A_SPLINE, sp, SPLINE_LOCK);
      // One enabling key at frame 0, so the spline starts out enabled over the whole shot. The
      // enable tests count on this key: it is what later frames fall back to when another key is
      // deleted.
      const int32_t on = EnaKey(0, true);
      doc.MakeList(DT_ENAKEY, &on, 4, A_SPLINE, sp, SPLINE_ENA);
      doc.SetValue(DT_ENAKEY, &on, 4, A_SPLINE, sp, SPLINE_ENA, 0);
      doc.MakeNode(A_SPLINK, sp);
      for (int32_t t = 0; t < n; ++t) {
        const RotoKey none;
        doc.MakeList(DT_ROTOKEY, &none, 12, A_SPLINK, sp, t);
        for (int32_t f = 0; f < frames; ++f) {
          RotoKey k;
          // Only the first element is flagged as a key. The others carry the same position
          // unflagged, which is what interpolation from a single key gives, so a fresh track is
          // already consistent before any edit.
          k.flag = f == 0 ? 1 : 0;
          k.x = static_cast<float>(0.1 * (t + 1));
          k.y = -0.2f;
          doc.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, sp, t, f);
        }
      }
      // The new spline goes at the end of the shot's order list, at the index equal to its present
      // count. A shot that has no such list yet gets one first, and the spline then takes index 0.
      const int32_t order = doc.GetSafeType(A_SHOT, s, SHOT_SPLINES) == DT_LIS ? doc.GetCount(A_SHOT, s, SHOT_SPLINES) : 0;
      if (order == 0 && doc.GetSafeType(A_SHOT, s, SHOT_SPLINES) != DT_LIS) {
        const int32_t none = -1;
        doc.MakeList(DT_INT, &none, 4, A_SHOT, s, SHOT_SPLINES);
      }
      doc.SetValue(DT_INT, &sp, 4, A_SHOT, s, SHOT_SPLINES, order);
      // Starting from 0 lets later tests read a 1 here as the mark left by an edit.
      doc.SetInt(0, A_SCENE, SCENE_SPLCHG);  // the blips are linked
    });
    return sp;
  }
  // Gives the shot's spline numbers in list order. A shot without the list and one whose list is
  // empty both answer with an empty vector.
  std::vector<int32_t> SplineOrder(int32_t s) {
    std::vector<int32_t> v;
    if (doc.GetSafeType(A_SHOT, s, SHOT_SPLINES) != DT_LIS) return v;
    for (int32_t i = 0; i < doc.GetCount(A_SHOT, s, SHOT_SPLINES); ++i) {
      int32_t x = 0;
      doc.GetValue(DT_INT, &x, 4, A_SHOT, s, SHOT_SPLINES, i);
      v.push_back(x);
    }
    return v;
  }
  // The key type stored with the key at the frame, -1 for none.
  int32_t KeyTypeOf(int32_t attr, int32_t frame) {
    // Reads the type straight from the stored key list, which gives the tests a value to hold
    // against the row's own GetKeyType. The frame is a frame of the list, so on a shot with fields
    // the caller halves it first for the lists that need it.
    const int32_t i = FindKeyAt(doc, A_SHOT, shot, attr, frame);
    if (i < 0) return -1;
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, A_SHOT, shot, attr, i);
    return k.keytype;
  }
  RotoKey Track(int32_t sp, int32_t t, int32_t f) {
    RotoKey k;
    doc.GetValue(DT_ROTOKEY, &k, 12, A_SPLINK, sp, t, f);
    return k;
  }

  // The program's shot hooks, so that shots get every preprocessing default.
  struct ShotHooksScope {
    // Members are built in the order they are declared, so resets and hooks exist before the
    // initialiser of prev installs them. Moving prev above them would install hooks that are not
    // yet constructed. The destructor puts the earlier hooks back before these members go away.
    ShotHooksScope() : prev(SetShotHooks(&hooks)) {}
    ~ShotHooksScope() { SetShotHooks(prev); }
    PrepShotHooks resets;
    ShotCacheHooks hooks{resets};
    ShotHooks* prev;
  } shotHooks_;
  // Has to stay below shotHooks_, so that the hooks are in place while the scene and its shot are
  // made and until the scene is gone. The members that follow refer into S and depend on it being
  // built first.
  TrkScene S{kFrames};
  SceneDoc& doc = S.doc;
  int32_t shot = S.shot;
  ChannelContext ctx{&doc};
};

// ---------------------------------------------------------------- fields

TEST(ShotFieldTest, FieldOfFrameByMode) {
  TrkScene S(4);
  // Mode, then the field of frames 10 and 11; mode 7 is unknown and reads as 0.
  const struct {
    int32_t mode, f10, f11;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 0, 0}, {4, 1, 1}, {7, 0, 0}, {-2, 0, 0}};
  // Modes 1 and 2 alternate with opposite parity: frame 10 is field 0 in mode 1 and field 1 in
  // mode 2, and frame 11 the reverse. Mode 4 stays on field 1, and the remaining cases, the
  // negative one included, stay on field 0.
  for (const auto& c : cases) {
    S.Fill([&] { S.doc.SetInt(c.mode, A_SHOT, S.shot, SHOT_INTLC); });
    EXPECT_EQ(FieldOfFrame(S.doc, S.shot, 10), c.f10) << c.mode;
    EXPECT_EQ(FieldOfFrame(S.doc, S.shot, 11), c.f11) << c.mode;
  }
}

// ---------------------------------------------------------------- shot row

TEST_F(ShotChanTest, ShotRowNameChildrenAndSkipFlags) {
  // The shot has no name of its own in this test. Its row builds one from the name of the camera
  // object, which is why the object is named here.
  Fill([&] { doc.SetString("Camera01", A_OBJECT, S.camera, OBJ_NAME); });
  ChannelRoot root(&ctx);
  ChannelNode* row = ShotRow(root);
  ASSERT_NE(row, nullptr);
  Str name;
  row->GetName(name);
  EXPECT_STREQ(name.Text(), "Camera01 Shot");
  // With -1 for the object there is no camera name to put in front, and the leading space of the
  // suffix remains.
  ChannelShot bare(&ctx, shot, -1);
  bare.GetName(name);
  EXPECT_STREQ(name.Text(), " Shot");
  EXPECT_EQ(row->NumChildren(), 7);
  const char* names[] = {"Filtering", "Lens", nullptr, nullptr, "Stabilizer In", nullptr, "Roto Masks"};
  for (int32_t i = 0; i < 7; ++i) {
    // Null entries are passed over. The names Color, Rgn. Of Interest and Stabilizer Out are
    // checked in the tests for those rows further down.
    if (!names[i]) continue;
    ChannelNode* kid = row->Child(i);
    ASSERT_NE(kid, nullptr) << i;
    kid->GetName(name);
    EXPECT_STREQ(name.Text(), names[i]);
    kid->GetFullName(name);
    EXPECT_EQ(std::string(name.Text()), std::string("Camera01 Shot/") + names[i]);
  }
  // The children are numbered 0 to 6, so 7 is the first index past them and has to give null, not
  // a node.
  EXPECT_EQ(row->MakeChild(7), nullptr);

  // Any value marks a frame skipped; only DeleteKey clears it. Frame 40 lies
  // past the list and past the shot: out of range, nothing changes.
  EXPECT_TRUE(EditThenUndo("skip", [&] {
    row->BeginEdit();
    row->SetChannelValue(0, 5, 0.0);
    row->SetChannelValue(0, 7, 1.0);
    row->SetChannelValue(1, 9, 1.0);
    row->EndEdit();
  }));
  // This group is kept, not undone, so that its outcome can be read back. Frame 20 is marked and
  // cleared again within the group, which leaves just 5 and 22 skipped; 5 was marked with the
  // value 0.
  doc.BeginUndo();
  row->BeginEdit();
  row->SetChannelValue(0, 5, 0.0);
  row->SetChannelValue(0, 20, 1.0);
  row->DeleteKey(0, 20);
  row->SetChannelValue(0, 22, 1.0);
  row->EndEdit();
  doc.AcceptUndo("skip");
  Curves c;
  // The range asked for sticks out on both sides of the shot. The curve is cut to the shot, so it
  // starts at frame 0 and holds 30 values.
  ASSERT_EQ(row->GetCurves(-5, 100, c.tab), 1);
  ChannelCurve* skip = c.At(0);
  ASSERT_NE(skip, nullptr);
  EXPECT_STREQ(skip->keyText, "shskip");
  EXPECT_EQ(skip->firstFrame, 0);
  ASSERT_EQ(skip->Count(), kFrames);
  for (int32_t f = 0; f < kFrames; ++f) {
    char flag = 0;
    // The flag list may be shorter than the shot. Frames past its end count as not skipped, so the
    // flag keeps its 0 and the list is not read there.
    const int32_t n = doc.GetCount(A_SHOT, shot, SHOT_SKIPFRAME);
    if (f < n) doc.GetValue(DT_CHAR, &flag, 1, A_SHOT, shot, SHOT_SKIPFRAME, f);
    const bool on = f == 5 || f == 22;
    EXPECT_EQ(flag != 0, on) << f;
    EXPECT_EQ(skip->values[f], on ? 1.0f : 0.0f) << f;
    EXPECT_EQ(skip->codes[f], on ? kCurveKey : kCurveValue) << f;
  }
}

// ---------------------------------------------------------------- lens

// Keys of the field of view, a classic channel and a filter on a shot of the
// given interlace mode; every curve value equals its accessor at the field
// itself (field of view, stabiliser) or at field / 2 (key lists).
class ShotInterlaceTest : public ShotChanTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ShotInterlaceTest, CurvesEqualAccessorsAtFieldOrHalfField) {
  const int32_t mode = GetParam();
  // Modes 1 and 2 are the ones in which two consecutive shot frames share one frame of the key
  // lists. Everything below that halves a frame depends on this flag.
  const bool fields = mode == 1 || mode == 2;
  // The keys sit at different frames and carry different values, so a channel that read a
  // neighbour's list would show up. Lens type 1 is set because the lens row then has its eight
  // classic channels.
  Fill([&] {
    doc.SetInt(mode, A_SHOT, shot, SHOT_INTLC);
    doc.SetInt(1, A_SHOT, shot, SHOT_PRELENSTYPE);
    KeyShotGyroFixFov(doc, shot, 3, 0.7);
    KeyShotGyroFixFov(doc, shot, 17, 0.9);
    KeyShotPreScale(doc, shot, 2, 1.1);
    KeyShotPreScale(doc, shot, 9, 0.95);
    KeyShotPreDistort(doc, shot, 4, 0.002);
    KeyShotPreBlur(doc, shot, 4, 2.0);
    KeyShotPreBlur(doc, shot, 12, 0.5);
    KeyShotGyroFixScl(doc, shot, 9, 1.2);
    KeyShotGyroFixRot(doc, shot, 6, 0.05);
    KeyShotGyroFreq(doc, shot, 11, 3.0);
    GenKeyCurve(&doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT).SetKey2(8, 0.01, -0.02);
    KeyShotPreHue(doc, shot, 4, 0.3);
    SetShotLevelsKey(doc, shot, 3, 0.1, 0.4, 0.9);
    SetShotRoiKey(doc, shot, 5, 0.2, -0.1, 0.5, 0.6);
  });
  ChannelRoot root(&ctx);
  ChannelNode* row = ShotRow(root);
  ChannelNode* lens = row->Child(SHOTKID_LENS);
  ChannelNode* filt = row->Child(SHOTKID_FILTER);
  ChannelNode* stab = row->Child(SHOTKID_STAB);
  Curves lc, fc, sc;
  // The counts are asserted, not just expected, because the loop below dereferences the looked-up
  // curves without testing for null.
  ASSERT_EQ(lens->GetCurves(0, kFrames - 1, lc.tab), 8);
  ASSERT_EQ(filt->GetCurves(0, kFrames - 1, fc.tab), 5);
  ASSERT_EQ(stab->GetCurves(0, kFrames - 1, sc.tab), 5);
  Curves cc, rc;
  ASSERT_EQ(row->Child(SHOTKID_COLOR)->GetCurves(0, kFrames - 1, cc.tab), 7);
  ASSERT_EQ(row->Child(SHOTKID_ROI)->GetCurves(0, kFrames - 1, rc.tab), 5);
  // Works out the code a curve should show. On a shot with fields, a key of a halved list shows on
  // the even field alone. The scale key at list frame 2 thus appears at field 4, and field 5,
  // which reads the same list frame, shows a plain value. Channels keyed on the field itself pass
  // false and keep their keys on odd fields too.
  auto code = [&](bool keyed, int32_t f, bool halved) {
    if (halved && fields && (f & 1)) return kCurveValue;
    return keyed ? kCurveKey : kCurveValue;
  };
  for (int32_t f = 0; f < kFrames; ++f) {
    // Integer division takes both fields of a pair to one list frame: fields 24 and 25 both read
    // frame 12. The 30 fields therefore reach list frames 0 to 14. Without fields the frame is
    // used as it is.
    const int32_t F = fields ? f / 2 : f;
    SCOPED_TRACE(f);
    EXPECT_FLOAT_EQ(lc.At(0)->values[f], static_cast<float>(GetShotGyroFixFov(doc, shot, f) * kDeg));
    EXPECT_EQ(lc.At(0)->codes[f], code(FindShotGyroFixFovKey(doc, shot, f) >= 0, f, false));
    EXPECT_FLOAT_EQ(lc.At(5)->values[f], static_cast<float>(GetShotPreScale(doc, shot, F)));
    EXPECT_EQ(lc.At(5)->codes[f], code(FindShotPreScaleKey(doc, shot, F) >= 0, f, true));
    // The channel shows a thousand times the stored coefficient, so the key of 0.002 appears as 2.
    EXPECT_FLOAT_EQ(lc.At(2)->values[f], static_cast<float>(GetShotPreDistort(doc, shot, F) * 1000));
    EXPECT_FLOAT_EQ(fc.At(0)->values[f],
                    static_cast<float>(GenKeyCurve(&doc, 1, A_SHOT, shot, SHOT_PREBLUR).Eval1(F)));
    EXPECT_EQ(fc.At(0)->codes[f], code(FindKeyAt(doc, A_SHOT, shot, SHOT_PREBLUR, F) >= 0, f, true));
    double uv[2];
    // The two deltas live in one list with two values per key. It is evaluated at f, not F, so the
    // stabiliser is never halved.
    GenKeyCurve(&doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT).Eval2(f, uv);
    EXPECT_FLOAT_EQ(sc.At(0)->values[f], static_cast<float>(uv[0] * kDeg));
    EXPECT_FLOAT_EQ(sc.At(1)->values[f], static_cast<float>(uv[1] * kDeg));
    EXPECT_EQ(sc.At(1)->codes[f], code(FindShotGyroFixMotKey(doc, shot, f) >= 0, f, false));
    EXPECT_FLOAT_EQ(sc.At(2)->values[f], static_cast<float>(GetShotGyroFixRot(doc, shot, f) * kDeg));
    EXPECT_FLOAT_EQ(sc.At(3)->values[f], static_cast<float>(GetShotGyroFixScl(doc, shot, f)));
    EXPECT_EQ(sc.At(3)->codes[f], code(FindShotGyroFixSclKey(doc, shot, f) >= 0, f, false));
    EXPECT_EQ(sc.At(2)->codes[f], code(FindShotGyroFixRotKey(doc, shot, f) >= 0, f, false));
    EXPECT_EQ(sc.At(4)->codes[f], code(FindShotGyroFreqKey(doc, shot, f) >= 0, f, false));
    EXPECT_FLOAT_EQ(sc.At(4)->values[f], static_cast<float>(GetShotGyroFreq(doc, shot, f)));
    // Colour and region: values at F; levels and region keys show on both fields.
    EXPECT_FLOAT_EQ(cc.At(1)->values[f], static_cast<float>(GetShotPreHue(doc, shot, F)));
    EXPECT_EQ(cc.At(1)->codes[f], code(FindShotPreHueKey(doc, shot, F) >= 0, f, true));
    double lo, mid, hi;
    // The call fills in the three levels and also tells whether a key sits exactly at F. That
    // answer is used for both fields, so the levels key at list frame 3 shows at fields 6 and 7.
    // Low carries the key code, while Mid shows plain values throughout.
    const bool lkey = GetShotLevelsAt(doc, shot, F, &lo, &mid, &hi);
    EXPECT_FLOAT_EQ(cc.At(2)->values[f], static_cast<float>(lo));
    EXPECT_FLOAT_EQ(cc.At(3)->values[f], static_cast<float>(mid));
    EXPECT_EQ(cc.At(2)->codes[f], lkey ? kCurveKey : kCurveValue);
    EXPECT_EQ(cc.At(3)->codes[f], kCurveValue);
    double roi[4];
    // The region behaves like the levels here: its key at list frame 5 shows at fields 10 and 11
    // on a shot with fields, and on each of the four centre and size channels.
    const bool rkey = GetShotRoiAt(doc, shot, F, &roi[0], &roi[1], &roi[2], &roi[3]);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(rc.At(k)->values[f], static_cast<float>(roi[k]));
      EXPECT_EQ(rc.At(k)->codes[f], rkey ? kCurveKey : kCurveValue);
    }
  }

  // Sets at frame 11: the field of view and the stabiliser key frame 11, the
  // key lists frame 5 when the shot has fields.
  doc.BeginUndo();
  // The three rows are edited together in one undo group, so the single UndoStep further down
  // takes all of their changes back.
  for (ChannelNode* n : {lens, filt, stab}) n->BeginEdit();
  lens->SetChannelValue(0, 11, 40.0);
  lens->SetChannelValue(5, 11, 1.25);
  filt->SetChannelValue(0, 11, -3.0);
  stab->SetChannelValue(3, 11, 1.5);
  for (ChannelNode* n : {lens, filt, stab}) n->EndEdit();
  doc.AcceptUndo("set");
  // Field 11 falls on list frame 11 / 2 = 5. The test picks an odd field on purpose, since an even
  // one would not show whether the remainder is dropped.
  const int32_t F = fields ? 5 : 11;
  EXPECT_GE(FindShotGyroFixFovKey(doc, shot, 11), 0);
  EXPECT_DOUBLE_EQ(GetShotGyroFixFov(doc, shot, 11), 40.0 * 0.017453292519943295);
  EXPECT_GE(FindShotPreScaleKey(doc, shot, F), 0);
  EXPECT_DOUBLE_EQ(GetShotPreScale(doc, shot, F), 1.25);
  EXPECT_GE(FindKeyAt(doc, A_SHOT, shot, SHOT_PREBLUR, F), 0);
  EXPECT_DOUBLE_EQ(GenKeyCurve(&doc, 1, A_SHOT, shot, SHOT_PREBLUR).Eval1(F), 0.0);  // -3 keyed as 0
  EXPECT_GE(FindShotGyroFixSclKey(doc, shot, 11), 0);
  EXPECT_EQ(lens->GetKeyType(5, 11), KeyTypeOf(SHOT_PRESCALE, F));
  // Fields 10 and 11 both answer with the type of the key at list frame 5. Asking for a type
  // therefore works on the odd field as well, even though the curve shows no key there.
  EXPECT_EQ(lens->GetKeyType(5, fields ? 10 : 11), KeyTypeOf(SHOT_PRESCALE, F));
  EXPECT_EQ(lens->GetKeyType(0, 11), KeyTypeOf(SHOT_GYRO_FIXFOV, 11));
  // Picks a type that differs from the present one, so that the retype below has something to
  // change. It must be read before the undo: afterwards there is no scale key at F and KeyTypeOf
  // would answer -1.
  const int32_t other = KeyTypeOf(SHOT_PRESCALE, F) == kBreakKey ? 0 : kBreakKey;
  doc.UndoStep();
  EXPECT_TRUE(EditThenUndo("type", [&] {
    lens->SetChannelValue(5, 11, 1.25);
    lens->SetKeyType(5, 11, other);
    EXPECT_EQ(lens->GetKeyType(5, 11), other);
    EXPECT_EQ(KeyTypeOf(SHOT_PRESCALE, F), other);
  }));
}

// One progressive mode and the two alternating field orders.
INSTANTIATE_TEST_SUITE_P(Modes, ShotInterlaceTest, ::testing::Values(0, 1, 2));

// The lens row's focal length is not stored. It is worked out from the field of view and the
// effective plate width, and a set goes the other way, into the field of view's keys.
TEST_F(ShotChanTest, FocalLengthThroughPaddedPlateWidth) {
  // w = (1 + 0.1 + 0.05) * 36 * 1.5 = 62.1
  Fill([&] {
    doc.SetDouble(36.0, A_SHOT, shot, SHOT_PLATEW);
    doc.SetDouble(1.5, A_SHOT, shot, SHOT_SQEZ);
    doc.SetDouble(0.1, A_SHOT, shot, SHOT_PREPADL);
    doc.SetDouble(0.05, A_SHOT, shot, SHOT_PREPADR);
    KeyShotGyroFixFov(doc, shot, 0, 0.8);
    KeyShotGyroFixFov(doc, shot, 20, 1.1);
  });
  const double w = 62.1;
  ChannelRoot root(&ctx);
  ChannelNode* lens = ShotRow(root)->Child(SHOTKID_LENS);
  Curves c;
  lens->GetCurves(0, kFrames - 1, c.tab);
  for (int32_t f = 0; f < kFrames; ++f) {
    const double fov = GetShotGyroFixFov(doc, shot, f);
    // Half the width over the tangent of half the angle. At frame 0 the field of view is 0.8,
    // which gives 31.05 / tan(0.4), or about 73.44. The tolerance is scaled by the width, about
    // 0.006 here.
    EXPECT_NEAR(c.At(1)->values[f], w * 0.5 / std::tan(fov / 2), 1e-4 * w) << f;
    // Having no keys of its own, the focal length shows a key wherever the field of view has one,
    // here at frames 0 and 20.
    EXPECT_EQ(c.At(1)->codes[f], c.At(0)->codes[f]) << f;
  }
  // Setting a focal length keys the field of view 2 atan(w / 2 / F); key
  // type and delete on the focal length act on that key: the delete leaves
  // the bytes as they were.
  EXPECT_FALSE(EditThenUndo("flen", [&] {
    lens->BeginEdit();
    lens->SetChannelValue(1, 10, 35.0);
    lens->EndEdit();
    // 2 atan(31.05 / 35) is about 1.451 radians, or 83 degrees. The value is compared in the
    // stored unit, before any conversion for display.
    EXPECT_DOUBLE_EQ(GetShotGyroFixFov(doc, shot, 10), 2 * std::atan(w * 0.5 / 35.0));
    EXPECT_EQ(lens->GetKeyType(1, 10), KeyTypeOf(SHOT_GYRO_FIXFOV, 10));
    lens->DeleteKey(1, 10);
    EXPECT_LT(FindShotGyroFixFovKey(doc, shot, 10), 0);
  }));
  // A focal length of 0 gives a field of view of pi.
  EXPECT_TRUE(EditThenUndo("flen0", [&] {
    lens->SetChannelValue(1, 12, 0.0);
    // The same formula with 0 below the line: the quotient goes to infinity, its arctangent is pi
    // / 2, and twice that is pi.
    EXPECT_DOUBLE_EQ(GetShotGyroFixFov(doc, shot, 12), M_PI);
  }));
  // A quadratic distortion shown as 2.5 is stored as 0.0025.
  EXPECT_TRUE(EditThenUndo("dist", [&] {
    lens->SetChannelValue(2, 6, 2.5);
    EXPECT_DOUBLE_EQ(GetShotPreDistort(doc, shot, 6), 0.0025);
  }));
}

TEST_F(ShotChanTest, LensChannelsByModel) {
  // Model, its advanced parameter count (from the lens models' table), and
  // the angle parameter shown in degrees (-1 for none).
  const struct {
    int32_t model, count, angle;
  } cases[] = {{1, 0, -1}, {2, 8, -1}, {3, 23, 22}, {4, 7, -1}, {5, 14, 13}, {6, 8, -1},
               {7, 23, -1}, {8, 14, -1}, {9, 8, -1}, {12, 8, -1}};
  for (const auto& m : cases) {
    SCOPED_TRACE(m.model);
    Fill([&] {
      doc.SetInt(m.model, A_SHOT, shot, SHOT_PRELENSTYPE);
      ResetShotAdvParms(doc, shot);
    });
    // The tree is built anew for each model, so no row is carried over from the model before.
    ChannelRoot root(&ctx);
    ChannelNode* lens = ShotRow(root)->Child(SHOTKID_LENS);
    Curves c;
    const int32_t n = lens->GetCurves(0, kFrames - 1, c.tab);
    // Model 1 has the eight classic channels. The others keep field of view and focal length and
    // add their parameters from channel 8 on, so model 3 gives 2 + 23 = 25 curves. The numbers 2
    // to 7 stay unused there instead of being closed up.
    EXPECT_EQ(n, m.model == 1 ? 8 : 2 + m.count);
    EXPECT_EQ(lens->IsChannelPresent(2), m.model == 1);
    if (m.count > 0) EXPECT_TRUE(lens->IsChannelPresent(8 + m.count - 1));
    // The first channel past the last parameter has to be absent. For model 1, which has no
    // parameters, that is channel 8 itself.
    EXPECT_FALSE(lens->IsChannelPresent(8 + m.count));
    EXPECT_FALSE(lens->ChannelHasKeys(1));
    for (int32_t i = 0; i < m.count; ++i) {
      ChannelCurve* cv = c.At(8 + i);
      ASSERT_NE(cv, nullptr) << i;
      // An angle parameter is stored in radians and shown in degrees; the others are shown as
      // stored. The same parameter also reports a kind of its own, 42 instead of 41.
      const double scale = i == m.angle ? kDeg : 1.0;
      EXPECT_FLOAT_EQ(cv->values[4], static_cast<float>(GetShotAdvParm(doc, i, shot, 4) * scale)) << i;
      EXPECT_EQ(lens->ChannelKind(8 + i), i == m.angle ? 42 : 41);
    }
    // Models 3, 5, 7 and 8 have a parameter 13, but it is an angle in model 5 alone. There 90 is
    // stored as about 1.5708, and in the other three it is stored as 90. This catches a conversion
    // tied to the parameter's number and not to the model.
    if (m.count > 13) {
      // Parameter 13 set to 90: radians for model 5 only.
      doc.BeginUndo();
      lens->SetChannelValue(8 + 13, 4, 90.0);
      doc.AcceptUndo("adv");
      EXPECT_DOUBLE_EQ(GetShotAdvParm(doc, 13, shot, 4), m.model == 5 ? 90.0 / kDeg : 90.0);
      doc.UndoStep();
    }
  }
}

// ---------------------------------------------------------------- stabiliser

TEST_F(ShotChanTest, StabiliserDeltasInDegrees) {
  // The second value is made nonzero so that the test can see it survive. Setting Delta U at frame
  // 10 creates a key for both values, and the V part has to be taken from the curve, 0.03, and not
  // reset to 0.
  Fill([&] { GenKeyCurve(&doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT).SetKey2(0, 0.0, 0.03); });
  ChannelRoot root(&ctx);
  ChannelNode* stab = ShotRow(root)->Child(SHOTKID_STAB);
  Str g;
  stab->GroupName(1, g);
  EXPECT_STREQ(g.Text(), "Delta Pos");
  EXPECT_FALSE(stab->ChannelHasKeys(1));
  EXPECT_TRUE(EditThenUndo("du", [&] {
    stab->BeginEdit();
    stab->SetChannelValue(0, 10, 1.0);
    stab->SetChannelValue(2, 12, 2.0);
    stab->EndEdit();
    double uv[2];
    GenKeyCurve(&doc, 2, A_SHOT, shot, SHOT_GYRO_FIXMOT).Eval2(10, uv);
    EXPECT_DOUBLE_EQ(uv[0], 0.017453292519943295);
    EXPECT_DOUBLE_EQ(uv[1], 0.03);
    EXPECT_DOUBLE_EQ(GetShotGyroFixRot(doc, shot, 12), 2.0 * 0.017453292519943295);
    // Delta U and Delta V share one key. Deleting through V removes the key that was made by
    // setting U.
    stab->DeleteKey(1, 10);
    EXPECT_LT(FindShotGyroFixMotKey(doc, shot, 10), 0);
  }));
}

// ---------------------------------------------------------------- roto

TEST_F(ShotChanTest, RotoRowsListTheShotsSplines) {
  // A second shot of ten frames with a spline of its own, so that the roto fork has something to
  // leave out.
  int32_t other = -1;
  Fill([&] {
    other = doc.GetSafeCount(A_SHOT);
    doc.MakeNode(A_SHOT, other);
    doc.SetInt(0, A_SHOT, other, SHOT_START);
    doc.SetInt(9, A_SHOT, other, SHOT_END);
  });
  // The splines are added in an interleaved order and get rows 0, 1 and 2, with the other shot's
  // at 1. The second child of the fork is therefore spline 2, and a row that took its position for
  // the spline's number would show the wrong mask.
  const int32_t a = AddSpline(shot, "Mask A", 4, kFrames);
  const int32_t b = AddSpline(other, "Other", 3, 10);
  const int32_t c = AddSpline(shot, "Mask C", 6, kFrames);
  ChannelRoot root(&ctx);
  ChannelNode* fork = ShotRow(root)->Child(SHOTKID_ROTO);
  ASSERT_EQ(fork->NumChildren(), 2);
  Str name;
  fork->Child(0)->GetName(name);
  EXPECT_STREQ(name.Text(), "Mask A");
  fork->Child(1)->GetName(name);
  EXPECT_STREQ(name.Text(), "Mask C");
  ChannelNode* roto = fork->Child(1);
  ASSERT_EQ(roto->NumChildren(), 6);
  // The first two tracks have fixed names and the points are numbered from 1 after them, so track
  // 2 is Point1 and a spline of six tracks ends at Point4.
  const char* tracks[] = {"Origin", "Scale/Rotate", "Point1", "Point2", "Point3", "Point4"};
  for (int32_t t = 0; t < 6; ++t) {
    roto->Child(t)->GetName(name);
    EXPECT_STREQ(name.Text(), tracks[t]);
  }
  // A null name is accepted with the result 1 and leaves the name as it was.
  EXPECT_EQ(roto->SetName(nullptr), 1);
  roto->GetName(name);
  EXPECT_STREQ(name.Text(), "Mask C");

  // Enable: 0.4 writes a disabling key, 0.5 an enabling one.
  EXPECT_TRUE(EditThenUndo("enable", [&] {
    roto->BeginEdit();
    roto->SetChannelValue(0, 10, 0.4);
    roto->SetChannelValue(0, 20, 0.5);
    roto->EndEdit();
    EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SPLCHG), 1);
    Curves e;
    ASSERT_EQ(roto->GetCurves(0, kFrames - 1, e.tab), 1);
    for (int32_t f = 0; f < kFrames; ++f) {
      // An enable key holds until the next one. The spline is on from the key at 0, off from 10 to
      // 19, and on again from 20, with key codes at just those three frames.
      const bool on = f < 10 || f >= 20;
      EXPECT_EQ(IsSplineEnabled(doc, c, f), on) << f;
      EXPECT_EQ(e.At(0)->values[f], on ? 1.0f : 0.0f) << f;
      EXPECT_EQ(e.At(0)->codes[f], f == 0 || f == 10 || f == 20 ? kCurveKey : kCurveValue) << f;
      EXPECT_EQ(roto->IsOnAt(0, f), on);
    }
    // With the key at 10 gone, frame 12 falls back to the key at 0 and is enabled again.
    roto->DeleteKey(0, 10);
    EXPECT_TRUE(IsSplineEnabled(doc, c, 12));
  }));

  // Deleting a spline from its row renumbers the shot's spline order.
  EXPECT_EQ(SplineOrder(shot), (std::vector<int32_t>{a, c}));
  EXPECT_TRUE(EditThenUndo("delete", [&] {
    // Removing spline 0 moves the two behind it down by one, so b becomes 0 and c becomes 1. Both
    // shots' order lists have to follow, including that of the shot whose splines were not
    // touched.
    EXPECT_EQ(fork->Child(0)->Delete(), 1);
    EXPECT_EQ(doc.GetCount(A_SPLINE), 2);
    EXPECT_EQ(SplineOrder(shot), (std::vector<int32_t>{c - 1}));
    EXPECT_EQ(SplineOrder(other), (std::vector<int32_t>{b - 1}));
  }));
}

TEST_F(ShotChanTest, RotoPointTracksAndReinterpolation) {
  // The stored x is U times the aspect ratio, while V is stored as it is. The ratio is set to a
  // known value so that the conversion can be followed.
  Fill([&] { doc.SetDouble(1.7778, A_SHOT, shot, SHOT_ASPECT); });
  const int32_t sp = AddSpline(shot, "Mask", 3, 20);
  ChannelRoot root(&ctx);
  // Child 2 is the track AddSpline gave x = 0.1 * 3 = 0.3 and y = -0.2. The channel U therefore
  // starts at 0.3 / 1.7778, about 0.169.
  ChannelNode* pt = ShotRow(root)->Child(SHOTKID_ROTO)->Child(0)->Child(2);
  Curves c0;
  ASSERT_EQ(pt->GetCurves(0, kFrames - 1, c0.tab), 2);
  for (int32_t f = 0; f < kFrames; ++f) {
    // The track has 20 elements but the shot 30 frames. From frame 20 on, the curve repeats the
    // last element.
    const RotoKey k = Track(sp, 2, std::min(f, 19));
    EXPECT_FLOAT_EQ(c0.At(0)->values[f], static_cast<float>(k.x / 1.7778)) << f;
    EXPECT_FLOAT_EQ(c0.At(1)->values[f], k.y) << f;
    EXPECT_EQ(c0.At(0)->codes[f], f == 0 ? kCurveKey : kCurveValue) << f;
  }
  // U 0.5 at frame 10 stores x = 0.8889; EndEdit re-interpolates: with keys
  // at 0 (x 0.3) and 10 (x 0.8889) the natural spline through two keys is
  // the line between them, held beyond the last key. Clearing the key puts
  // the track back as it was; the splines stay marked changed.
  EXPECT_TRUE(EditThenUndo("u", [&] {
    pt->BeginEdit();
    pt->SetChannelValue(0, 10, 0.5);
    pt->SetChannelValue(1, 10, 0.4);
    // The two sets above write the key at frame 10. The elements between keys are refilled here,
    // so the track may only be compared after EndEdit.
    pt->EndEdit();
    EXPECT_NEAR(Track(sp, 2, 10).x, 0.8889, 1e-6);
    EXPECT_EQ(Track(sp, 2, 10).flag, 1);
    for (int32_t f = 0; f < 20; ++f) {
      // Goes from 0 to 1 between the two keys and then stays at 1. At frame 5 this expects x =
      // 0.59445 and y = 0.1, and from frame 10 on the values of the second key.
      const double t = std::min(f, 10) / 10.0;
      EXPECT_NEAR(Track(sp, 2, f).x, 0.3 + t * (0.8889 - 0.3), 1e-5) << f;
      EXPECT_NEAR(Track(sp, 2, f).y, -0.2 + t * 0.6, 1e-5) << f;
    }
    Curves c;
    pt->GetCurves(0, kFrames - 1, c.tab);
    EXPECT_NEAR(c.At(0)->values[10], 0.5, 1e-6);
    // Clearing the key re-interpolates through the one key left.
    pt->DeleteKey(0, 10);
    EXPECT_EQ(Track(sp, 2, 10).flag, 0);
    EXPECT_NEAR(Track(sp, 2, 10).x, 0.3, 1e-6);
    EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SPLCHG), 1);
  }));
  // Past the end of the track: the last element is read, the key written at
  // the frame, the track grown, and re-interpolated up to it.
  EXPECT_TRUE(EditThenUndo("grow", [&] {
    pt->BeginEdit();
    // Only V is set, so x comes from the last existing element, 0.3. The track grows from 20 to 26
    // elements, and y runs from -0.2 to 0.8, a rise of 1 over 25 frames; at frame 13 it is 0.32.
    pt->SetChannelValue(1, 25, 0.8);
    pt->EndEdit();
    ASSERT_EQ(SplineTrackLength(doc, sp, 2), 26);
    EXPECT_EQ(Track(sp, 2, 25).flag, 1);
    EXPECT_NEAR(Track(sp, 2, 25).x, 0.3, 1e-6);
    for (int32_t f = 0; f <= 25; ++f) EXPECT_NEAR(Track(sp, 2, f).y, -0.2 + f / 25.0, 1e-5) << f;
  }));
  // A locked spline refuses the edit and complains, and still re-interpolates.
  Fill([&] {
    doc.SetInt(1, A_SPLINE, sp, SPLINE_LOCK);
    RotoKey k = Track(sp, 2, 5);
    // Frame 5 lies off any key, so a wrong value planted there shows whether the refill ran, even
    // when the edit itself was refused.
    k.x = 9.0f;  // not a key: interpolation puts it back
    doc.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, sp, 2, 5);
  });
  const int32_t complaints = S.hooks.complaints;
  doc.BeginUndo();
  pt->BeginEdit();
  pt->SetChannelValue(0, 10, 0.5);
  // The channel is marked dirty although the lock kept the value out. EndEdit then refills the
  // track, which is how the planted 9 turns back into 0.3.
  EXPECT_EQ(pt->dirtyChannels, 1u);
  pt->EndEdit();
  pt->DeleteKey(0, 0);
  ChannelNode* roto = pt->parent;
  roto->SetChannelValue(0, 4, 0.0);
  doc.AcceptUndo("locked");
  // One complaint each for the set on the point, the delete on the point and the set on the enable
  // channel. EndEdit adds none.
  EXPECT_EQ(S.hooks.complaints - complaints, 3);
  EXPECT_EQ(Track(sp, 2, 10).flag, 0);
  EXPECT_EQ(Track(sp, 2, 0).flag, 1);
  EXPECT_NEAR(Track(sp, 2, 5).x, 0.3, 1e-6);
  EXPECT_TRUE(IsSplineEnabled(doc, sp, 4));
}

// ---------------------------------------------------------------- colour and region

TEST_F(ShotChanTest, LevelsGammaAndRegionMargin) {
  ChannelRoot root(&ctx);
  ChannelNode* color = ShotRow(root)->Child(SHOTKID_COLOR);
  ChannelNode* roi = ShotRow(root)->Child(SHOTKID_ROI);
  Str name;
  color->GetName(name);
  EXPECT_STREQ(name.Text(), "Color");
  roi->GetName(name);
  EXPECT_STREQ(name.Text(), "Rgn. Of Interest");
  {
    Curves c;
    ASSERT_EQ(color->GetCurves(0, kFrames - 1, c.tab), 7);
    // With Low 0 and High 1, Mid is 0.5 raised to Gamma: 1 for the default Mid of 0.5, and 0.25
    // for the Gamma of 2 set below.
    EXPECT_FLOAT_EQ(c.At(5)->values[3], 1.0f);  // (0, 0.5, 1)
    Curves r;
    ASSERT_EQ(roi->GetCurves(0, kFrames - 1, r.tab), 5);
    EXPECT_FLOAT_EQ(r.At(4)->values[3], 0.0f);  // centre 0, size 1
  }
  // Gamma 2 on (0, 0.5, 1) gives mid 0.25; Gamma 1 keeps 0.5; Mid changes
  // nothing but its dirty bit; deleting on Mid deletes the levels key.
  EXPECT_TRUE(EditThenUndo("gamma", [&] {
    color->BeginEdit();
    color->SetChannelValue(5, 4, 2.0);
    color->SetChannelValue(5, 6, 1.0);
    color->SetChannelValue(3, 8, 0.9);
    // Each set raises the bit of its channel number. The set on Mid raises bit 3 although it
    // stores no key at frame 8.
    EXPECT_EQ(color->dirtyChannels, (1u << 5) | (1u << 3));
    color->EndEdit();
    double lo, mid, hi;
    EXPECT_TRUE(GetShotLevelsAt(doc, shot, 4, &lo, &mid, &hi));
    EXPECT_DOUBLE_EQ(mid, 0.25);
    EXPECT_TRUE(GetShotLevelsAt(doc, shot, 6, &lo, &mid, &hi));
    EXPECT_DOUBLE_EQ(mid, 0.5);
    EXPECT_FALSE(GetShotLevelsAt(doc, shot, 8, &lo, &mid, &hi));
    // The three levels share one key, so the delete through Mid also removes what the Gamma set at
    // frame 4 had made.
    color->DeleteKey(3, 4);
    EXPECT_FALSE(GetShotLevelsAt(doc, shot, 4, &lo, &mid, &hi));
    // High equal to Low: Gamma is not finite.
    color->SetChannelValue(4, 10, 0.0);
    Curves c;
    color->GetCurves(0, kFrames - 1, c.tab);
    EXPECT_FALSE(std::isfinite(c.At(5)->values[10]));
  }));
  // Centre (0.5, 0) and size (0.25, 0.25): margin 0.25; a set on Margin keys
  // the current region unchanged.
  EXPECT_TRUE(EditThenUndo("roi", [&] {
    roi->BeginEdit();
    // Sizes count from the centre to the edge, in a picture that runs from -1 to 1. The region
    // below spans 0.25 to 0.75 across and -0.25 to 0.25 down, so its smallest gap to the border is
    // 1 - 0.75 = 0.25, the Margin expected here. The default region fills the picture and has 0.
    roi->SetChannelValue(0, 5, 0.5);
    roi->SetChannelValue(2, 5, 0.25);
    roi->SetChannelValue(3, 5, 0.25);
    double was[4];
    // There is no key at frame 9 yet, hence the false, but the four values in force there are
    // still filled in. They are what the key made by the Margin set has to hold; the 7 given to it
    // is dropped.
    EXPECT_FALSE(GetShotRoiAt(doc, shot, 9, &was[0], &was[1], &was[2], &was[3]));
    roi->SetChannelValue(4, 9, 7.0);
    roi->EndEdit();
    Curves r;
    roi->GetCurves(0, kFrames - 1, r.tab);
    EXPECT_FLOAT_EQ(r.At(4)->values[5], 0.25f);
    double now[4];
    EXPECT_TRUE(GetShotRoiAt(doc, shot, 9, &now[0], &now[1], &now[2], &now[3]));
    for (int32_t k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(now[k], was[k]) << k;
    EXPECT_EQ(r.At(0)->codes[5], kCurveKey);
  }));
}

// The field each plan was asked for, by frame.
std::vector<std::pair<int32_t, int32_t>> gPlanFields;
// Stands in for the maker of warp plans and notes which frame and field each request was for. It
// is installed as a plain function pointer and can carry no state, so the notes go to a global
// that the test clears first.
PrepWarpPlan* RecordingMaker(const FetchRequest& r, int32_t field, int32_t w, int32_t h, int32_t) {
  gPlanFields.emplace_back(r.frame, field);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  return nullptr;  // the identity plan
}

TEST_F(ShotChanTest, StabiliserOutOfTheIdentityPlan) {
  // A shot with every setting at its default (the program's shot hooks), without a reader.
  PrepShotHooks resets;
  ShotCacheHooks shotHooks(resets);
  ShotHooks* prevHooks = SetShotHooks(&shotHooks);
  int32_t s = -1;
  doc.BeginUndo();
  NewShot(doc, &s);
  doc.AcceptUndo("New Shot");
  SetShotHooks(prevHooks);
  Fill([&] {
    doc.SetInt(0, A_SHOT, s, SHOT_START);
    doc.SetInt(20, A_SHOT, s, SHOT_END);
    doc.SetInt(2, A_SHOT, s, SHOT_INTLC);
  });
  ChannelShot row(&ctx, s, -1);
  ChannelNode* res = row.Child(SHOTKID_RES);
  Str name;
  res->GetName(name);
  EXPECT_STREQ(name.Text(), "Stabilizer Out");
  EXPECT_EQ(res->Flags(), 0x1020);
  gPlanFields.clear();
  // Installed just around the one GetCurves call and put back after it, because the maker is
  // shared by the whole program and not held by this scene.
  const PrepWarpPlanMaker prev = SetPrepWarpPlanMaker(&RecordingMaker);
  Curves c;
  // Two neighbouring frames are enough to see the fields alternate. Values are indexed from the
  // first frame asked for, so index 0 below is frame 10.
  ASSERT_EQ(res->GetCurves(10, 11, c.tab), 7);
  SetPrepWarpPlanMaker(prev);
  // Mode 2: frame 10 on field 1, frame 11 on field 0; the shot has no reader,
  // so the plan is made for 1920 x 1080.
  ASSERT_EQ(gPlanFields.size(), 2u);
  EXPECT_EQ(gPlanFields[0].second, 1);
  EXPECT_EQ(gPlanFields[1].second, 0);
  // Identity plan: border bounds (-1, -1, 1, 1), every edge 0, no rotation.
  PrepWarpPlan plan(1920, 1080, 1.7778);
  double b[4];
  plan.BorderBounds(b);
  EXPECT_EQ(b[0], -1.0);
  EXPECT_EQ(b[1], -1.0);
  EXPECT_EQ(b[2], 1.0);
  EXPECT_EQ(b[3], 1.0);
  for (int32_t ch = 0; ch < 7; ++ch)
    for (int32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(c.At(ch)->values[k], 0.0f) << ch;
      EXPECT_EQ(c.At(ch)->codes[k], kCurveValue) << ch;
    }
  // This row shows computed results, so none of its seven channels has keys.
  for (int32_t ch = 0; ch < 7; ++ch) EXPECT_FALSE(res->ChannelHasKeys(ch));
}

// ---------------------------------------------------------------- tables

TEST_F(ShotChanTest, ChannelNamesKeyTextsAndColours) {
  // Without a spline the roto fork would have no children, and the cases for the Enable, U and V
  // channels would have no node to ask.
  AddSpline(shot, "Mask", 3, kFrames);
  ChannelRoot root(&ctx);
  ChannelNode* row = ShotRow(root);
  ChannelNode* point = row->Child(SHOTKID_ROTO)->Child(0)->Child(0);
  // Node, channel, name, key text, colour index, kind.
  const struct {
    ChannelNode* node;
    int32_t channel;
    const char* name;
    const char* key;
    int32_t color, kind;
  } cases[] = {
      {row, 0, "Skip Frame", "shskip", 149, 0},
      {row->Child(SHOTKID_FILTER), 0, "Blur", "fltblur", 371, 39},
      {row->Child(SHOTKID_FILTER), 2, "Denoise", "fltdenoise", 375, 39},
      {row->Child(SHOTKID_FILTER), 4, "Chroma Blur", "fltcrblur", 373, 39},
      {row->Child(SHOTKID_LENS), 0, "Field of View", "shfov", 150, 9},
      {row->Child(SHOTKID_LENS), 1, "Focal Length", "shflen", 151, 14},
      {row->Child(SHOTKID_LENS), 4, "Quartic Distort", "shquartic", 341, 38},
      {row->Child(SHOTKID_LENS), 7, "Eccentricity", "sheccentric", 346, 13},
      {row->Child(SHOTKID_COLOR), 2, "Low", "shlow", 158, 17},
      {row->Child(SHOTKID_COLOR), 5, "Gamma", "shgamma", 159, 18},
      {row->Child(SHOTKID_COLOR), 6, "Exposure", "shexpose", 210, 29},
      {row->Child(SHOTKID_ROI), 1, "V Center", "shroicy", 172, 24},
      {row->Child(SHOTKID_ROI), 4, "Margin", "shroimarg", 175, 3},
      {row->Child(SHOTKID_STAB), 0, "Delta U", "shdx", 160, 19},
      {row->Child(SHOTKID_STAB), 4, "Cut Frequency", "shfrq", 340, 33},
      {row->Child(SHOTKID_RES), 2, "Roll Rot", "shtrkr", 166, 22},
      {row->Child(SHOTKID_RES), 6, "Bottom Edge", "shbe", 170, 23},
      {row->Child(SHOTKID_ROTO)->Child(0), 0, "Enable", "rotena", 176, 0},
      {point, 0, "U", "rotptu", 177, 26},
      {point, 1, "V", "rotptv", 178, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Str name;
    c.node->ChannelName(c.channel, name);
    EXPECT_STREQ(name.Text(), c.name);
    EXPECT_EQ(c.node->ChannelColorIndex(c.channel), c.color);
    EXPECT_EQ(c.node->ChannelKind(c.channel), c.kind);
    Curves cv;
    // The key text is kept on the curve and not on the node, so each case also has to fetch the
    // row's curves.
    c.node->GetCurves(0, kFrames - 1, cv.tab);
    ASSERT_NE(cv.At(c.channel), nullptr);
    EXPECT_STREQ(cv.At(c.channel)->keyText, c.key);
    // A channel number past the row's last one gets the placeholder name and colour 0 instead of
    // reading beyond its tables.
    c.node->ChannelName(c.node->NumChannels() + 3, name);
    EXPECT_STREQ(name.Text(), "???");
    EXPECT_EQ(c.node->ChannelColorIndex(c.node->NumChannels() + 3), 0);
  }
  // Flags and address codes.
  const struct {
    ChannelNode* node;
    int32_t flags, code, table;
  } rows[] = {
      {row->Child(SHOTKID_FILTER), 0x5020, 0, A_SHOT}, {row->Child(SHOTKID_LENS), 0x5020, 1, A_SHOT},
      {row->Child(SHOTKID_COLOR), 0x5020, 2, A_SHOT},  {row->Child(SHOTKID_ROI), 0x5020, 3, A_SHOT},
      {row->Child(SHOTKID_STAB), 0x5020, 4, A_SHOT},   {row->Child(SHOTKID_RES), 0x1020, 5, A_SHOT},
      {row->Child(SHOTKID_ROTO), 0x4000, 6, A_SHOT},   {row->Child(SHOTKID_ROTO)->Child(0), 0x4004, 255, A_SPLINE},
      {point, 0x4000, 255, A_SPLINK},
  };
  for (const auto& r : rows) {
    int32_t code = 255, table = -1, rw = -1, attr = -1;
    EXPECT_TRUE(r.node->GetAddress(&code, &table, &rw, &attr));
    EXPECT_EQ(r.node->Flags(), r.flags);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(table, r.table);
  }
}

// Every edit of every row inside an undo group changes the scene and, undone,
// leaves the saved bytes as they were.
TEST_F(ShotChanTest, EveryEditUndoesToTheSameBytes) {
  // With this mode frame 13 is an odd field, so the sets on halved lists key frame 6 while the
  // others key 13. The undo is thereby tried on both paths.
  Fill([&] { doc.SetInt(1, A_SHOT, shot, SHOT_INTLC); });
  const int32_t sp = AddSpline(shot, "Mask", 3, kFrames);
  ChannelRoot root(&ctx);
  ChannelNode* row = ShotRow(root);
  ChannelNode* roto = row->Child(SHOTKID_ROTO)->Child(0);
  ChannelNode* point = roto->Child(2);
  const struct {
    ChannelNode* node;
    int32_t channel;
    double value;
  } sets[] = {
      {row, 0, 1.0},
      {row->Child(SHOTKID_FILTER), 0, 2.0},
      {row->Child(SHOTKID_FILTER), 1, 1.0},
      {row->Child(SHOTKID_FILTER), 2, 0.5},
      {row->Child(SHOTKID_FILTER), 3, 1.5},
      {row->Child(SHOTKID_FILTER), 4, 1.5},
      {row->Child(SHOTKID_LENS), 0, 45.0},
      {row->Child(SHOTKID_LENS), 1, 20.0},
      {row->Child(SHOTKID_LENS), 3, 1.0},
      {row->Child(SHOTKID_LENS), 6, 1.1},
      {row->Child(SHOTKID_COLOR), 0, 1.2},
      {row->Child(SHOTKID_COLOR), 1, 0.1},
      {row->Child(SHOTKID_COLOR), 2, 0.1},
      {row->Child(SHOTKID_COLOR), 4, 0.9},
      {row->Child(SHOTKID_COLOR), 5, 1.5},
      {row->Child(SHOTKID_COLOR), 6, 0.3},
      {row->Child(SHOTKID_ROI), 0, 0.2},
      {row->Child(SHOTKID_ROI), 3, 0.5},
      {row->Child(SHOTKID_ROI), 4, 0.0},
      {row->Child(SHOTKID_STAB), 1, 2.0},
      {row->Child(SHOTKID_STAB), 2, 1.0},
      {row->Child(SHOTKID_STAB), 4, 4.0},
      {roto, 0, 0.0},
      {point, 0, 0.25},
      {point, 1, -0.5},
  };
  int32_t i = 0;
  for (const auto& e : sets) {
    SCOPED_TRACE(i++);
    // Each set has to change the saved bytes, or the undo would prove nothing. That holds for
    // Margin too: its value is ignored, but the set still adds a region key.
    EXPECT_TRUE(EditThenUndo("set", [&] {
      e.node->BeginEdit();
      e.node->SetChannelValue(e.channel, 13, e.value);
      e.node->EndEdit();
    }));
  }
  // Deletes of keys that exist (the default keys at frame 0, the spline's
  // enable key), renames and retypes.
  Fill([&] {
    // The first and third key are stored at the field itself, 13. Hue and region are stored at
    // list frame 6, which the deletes below reach through field 13 and field 12.
    KeyShotGyroFixFov(doc, shot, 13, 0.5);
    KeyShotPreHue(doc, shot, 6, 0.2);
    KeyShotGyroFixRot(doc, shot, 13, 0.1);
    SetShotRoiKey(doc, shot, 6, 0.1, 0.1, 0.5, 0.5);
  });
  // Deletes through the focal length, which has to find the field of view's key.
  EXPECT_TRUE(EditThenUndo("del fov", [&] { row->Child(SHOTKID_LENS)->DeleteKey(1, 13); }));
  EXPECT_TRUE(EditThenUndo("del hue", [&] { row->Child(SHOTKID_COLOR)->DeleteKey(1, 13); }));  // field 13 -> 6
  EXPECT_TRUE(EditThenUndo("del rot", [&] { row->Child(SHOTKID_STAB)->DeleteKey(2, 13); }));
  EXPECT_TRUE(EditThenUndo("del roi", [&] { row->Child(SHOTKID_ROI)->DeleteKey(4, 12); }));
  EXPECT_TRUE(EditThenUndo("unskip", [&] {
    row->SetChannelValue(0, 3, 1.0);
    row->DeleteKey(0, 4);
  }));
  // Takes away the key at frame 0 that AddSpline made, the spline's only enable key.
  EXPECT_TRUE(EditThenUndo("del enable", [&] { roto->DeleteKey(0, 0); }));
  EXPECT_TRUE(EditThenUndo("del point key", [&] {
    // This was the track's only key, so the EndEdit that follows works on a track without any. The
    // undo has to bring both the flag and the positions back.
    point->DeleteKey(0, 0);
    point->EndEdit();
  }));
  EXPECT_TRUE(EditThenUndo("rename", [&] { EXPECT_EQ(roto->SetName("Renamed"), 1); }));
  EXPECT_TRUE(EditThenUndo("retype", [&] {
    row->Child(SHOTKID_LENS)->SetChannelValue(0, 13, 45.0);
    row->Child(SHOTKID_LENS)->SetKeyType(0, 13, KeyTypeOf(SHOT_GYRO_FIXFOV, 0) == kBreakKey ? 0 : kBreakKey);
  }));
  // Roto frames are never shifted on an interlaced shot.
  doc.BeginUndo();
  point->BeginEdit();
  // If roto tracks were halved like the lens lists, this key would land on frame 6 and the flag
  // checked at 13 would stay clear.
  point->SetChannelValue(1, 13, 0.7);
  point->EndEdit();
  doc.AcceptUndo("field");
  EXPECT_EQ(Track(sp, 2, 13).flag, 1);
  EXPECT_FLOAT_EQ(Track(sp, 2, 13).y, 0.7f);
}

}  // namespace
