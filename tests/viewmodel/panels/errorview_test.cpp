// The error strip's data: per-frame errors against a numpy reprojection of
// the saved scene, counts against a brute-force count, the cache key and the
// choice of trackers.
#include "viewmodel/panels/errorview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "solver/trklimits.h"
#include "support/tempdir.h"
#include "tracking/solvedkit.h"

namespace {

const char* kPython = "/usr/bin/python3";
// True only when the interpreter starts and the import succeeds. Both output streams are
// discarded, so a machine without numpy leads to a skipped test and no noise in the log.
bool HaveNumpy() { return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0; }

// Runs a script with the system's Python (numpy installed there); its output.
std::string RunNumpy(const std::string& script, const std::string& args, int* status) {
  // Declared first so that the directory object outlives the child process that reads the script
  // from it. If the script cannot be written, Python finds no file and exits with an error, which
  // reaches the caller through status.
  TempDir dir;
  const std::string path = dir.File("ref.py");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  std::string out;
  // Only the script path is quoted. The args string is pasted in as it is, so the shell splits it
  // at spaces and each argument must be free of shell characters. Only standard output is
  // captured, so a Python traceback is not part of the returned text.
  FILE* p = popen((std::string(kPython) + " '" + path + "' " + args).c_str(), "r");
  // The comma expression stores -1 and returns the still empty output. Otherwise status is what
  // pclose reports, so 0 means the script ran to a normal end with exit code 0.
  if (!p) return *status = -1, out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// Reads the saved node tree and reprojects every tracker of the camera at
// every frame: prints "frame max sumsq count" lines.
const char* kReproject = R"PY(
import gzip, struct, sys
import numpy as np
path, cam, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
A_SHOT, A_TRACKER, A_OBJECT = 1, 2, 3
OBJ_SHOT, OBJ_PATHHIST, OBJ_TRACKERS, OBJ_FOVHIST, OBJ_FOVSEED = 2, 6, 8, 9, 10
TRACKER_HIST, TRACKER_SOLVE, TRACKER_ISSOLVED = 3, 20, 21
SHOT_ASPECT, SHOT_IMGWIDTH = 1, 139
data = gzip.open(path, 'rb').read()
pos = 0
def i32():
    global pos
    v = struct.unpack_from('<i', data, pos)[0]; pos += 4; return v
def node(tag):
    global pos
    if tag == 1:
        return table(i32())
    if tag == 2:
        ty, ln, cnt = i32(), i32(), i32()
        dflt = data[pos:pos + ln]; pos += ln
        el = [data[pos + k * ln: pos + (k + 1) * ln] for k in range(cnt)]; pos += ln * cnt
        return ('list', ty, dflt, el)
    ln = i32(); b = data[pos:pos + ln]; pos += ln
    return ('datum', tag, b)
def table(n):
    out = []
    for _ in range(n):
        t = i32()
        out.append(node(t) if t != 0 else None)
    return out
root = node(1)
obj = root[A_OBJECT][cam]
shot = root[A_SHOT][struct.unpack('<i', obj[OBJ_SHOT][2])[0]]
aspect = struct.unpack('<d', shot[SHOT_ASPECT][2])[0]
w = struct.unpack('<i', shot[SHOT_IMGWIDTH][2])[0]
def el(lst, f):
    e = lst[3]
    return e[f] if f < len(e) else lst[2]
fovl = obj[OBJ_FOVHIST] if obj[OBJ_FOVHIST] is not None and len(obj[OBJ_FOVHIST][3]) > 0 else obj[OBJ_FOVSEED]
def R(axis, a):
    c, s = np.cos(a), np.sin(a)
    if axis == 'x': return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])
    if axis == 'y': return np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]])
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])
C = np.array([[1, 0, 0], [0, 0, 1], [0, -1, 0]], float)
trk = [struct.unpack('<i', b)[0] for b in obj[OBJ_TRACKERS][3]]
for f in range(first, last + 1):
    x, y, z, tilt, pan, roll, valid, kt = struct.unpack('<6dii', el(obj[OBJ_PATHHIST], f))
    M = R('z', roll) @ R('x', tilt) @ R('y', pan) @ C
    fov = struct.unpack('<dii', el(fovl, f))[0]
    k = 1 / np.tan(fov / 2)
    errs = []
    for t in trk:
        row = root[A_TRACKER][t]
        if struct.unpack('<i', row[TRACKER_ISSOLVED][2])[0] == 0: continue
        hist = row[TRACKER_HIST]
        if f >= len(hist[3]): continue
        fl, u, v, fom = struct.unpack('<I3f', hist[3][f])
        if not fl & 4: continue
        X = np.array(struct.unpack('<3d', row[TRACKER_SOLVE][2]))
        c = (X - np.array([x, y, z])) @ M.T
        cc = np.array([k * c[0], -k * aspect * c[1], -c[2]])
        if cc[2] <= 0: continue
        up, vp = cc[0] / cc[2], cc[1] / cc[2]
        errs.append(np.hypot((u - up) * w / 2, (v - vp) / aspect * w / 2))
    e = np.array(errs)
    print(f, repr(float(e.max()) if len(e) else 0.0), repr(float((e ** 2).sum())), len(e))
)PY";

// A solved 60-frame scene whose camera is the active object and whose play range covers frames 0
// to 59, so an index into the per-frame arrays equals the frame number. The error data is cached
// outside the document, hence it is dropped once the scene is set up and again on destruction.
struct Strip {
  trktest::SolvedScene s{60};
  SceneDoc& doc = s.scene.doc;
  Strip() {
    s.scene.Fill([&] { doc.SetInt(1280, A_SHOT, s.scene.shot, SHOT_IMGWIDTH); });
    doc.activeObject = s.scene.camera;
    doc.playFirst = 0;
    doc.playLast = 59;
    FreeErrorViewData();
  }
  // The destructor body runs before the members are destroyed, so the cached data is released
  // while the document it was built from still exists.
  ~Strip() { FreeErrorViewData(); }
};

// Two independent computations are compared: the view data is built from the document in memory,
// the reference from the file written out of it. Both must describe the same state, so every edit
// has to come before WriteScene.
TEST(ErrorViewData, SolvedErrorsMatchNumpyReprojectionOfTheSavedScene) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is not installed";
  Strip st;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int i = 0; i < 25; ++i) {
    // Staggered spans make the sample count vary along the strip: a runs from 0 to 18 and b from
    // 43 to 59. For i = 13, a = 6 * 3 = 18 and b = 59 - 3 * 4 = 47.
    const int a = i % 7 * 3, b = 59 - i % 5 * 4;
    // C++ leaves open the order in which the arguments draw from rng, so positions may differ
    // between compilers. That does no harm, as the reference reads the positions back from the
    // saved scene.
    st.s.Track(st.s.InFront(8 + 4 * std::fabs(U(rng)), 3 * U(rng), 1.5 * U(rng)), a, b, 0.8, 100 + i);
  }
  // Large errors on a few records, and an unsolved tracker that is left out.
  st.s.Shift(0, 10, 3.5);
  // The shifted frames must lie inside the spans of their trackers: i = 0 gives 0 to 59, which
  // holds frame 10, and i = 3 gives 9 to 47, which holds frame 40.
  st.s.Shift(3, 40, -6.0);
  // The tracker has records on the whole range, so only its cleared solved flag can keep it out.
  // The list size of 25 and the per-frame sample counts below would both change if it were
  // included.
  const int32_t loose = st.s.Track(st.s.InFront(9, 0.2, 0.1), 0, 59, 0, 3);
  st.s.scene.Fill([&] { st.doc.SetInt(0, A_TRACKER, loose, TRACKER_ISSOLVED); });
  // An arbitrary value that the tracker errors would not produce, so the check on shown proves
  // that the number comes from the object's stored error and not from the per-frame data.
  st.s.scene.Fill([&] { st.doc.SetDouble(0.4321, A_OBJECT, st.s.scene.camera, OBJ_SCNERR); });
  const std::string path = st.s.scene.dir.File("solved.zvj");
  ASSERT_EQ(WriteScene(st.doc, path.c_str()), 1);
  int status = 0;
  // The last two arguments are the first and last frame, both inclusive, and must match the play
  // range set by the fixture.
  const std::string out = RunNumpy(kReproject, path + " " + std::to_string(st.s.scene.camera) + " 0 59", &status);
  ASSERT_EQ(status, 0) << out;
  ErrorViewData* r = GetErrorViewData(&st.doc);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->solvedMode, 1);
  EXPECT_EQ(r->hasData, 1);
  EXPECT_EQ(r->frameCount, 60);
  EXPECT_EQ(r->trackers.size(), 25u);
  EXPECT_EQ(r->imageWidth, 1280);
  EXPECT_DOUBLE_EQ(r->shown, 0.4321);
  std::istringstream in(out);
  int f, n, lines = 0;
  double mx, sq, top = 0;
  while (in >> f >> mx >> sq >> n) {
    ++lines;
    EXPECT_NEAR(r->maxErr[f], mx, 1e-9) << f;
    // The tolerance is relative for sums above 1 and absolute below, since rounding in a sum of
    // squares grows with its size.
    EXPECT_NEAR(r->sumSq[f], sq, 1e-9 * std::max(1.0, sq)) << f;
    EXPECT_EQ(r->samples[f], n) << f;
    // The scale is the largest per-frame root mean square, not the largest single error. With
    // errors 3 and 4 on a frame, sq = 25 and n = 2 give 3.54, although maxErr is 4. Frames without
    // samples are passed over to avoid dividing by zero.
    if (n > 0) top = std::max(top, std::sqrt(sq / n));
  }
  // The reference prints a line even for a frame without samples, so fewer than 60 lines means
  // that parsing stopped early and some frames went unchecked.
  EXPECT_EQ(lines, 60);
  EXPECT_NEAR(r->scale, top, 1e-9);
  // The shift scales to 3.5 * 1280 / 1920 = 2.33 pixels, and the bound of 2.0 leaves some room for
  // the record's own noise.
  EXPECT_GT(r->maxErr[10], 2.0);  // the shifted record (3.5 pixels of 1920 at 1280)
}

// A frame set per tracker: valid records and enable keys, with the count kept
// by hand.
TEST(ErrorViewData, CountModeEqualsBruteForceCount) {
  TrkScene sc(80);
  SceneDoc& doc = sc.doc;
  doc.activeObject = sc.camera;
  doc.playFirst = 5;
  doc.playLast = 70;
  FreeErrorViewData();
  std::mt19937 rng(11);
  // Indexed by absolute frame over the full 80 frames, unlike the view data, which starts at
  // playFirst. The comparison below therefore subtracts 5.
  std::vector<int> expect(80, 0);
  for (int i = 0; i < 40; ++i) {
    const int32_t t = sc.AddTracker();
    std::vector<int> valid(80, 0), ena(80, 0);
    // Lengths run from 30 to 80, so some histories stop inside the play range and others reach
    // past its end.
    const int len = 30 + static_cast<int>(rng() % 51);  // history length
    sc.Fill([&] {
      for (int f = 0; f < len; ++f) {
        valid[f] = rng() % 9 != 0;
        sc.axs().SetTrkFrame(t, f, valid[f] ? TRK_FLAGS_TRACKED : TRK_FLAGS_LOST, Point(0.1, 0.1), 0.5, true);
      }
      bool on = true;
      sc.axs().SetTrkEnabled(t, 0, true);
      int next = static_cast<int>(rng() % 20);
      for (int f = 0; f < 80; ++f) {
        // If next is drawn as 0, the f > 0 test keeps the key at frame 0 as it is. As f never
        // returns to 0, no later key is set either and the tracker stays enabled throughout.
        if (f == next && f > 0) {
          on = !on;
          sc.axs().SetTrkEnabled(t, f, on);
          next = f + 1 + static_cast<int>(rng() % 25);
        }
        // Mirrors how enable keys hold: the state at a frame is that of the last key at or before
        // it.
        ena[f] = on;
      }
    });
    // Picks i = 4, 17, 30 for one flag and 7, 18, 29 for the other. Six of the 40 trackers thus
    // carry a flag, and the skip below leaves them out of the expected count although their
    // records look like the rest.
    const bool zwt = i % 13 == 4, far = i % 11 == 7;
    if (zwt) sc.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT); });
    if (far) sc.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_GOTFAR); });
    if (zwt || far) continue;
    // A frame counts a tracker only if the record and the enable state hold on that frame and on
    // the next one. Frame 70 therefore depends on frame 71, which is outside the play range but
    // still in the history of a long enough tracker.
    for (int f = 5; f <= 70; ++f)
      if (f + 1 < len && valid[f] && valid[f + 1] && ena[f] && ena[f + 1]) ++expect[f];
  }
  ErrorViewData* r = GetErrorViewData(&doc);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->countMode, 1);
  EXPECT_EQ(r->fomMode, 0);
  EXPECT_EQ(r->frameCount, 66);
  int top = 0;
  for (int f = 5; f <= 70; ++f) {
    // In count mode the per-frame count is stored in sumSq.
    EXPECT_EQ(r->sumSq[f - 5], expect[f]) << f;
    top = std::max(top, expect[f]);
  }
  EXPECT_EQ(r->scale, top);
  EXPECT_EQ(r->shown, top);
  EXPECT_EQ(r->goodCount, 6);
  EXPECT_EQ(r->poorCount, 4);
  FreeErrorViewData();
}

TEST(ErrorViewData, KeyRebuildsOnSelectionAndUndoButNotOnTheCurrentFrame) {
  Strip st;
  for (int i = 0; i < 8; ++i) st.s.Track(st.s.InFront(9 + i, 0.3 * i - 1, 0.1 * i), 0, 59, 0.5, 50 + i);
  // The counter is shared by all builds in the process, so the test works with differences from a
  // starting value and never with absolute counts.
  const int64_t b0 = ErrorViewBuildCount();
  ErrorViewData* r = GetErrorViewData(&st.doc);
  EXPECT_EQ(ErrorViewBuildCount(), b0 + 1);
  EXPECT_EQ(r->trackers.size(), 8u);
  for (int f = 0; f < 60; f += 7) {
    st.doc.currentFrame = f;
    // An equal pointer together with an unchanged build count shows that the cached data was
    // returned. The pointer alone would not prove it, as a rebuild could reuse the same object.
    EXPECT_EQ(GetErrorViewData(&st.doc), r);
  }
  EXPECT_EQ(ErrorViewBuildCount(), b0 + 1);
  TrkAxs& axs = st.s.scene.axs();
  st.doc.BeginUndo();
  axs.SetTrkSelected(2, true);
  axs.SetTrkSelected(5, true);
  // An open group is never cached over.
  GetErrorViewData(&st.doc);
  const int64_t b1 = ErrorViewBuildCount();
  GetErrorViewData(&st.doc);
  // Nothing changed between the last two calls, so the extra build can only come from the group
  // that is still open.
  EXPECT_EQ(ErrorViewBuildCount(), b1 + 1);
  st.doc.AcceptSelectionUndo();
  r = GetErrorViewData(&st.doc);
  ASSERT_EQ(r->trackers.size(), 2u);
  EXPECT_EQ(r->trackers[0], 2);
  EXPECT_EQ(r->trackers[1], 5);
  EXPECT_EQ(r->solvedMode, 0);  // selected trackers: the error mode
  const int64_t b2 = ErrorViewBuildCount();
  EXPECT_EQ(GetErrorViewData(&st.doc), r);
  // Undoing the selection brings back the state with nothing selected, so the list returns to all
  // 8 trackers. The data for the two selected ones must not be served again.
  st.doc.UndoStep();
  r = GetErrorViewData(&st.doc);
  EXPECT_EQ(ErrorViewBuildCount(), b2 + 1);
  EXPECT_EQ(r->trackers.size(), 8u);
  // The play range is part of the key.
  st.doc.playLast = 30;
  r = GetErrorViewData(&st.doc);
  EXPECT_EQ(ErrorViewBuildCount(), b2 + 2);
  EXPECT_EQ(r->frameCount, 31);
  // A range that ends before it starts.
  st.doc.playLast = 3;
  st.doc.playFirst = 9;
  // Plain arithmetic would give 3 - 9 + 1 = -5 frames. The count must be clamped to 0, and the
  // scale stays 0 as there is nothing to measure.
  r = GetErrorViewData(&st.doc);
  EXPECT_EQ(r->frameCount, 0);
  EXPECT_EQ(r->scale, 0.0);
}

TEST(ErrorViewData, SoleTrackerPreferenceCases) {
  struct Case {
    int sole;
    std::vector<int32_t> sel;
    size_t listed;
    int solvedMode, hasData;
  } cases[] = {
      {1, {3}, 1, 0, 1},          // one selected: that tracker
      {1, {0, 1, 2, 3, 4}, 5, 1, 1},  // all selected: the whole object
      {1, {1, 3}, 0, 1, 0},       // any other selection: only the solve error
      {0, {1, 3}, 2, 0, 1},       // off: the selection
      {0, {}, 5, 1, 1},           // off, nothing selected: the whole object
  };
  // Each case gets its own scene, as selections would otherwise carry over from one case to the
  // next.
  for (const Case& c : cases) {
    Strip st;
    for (int i = 0; i < 5; ++i) st.s.Track(st.s.InFront(9 + i, 0.3 * i - 1, 0.1 * i), 0, 59, 0.5, 70 + i);
    st.s.scene.Fill([&] { st.doc.SetDouble(0.75, A_OBJECT, st.s.scene.camera, OBJ_SCNERR); });
    // The preference lives outside the scene and would leak into later tests, so it is set back at
    // the end of each pass. The checks in between are EXPECT, not ASSERT, so that a failure cannot
    // skip the reset.
    SetErrorViewSoleSelection(c.sole != 0);
    st.s.scene.Fill([&] {
      for (int32_t t : c.sel) st.s.scene.axs().SetTrkSelected(t, true);
    });
    // The selection flags were written inside Fill and not through an accepted selection undo as
    // in the key test, so the selection is marked stale by hand before it is read.
    st.s.scene.axs().MarkSelectionStale();
    ErrorViewData* r = GetErrorViewData(&st.doc);
    EXPECT_EQ(r->trackers.size(), c.listed) << c.sole << " " << c.sel.size();
    EXPECT_EQ(r->solvedMode, c.solvedMode) << c.sole << " " << c.sel.size();
    EXPECT_EQ(r->hasData, c.hasData) << c.sole << " " << c.sel.size();
    // This also covers the case with two of five trackers selected: no tracker is listed and
    // hasData is 0, yet the stored solve error is still shown.
    if (c.solvedMode) EXPECT_DOUBLE_EQ(r->shown, 0.75);
    SetErrorViewSoleSelection(false);
  }
}

TEST(ErrorViewData, OneUnsolvedTrackerShowsItsFigureOfMerit) {
  Strip st;
  for (int i = 0; i < 4; ++i) st.s.Track(st.s.InFront(9 + i, 0.3 * i - 1, 0.1 * i), 0, 59, 0.5, 90 + i);
  TrkAxs& axs = st.s.scene.axs();
  st.s.scene.Fill([&] {
    for (int f = 0; f < 60; ++f) {
      const TrackerHist h = axs.GetTrkHist(1, f);
      // Flags and position are written back unchanged, so only the figure of merit differs. It
      // rises from 0.5 at frame 0 to 0.795 at frame 59, which gives every frame its own value.
      axs.SetTrkFrame(1, f, h.flags, Point(h.u, h.v), 0.5 + f / 200.0, true);
    }
    st.doc.SetInt(0, A_TRACKER, 1, TRACKER_ISSOLVED);
    axs.SetTrkSelected(1, true);
  });
  axs.MarkSelectionStale();
  ErrorViewData* r = GetErrorViewData(&st.doc);
  EXPECT_EQ(r->fomMode, 1);
  double top = 0;
  for (int f = 0; f < 60; ++f) {
    const bool valid = axs.GetTrkHist(1, f).flags & TRK_VALID;
    // The record holds the figure as a float, so the expected value is rounded the same way before
    // the comparison. Frames without a valid record are expected to show 0.
    const double want = valid ? static_cast<float>(0.5 + f / 200.0) : 0.0;
    EXPECT_NEAR(r->maxErr[f], want, 1e-7) << f;
    top = std::max(top, want);
  }
  // Guards against an empty check: 0.6 is reached at frame 20, so at least one valid record must
  // lie beyond it.
  EXPECT_GT(top, 0.6);
  EXPECT_NEAR(r->scale, top, 1e-7);
  // Solved again: its reprojection error.
  st.doc.BeginUndo();
  // The edit is wrapped in an undo group because an accepted group invalidates the cached data.
  st.doc.SetInt(1, A_TRACKER, 1, TRACKER_ISSOLVED);
  st.doc.AcceptUndo("solve");
  r = GetErrorViewData(&st.doc);
  EXPECT_EQ(r->fomMode, 0);
  EXPECT_EQ(r->solvedMode, 0);
  // The figure of merit gave a scale above 0.6, so this bound tells the reprojection error apart
  // from a stale result.
  EXPECT_LT(r->scale, 0.6);
}

// The current item is a GeoH-tracked moving object: its per-frame error.
class ThingHooks : public TrackingDocHooks {
 public:
  // Reads the member at call time, so the test can install the hooks first and fill in the object
  // id once the object exists.
  int32_t CurrentThingObject(SceneDoc&) override { return thing; }
  int32_t thing = -1;
};

TEST(ErrorViewData, GeoHObjectShowsItsErrorWithNegativesAsZero) {
  TrkScene sc(20);
  ThingHooks hooks;
  DocTrackHooks* prev = SetDocTrackHooks(&hooks);
  const int32_t o = sc.AddMoving();
  hooks.thing = o;
  sc.Fill([&] {
    sc.doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, o, OBJ_SOLVEMD);
    const float zero = 0;
    sc.doc.MakeList(DT_FLOAT, &zero, 4, A_OBJECT, o, OBJ_GEOHERR);
    for (int f = 0; f < 20; ++f) {
      // Multiples of 0.25 are exact in float, which allows exact comparisons below. The one
      // negative value is placed inside the play range so that its replacement by 0 is seen.
      const float e = f == 7 ? -1.0f : 0.25f * f;
      sc.doc.SetValue(DT_FLOAT, &e, 4, A_OBJECT, o, OBJ_GEOHERR, f);
    }
  });
  // The active object stays the camera, so the data can only reach the moving object through the
  // hook.
  sc.doc.activeObject = sc.camera;
  sc.doc.playFirst = 2, sc.doc.playLast = 11;
  FreeErrorViewData();
  ErrorViewData* r = GetErrorViewData(&sc.doc);
  EXPECT_EQ(r->geoMode, 1);
  EXPECT_EQ(r->hasData, 1);
  EXPECT_EQ(r->geoObject, o);
  for (int f = 2; f <= 11; ++f) EXPECT_DOUBLE_EQ(r->maxErr[f - 2], f == 7 ? 0.0 : 0.25 * f) << f;
  // Taken from frame 11, the last in the play range: 0.25 * 11 = 2.75. Using the whole list would
  // give 4.75 from frame 19.
  EXPECT_DOUBLE_EQ(r->scale, 2.75);
  EXPECT_DOUBLE_EQ(r->shown, 2.75);
  FreeErrorViewData();
  // The hooks object is a local variable, so the previous hooks must be back in place before it
  // goes out of scope.
  SetDocTrackHooks(prev);
}

TEST(SolveTrackerCountLimits, ByMode) {
  TrkScene sc(10);
  struct Case {
    int mode, lensMode, good, poor;
  } cases[] = {{SOLVE_AUTO, 0, 6, 4}, {SOLVE_AUTO, 2, 7, 4},     {SOLVE_TRIPOD, 0, 3, 2},
               {SOLVE_REFINE_TRIPOD, 2, 3, 2}, {SOLVE_MOCAP, 0, 1, 0}, {SOLVE_GEOHTRACK, 0, 0, 0},
               {SOLVE_FROM_PATH, 0, 6, 4}};
  for (const Case& c : cases) {
    sc.Fill([&] {
      sc.doc.SetInt(c.mode, A_OBJECT, sc.camera, OBJ_SOLVEMD);
      sc.doc.SetInt(c.lensMode, A_OBJECT, sc.camera, OBJ_LENSMODE);
    });
    // Both start at -1, a value that no case expects, so an output left unwritten fails the check.
    int32_t g = -1, p = -1;
    SolveTrackerCountLimits(sc.doc, sc.camera, g, p);
    EXPECT_EQ(g, c.good) << c.mode;
    EXPECT_EQ(p, c.poor) << c.mode;
  }
}


// ---- the strip's pixels ----

ErrorBarColors Defaults() {
  // The back colour fills the graph where no bar reaches, while background is what the value box
  // returns when it has nothing to show. They differ so that tests can tell them apart.
  ErrorBarColors c;
  c.background = MakeColor(48, 48, 48), c.good = MakeColor(0, 224, 0), c.poor = MakeColor(255, 255, 0);
  c.bad = MakeColor(255, 0, 0), c.markLow = MakeColor(16, 16, 16), c.markHigh = MakeColor(255, 255, 255);
  c.back = MakeColor(24, 24, 24), c.text = MakeColor(16, 16, 16), c.fom = MakeColor(128, 144, 255);
  c.geo = MakeColor(216, 16, 142);
  return c;
}

// (r, g, b) of pixel (x, y), row 0 at the bottom.
std::vector<int> Px(const std::vector<uint8_t>& img, int gw, int x, int y) {
  // Rows are padded to a multiple of 4 bytes: 8 pixels take 24 bytes as they are, while 2 pixels
  // take 6 and are padded to 8.
  const int stride = (gw * 3 + 3) / 4 * 4;
  const uint8_t* p = img.data() + y * stride + x * 3;
  // The bytes are stored as blue, green, red and are turned round here.
  return {p[2], p[1], p[0]};
}

TEST(ErrorViewStrip, GeometryAndFrameUnderTheCursor) {
  EXPECT_EQ(ErrorViewGraphWidth(60, 0), 40);
  EXPECT_EQ(ErrorViewGraphWidth(76, 0), 0);
  // Wide strips lose a fixed 76 pixels, or 152 with the second argument set (500 - 152 = 348).
  // Widths below that amount are expected to give two thirds instead: 60 gives 40 and 120 gives
  // 80.
  EXPECT_EQ(ErrorViewGraphWidth(500, 0), 424);
  EXPECT_EQ(ErrorViewGraphWidth(500, 1), 348);
  EXPECT_EQ(ErrorViewGraphWidth(120, 1), 80);
  EXPECT_EQ(ErrorViewFrameAt(10, 19, 0, 40), 10);
  EXPECT_EQ(ErrorViewFrameAt(10, 19, 39, 40), 19);
  // Ten frames over 40 columns make 4 columns per frame, so x = 4 is the first column of frame 11.
  // Positions outside the graph are clamped to the first or last frame.
  EXPECT_EQ(ErrorViewFrameAt(10, 19, 4, 40), 11);
  EXPECT_EQ(ErrorViewFrameAt(10, 19, -300, 40), 10);
  EXPECT_EQ(ErrorViewFrameAt(10, 19, 4000, 40), 19);
}

TEST(ErrorViewStrip, BarsZonesBlendsAndMark) {
  ErrorViewData r;
  r.firstFrame = 0, r.lastFrame = 3, r.frameCount = 4, r.hasData = 1;
  r.maxErr = {0.5, 1.6, 3.2, 2.25};
  r.sumSq.assign(4, 0), r.samples.assign(4, 0);
  r.scale = r.shown = 3.2;
  const ErrorBarColors c = Defaults();
  std::vector<uint8_t> img;
  const int gw = 8, h = 12;
  // Four frames over 8 columns give each frame two columns. The arguments after the size are the
  // current frame, the poor limit and the bad limit.
  ErrorViewBarImage(r, gw, h, 1, 1.0, 2.0, c, img);
  ASSERT_EQ(img.size(), 24u * 12);
  using V = std::vector<int>;
  // Column 4 is frame 2, exactly at the scale: the zones, no top blend.
  // poor limit at 12 / 3.2 = 3.75 rows, bad limit at 7.5.
  const V good{0, 224, 0}, poor{255, 255, 0}, bad{255, 0, 0}, back{24, 24, 24};
  for (int y : {0, 1, 2}) EXPECT_EQ(Px(img, gw, 4, y), good) << y;
  EXPECT_EQ(Px(img, gw, 4, 3), (V{64, 232, 0}));  // poor + (good - poor) * 0.75
  for (int y : {4, 5, 6}) EXPECT_EQ(Px(img, gw, 4, y), poor) << y;
  EXPECT_EQ(Px(img, gw, 4, 7), (V{255, 128, 0}));  // bad + (poor - bad) * 0.5
  for (int y : {8, 11}) EXPECT_EQ(Px(img, gw, 4, y), bad) << y;
  // Frame 0 (columns 0 and 1): 1.875 rows, the top row back + (good - back) * 0.875.
  for (int x : {0, 1}) {
    EXPECT_EQ(Px(img, gw, x, 0), good);
    EXPECT_EQ(Px(img, gw, x, 1), (V{3, 199, 3}));
    for (int y = 2; y < h; ++y) EXPECT_EQ(Px(img, gw, x, y), back) << y;
  }
  // Frame 1 is current: column 2, bar top at row 6 (no fraction, so back);
  // every third row marked.
  EXPECT_EQ(Px(img, gw, 2, 0), (V{16, 16, 16}));
  EXPECT_EQ(Px(img, gw, 2, 3), (V{16, 16, 16}));
  // The bar is 1.6 / 3.2 * 12 = 6 rows high, so row 6 lies just above it. The expected 231 equals
  // 255 - 24, the inverse of back, whereas row 9 takes the plain high mark and rows 0 and 3,
  // inside the bar, the low one.
  EXPECT_EQ(Px(img, gw, 2, 6), (V{231, 231, 231}));
  EXPECT_EQ(Px(img, gw, 2, 9), (V{255, 255, 255}));
  EXPECT_EQ(Px(img, gw, 2, 1), good);
  EXPECT_EQ(Px(img, gw, 2, 5), poor);
  EXPECT_EQ(Px(img, gw, 2, 7), back);
  EXPECT_EQ(Px(img, gw, 3, 0), good);  // the neighbour repeats the frame unmarked
  // Outside the range: no mark.
  std::vector<uint8_t> none;
  ErrorViewBarImage(r, gw, h, 9, 1.0, 2.0, c, none);
  EXPECT_EQ(Px(none, gw, 2, 0), good);
  EXPECT_EQ(Px(none, gw, 2, 9), back);
  // More frames than columns: the largest of the covered frames; rows padded.
  r.maxErr = {0.4, 3.2, 0.4, 0.4};
  // Column 0 covers frames 0 and 1 and takes 3.2, which fills all 12 rows. Column 1 covers frames
  // 2 and 3 and reaches 0.4 / 3.2 * 12 = 1.5 rows, so row 2 is already empty.
  ErrorViewBarImage(r, 2, h, -1, 1.0, 2.0, c, img);
  ASSERT_EQ(img.size(), 8u * 12);
  EXPECT_EQ(Px(img, 2, 0, 11), bad);
  EXPECT_EQ(Px(img, 2, 1, 2), back);
}

TEST(ErrorViewStrip, CountModeZonesAndValueBox) {
  ErrorViewData r;
  r.firstFrame = 10, r.lastFrame = 13, r.frameCount = 4, r.hasData = 1, r.countMode = 1;
  r.goodCount = 6, r.poorCount = 4;
  r.sumSq = {12, 5, 3, 0};
  r.maxErr.assign(4, 0), r.samples.assign(4, 0);
  // With 12 rows in the image below, one row stands for one count. The zones run the other way
  // from the error modes: low values are bad.
  r.scale = r.shown = 12;
  const ErrorBarColors c = Defaults();
  std::vector<uint8_t> img;
  ErrorViewBarImage(r, 4, 12, -5, 1.0, 2.0, c, img);
  using V = std::vector<int>;
  // Rows below 4 bad, 4 and 5 poor, from 6 good.
  EXPECT_EQ(Px(img, 4, 0, 3), (V{255, 0, 0}));
  EXPECT_EQ(Px(img, 4, 0, 4), (V{255, 255, 0}));
  EXPECT_EQ(Px(img, 4, 0, 6), (V{0, 224, 0}));
  EXPECT_EQ(Px(img, 4, 3, 0), (V{24, 24, 24}));  // a count of 0 draws back only
  struct Case {
    int current;
    int color;
    const char* text;
  } cases[] = {{10, c.good, "12#"}, {11, c.poor, "5#"}, {12, c.bad, "3#"}, {13, c.bad, "0#"}, {20, c.background, ""}};
  for (const Case& k : cases) {
    std::string text;
    // In count mode the box shows the count of the current frame and not the maximum held in
    // shown. Frame 20 lies outside 10 to 13, so it yields no text and the background colour.
    EXPECT_EQ(ErrorViewValueBox(r, k.current, 1.0, 2.0, c, text), k.color) << k.current;
    EXPECT_EQ(text, k.text) << k.current;
  }
}

TEST(ErrorViewStrip, ValueBoxByMode) {
  const ErrorBarColors c = Defaults();
  struct Case {
    int mode;  // 0 error, 1 solved, 2 fom, 3 geo
    double shown;
    int color;
    const char* text;
  } cases[] = {
      {0, 0.5, c.good, "0.500 hpix"}, {0, 1.0, c.poor, "1.000 hpix"}, {0, 2.0, c.bad, "2.000 hpix"},
      {1, 0.25, c.good, "0.250 HPIX"}, {1, 1.5, c.poor, "1.500 HPIX"}, {2, 0.75, c.fom, "0.7500"},
      {3, 12.5, c.geo, "12.50 %"},     {0, 0.0, c.background, ""},     {1, 0.0, c.background, ""},
  };
  for (const Case& k : cases) {
    ErrorViewData r;
    // The per-frame arrays are left empty on purpose for these modes, as the expected text comes
    // from shown alone.
    r.firstFrame = 0, r.lastFrame = 9, r.frameCount = 10, r.hasData = 1;
    r.solvedMode = k.mode == 1, r.fomMode = k.mode == 2, r.geoMode = k.mode == 3;
    r.shown = k.shown;
    std::string text;
    EXPECT_EQ(ErrorViewValueBox(r, 3, 1.0, 2.0, c, text), k.color) << k.mode << " " << k.shown;
    EXPECT_EQ(text, k.text) << k.mode << " " << k.shown;
  }
}

}  // namespace
