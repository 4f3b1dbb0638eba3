// The tracker painters' passes (each row read once, object poses looked up
// once a pass, the links shared between passes) build exactly the marks of a
// plain per-tracker builder that walks the scene for every attribute and asks
// the access layer for every position: same vertices, same colours, same
// order, on a scene of mixed trackers under every filter and shape switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lenseng.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/scnattr.h"
#include "support/trkscene.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persplabel.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/persp/perspview.h"

namespace {

// ---- the plain builder: a scene walk for every attribute

bool Row(const SceneDoc& d, int32_t table, int32_t r) {
  // The order of the tests matters: the table's type is checked before its count is asked for, and
  // the index is bounded before the row itself is read. A negative index, such as the -1 used for
  // no object, is refused first.
  return r >= 0 && d.GetSafeType(table) == DT_NOD && r < d.GetCount(table) && d.GetSafeType(table, r) == DT_NOD;
}

// A missing row, an unset attribute and one that is not an integer all give dflt, so the default
// each caller passes decides what unset means. An unset TRACKER_SHOWN counts as shown (1), for
// example, and an unset TRACKER_OBJ as no object (-1).
int32_t Int(const SceneDoc& d, int32_t table, int32_t r, int32_t a, int32_t dflt) {
  return Row(d, table, r) && d.GetSafeType(table, r, a) == DT_INT ? d.GetInt(table, r, a) : dflt;
}

int32_t TInt(const SceneDoc& d, int32_t t, int32_t a, int32_t dflt) { return Int(d, A_TRACKER, t, a, dflt); }

// Refuses NaN, infinities and any component of 1e30 or more in size. The fixture's row 17 has a
// NaN x, so it must give no solved mark.
bool Finite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) < 1e30 &&
         std::fabs(v.y) < 1e30 && std::fabs(v.z) < 1e30;
}

// Hidden rows are refused before anything else. The lock filter then decides alone: with
// showOnlyLocked and a valid lockObj, the selection and active-object filters are not consulted.
// The case "only the lock's trackers" also sets PERSP_TRK_ONLY_SELECTED, yet unselected trackers
// on the camera still pass.
bool PlainPasses(const Perspect& v, int32_t t) {
  const SceneDoc& d = *v.doc;
  if (!Row(d, A_TRACKER, t) || !TInt(d, t, TRACKER_SHOWN, 1)) return false;
  if (v.showOnlyLocked && v.lockObj >= 0) return TInt(d, t, TRACKER_OBJ, -1) == v.lockObj;
  if (UiState(d).TestTaffyFlag(PERSP_TRK_ONLY_SELECTED) && !TInt(d, t, TRACKER_ISSEL, 0)) return false;
  if (UiState(d).TestViewFlag(PERSP_VIEW_ONLY_OBJECT) && TInt(d, t, TRACKER_OBJ, -1) != d.activeObject) return false;
  return true;
}

// The first matching rule wins: flashing, selected, linked, own colour, zero weight, then
// exportable. A flashing tracker therefore hides its selection colour, and a selected one hides
// that it is linked.
int32_t PlainColor(const SceneDoc& d, int32_t t, bool linked) {
  int32_t flashing = -1;
  if (UiState(d).flash_phase >= 0)
    for (int32_t f : UiState(d).flash_list)
      if (f == t) flashing = UiState(d).flash_phase;
  // Stays 98 only when no rule below applies, which is a tracker that is not exportable and has no
  // other state, such as row 3 of the fixture.
  int32_t index = 98;
  // 0x818283 stands for no own colour and lets the later rules choose. With PERSP_TRK_ALTCOLORS
  // only the alternate attribute is read, so a row that has just TRACKER_COLOR set falls through
  // to the status colours.
  const int32_t own = TInt(d, t, UiState(d).TestTaffyFlag(PERSP_TRK_ALTCOLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR, 0x818283);
  if (flashing >= 0)
    index = flashing == 1 ? 78 : 79;
  else if (TInt(d, t, TRACKER_ISSEL, 0))
    index = 12;
  else if (linked)
    index = 212;
  else if (own != 0x818283)
    return own & 0xFFFFFF;
  else if (TInt(d, t, TRACKER_ISZWT, 0))
    index = 114;
  else if (TInt(d, t, TRACKER_EXPORTABLE, 1))
    index = TInt(d, t, TRACKER_BLIP, -1) < 0 ? 13 : 115;
  return PrefColor(index) & 0xFFFFFF;
}

// Adds up to two marks for one row, the solved position first and the seed second; the order
// counts because the lists are compared entry by entry. In select mode the row number takes the
// place of the colour.
void PlainMark(Perspect& v, int32_t t, int32_t frame, bool linked) {
  if (!PlainPasses(v, t)) return;
  SceneDoc& d = *v.doc;
  const int32_t value = v.select_mode ? t : PlainColor(d, t, linked);
  const double S = ScenePTrkSiz(d, v.worldSize);
  const bool asX = PrefInt(PREF_trackersAsX, 0) != 0, dots = UiState(d).TestTaffyFlag(PERSP_TRK_DOTS);
  // With S = 2 a cross reaches 0.6 each way from its centre, while a V is 1 to each side and 2
  // high.
  const double h = asX ? 0.3 * S : 0.5 * S, vv = asX ? 0.3 * S : S;
  // The offsets follow the first two rows of the view transform, so the shapes turn with the view
  // and not with the tracker's object.
  const Vector X = v.viewXform.Row(0) * h, Y = v.viewXform.Row(1) * vv;
  TrkAxs& axs = Trk(d);
  Vector P;
  if (UiState(d).TestViewFlag(PERSP_VIEW_POINTS) && axs.GetTrkSolvedWorld(t, frame, P) && Finite(P)) {
    if (dots) {
      v.AddMarkVertex(P, value);
    } else if (asX) {
      for (const Vector& q : {P + Y + X, P - Y - X, P - Y + X, P + Y - X}) v.AddMarkVertex(q, value);
    } else {
      // Two corners one Y away and then the point itself, so the V's tip marks the exact position.
      for (const Vector& q : {P + Y + X, P + Y - X, P}) v.AddMarkVertex(q, value);
    }
  }
  // Seeds are limited to trackers of the active object, whatever the other filters let through. A
  // solved tracker can have both marks: row 18 does once its object is active.
  if (!UiState(d).TestViewFlag(PERSP_VIEW_SEEDS) || TInt(d, t, TRACKER_OBJ, -1) != d.activeObject) return;
  // A tracker counts as a seed if it is flagged as one, or if any of its three low axis-lock bits
  // is set and it has no link. Row 14 with locks 3 qualifies; row 12 with locks 7 does not, since
  // it links to row 1.
  if (!(TInt(d, t, TRACKER_ISSEED, 0) ||
        ((TInt(d, t, TRACKER_AXLOCK, 0) & 0x7) && TInt(d, t, TRACKER_LINK, -1) < 0)))
    return;
  Vector Q;
  axs.GetTrkSeedWorld(t, frame, Q);
  if (!Finite(Q)) return;
  // Only the dot style gives seeds a colour preference of their own; crosses and Vs keep the
  // tracker's colour. The shapes differ from those of solved points instead: an upright cross in
  // place of a diagonal one, and a V with its base on the other side of the tip.
  if (dots)
    v.AddMarkVertex(Q, v.select_mode ? value : (PrefColor(PREFCOLOR_CAMVU_3D_SEED) & 0xFFFFFF));
  else if (asX)
    for (const Vector& q : {Q + X, Q - X, Q - Y, Q + Y}) v.AddMarkVertex(q, value);
  else
    for (const Vector& q : {Q - X - Y, Q + X - Y, Q}) v.AddMarkVertex(q, value);
}

// Works in the view's own buffers and copies the result out, because the pass under test
// overwrites those buffers next.
void PlainMarks(Perspect& v, int32_t frame, std::vector<float>& verts, std::vector<int32_t>& items) {
  v.markVerts.clear();
  v.markItems.clear();
  std::vector<uint8_t> linked;
  Trk(*v.doc).MarkLinkedTrk(linked);
  const int32_t n = v.doc->GetSafeType(A_TRACKER) == DT_NOD ? v.doc->GetCount(A_TRACKER) : 0;
  // The linked list may be shorter than the table; rows past its end count as not linked.
  for (int32_t t = 0; t < n; ++t) PlainMark(v, t, frame, static_cast<size_t>(t) < linked.size() && linked[t]);
  verts = v.markVerts;
  items = v.markItems;
}

// The 2-D marks: objects of the locked shot in row order, then their
// trackers by row; each mark's shape from the single-tracker painter, its
// colour by the plain rules.
void Plain2DMarks(Perspect& v, int32_t frame, std::vector<float>& verts, std::vector<int32_t>& items) {
  v.markVerts.clear();
  v.markItems.clear();
  SceneDoc& d = *v.doc;
  // In a free view lockObj is -1, so the shot is -1 too, the row checks below fail and both lists
  // come back empty.
  const int32_t s = Int(d, A_OBJECT, v.lockObj, OBJ_SHOT, -1);
  if (Row(d, A_OBJECT, v.lockObj) && Row(d, A_SHOT, s)) {
    SolverLensEng eng;
    double aspect = 1;
    PerspLockedLens(v, frame, eng, aspect);
    // Scale from the tangent of the half angle: a field of view of 0.8 gives 1 / tan(0.4), about
    // 2.37.
    const double invTan = 1 / std::tan(v.fov / 2);
    std::vector<uint8_t> linked;
    Trk(d).MarkLinkedTrk(linked);
    const int32_t nobj = d.GetCount(A_OBJECT), n = d.GetCount(A_TRACKER);
    for (int32_t o = 0; o < nobj; ++o) {
      if (!Row(d, A_OBJECT, o) || Int(d, A_OBJECT, o, OBJ_SHOT, -1) != s) continue;
      for (int32_t t = 0; t < n; ++t) {
        // Type 4 trackers and solved ones get no 2-D mark, so in this scene the marks come from
        // the unsolved rows.
        if (TInt(d, t, TRACKER_OBJ, -1) != o || !PlainPasses(v, t) || TInt(d, t, TRACKER_TYPE, 0) == 4 ||
            TInt(d, t, TRACKER_ISSOLVED, 0))
          continue;
        // Remembers where this tracker's entries start, since the painter may add none or several.
        // Exactly those entries are then given the plain value, so the painter's own colouring
        // does not enter the expected list.
        const size_t from = v.markItems.size();
        const bool l = static_cast<size_t>(t) < linked.size() && linked[t];
        v.AddTracker2DMark(t, frame, l, eng, invTan);
        for (size_t i = from; i < v.markItems.size(); ++i) v.markItems[i] = v.select_mode ? t : PlainColor(d, t, l);
      }
    }
  }
  verts = v.markVerts;
  items = v.markItems;
}

// ---- the scene

class PerspMarksPassTest : public ::testing::Test {
 protected:
  // Poses, field of view, individual path and 2-D positions are all set at this one frame, and
  // every comparison is made there.
  static constexpr int32_t kFrame = 3;
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  int32_t obj = -1;
  std::vector<int32_t> rows;  // every tracker made

  // The field at is used only when solved is 1 or 2.
  struct TrkKind {
    int32_t on;  // 0 camera, 1 the moving object
    int32_t solved;  // 0 unsolved, 1 solved, 2 an individual path
    Vector at;
    int32_t color, sel, zwt, exportable, blip, gotfar, shown, seed, axlock, type;
    bool uv;  // a 2-D position at the frame
  };

  void SetUp() override {
    obj = scene.AddMoving();
    scene.SetPose(obj, kFrame, Vector(2, 30, -1), Vector(0.2, -0.4, 0.1));
    scene.SetPose(scene.camera, kFrame, Vector(0, -40, 4), Vector(0.05, 0.1, 0));
    scene.SetFov(scene.camera, kFrame, 0.8);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same value PlainColor takes as no own colour, so rows with C show their status colour.
    const int32_t C = 0x818283;
    // Later code picks rows by their place in this table (0, 1, 11, 12, 13 and 15), so a new kind
    // belongs at the end.
    const TrkKind kinds[] = {
        // on solved at                color     sel zwt exp blip far shown seed lock type uv
        {0, 1, Vector(1, 2, 3), C, 0, 0, 1, 5, 0, 1, 0, 0, 0, false},          // automatic
        {0, 1, Vector(-3, 8, 1), 0x2040E0, 1, 0, 1, -1, 0, 1, 0, 0, 0, true},  // own colour, selected
        {0, 1, Vector(4, 1, -2), C, 0, 1, 1, 5, 0, 1, 0, 0, 0, false},         // zero weighted
        {0, 1, Vector(0, 5, 5), C, 0, 0, 0, 5, 0, 1, 0, 0, 0, false},          // not exported
        {0, 1, Vector(6, 9, 2), C, 0, 0, 1, -1, 1, 1, 0, 0, 0, false},         // far
        {1, 1, Vector(1, 1, 1), C, 0, 0, 1, 5, 0, 1, 0, 0, 0, false},          // object's own axes
        {1, 1, Vector(-2, 3, 0), C, 0, 0, 1, -1, 1, 1, 0, 0, 0, false},        // far on the object
        {0, 2, Vector(2, 7, 3), C, 0, 0, 1, 5, 0, 1, 0, 0, 0, false},          // individual path
        {0, 0, Vector(), C, 0, 0, 1, -1, 0, 1, 1, 0, 0, true},                 // 2-D only, seed
        {1, 0, Vector(), 0x10A010, 0, 0, 1, 5, 0, 1, 0, 0, 0, true},           // 2-D only on the object
        {0, 1, Vector(3, 3, 3), C, 0, 0, 1, 5, 0, 0, 0, 0, 0, true},           // hidden
        {1, 1, Vector(0, 2, 1), C, 0, 0, 1, 5, 0, 1, 0, 7, 0, false},          // linked from the selection
        {1, 0, Vector(), C, 0, 0, 1, 5, 0, 1, 0, 7, 0, true},                  // links to the selection
        {0, 1, Vector(-5, 4, 2), C, 0, 0, 1, 5, 0, 1, 0, 0, 0, false},         // flashing
        {0, 0, Vector(), C, 0, 0, 1, 5, 0, 1, 0, 3, 0, false},                 // seed by axis locks
        {0, 1, Vector(2, -1, 4), C, 0, 0, 1, 5, 0, 1, 0, 0, 0, false},         // alternate colour
        {0, 0, Vector(), C, 0, 0, 1, 5, 0, 1, 0, 0, 4, true},                  // planar
        {0, 1, Vector(nan, 0, 0), C, 0, 0, 1, 5, 0, 1, 0, 0, 0, false},        // damaged position
        {1, 1, Vector(4, -2, 2), C, 1, 0, 1, 5, 0, 1, 1, 0, 0, false},         // selected on the object
    };
    // All trackers are made before any is filled in, so that the links below can name rows in
    // either direction.
    for (const TrkKind& s : kinds) rows.push_back(scene.AddTracker(s.on ? obj : scene.camera));
    TrkAxs& axs = scene.axs();
    scene.Fill([&] {
      for (size_t i = 0; i < rows.size(); ++i) {
        const TrkKind& s = kinds[i];
        const int32_t t = rows[i];
        doc.SetInt(s.color, A_TRACKER, t, TRACKER_COLOR);
        doc.SetInt(s.sel, A_TRACKER, t, TRACKER_ISSEL);
        doc.SetInt(s.zwt, A_TRACKER, t, TRACKER_ISZWT);
        doc.SetInt(s.exportable, A_TRACKER, t, TRACKER_EXPORTABLE);
        doc.SetInt(s.blip, A_TRACKER, t, TRACKER_BLIP);
        doc.SetInt(s.gotfar, A_TRACKER, t, TRACKER_GOTFAR);
        doc.SetInt(s.shown, A_TRACKER, t, TRACKER_SHOWN);
        doc.SetInt(s.seed, A_TRACKER, t, TRACKER_ISSEED);
        doc.SetInt(s.axlock, A_TRACKER, t, TRACKER_AXLOCK);
        doc.SetInt(s.type, A_TRACKER, t, TRACKER_TYPE);
        // Each row has its own seed position, (4, 2, 1.5) for row 8, so marks swapped between rows
        // show up as different vertices.
        doc.SetVector(Vector(0.5 * i, 10 - i, 1.5), A_TRACKER, t, TRACKER_SEED);
        if (s.solved == 1) axs.SetTrkSolved(t, s.at, 1);
        // The plain solved position is left at the origin and the real one goes into the path. A
        // builder that ignored the path would put row 7 at (0, 0, 0) and not at (2, 7, 3).
        if (s.solved == 2) {
          axs.SetTrkSolved(t, Vector(), 2);
          axs.SetTrkIndPath(t, kFrame, s.at, 1);
        }
        if (s.uv) {
          axs.SetTrkFrame(t, kFrame, 0x7, Point(0.04 * i - 0.4, 0.3 - 0.03 * i), 0, false);
          axs.SetTrkEnabled(t, 0, true);
        }
      }
      // Links: the selected row 1 to row 11 on the object, row 12 on the
      // object back to row 1.
      doc.SetInt(rows[11], A_TRACKER, rows[1], TRACKER_LINK);
      // Replaces the 0 the loop wrote for row 1, so it must come after the loop.
      doc.SetInt(7, A_TRACKER, rows[1], TRACKER_AXLOCK);
      doc.SetInt(rows[1], A_TRACKER, rows[12], TRACKER_LINK);
      doc.SetInt(0x445566, A_TRACKER, rows[15], TRACKER_ALTCOLOR);
    });
    axs.RebuildTrkCache();
    // Phase 1 selects colour 78. The list is not in row order, so finding a row in it must not
    // rely on sorting.
    UiState(doc).flash_list = {rows[13], rows[0]};
    UiState(doc).flash_phase = 1;
  }

  // Each expected list is built first, through the same view, and then compared with what the pass
  // leaves in the view's buffers.
  void ExpectSame(Perspect& v, const std::string& what) {
    std::vector<float> wantV, want2V;
    std::vector<int32_t> wantI, want2I;
    PlainMarks(v, kFrame, wantV, wantI);
    v.BuildTrackerMarks(kFrame);
    // The floats are compared exactly, without a tolerance. A NaN vertex would fail even if both
    // lists held it, as NaN never equals itself.
    EXPECT_EQ(v.markVerts, wantV) << what << ": 3-D vertices";
    EXPECT_EQ(v.markItems, wantI) << what << ": 3-D values";
    // Copied after the 3-D pass and handed to the first 2-D build. The second build gets no links,
    // and both must give the same lists.
    const std::vector<uint8_t> linked = v.linkedMarks;
    Plain2DMarks(v, kFrame, want2V, want2I);
    PerspBuild2DMarks(v, kFrame, &linked);
    EXPECT_EQ(v.markVerts, want2V) << what << ": 2-D vertices, links shared";
    EXPECT_EQ(v.markItems, want2I) << what << ": 2-D values, links shared";
    PerspBuild2DMarks(v, kFrame);
    EXPECT_EQ(v.markVerts, want2V) << what << ": 2-D vertices";
    EXPECT_EQ(v.markItems, want2I) << what << ": 2-D values";
    // Runs from one before the first row to one past the last, so both out-of-range indices must
    // be refused.
    for (int32_t t = -1; t <= static_cast<int32_t>(rows.size()); ++t)
      EXPECT_EQ(v.TrackerPasses(t), t >= 0 && t < static_cast<int32_t>(rows.size()) && PlainPasses(v, t))
          << what << ": filter of row " << t;
    marks3D += wantI.size();
    marks2D += want2I.size();
  }

  size_t marks3D = 0, marks2D = 0;
};

struct PassCase {
  const char* what;
  uint32_t view, taffy;
  int32_t asX, onlyLocked, select, activeObj, locked;
};

TEST_F(PerspMarksPassTest, PassesBuildThePlainBuildersMarks) {
  const uint32_t base = PERSP_VIEW_POINTS | PERSP_VIEW_SEEDS | PERSP_VIEW_TRACKERS;
  const PassCase cases[] = {
      {"free view, V marks", base, 0, 0, 0, 0, 0, 0},
      {"locked view, V marks", base, 0, 0, 0, 0, 0, 1},
      {"locked, crosses", base, 0, 1, 0, 0, 0, 1},
      {"locked, dots", base, PERSP_TRK_DOTS, 0, 0, 0, 0, 1},
      {"alternate colours", base, PERSP_TRK_ALTCOLORS, 0, 0, 0, 0, 1},
      {"only selected", base, PERSP_TRK_ONLY_SELECTED, 0, 0, 0, 0, 1},
      {"only the active object", base | PERSP_VIEW_ONLY_OBJECT, 0, 0, 0, 0, 0, 1},
      {"only the lock's trackers", base, PERSP_TRK_ONLY_SELECTED, 0, 1, 0, 0, 1},
      {"picking", base, 0, 0, 0, 1, 0, 1},
      {"picking dots", base, PERSP_TRK_DOTS, 0, 0, 1, 0, 1},
      {"the object active", base, 0, 0, 0, 0, 1, 1},
      {"no points", PERSP_VIEW_SEEDS | PERSP_VIEW_TRACKERS, 0, 0, 0, 0, 0, 1},
      {"no seeds", PERSP_VIEW_POINTS | PERSP_VIEW_TRACKERS, 0, 0, 0, 0, 0, 0},
  };
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 800, v.height = 450;
  v.lockFrame = kFrame;
  const uint32_t view0 = UiState(doc).view_flags, taffy0 = UiState(doc).taffy_flags;
  const int32_t asX0 = PrefInt(PREF_trackersAsX, 0);
  // No pool (one walk), then 1, 4 and 16 workers over chunks of 3 rows, so
  // chunk edges fall between rows of every kind.
  for (int workers : {0, 1, 4, 16}) {
    // The view keeps only a raw pointer to this pool, which dies at the end of the round; markPool
    // is therefore cleared before that.
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    v.markPool = pool.get();
    // The 19 trackers make seven chunks of up to 3 rows, the last with a single row, and their
    // marks must still come out in row order. Without a pool the limit is large enough for one
    // chunk.
    v.markChunkRows = workers > 0 ? 3 : std::numeric_limits<int32_t>::max();
    for (const PassCase& c : cases) {
      // Clears only the flags the cases control and keeps the rest of the view's starting flags.
      // Without the clearing, "no points" would still draw points if they were on at the start.
      UiState(doc).view_flags = (view0 & ~(base | PERSP_VIEW_ONLY_OBJECT)) | c.view;
      UiState(doc).taffy_flags = (taffy0 & ~(PERSP_TRK_DOTS | PERSP_TRK_ALTCOLORS | PERSP_TRK_ONLY_SELECTED)) | c.taffy;
      SetPrefInt(PREF_trackersAsX, c.asX);
      doc.activeObject = c.activeObj ? obj : scene.camera;
      Trk(doc).RebuildTrkCache();
      v.lockObj = c.locked ? scene.camera : -1;
      v.showOnlyLocked = c.onlyLocked;
      v.select_mode = c.select;
      // Runs once the lock, flags and preference are set, and before the builders read the view's
      // transform, world size and field of view.
      v.PrepareView(kFrame);
      ExpectSame(v, std::string(c.what) + ", " + std::to_string(workers) + " workers");
    }
    v.markPool = nullptr;
  }
  // The scene has marks of every kind: the comparisons are not of empty lists.
  EXPECT_GT(marks3D, 400u);
  // The totals run over 13 cases and 4 worker settings, 52 comparisons in all, so 400 means about
  // 8 entries in the 3-D list on average.
  EXPECT_GT(marks2D, 160u);
  // The last case left the view unlocked and without seeds, so the state is set again. Select mode
  // must be 0 here, or the items would be row numbers and no colour could be found.
  v.select_mode = 0;
  UiState(doc).view_flags = view0 | base, UiState(doc).taffy_flags = taffy0;
  doc.activeObject = scene.camera;
  Trk(doc).RebuildTrkCache();
  v.lockObj = scene.camera;
  v.showOnlyLocked = 0;
  v.BuildTrackerMarks(kFrame);
  bool linkedSeen = false, flashSeen = false;
  for (int32_t c : v.markItems) {
    linkedSeen = linkedSeen || c == (PrefColor(212) & 0xFFFFFF);
    flashSeen = flashSeen || c == (PrefColor(78) & 0xFFFFFF);
  }
  EXPECT_TRUE(linkedSeen);
  EXPECT_TRUE(flashSeen);
  // The preference is not part of the scene, so the old value is put back for other tests. The
  // EXPECT checks do not stop the test, so this line is reached after a mismatch too.
  SetPrefInt(PREF_trackersAsX, asX0);
}

// A scene without a tracker table, and an empty one, builds nothing.
TEST(PerspMarksPass, NoTrackerTable) {
  TrkScene scene(5);
  Perspect v(nullptr, &scene.doc, PERSPECT_PARAM_BASE, nullptr);
  // With an object locked, the 2-D build cannot end early for want of a lock and has to cope with
  // the lack of trackers itself.
  v.lockObj = scene.camera;
  v.BuildTrackerMarks(0);
  EXPECT_TRUE(v.markItems.empty());
  PerspBuild2DMarks(v, 0);
  EXPECT_TRUE(v.markItems.empty());
  EXPECT_FALSE(v.TrackerPasses(0));
}

}  // namespace
