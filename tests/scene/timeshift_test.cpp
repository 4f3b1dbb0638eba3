// Time shifts: the key, enable-key, lock and frame-list rules, and a whole
// shot moved by +3 and -5 frames with its trackers, objects, selection, blips,
// meshes and notes, undone exactly; other shots stay.
#include "scene/timeshift.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "scene/keysel.h"
#include "scene/notes.h"
#include "scene/objpath.h"
#include "support/expect_assert.h"

namespace {

using namespace edittest;

// The top bit of an enable key holds the state that starts at its frame and the low bits hold the
// frame, so kOn | 3 means on from frame 3 and a plain 10 means off from frame 10.
constexpr uint32_t kOn = 0x80000000u;

// Copied as raw bytes into DT_TRKKEY elements with sizeof as the length, so field order and size
// (twelve bytes) must match the stored record.
struct TrkKey {
  int32_t frame;
  float x, y;
};

// Setup goes through Fill, which records no undo, and the shift under test goes through Recorded.
// One UndoStep therefore takes back the shift alone and leaves the prepared scene in place.
class TimeShiftTest : public EditFixture {
 protected:
  // Builds the list from an empty one each time, because tests call this again on attributes whose
  // keys an earlier shift has already moved. The list must exist with its default record before
  // the curve can add keys to it.
  void MakeKeys(int32_t t, int32_t r, int32_t a, const std::vector<std::pair<int32_t, double>>& keys) {
    Fill([&] {
      const GenKey dflt{{0, 0, 0}, -1, 0};
      doc.MakeList(DT_GENKEY, &dflt, sizeof dflt, t, r, a);
      GenKeyCurve c(&doc, 1, t, r, a);
      for (auto [f, v] : keys) c.SetKey1(f, v);
    });
  }
  std::vector<int32_t> KeyFrames(int32_t t, int32_t r, int32_t a) const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < doc.GetCount(t, r, a); ++i) {
      GenKey k;
      doc.GetValue(DT_GENKEY, &k, sizeof k, t, r, a, i);
      out.push_back(k.frame);
    }
    return out;
  }
  double KeyValue(int32_t t, int32_t r, int32_t a, int32_t i) const {
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, t, r, a, i);
    return k.val[0];
  }
  // Elements are stored in the order given, with no sorting here, so callers pass the keys by
  // rising frame.
  void MakeEnable(int32_t t, int32_t r, int32_t a, const std::vector<uint32_t>& keys) {
    Fill([&] {
      const uint32_t none = 0;
      doc.MakeList(DT_ENAKEY, &none, 4, t, r, a);
      for (size_t i = 0; i < keys.size(); ++i)
        doc.SetValue(DT_ENAKEY, &keys[i], 4, t, r, a, static_cast<int32_t>(i));
    });
  }
  std::vector<uint32_t> Enable(int32_t t, int32_t r, int32_t a) const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < doc.GetCount(t, r, a); ++i) {
      uint32_t k;
      doc.GetValue(DT_ENAKEY, &k, 4, t, r, a, i);
      out.push_back(k);
    }
    return out;
  }
  // Makes everything f changes one undo step. An ASSERT inside f would leave only the lambda, so
  // AcceptUndo would still run and the test would go on.
  template <class F>
  void Recorded(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("Time shift");
  }
};

TEST_F(TimeShiftTest, KeyListRule) {
  const int32_t t = AddTracker(0, "T");
  MakeKeys(A_TRACKER, t, TRACKER_SIZE, {{0, 1.0}, {10, 2.0}});
  const int32_t p[3] = {A_TRACKER, t, TRACKER_SIZE};
  Recorded([&] { ShiftKeyList(doc, p, 3); });
  // The old keys move from 0 and 10 to 3 and 13. A new key at 0 repeats the value of the old first
  // key, so the inserted frames 0 to 2 hold 1.0.
  EXPECT_EQ(KeyFrames(A_TRACKER, t, TRACKER_SIZE), (std::vector<int32_t>{0, 3, 13}));
  EXPECT_EQ(KeyValue(A_TRACKER, t, TRACKER_SIZE, 0), 1.0);
  EXPECT_EQ(KeyValue(A_TRACKER, t, TRACKER_SIZE, 1), 1.0);

  MakeKeys(A_TRACKER, t, TRACKER_XSRCH, {{2, 1.0}, {4, 3.0}, {9, 8.0}});
  // The curve must be read before the shift, since old frame 5 becomes frame 0 and its
  // interpolated value is what the new first key has to carry.
  double at5 = 0;
  {
    GenKeyCurve c(&doc, 1, A_TRACKER, t, TRACKER_XSRCH);
    at5 = c.Eval1(5);
  }
  const int32_t q[3] = {A_TRACKER, t, TRACKER_XSRCH};
  Recorded([&] { ShiftKeyList(doc, q, -5); });
  // Keys 2 and 4 would land at -3 and -1 and are dropped, while 9 moves to 4. Frame 5 lay between
  // two keys, so a key with the value read there is made at 0 and the curve keeps its shape from
  // then on.
  EXPECT_EQ(KeyFrames(A_TRACKER, t, TRACKER_XSRCH), (std::vector<int32_t>{0, 4}));
  EXPECT_DOUBLE_EQ(KeyValue(A_TRACKER, t, TRACKER_XSRCH, 0), at5);
  EXPECT_EQ(KeyValue(A_TRACKER, t, TRACKER_XSRCH, 1), 8.0);

  // A key landing exactly on the new first frame keeps its value.
  MakeKeys(A_TRACKER, t, TRACKER_WEIGHT, {{1, 4.0}, {5, 6.0}});
  const int32_t w[3] = {A_TRACKER, t, TRACKER_WEIGHT};
  Recorded([&] { ShiftKeyList(doc, w, -5); });
  // Old key 1 falls off the front and old key 5 becomes 0, so the list ends with one key and no
  // interpolated duplicate beside it.
  EXPECT_EQ(KeyFrames(A_TRACKER, t, TRACKER_WEIGHT), std::vector<int32_t>{0});
  EXPECT_EQ(KeyValue(A_TRACKER, t, TRACKER_WEIGHT, 0), 6.0);
}

TEST_F(TimeShiftTest, EnableKeysAndLockList) {
  const int32_t fwd = AddTracker(0, "F");
  const int32_t bwd = AddTracker(0, "B");
  MakeEnable(A_TRACKER, fwd, TRACKER_ENA, {kOn | 1, 3});
  MakeEnable(A_TRACKER, bwd, TRACKER_ENA, {kOn | 1, 3});
  const int32_t pf[3] = {A_TRACKER, fwd, TRACKER_ENA};
  const int32_t pb[3] = {A_TRACKER, bwd, TRACKER_ENA};
  Recorded([&] {
    ShiftEnableKeys(doc, pf, -5, false);
    ShiftEnableKeys(doc, pb, -5, true);
  });
  // Both keys lie before old frame 5. With the last argument false, the state reached by then,
  // off, is kept as a single key at frame 0; with true the list ends up empty.
  EXPECT_EQ(Enable(A_TRACKER, fwd, TRACKER_ENA), std::vector<uint32_t>{0u});
  EXPECT_TRUE(Enable(A_TRACKER, bwd, TRACKER_ENA).empty());

  MakeEnable(A_TRACKER, fwd, TRACKER_HASOFF, {kOn | 0, 7});
  const int32_t ph[3] = {A_TRACKER, fwd, TRACKER_HASOFF};
  Recorded([&] { ShiftEnableKeys(doc, ph, 3, false); });
  // Unlike a value key list, an enable list gets no extra key at frame 0 when frames are inserted:
  // the two keys only move, from 0 and 7 to 3 and 10.
  EXPECT_EQ(Enable(A_TRACKER, fwd, TRACKER_HASOFF), (std::vector<uint32_t>{kOn | 3, 10}));

  Fill([&] {
    const int32_t none = 0;
    doc.MakeList(DT_INT, &none, 4, A_OBJECT, 0, OBJ_AXIS_LOCK);
    // The four words become 0x3100, 0x3200, 0x3300 and 0x3400. The differing 0x100 digits show
    // where each word ends up, and the common 0x3000 bits show which words the shift alters.
    for (int32_t i = 0; i < 4; ++i) doc.SetInt(0x100 * (i + 1) | 0x3000, A_OBJECT, 0, OBJ_AXIS_LOCK, i);
  });
  const int32_t pl[3] = {A_OBJECT, 0, OBJ_AXIS_LOCK};
  Recorded([&] { ShiftLockList(doc, pl, 2); });
  std::vector<int32_t> words;
  for (int32_t i = 0; i < doc.GetCount(A_OBJECT, 0, OBJ_AXIS_LOCK); ++i)
    words.push_back(doc.GetInt(A_OBJECT, 0, OBJ_AXIS_LOCK, i));
  // Word 0 stays in front, and the two inserted words are copies of it with the 0x3000 bits
  // cleared (0x3100 gives 0x100). The other three follow unchanged, two places later.
  EXPECT_EQ(words, (std::vector<int32_t>{0x3100, 0x100, 0x100, 0x3200, 0x3300, 0x3400}));
  Recorded([&] { ShiftLockList(doc, pl, -4); });
  EXPECT_EQ(doc.GetCount(A_OBJECT, 0, OBJ_AXIS_LOCK), 2);
  // Dropping four of the six words brings 0x3300 to the front, and the new first word has all of
  // the 0xfff000 bits set.
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_AXIS_LOCK, 0), 0x3300 | 0xfff000);
}

// The expected results for one shift distance d; the starting scene is the same for every case and
// is built in the test body.
struct ShiftCase {
  int32_t d;
  int32_t start, end;                  // the shot's range after the shift
  std::vector<int32_t> trackerKeys;    // TRACKER_KEY frames
  std::vector<int32_t> sizeKeys;       // TRACKER_SIZE key frames
  int32_t histCount, firstHist;        // TRACKER_HIST: count and first element's marker
  std::vector<int32_t> selFrames;      // key selection
  int32_t blipSlots;
  int32_t noteBegin, noteEnd;
  int32_t txfrm;
  int32_t blfrm;
};

// The parameter interface is added beside TimeShiftTest because that class already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class ShotShift : public TimeShiftTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShotShift, MovesEverythingOfTheShotOnly) {
  const ShiftCase& c = GetParam();
  const int32_t camB = AddCamera();
  Fill([&] {
    // Both shots get the same range and blip slots, and below their trackers get the same keys, so
    // whatever differs afterwards comes from the shift of shot 0.
    for (int32_t s : {0, 1}) {
      doc.SetInt(20, A_SHOT, s, SHOT_FRAMECNT);
      doc.SetInt(2, A_SHOT, s, SHOT_START);
      doc.SetInt(17, A_SHOT, s, SHOT_END);
      for (int32_t f = 0; f < 20; ++f) doc.MakeNode(A_BLIP, s, f);
    }
  });
  const int32_t t = AddTracker(0, "T");
  const int32_t other = AddTracker(camB, "Other");
  for (int32_t tr : {t, other}) {
    MakeKeys(A_TRACKER, tr, TRACKER_SIZE, {{0, 1.0}, {10, 2.0}});
    Fill([&] {
      const TrkKey none{-1, 0, 0};
      doc.MakeList(DT_TRKKEY, &none, sizeof none, A_TRACKER, tr, TRACKER_KEY);
      const TrkKey k0{0, 1, 1}, k1{10, 2, 2};
      doc.SetValue(DT_TRKKEY, &k0, sizeof k0, A_TRACKER, tr, TRACKER_KEY, 0);
      doc.SetValue(DT_TRKKEY, &k1, sizeof k1, A_TRACKER, tr, TRACKER_KEY, 1);
      const int32_t h0[4] = {};
      doc.MakeList(DT_TRKHIST, h0, 16, A_TRACKER, tr, TRACKER_HIST);
      for (int32_t f = 0; f < 20; ++f) {
        // The marker f + 100 tells which old frame an element came from: 105 in front means five
        // were removed, and 0 means a blank one was inserted.
        const int32_t h[4] = {f + 100, 0, 0, 0};
        doc.SetValue(DT_TRKHIST, h, 16, A_TRACKER, tr, TRACKER_HIST, f);
      }
      doc.SetInt(12, A_TRACKER, tr, TRACKER_BLFRM);
    });
  }
  const int32_t m = AddMesh(0, 0, 0, "M");
  int32_t note = -1, otherNote = -1;
  Fill([&] {
    // AddMesh set this to 5. Starting at 4, a shift of -5 would give -1, the value AddMesh writes
    // for a mesh without a texture object, so the expected result is 0.
    doc.SetInt(4, A_MESH, m, MESH_TXFRM);
    note = NewNote(doc);
    SetNoteShot(doc, note, 0);
    SetNoteBegin(doc, note, 4);
    SetNoteEnd(doc, note, 12);
    otherNote = NewNote(doc);
    SetNoteShot(doc, otherNote, 1);
    SetNoteBegin(doc, otherNote, 4);
    SetNoteEnd(doc, otherNote, 12);
    const int32_t key[kKeySelKeyLen] = {2, t, TRACKER_SIZE, -1, 0};
    Tab<int32_t> frames;
    // Frame 2 is selected although the size list has no key there, so the selection has to be
    // shifted by its own frames and not by looking up keys.
    frames.Append(2);
    frames.Append(10);
    ChangeKeySelection(doc, key, frames, true);
  });
  // Taken after the last Fill, so it is the exact state that undo must bring back.
  const std::string before = Dump(doc);
  const std::string otherTracker = [&] {
    std::string s;
    DumpNode(doc.GetNode(A_TRACKER, other), s);
    return s;
  }();

  Recorded([&] { EXPECT_EQ(TimeShiftShot(doc, 0, c.d), 0); });

  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_START), c.start);
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_END), c.end);
  std::vector<int32_t> tk;
  for (int32_t i = 0; i < doc.GetCount(A_TRACKER, t, TRACKER_KEY); ++i) {
    TrkKey k;
    doc.GetValue(DT_TRKKEY, &k, sizeof k, A_TRACKER, t, TRACKER_KEY, i);
    tk.push_back(k.frame);
  }
  EXPECT_EQ(tk, c.trackerKeys);
  EXPECT_EQ(KeyFrames(A_TRACKER, t, TRACKER_SIZE), c.sizeKeys);
  EXPECT_EQ(doc.GetCount(A_TRACKER, t, TRACKER_HIST), c.histCount);
  int32_t h[4];
  doc.GetValue(DT_TRKHIST, h, 16, A_TRACKER, t, TRACKER_HIST, 0);
  EXPECT_EQ(h[0], c.firstHist);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), c.blfrm);
  int32_t key[kKeySelKeyLen];
  Tab<int32_t> sel;
  // Fatal on purpose: decoding entry 0 below needs the entry to exist.
  ASSERT_EQ(doc.GetCount(A_SCENE, SCENE_KEYSEL), 1);
  DecodeKeySelection(doc, 0, key, sel);
  EXPECT_EQ(std::vector<int32_t>(sel.Data(), sel.Data() + sel.Count()), c.selFrames);
  EXPECT_EQ(doc.GetCount(A_BLIP, 0), c.blipSlots);
  EXPECT_EQ(doc.GetCount(A_BLIP, 1), 20);
  EXPECT_EQ(doc.GetInt(A_NOTE, note, NOTE_BEGIN), c.noteBegin);
  EXPECT_EQ(doc.GetInt(A_NOTE, note, NOTE_END), c.noteEnd);
  EXPECT_EQ(doc.GetInt(A_NOTE, otherNote, NOTE_BEGIN), 4);
  EXPECT_EQ(doc.GetInt(A_NOTE, otherNote, NOTE_END), 12);
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_TXFRM), c.txfrm);
  EXPECT_EQ(doc.GetInt(A_SHOT, 1, SHOT_START), 2);
  std::string now;
  DumpNode(doc.GetNode(A_TRACKER, other), now);
  EXPECT_EQ(now, otherTracker);

  const std::string after = Dump(doc);
  // Comparing whole dumps after undo and redo also covers attributes that have no check of their
  // own above.
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
}

// For +3 the shot's start stays at 2 and its end, 17 + 3, stops at 19, the last of the 20 original
// frames. For -5 the start stops at 0 and the end becomes 12. Tracker keys at 0 and 10 give 3 and
// 13, or just 5, with no key made at 0 as the size list gets. The note 4 to 12 becomes 7 to 15, or
// 0 to 7.
INSTANTIATE_TEST_SUITE_P(Table, ShotShift,
                         ::testing::Values(ShiftCase{3, 2, 19, {3, 13}, {0, 3, 13}, 23, 0, {5, 13}, 23, 7, 15, 7, 15},
                                           ShiftCase{-5, 0, 12, {5}, {0, 5}, 15, 105, {5}, 15, 0, 7, 0, 7}));

TEST_F(TimeShiftTest, ObjectSeedPathAndFieldOfView) {
  Fill([&] {
    doc.SetInt(20, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(19, A_SHOT, 0, SHOT_END);
    HexKey k;
    k.x = 10.0;
    k.valid = SAMPLE_KEY;
    SetObjPathKey(doc, 0, 10, k, 1);
    // Only frame 10 is a key; filling gives the frames around it samples, so frame 5 has a value
    // to compare after the shift.
    FillObjPathFromKeys(doc, 0, true, true);
    SetObjFovSeed(doc, 0, 10, 1.0, SAMPLE_KEY);
    FillObjFovFromKeys(doc, 0, true, true);
    doc.SetInt(4, A_OBJECT, 0, OBJ_STARTF);
    doc.SetInt(15, A_OBJECT, 0, OBJ_ENDF);
  });
  HexKey at5;
  GetObjPathKey(doc, 0, 5, at5, 1);
  double fov5 = 0;
  GetObjFovSeedKey(doc, 0, 5, fov5);
  Recorded([&] { TimeShiftShot(doc, 0, -5); });
  HexKey k0, k5;
  // Old frame 5 was a filled sample, not a key. As the new first frame it becomes a key with the
  // same value, while the key at 10 moves to 5.
  EXPECT_EQ(GetObjPathKey(doc, 0, 0, k0, 1), SAMPLE_KEY);
  EXPECT_DOUBLE_EQ(k0.x, at5.x);
  EXPECT_EQ(GetObjPathKey(doc, 0, 5, k5, 1), SAMPLE_KEY);
  EXPECT_EQ(k5.x, 10.0);
  double f0 = 0;
  EXPECT_EQ(GetObjFovSeedKey(doc, 0, 0, f0), SAMPLE_KEY);
  EXPECT_DOUBLE_EQ(f0, fov5);
  // The range 4 to 15 would become -1 to 10, and its start stops at 0. The later shift by +3 moves
  // this start to 3, whereas a shot's own start stays put.
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_STARTF), 0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_ENDF), 10);

  Recorded([&] { TimeShiftShot(doc, 0, 3); });
  EXPECT_EQ(GetObjPathKey(doc, 0, 8, k5, 1), SAMPLE_KEY);
  EXPECT_EQ(k5.x, 10.0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_STARTF), 3);
}

// Preprocessing keys count source frames: an interlaced shot moves them by
// half the shift, toward zero; a preset of another shot stays.
TEST_F(TimeShiftTest, PreprocessorKeysOfShotAndPresets) {
  // Without interlace, 4 and 8 move by 3 to 7 and 11, then by -5 to 2 and 6 with a new key at 0.
  // Interlaced, 3 / 2 gives 1, so they reach 5 and 9; -5 / 2 gives -2, so they come back to 3 and
  // 7. Rounding down would give -3 and end at 2 and 6.
  struct Case {
    int32_t intlc;
    std::vector<int32_t> afterInsert, afterRemove;
  } cases[] = {{0, {7, 11}, {0, 2, 6}}, {1, {5, 9}, {0, 3, 7}}};
  // The camera is needed only for the shot it brings, row 1, which the second preset refers to.
  const int32_t camB = AddCamera();
  (void)camB;
  const int32_t mine = AddPreset(0);
  const int32_t theirs = AddPreset(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intlc);
    Fill([&] {
      doc.SetInt(c.intlc, A_SHOT, 0, SHOT_INTLC);
      doc.SetInt(40, A_SHOT, 0, SHOT_FRAMECNT);
    });
    // Preset rows are addressed with the same SHOT_ attribute numbers as shot rows, so one helper
    // call serves both tables.
    for (auto [t, r] : {std::pair{A_SHOT, 0}, std::pair{A_PREPSET, mine}, std::pair{A_PREPSET, theirs}})
      MakeKeys(t, r, SHOT_PREBLUR, {{4, 1.0}, {8, 2.0}});
    Recorded([&] { TimeShiftShot(doc, 0, 3); });
    EXPECT_EQ(KeyFrames(A_SHOT, 0, SHOT_PREBLUR), c.afterInsert);
    EXPECT_EQ(KeyFrames(A_PREPSET, mine, SHOT_PREBLUR), c.afterInsert);
    Recorded([&] { TimeShiftShot(doc, 0, -5); });
    EXPECT_EQ(KeyFrames(A_SHOT, 0, SHOT_PREBLUR), c.afterRemove);
    EXPECT_EQ(KeyFrames(A_PREPSET, mine, SHOT_PREBLUR), c.afterRemove);
    // Frame 0 takes the curve's value from before its first key, which is that key's 1.0.
    EXPECT_EQ(KeyValue(A_PREPSET, mine, SHOT_PREBLUR, 0), 1.0);
    EXPECT_EQ(KeyFrames(A_PREPSET, theirs, SHOT_PREBLUR), (std::vector<int32_t>{4, 8}));
  }
}

TEST_F(TimeShiftTest, ZeroShiftChangesNothing) {
  const std::string before = Dump(doc);
  Recorded([&] { TimeShiftShot(doc, 0, 0); });
  EXPECT_EQ(Dump(doc), before);
}

}  // namespace
