/*
 * Checks key-frame curves that read and edit a list of GenKey elements in a scene. A curve answers
 * exact values on key frames, holds the end values outside them and joins the keys between by
 * natural cubic splines, with break keys splitting the curve into separate pieces. The spline data
 * is a cache built when first needed and dropped by edits. The tests store keys without recording,
 * evaluate them against hand-worked numbers or a separate solver, then edit through the curve and
 * compare the stored list, undo and redo.
 */
#include "scenedb/genkey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/rrand48.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "support/expect_assert.h"

namespace {

// The path of the one list most tests use; the helpers below read and write there.
constexpr int32_t kTab = 1, kRow = 0, kAttr = 5;

// Mind the argument order: the type comes between the first and the second component, so Key(10,
// 10, kBreakKey, 1, 2) holds the values 10, 1, 2.
GenKey Key(int32_t frame, double v0, int32_t type = 0, double v1 = 0, double v2 = 0) {
  GenKey k;
  k.val[0] = v0;
  k.val[1] = v1;
  k.val[2] = v2;
  k.frame = frame;
  k.keytype = type;
  return k;
}

// A scene with one key list at (kTab, kRow, kAttr), built without recording.
void MakeKeyList(SceneDb& db, const std::vector<GenKey>& keys, const GenKey& dflt = Key(-1, 0)) {
  Unrecorded(db, [&] {
    db.MakeNode(kTab);
    db.MakeNode(kTab, kRow);
    // The default element matters beyond filling gaps: an empty list evaluates to it, and some new
    // keys take their type from it.
    db.MakeList(DT_GENKEY, &dflt, 32, kTab, kRow, kAttr);
    for (size_t i = 0; i < keys.size(); ++i)
      db.SetValue(DT_GENKEY, &keys[i], 32, kTab, kRow, kAttr, static_cast<int32_t>(i));
  });
}

std::vector<GenKey> StoredKeys(SceneDb& db) {
  // Reads the scene and not the curve's own view, so an edit that only reached the curve would
  // show.
  std::vector<GenKey> out(static_cast<size_t>(db.GetCount(kTab, kRow, kAttr)));
  for (size_t i = 0; i < out.size(); ++i)
    db.GetValue(DT_GENKEY, &out[i], 32, kTab, kRow, kAttr, static_cast<int32_t>(i));
  return out;
}

std::string Text(const std::vector<GenKey>& keys) {
  std::string s;
  for (const GenKey& k : keys) {
    char b[128];
    // One key reads "frame:v0,v1,v2/type " with a blank after each, including the last. %g keeps
    // six significant digits, so the expected lists use short numbers.
    std::snprintf(b, sizeof b, "%d:%g,%g,%g/%d ", k.frame, k.val[0], k.val[1], k.val[2], k.keytype);
    s += b;
  }
  return s;
}

// Natural cubic spline through (x, y), solved as a dense system: an
// independent reference for the tridiagonal sweep.
double ReferenceSpline(const std::vector<double>& x, const std::vector<double>& y, double t) {
  const size_t n = x.size();
  // Outside the keys the end values are held. This also keeps t strictly inside for the interval
  // search further down.
  if (t <= x[0]) return y[0];
  if (t >= x[n - 1]) return y[n - 1];
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  // The unknowns are the second derivatives at the keys. The first and last rows fix them at zero,
  // which is what makes the spline natural.
  a[0][0] = 1;
  a[n - 1][n - 1] = 1;
  // Each inner row makes the slopes of its two neighbouring intervals agree at the shared key. For
  // the values 0, 10, 0 at frames 0, 10, 20 it reads (20/3) m = -2, so m = -0.3.
  for (size_t i = 1; i + 1 < n; ++i) {
    a[i][i - 1] = (x[i] - x[i - 1]) / 6;
    a[i][i] = (x[i + 1] - x[i - 1]) / 3;
    a[i][i + 1] = (x[i + 1] - x[i]) / 6;
    a[i][n] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
  }
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Takes the largest entry of the column as pivot, so the division below is not by a needlessly
    // small number.
    std::swap(a[c], a[p]);
    // Clears the column above and below the pivot. The matrix ends up diagonal, and each unknown
    // then needs just one division.
    for (size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      double f = a[r][c] / a[c][c];
      for (size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = a[i][n] / a[i][i];
  size_t i = 0;
  while (!(x[i] <= t && t < x[i + 1])) ++i;
  // A and B are the weights of the two keys. At frame 5 of the example both are 0.5: the line
  // gives 5 and the cubic term (0.125 - 0.5) * -0.3 * 100 / 6 adds 1.875, making 6.875.
  double h = x[i + 1] - x[i], A = (x[i + 1] - t) / h, B = 1 - A;
  return A * y[i] + B * y[i + 1] + ((A * A * A - A) * m[i] + (B * B * B - B) * m[i + 1]) * h * h / 6;
}

TEST(GenKeyCurve, EvaluationTable) {
  struct Case {
    const char* what;
    std::vector<GenKey> keys;
    std::vector<std::pair<int32_t, double>> at;  // frame, value
  };
  // Each case lists keys and the values expected at some frames. A break key in the middle leaves
  // two pieces of two keys each, which are straight lines: 5 at frame 5 instead of 6.875. On the
  // first or last key the break type has no effect, as a piece ends there anyway.
  const Case cases[] = {
      {"no keys: the default", {}, {{-100, 7}, {-1, 7}, {0, 7}, {1000, 7}}},
      {"one key everywhere", {Key(3, 2)}, {{-10, 2}, {3, 2}, {50, 2}}},
      {"two keys: a line, held at the ends",
       {Key(0, 0), Key(10, 10)},
       {{-3, 0}, {0, 0}, {2, 2}, {5, 5}, {10, 10}, {15, 10}}},
      {"three keys: natural cubic",
       {Key(0, 0), Key(10, 10), Key(20, 0)},
       {{5, 6.875}, {15, 6.875}, {10, 10}, {0, 0}, {20, 0}, {-1, 0}, {21, 0}}},
      {"middle break key: two lines",
       {Key(0, 0), Key(10, 10, kBreakKey), Key(20, 0)},
       {{5, 5}, {15, 5}, {10, 10}, {1, 1}, {19, 1}}},
      {"break types on the ends change nothing",
       {Key(0, 0, kBreakKey), Key(10, 10), Key(20, 0, kBreakKey)},
       {{5, 6.875}, {15, 6.875}}},
      {"other key types are ordinary",
       {Key(0, 0, 2), Key(10, 10, 7), Key(20, 0, -1)},
       {{5, 6.875}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneDb db;
    // The default holds 7, a value no key uses, so the case without keys cannot pass by accident.
    MakeKeyList(db, c.keys, Key(-1, 7));
    GenKeyCurve cv(&db, 1, kTab, kRow, kAttr);
    EXPECT_EQ(cv.nkeys, static_cast<int32_t>(c.keys.size()));
    for (auto [f, v] : c.at) EXPECT_NEAR(cv.Eval1(f), v, 1e-12) << "frame " << f;
  }
}

double Unit(RRand48& rng) { return static_cast<double>(rng.Next()) / RRand48::MAX_VALUE; }

TEST(GenKeyCurve, PiecesMatchAReferenceSpline) {
  // A fixed seed, so a failing trial number can be run again.
  RRand48 rng(12345);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<GenKey> keys;
    // Frames start between -3 and 3, which covers negative ones, and each of the 2 to 11 keys lies
    // 1 to 9 frames after the one before. They rise strictly, as the reference solver divides by
    // the gaps.
    int32_t f = static_cast<int32_t>(rng.Next() % 7) - 3;
    const int32_t n = 2 + static_cast<int32_t>(rng.Next() % 10);
    for (int32_t i = 0; i < n; ++i) {
      // Breaks go on inner keys alone, about one in four.
      int32_t type = (i > 0 && i < n - 1 && rng.Next() % 4 == 0) ? kBreakKey : 0;
      keys.push_back(Key(f, Unit(rng) * 20 - 10, type, Unit(rng), Unit(rng) * 100));
      f += 1 + static_cast<int32_t>(rng.Next() % 9);
    }
    SceneDb db;
    MakeKeyList(db, keys);
    GenKeyCurve cv(&db, 3, kTab, kRow, kAttr);
    // Pieces run from break to break (the ends count as breaks).
    std::vector<size_t> brk{0};
    for (size_t i = 1; i + 1 < keys.size(); ++i)
      if (keys[i].keytype == kBreakKey) brk.push_back(i);
    brk.push_back(keys.size() - 1);
    for (size_t p = 0; p + 1 < brk.size(); ++p) {
      for (int c = 0; c < 3; ++c) {
        std::vector<double> x, y;
        // Both ends are included, so a break key closes one piece and opens the next. Its frame is
        // checked against both.
        for (size_t i = brk[p]; i <= brk[p + 1]; ++i) {
          x.push_back(keys[i].frame);
          y.push_back(keys[i].val[c]);
        }
        for (int32_t fr = keys[brk[p]].frame; fr <= keys[brk[p + 1]].frame; ++fr) {
          double v[3];
          cv.Eval3(fr, v);
          // The tolerance grows with the value, because the third component reaches 100 while the
          // second stays near 1.
          EXPECT_NEAR(v[c], ReferenceSpline(x, y, fr), 1e-9 * (1 + std::fabs(v[c])))
              << "trial " << trial << " frame " << fr << " component " << c;
        }
      }
    }
  }
}

TEST(GenKeyCurve, KeyFramesAreExactWithOrWithoutTheCache) {
  std::vector<GenKey> keys = {Key(0, 0.1, 0, 1.1), Key(4, 1.0 / 3, 0, 2.2), Key(9, -7.7, kBreakKey, 3.3),
                              Key(12, 0.3, 0, 4.4), Key(30, 1e-7, 0, 5.5)};
  SceneDb db;
  MakeKeyList(db, keys);
  GenKeyCurve cv(&db, 2, kTab, kRow, kAttr);
  // Runs before any frame between keys is asked for. The comparison is exact, so key values must
  // be copied and not come out of the spline formula.
  for (const GenKey& k : keys) {
    double v[2];
    cv.Eval2(k.frame, v);
    EXPECT_EQ(v[0], k.val[0]);
    EXPECT_EQ(v[1], k.val[1]);
  }
  EXPECT_FALSE(cv.CacheBuilt());  // a key frame needs no spline work
  // Frame 5 lies between keys and forces the cache. The loop is then repeated to show that key
  // frames stay exact with it present.
  cv.Eval1(5);
  EXPECT_TRUE(cv.CacheBuilt());
  for (const GenKey& k : keys) {
    double v[2];
    cv.Eval2(k.frame, v);
    EXPECT_EQ(v[0], k.val[0]);
    EXPECT_EQ(v[1], k.val[1]);
  }
}

TEST(GenKeyCurve, DamagedListsStayFinite) {
  // Frames repeated or out of order, as only a damaged file brings.
  const std::vector<std::vector<GenKey>> lists = {
      {Key(0, 1), Key(0, 2), Key(10, 3)},
      {Key(10, 1), Key(0, 2), Key(20, 3)},
      {Key(5, 1), Key(5, 2)},
      {Key(30, 1), Key(20, 2), Key(10, 3)},
  };
  for (const auto& keys : lists) {
    SceneDb db;
    MakeKeyList(db, keys);
    GenKeyCurve cv(&db, 1, kTab, kRow, kAttr);
    // Called directly, so the spline setup meets the equal and falling frames even if no evaluated
    // frame would need it. A zero gap must not turn into an infinity or a NaN.
    cv.BuildSplines();
    for (int32_t f = -5; f <= 35; ++f) EXPECT_TRUE(std::isfinite(cv.Eval1(f))) << Text(keys) << f;
  }
}

TEST(GenKeyCurve, TooManyComponentsIsAnInternalError) {
  SceneDb db;
  MakeKeyList(db, {Key(0, 1)});
  GenKeyCurve cv(&db, 1, kTab, kRow, kAttr);
  double v[3];
  // The curve was opened for one component, so asking for three breaks the rule that a request may
  // not exceed that number.
  EXPECT_ZV_ASSERT(cv.Eval3(0, v), "n <= nc");
}

// Runs op in an undo group, then checks the list, that undo restores the
// scene byte for byte and that redo brings the change back.
template <class Op>
void CheckRecorded(SceneDb& db, Op op, const std::string& wantKeys) {
  // The callers build their scene unrecorded, so the group around op is all that UndoStep can take
  // back, even when op changes nothing.
  const std::string before = Dump(db);
  db.BeginUndo();
  op();
  db.AcceptUndo("Key");
  EXPECT_EQ(Text(StoredKeys(db)), wantKeys);
  const std::string after = Dump(db);
  db.UndoStep();
  EXPECT_EQ(Dump(db), before);
  db.RedoStep();
  EXPECT_EQ(Dump(db), after);
}

TEST(GenKeyCurve, SetKeyTable) {
  const GenKey dflt = Key(-1, 5, 3, 6, 7);
  const std::vector<GenKey> three = {Key(0, 0, 0), Key(10, 10, kBreakKey, 1, 2), Key(20, 0, 2)};
  struct Case {
    const char* what;
    std::vector<GenKey> keys;
    int32_t frame;
    int32_t want;
    std::string list;
  };
  // Setting an existing frame replaces its values and keeps its type. A new key copies the type of
  // the key before it, or of the default element if there is none: frame 15 goes in at index 2
  // with the type 1 of frame 10, while frame -3 goes in at index 0 with type 3. The result is the
  // index of the key.
  const Case cases[] = {
      {"first key of an empty list takes the default's type", {}, 4, 0, "4:1,2,3/3 "},
      {"replace keeps the type", three, 10, 1, "0:0,0,0/0 10:1,2,3/1 20:0,0,0/2 "},
      {"before all takes the default's type", three, -3, 0, "-3:1,2,3/3 0:0,0,0/0 10:10,1,2/1 20:0,0,0/2 "},
      {"between takes the type of the key before", three, 15, 2,
       "0:0,0,0/0 10:10,1,2/1 15:1,2,3/1 20:0,0,0/2 "},
      {"after all", three, 21, 3, "0:0,0,0/0 10:10,1,2/1 20:0,0,0/2 21:1,2,3/2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneDb db;
    MakeKeyList(db, c.keys, dflt);
    GenKeyCurve cv(&db, 3, kTab, kRow, kAttr);
    // No index can be -1, so a call that does not run is noticed.
    int32_t got = -1;
    CheckRecorded(db, [&] { got = cv.SetKey3(c.frame, 1, 2, 3); }, c.list);
    EXPECT_EQ(got, c.want);
  }
}

TEST(GenKeyCurve, SetKeyFillsMissingComponentsAndReloads) {
  SceneDb db;
  MakeKeyList(db, {Key(0, 9, 0, 9, 9)});
  GenKeyCurve cv(&db, 3, kTab, kRow, kAttr);
  db.BeginUndo();
  // Components not given become 0. They keep neither the old 9 nor the default's values.
  EXPECT_EQ(cv.SetKey1(0, 4), 0);
  EXPECT_EQ(cv.SetKey2(8, 5, 6), 1);
  db.AcceptUndo("Key");
  EXPECT_EQ(Text(StoredKeys(db)), "0:4,0,0/0 8:5,6,0/0 ");
  EXPECT_EQ(cv.nkeys, 2);
  // The edits leave the cache unbuilt; the next evaluation makes it from the new list.
  EXPECT_FALSE(cv.CacheBuilt());
  // Frame 4 is halfway on the line from 4 to 5.
  EXPECT_DOUBLE_EQ(cv.Eval1(4), 4.5);
  // The cache follows further keys.
  db.BeginUndo();
  // The values 4, 5, 4 at frames 0, 8 and 16 now bend the curve, which passes 4.6875 at frame 4. A
  // stale cache would still answer 4.5.
  cv.SetKey1(16, 4);
  db.AcceptUndo("Key");
  EXPECT_NEAR(cv.Eval1(8), 5, 1e-12);
  EXPECT_GT(cv.Eval1(4), 4.5);  // now on a cubic through three keys
}

TEST(GenKeyCurve, DeleteKeysTable) {
  const GenKey dflt = Key(-1, 5, 3, 6, 7);
  const std::vector<GenKey> three = {Key(0, 0), Key(10, 10, kBreakKey), Key(20, 0)};
  struct Case {
    const char* what;
    std::vector<GenKey> keys;
    int32_t frame, flags;
    bool keepOne;
    int32_t want;
    std::string list;
  };
  // The frame counts only without kDelKeysAll: with both flags and frame 15 the whole list goes,
  // not just the key at 20. If keepOne is set and the list would end up empty, the default element
  // is stored as a key at frame 0 and the answer is 1. That also happens for a list that was empty
  // before, but not when other keys remain.
  const Case cases[] = {
      {"from frame 10", three, 10, kDelKeysFromFrame, false, 0, "0:0,0,0/0 "},
      {"from frame 11", three, 11, kDelKeysFromFrame, false, 0, "0:0,0,0/0 10:10,0,0/1 "},
      {"from before all", three, -5, kDelKeysFromFrame, false, 0, ""},
      {"from before all, keep one", three, -5, kDelKeysFromFrame, true, 1, "0:5,6,7/3 "},
      {"all", three, 99, kDelKeysAll, false, 0, ""},
      {"all wins over from-frame", three, 15, kDelKeysAll | kDelKeysFromFrame, false, 0, ""},
      {"the key at a frame", three, 10, 0, false, 0, "0:0,0,0/0 20:0,0,0/0 "},
      {"no key at the frame", three, 5, 0, true, 0, "0:0,0,0/0 10:10,0,0/1 20:0,0,0/0 "},
      {"the only key, keep one", {Key(7, 1)}, 7, 0, true, 1, "0:5,6,7/3 "},
      {"the only key", {Key(7, 1)}, 7, 0, false, 0, ""},
      {"empty list, keep one", {}, 3, 0, true, 1, "0:5,6,7/3 "},
      {"empty list", {}, 3, kDelKeysAll, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneDb db;
    MakeKeyList(db, c.keys, dflt);
    GenKeyCurve cv(&db, 1, kTab, kRow, kAttr);
    int32_t got = -1;
    CheckRecorded(db, [&] { got = cv.DeleteKeys(c.frame, c.flags, c.keepOne); }, c.list);
    EXPECT_EQ(got, c.want);
    // The curve's own count must follow the list through deletion and through the key put back.
    EXPECT_EQ(cv.nkeys, static_cast<int32_t>(StoredKeys(db).size()));
  }
}

TEST(GenKeyCurve, InitAndFree) {
  GenKeyCurve cv;
  EXPECT_EQ(cv.db, nullptr);
  EXPECT_EQ(cv.nc, 0);
  EXPECT_EQ(cv.tab, -1);
  EXPECT_EQ(cv.row, -1);
  EXPECT_EQ(cv.attr, -1);
  EXPECT_FALSE(cv.CacheBuilt());
  SceneDb db;
  MakeKeyList(db, {Key(0, 0), Key(10, 10)});
  // A default curve points nowhere. Its scene, component count and path can be filled in by hand,
  // but Load has to follow so that it picks up the keys.
  cv.db = &db;
  cv.nc = 1;
  cv.tab = kTab;
  cv.row = kRow;
  cv.attr = kAttr;
  cv.Load();
  EXPECT_DOUBLE_EQ(cv.Eval1(3), 3);
  EXPECT_TRUE(cv.CacheBuilt());
  // Free drops the cache but leaves the curve usable: the next evaluation between keys works again
  // without another Load.
  cv.Free();
  EXPECT_FALSE(cv.CacheBuilt());
  EXPECT_DOUBLE_EQ(cv.Eval1(7), 7);
}

TEST(GenKeyCurveSub, KeysOneLevelDeeper) {
  SceneDb db;
  const GenKey dflt = Key(-1, 2);
  Unrecorded(db, [&] {
    db.MakeNode(kTab);
    db.MakeNode(kTab, kRow);
    db.MakeNode(kTab, kRow, kAttr);
    // Three sibling lists under one attribute, so that an edit landing in the wrong one can be
    // seen.
    for (int32_t s = 0; s < 3; ++s) db.MakeList(DT_GENKEY, &dflt, 32, kTab, kRow, kAttr, s);
  });
  GenKeyCurveSub cv(&db, 1, kTab, kRow, kAttr, 1);
  EXPECT_DOUBLE_EQ(cv.Eval1(5), 2);
  const std::string before = Dump(db);
  db.BeginUndo();
  // Each result is the index at the time of insertion: 10 goes into the empty list at 0, then 0
  // goes in before it, and 20 is added at the end as 2.
  EXPECT_EQ(cv.SetKey1(10, 10), 0);
  EXPECT_EQ(cv.SetKey1(0, 0), 0);
  EXPECT_EQ(cv.SetKey1(20, 0), 2);
  db.AcceptUndo("Key");
  EXPECT_EQ(db.GetCount(kTab, kRow, kAttr, 0), 0);
  EXPECT_EQ(db.GetCount(kTab, kRow, kAttr, 1), 3);
  EXPECT_EQ(cv.nkeys, 3);
  EXPECT_NEAR(cv.Eval1(5), 6.875, 1e-12);
  // Users may point it at the keys themselves, with the cache not built.
  GenKeyCurveSub other;
  other.db = &db;
  other.nc = 1;
  other.tab = kTab;
  other.row = kRow;
  other.attr = kAttr;
  other.sub = 1;
  // Here no Load is called. The count and the key pointer are set by hand and must describe the
  // same list, and the first evaluation builds the spline data from them. The pointer leads into
  // the scene's own storage, so the curve is used before the undo below removes those keys.
  other.nkeys = db.GetCount(kTab, kRow, kAttr, 1);
  other.keys = static_cast<const GenKey*>(db.GetElemAddr(DT_GENKEY, 32, kTab, kRow, kAttr, 1, 0));
  EXPECT_NEAR(other.Eval1(15), 6.875, 1e-12);
  // All three keys were set in one group, so a single step returns to the empty list.
  db.UndoStep();
  EXPECT_EQ(Dump(db), before);
}

}  // namespace
