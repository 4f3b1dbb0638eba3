// Opening scenes whose records contradict each other: shot ranges past the
// shot's frames, mesh faces naming vertices the mesh lacks, vertices that are
// no numbers, short normal lists, phase inputs that close a cycle, tracker
// lists missing or of another kind. Each is
// repaired with a line in the error log naming the row, or the scene refused
// with the row named.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "numeric/xform.h"
#include "scene/docopen.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "support/testpaths.h"

namespace {

// Saves scenes with contradictory records, opens them with OpenScene and checks what the user
// gets: a repaired document with exact log lines, or a refusal whose reason names the row. In most
// tests a table of cases drives a lambda that Write applies to a fresh scene; Open then loads the
// file, and the values, log and message are compared. AddMesh, AddPhases and AddHandTracker build
// the rows. The last test opens stored scenes from kFinds instead. Open clears hooks.logged and
// ui.boxes, so both must be checked before the next Open.
const std::string kFinds = SourceDir() + "/tests/fuzz/regress/scenetab/";

// Writing and opening use separate documents, so whatever a test checks has been through the file
// and does not come from the document that was edited.
class RowCheckTest : public DocTest {
 protected:
  // A new scene, changed by edit without undo, saved under name.
  std::string Write(const char* name, const std::function<void(SceneDoc&)>& edit) {
    SceneDoc src;
    MakeScene(src);
    // Edits run inside Unrecorded, so a lambda sets values directly and needs no BeginUndo of its
    // own.
    Unrecorded(src, [&] { edit(src); });
    const std::string path = File(name);
    EXPECT_EQ(WriteScene(src, path.c_str()), 1);
    return path;
  }
  // Opens path into a fresh document; answers whether it opened.
  bool Open(SceneDoc& doc, const std::string& path) {
    // Without this, lines from an earlier case would stay in the log and break the exact
    // comparison, and Refusal could return an old message.
    hooks.logged.clear();
    ui.boxes.clear();
    return OpenScene(doc, path.c_str(), false) == 1;
  }
  // The text of the latest box, or an empty string when none was shown; tests also print it when a
  // scene fails to open unexpectedly.
  std::string Refusal() const { return ui.boxes.empty() ? std::string() : ui.boxes.back().text; }
};

// A mesh row of every default attribute, with the given vertices and faces.
void AddMesh(SceneDoc& d, const std::vector<Vector>& vtx, const std::vector<MeshFace>& faces, int32_t normals) {
  // The table is made only when it is absent, so the count below gives the next free row and a
  // second call adds another mesh.
  if (d.GetSafeType(A_MESH) != DT_NOD) d.MakeNode(A_MESH);
  const int32_t m = d.GetCount(A_MESH);
  d.MakeNode(A_MESH, m);
  // The range includes both ends, hence the - 1. The lists must exist in the row before elements
  // are put into them.
  CompleteMeshAttrs(d, m, 0, MESH_ATTR_COUNT - 1);
  for (size_t i = 0; i < vtx.size(); ++i) d.SetValue(DT_VEC, &vtx[i], 24, A_MESH, m, MESH_VTX, static_cast<int32_t>(i));
  for (size_t i = 0; i < faces.size(); ++i)
    d.SetValue(DT_FACE, &faces[i], 16, A_MESH, m, MESH_FACE, static_cast<int32_t>(i));
  const Vector up(0, 0, 1);
  // The number of normals is independent of the number of vertices, so a case can ask for 2
  // normals on a mesh of 3 vertices.
  for (int32_t i = 0; i < normals; ++i) d.SetValue(DT_VEC, &up, 24, A_MESH, m, MESH_NORMAL, i);
}

// Phase rows with identities 100 + row, input pin p of row r fed by the row
// in feeds[r][p] (-1 unconnected).
void AddPhases(SceneDoc& d, const std::vector<std::vector<int32_t>>& feeds) {
  if (d.GetSafeType(A_PHASE) != DT_NOD) d.MakeNode(A_PHASE);
  // Rows are numbered from 0 and not appended, so an index in feeds, the row in the table and the
  // row named in the log are the same number.
  for (size_t r = 0; r < feeds.size(); ++r) {
    const int32_t row = static_cast<int32_t>(r);
    d.MakeNode(A_PHASE, row);
    d.SetString("phase", A_PHASE, row, PHASE_NAME);
    d.SetInt(1, A_PHASE, row, PHASE_KIND);
    // Starting at 100 keeps identities apart from row numbers and from 0, which marks an
    // unconnected pin.
    d.SetLongId(100 + row, A_PHASE, row, PHASE_RUID);
    d.SetInt(1, A_PHASE, row, PHASE_SOLVED);
    d.MakeNode(A_PHASE, row, PHASE_INPUTS);
    // A pin stores the identity of its source, not its row: a feed of 0 is written as 100, and -1
    // as 0.
    for (size_t p = 0; p < feeds[r].size(); ++p)
      d.SetLongId(feeds[r][p] < 0 ? 0 : 100 + feeds[r][p], A_PHASE, row, PHASE_INPUTS, static_cast<int32_t>(p));
  }
}

// Returns the identity of the source phase, or 0 for an unconnected pin.
int64_t Pin(const SceneDb& d, int32_t row, int32_t pin) { return d.GetLongId(A_PHASE, row, PHASE_INPUTS, pin); }

// Three vertices, so the valid indices are 0 to 2 and a complete list of normals has 3 entries.
const std::vector<Vector> kTri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST_F(RowCheckTest, ShotRangeIsHeldToItsFrames) {
  // The limit is the frame count, doubled when interlace is 1 or 2: 12 images give frames 0 to 11,
  // or fields 0 to 23. The end is repaired before the start, which fixes the order of the two log
  // lines. For 1000 to 2000 the end becomes 11 and then the start also becomes 11, the nearest
  // valid frame, so the range still holds one frame.
  const struct {
    const char* what;
    int32_t frames, interlace, start, end;
    int32_t wantStart, wantEnd;
    std::vector<std::string> log;
  } cases[] = {
      {"inside", 12, 0, 2, 11, 2, 11, {}},
      {"end far past",
       12,
       0,
       0,
       2000000000,
       0,
       11,
       {"Shot row 0: its range ends at frame 2000000000 but it has 12 frames; the range now ends at frame 11."}},
      {"end at the largest int", 12, 0, 0, INT_MAX, 0, 11,
       {"Shot row 0: its range ends at frame 2147483647 but it has 12 frames; the range now ends at frame 11."}},
      // Interlaced: two fields per image.
      {"fields", 12, 1, 0, 23, 0, 23, {}},
      {"past the fields", 12, 2, 0, 24, 0, 23,
       {"Shot row 0: its range ends at frame 24 but it has 24 frames; the range now ends at frame 23."}},
      {"start before 0", 12, 0, -5, 11, 0, 11,
       {"Shot row 0: its range starts at frame -5 outside its 12 frames; it now starts at frame 0."}},
      {"start and end past", 12, 0, 1000, 2000, 11, 11,
       {"Shot row 0: its range ends at frame 2000 but it has 12 frames; the range now ends at frame 11.",
        "Shot row 0: its range starts at frame 1000 outside its 12 frames; it now starts at frame 11."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("shot.zvj", [&](SceneDoc& d) {
      d.SetInt(c.frames, A_SHOT, 0, SHOT_FRAMECNT);
      d.SetInt(c.interlace, A_SHOT, 0, SHOT_INTLC);
      d.SetInt(c.start, A_SHOT, 0, SHOT_START);
      d.SetInt(c.end, A_SHOT, 0, SHOT_END);
    });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_START), c.wantStart);
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_END), c.wantEnd);
    // The whole log is compared, so a range that was already valid must open without any line.
    EXPECT_EQ(hooks.logged, c.log);
    // A repair made while opening does not mark the document as changed.
    EXPECT_EQ(doc.changed, 0);
  }
}

TEST_F(RowCheckTest, MeshFacesNamingMissingVerticesAndNonFiniteVerticesRefuseTheScene) {
  const double nan = std::nan("");
  // The indices lie on both sides of the valid range, from INT_MIN to INT_MAX, with 3 as the first
  // one past the end. 2^30 is a special case: times the 24 bytes of a vertex it wraps to offset 0
  // in 32 bits, so only a comparison of the index itself finds it. The infinite vertex comes
  // without faces, which shows that vertices are checked even when no face uses them.
  const struct {
    const char* what;
    std::vector<Vector> vtx;
    std::vector<MeshFace> faces;
    std::string reason;  // empty: opens
  } cases[] = {
      {"sound", kTri, {MeshFace{7, {0, 1, 2}}}, ""},
      {"vertex -1", kTri, {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, -1, 2}}},
       "face 1 of mesh row 0 names vertex -1, but the mesh has 3 vertices"},
      {"vertex 2^30", kTri, {MeshFace{7, {1 << 30, 1, 2}}},
       "face 0 of mesh row 0 names vertex 1073741824, but the mesh has 3 vertices"},
      {"vertex 2^31-1", kTri, {MeshFace{7, {0, 1, INT_MAX}}},
       "face 0 of mesh row 0 names vertex 2147483647, but the mesh has 3 vertices"},
      {"vertex -2^31", kTri, {MeshFace{7, {0, INT_MIN, 2}}},
       "face 0 of mesh row 0 names vertex -2147483648, but the mesh has 3 vertices"},
      {"vertex = count", kTri, {MeshFace{7, {0, 1, 3}}}, "face 0 of mesh row 0 names vertex 3, but the mesh has 3 vertices"},
      {"NaN vertex", {{0, 0, 0}, {1, nan, 0}, {0, 1, 0}}, {MeshFace{7, {0, 1, 2}}},
       "vertex 1 of mesh row 0 is not a finite position (1, nan, 0)"},
      {"infinite vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, -HUGE_VAL}}, {}, "vertex 2 of mesh row 0 is not a finite position (0, 1, -inf)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three normals match the three vertices, so the normal list adds no log line of its own.
    const std::string path = Write("mesh.zvj", [&](SceneDoc& d) { AddMesh(d, c.vtx, c.faces, 3); });
    SceneDoc doc;
    // The target already holds a scene, so the dump below can show that a refused file leaves the
    // open document as it was.
    MakeScene(doc);
    doc.changed = 0;
    const std::string before = Dump(doc);
    const bool opened = Open(doc, path);
    EXPECT_EQ(opened, c.reason.empty()) << Refusal();
    if (opened) {
      EXPECT_TRUE(hooks.logged.empty());
      continue;
    }
    EXPECT_EQ(Dump(doc), before);
    // The box and the log give the same reason in different layouts: the box breaks the line
    // before "Error: ", the log uses a colon.
    EXPECT_EQ(Refusal(), "Could not open the scene file " + path + "\rError: " + c.reason);
    ASSERT_FALSE(hooks.logged.empty());
    EXPECT_EQ(hooks.logged.back(), "Could not open the scene file " + path + ": " + c.reason);
  }
}

TEST_F(RowCheckTest, ShortNormalListsAreDropped) {
  // A mesh has either one normal per vertex or none. With 2 for 3 vertices the whole list goes; it
  // is neither filled up nor kept in part.
  const struct {
    int32_t normals;
    int32_t want;
    std::vector<std::string> log;
  } cases[] = {
      {3, 3, {}},
      {0, 0, {}},
      {2, 0, {"Mesh row 0: it has 2 normals for 3 vertices; they are dropped."}},
      {1, 0, {"Mesh row 0: it has 1 normals for 3 vertices; they are dropped."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.normals);
    const std::string path =
        Write("normals.zvj", [&](SceneDoc& d) { AddMesh(d, kTri, {MeshFace{7, {0, 1, 2}}}, c.normals); });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetCount(A_MESH, 0, MESH_NORMAL), c.want);
    // Only the normals are dropped; the vertices must all still be there.
    EXPECT_EQ(doc.GetCount(A_MESH, 0, MESH_VTX), 3);
    EXPECT_EQ(hooks.logged, c.log);
  }
}

TEST_F(RowCheckTest, TextureShotsTheSceneLacksBecomeNone) {
  // The scene has one shot, so 0 is its only valid index and 1 is the first past the end. -1
  // already means none and passes without a log line, while -2 is treated like any other wrong
  // index.
  const struct {
    int32_t shot, want;
    std::vector<std::string> log;
  } cases[] = {
      {-1, -1, {}},
      {0, 0, {}},
      {1, -1, {"Mesh row 0: its texture shot 1 is not a shot of the scene, which has 1; it now has none."}},
      {77, -1, {"Mesh row 0: its texture shot 77 is not a shot of the scene, which has 1; it now has none."}},
      {-2, -1, {"Mesh row 0: its texture shot -2 is not a shot of the scene, which has 1; it now has none."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    const std::string path = Write("texshot.zvj", [&](SceneDoc& d) {
      AddMesh(d, kTri, {MeshFace{7, {0, 1, 2}}}, 3);
      d.SetInt(c.shot, A_MESH, 0, MESH_TXTR_SHOT);
    });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    // The expected messages contain the words "which has 1", so the number of shots is asserted
    // before they are compared.
    ASSERT_EQ(doc.GetCount(A_SHOT), 1);
    EXPECT_EQ(doc.GetInt(A_MESH, 0, MESH_TXTR_SHOT), c.want);
    EXPECT_EQ(hooks.logged, c.log);
  }
}

TEST_F(RowCheckTest, PhaseInputsClosingACycleAreUnconnected) {
  // The expected cuts follow a walk up the inputs from the lowest row. In the ring of three, row 1
  // leads to row 3 and that to row 2, whose input is row 1 again, so row 2 loses its input and the
  // other two keep theirs. In the chain, row 2 reaches row 0 both directly and through row 1; a
  // shared source is no cycle, so nothing is cut.
  const struct {
    const char* what;
    std::vector<std::vector<int32_t>> feeds;
    std::vector<std::vector<int32_t>> want;
    std::vector<std::string> log;
  } cases[] = {
      {"a chain", {{-1}, {0}, {1, 0}}, {{-1}, {0}, {1, 0}}, {}},
      {"fed by itself", {{-1}, {1, 0}}, {{-1}, {-1, 0}}, {"Phase row 1: input 0 is fed by the phase itself; left unconnected."}},
      {"two in a ring", {{1}, {0}}, {{1}, {-1}}, {"Phase row 1: input 0, from phase row 0, closes a cycle; left unconnected."}},
      {"a ring of three beside a chain",
       {{-1}, {3}, {1}, {2, 0}},
       {{-1}, {3}, {-1}, {2, 0}},
       {"Phase row 2: input 0, from phase row 1, closes a cycle; left unconnected."}},
      {"two rings", {{0}, {2}, {1}}, {{-1}, {2}, {-1}},
       {"Phase row 0: input 0 is fed by the phase itself; left unconnected.",
        "Phase row 2: input 0, from phase row 1, closes a cycle; left unconnected."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("phases.zvj", [&](SceneDoc& d) { AddPhases(d, c.feeds); });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    // Inputs that take no part in a cycle are compared too, which shows that only the closing pin
    // was cleared.
    for (size_t r = 0; r < c.want.size(); ++r)
      for (size_t p = 0; p < c.want[r].size(); ++p)
        EXPECT_EQ(Pin(doc, static_cast<int32_t>(r), static_cast<int32_t>(p)), c.want[r][p] < 0 ? 0 : 100 + c.want[r][p])
            << r << " " << p;
    EXPECT_EQ(hooks.logged, c.log);
  }
}

// A tracker row made by hand, as a script or another program might write
// one: a few values, its position keys (frames) as a list of 12-byte float
// triples, none of the other lists.
void AddHandTracker(SceneDoc& d, int32_t frames) {
  if (d.GetSafeType(A_TRACKER) != DT_NOD) d.MakeNode(A_TRACKER);
  const int32_t t = d.GetCount(A_TRACKER);
  d.MakeNode(A_TRACKER, t);
  d.SetString("Hand", A_TRACKER, t, TRACKER_NAME);
  d.SetInt(0, A_TRACKER, t, TRACKER_OBJ);
  d.SetLongId(1000 + t, A_TRACKER, t, TRACKER_RUID);
  d.SetDouble(0.02, A_TRACKER, t, TRACKER_SIZE);
  d.SetDouble(1.0, A_TRACKER, t, TRACKER_ASPECT);
  d.SetInt(-1, A_TRACKER, t, TRACKER_LINK);
  d.SetDouble(0.0, A_TRACKER, t, TRACKER_ERR);
  // These elements have the same 12 bytes as the DT_TRKKEY records used elsewhere, so the size
  // cannot tell the two lists apart; the element type has to.
  d.MakeList(DT_FVEC, nullptr, 12, A_TRACKER, t, TRACKER_KEY);
  for (int32_t e = 0; e < frames; ++e) {
    const FVector v(0.01f * static_cast<float>(e), -0.5f, 1.0f);
    d.SetValue(DT_FVEC, &v, 12, A_TRACKER, t, TRACKER_KEY, e);
  }
}

// A tracker list that is missing or of another element kind is made new and
// empty when the scene opens, a line naming the tracker for each: the
// tracker code's edits (a key set, a frame tracked, a search key) then work
// where they halted the program. A value that is no list goes the same way;
// a table in a list's place refuses the scene.
TEST_F(RowCheckTest, TrackerListsMissingOrOfAnotherKindAreMadeNew) {
  // The four lines come in a fixed order for a tracker: enable keys, position keys, tracked
  // frames, search keys. The expected logs below depend on it.
  const std::string ena = "Tracker row 0 (Hand): its enable keys were missing; they are now an empty list.";
  const std::string keys =
      "Tracker row 0 (Hand): its position keys were a list of another kind, which cannot be read; they are dropped.";
  const std::string hist = "Tracker row 0 (Hand): its tracked frames were missing; they are now an empty list.";
  const std::string search = "Tracker row 0 (Hand): its search keys were missing; they are now an empty list.";
  const struct Case {
    const char* name;
    std::function<void(SceneDoc&)> damage;  // after the hand-made row
    std::vector<std::string> log;
  } cases[] = {
      {"as made", [](SceneDoc&) {}, {ena, keys, hist, search}},
      {"with the program's lists",
       [](SceneDoc& d) {
         // This hides the message string of the same name: here ena is the default element of the
         // list, the number -1.
         const int32_t ena = -1;
         // With all four lists of the right kind the log stays empty, even though none of them has
         // an element: an empty list is not a missing one.
         d.MakeList(DT_ENAKEY, &ena, 4, A_TRACKER, 0, TRACKER_ENA);
         const TrackerKey k0{-1, 0, 0};
         d.MakeList(DT_TRKKEY, &k0, 12, A_TRACKER, 0, TRACKER_KEY);
         d.MakeList(DT_TRKHIST, nullptr, 16, A_TRACKER, 0, TRACKER_HIST);
         const GenKey s{{0.015, 0.02, 0}, -1, kBreakKey};
         d.MakeList(DT_GENKEY, &s, 32, A_TRACKER, 0, TRACKER_XSRCH);
       },
       {}},
      {"history of 8-byte records",
       [](SceneDoc& d) {
         // A proper enable list leaves just three lines to expect: position keys, tracked frames
         // and search keys.
         const int32_t ena = -1;
         d.MakeList(DT_ENAKEY, &ena, 4, A_TRACKER, 0, TRACKER_ENA);
         d.MakeList(DT_DBL, nullptr, 8, A_TRACKER, 0, TRACKER_HIST);
         const double x = 3;
         d.SetValue(DT_DBL, &x, 8, A_TRACKER, 0, TRACKER_HIST, 0);
       },
       {keys,
        "Tracker row 0 (Hand): its tracked frames were a list of another kind, which cannot be read; they are "
        "dropped.",
        search}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("hand.zvj", [&](SceneDoc& d) {
      // Eight position keys are written, but where the list is of the wrong kind none is
      // converted, so the count after opening is 0.
      AddHandTracker(d, 8);
      c.damage(d);
    });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(hooks.logged, c.log);
    // Each list is of the program's kind, empty where it was made new.
    const TrackerRow r(doc, 0);
    EXPECT_EQ(r.KeyCount(), 0);
    EXPECT_EQ(r.HistCount(), 0);
    // The edits the tracker code makes, each without an internal error.
    CrashCheckScope checks;
    doc.BeginUndo();
    TrackerEdit e(doc, 0);
    const TrackerKey k{5, 0.25f, -0.5f};
    EXPECT_TRUE(e.SetKeyAt(0, k));
    TrackerHist h{};
    h.flags = 15;
    // The list is empty at this point. Writing at index 2 has to extend it, so the count checked
    // below is 3 and not 1.
    EXPECT_TRUE(e.SetHistory(2, h));
    const GenKey s{{0.03, 0.04, 0}, 5, kSplineKey};
    EXPECT_TRUE(e.SetChannelKey(TRACKER_XSRCH, 0, s));
    doc.AcceptUndo("edit");
    EXPECT_EQ(checks.First(), "");
    EXPECT_EQ(r.KeyCount(), 1);
    EXPECT_EQ(r.Key(0).frame, 5);
    // 0.25 is exact in a float, so equality is a fair test here.
    EXPECT_EQ(r.Key(0).u, 0.25f);
    EXPECT_EQ(r.HistCount(), 3);
    EXPECT_EQ(r.Hist(2).flags, 15u);
    EXPECT_EQ(r.ChannelKey(TRACKER_XSRCH, 0).val[1], 0.04);
  }
  // Position keys held as a number: made new the same way.
  const std::string path = Write("number.zvj", [](SceneDoc& d) {
    AddHandTracker(d, 0);
    const int32_t v = 3;
    // Replaces the whole list with a single integer, so there is no element type to look at.
    d.PutNode(new Datum(DT_INT, &v, 4), A_TRACKER, 0, TRACKER_KEY);
  });
  SceneDoc doc;
  ASSERT_TRUE(Open(doc, path)) << Refusal();
  EXPECT_EQ(hooks.logged,
            (std::vector<std::string>{
                ena, "Tracker row 0 (Hand): its position keys were a value that is no list, which cannot be read; they "
                     "are dropped.",
                hist, search}));
  CrashCheckScope checks;
  doc.BeginUndo();
  EXPECT_TRUE(TrackerEdit(doc, 0).SetKeyAt(0, TrackerKey{1, 0, 0}));
  doc.AcceptUndo("edit");
  EXPECT_EQ(checks.First(), "");
  EXPECT_EQ(TrackerRow(doc, 0).KeyCount(), 1);
  // A table where the tracked frames belong: the scene is refused.
  const std::string table = Write("table.zvj", [](SceneDoc& d) {
    AddHandTracker(d, 0);
    // Puts a table where the list of tracked frames belongs, which is refused and not repaired
    // like the integer above.
    d.MakeNode(A_TRACKER, 0, TRACKER_HIST);
  });
  SceneDoc other;
  EXPECT_FALSE(Open(other, table));
  // The 3 in the message is the index of TRACKER_HIST within the tracker row, so renumbering the
  // attributes would change this text.
  EXPECT_EQ(Refusal(), "Could not open the scene file " + table +
                           "\rError: the tracked frames of tracker row 0 are a table in attribute 3, where a list "
                           "belongs");
}

// The scenes the fuzzing found, each with the message the user meets.
TEST_F(RowCheckTest, FoundScenesAreRepairedOrRefused) {
  {
    // A shot of 12 images claiming frames up to 2,000,000,000.
    const std::string path = std::string(kFinds) + "scene_shotend_2e9.zvj";
    // ReadScene loads the records without the repairs, so these checks prove that the file still
    // holds the contradiction. Had the file been saved again after a repair, the test would
    // otherwise pass without testing anything.
    SceneDb raw;
    ASSERT_TRUE(ReadScene(raw, path.c_str()));
    ASSERT_EQ(raw.GetInt(A_SHOT, 0, SHOT_END), 2000000000);
    ASSERT_EQ(raw.GetInt(A_SHOT, 0, SHOT_FRAMECNT), 12);
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_END), 11);
    ASSERT_FALSE(hooks.logged.empty());
    // Only the first line is compared, so the file may cause further repairs that are logged after
    // it.
    EXPECT_EQ(hooks.logged[0],
              "Shot row 0: its range ends at frame 2000000000 but it has 12 frames; the range now ends at frame 11.");
  }
  {
    // A mesh face naming vertex -1: the face is found in the file as read.
    const std::string path = std::string(kFinds) + "scene_face_vertex_-1.zvj";
    SceneDb raw;
    ASSERT_TRUE(ReadScene(raw, path.c_str()));
    // The search stops at the first face with a vertex of -1. Its row and index go into the
    // expected message, so the test does not depend on where in the file the face is.
    int32_t mesh = -1, face = -1;
    for (int32_t m = 0; m < raw.GetSafeCount(A_MESH) && face < 0; ++m)
      for (int32_t f = 0; f < raw.GetSafeCount(A_MESH, m, MESH_FACE) && face < 0; ++f) {
        MeshFace mf;
        raw.GetValue(DT_FACE, &mf, 16, A_MESH, m, MESH_FACE, f);
        for (int32_t v : mf.v)
          if (v == -1) mesh = m, face = f;
      }
    // Fails here when the file has no such face, before the indices are used.
    ASSERT_GE(face, 0);
    const int32_t nv = raw.GetCount(A_MESH, mesh, MESH_VTX);
    SceneDoc doc;
    EXPECT_FALSE(Open(doc, path));
    EXPECT_EQ(Refusal(), "Could not open the scene file " + path + "\rError: face " + std::to_string(face) +
                             " of mesh row " + std::to_string(mesh) + " names vertex -1, but the mesh has " +
                             std::to_string(nv) + " vertices");
  }
  {
    // A mesh textured from shot 77 of a one-shot scene: opened with none, and
    // the mesh's channel range reads only shots there are.
    const std::string path = std::string(kFinds) + "scene_texture_shot_77.zvj";
    SceneDb raw;
    ASSERT_TRUE(ReadScene(raw, path.c_str()));
    int32_t mesh = -1;
    for (int32_t m = 0; m < raw.GetSafeCount(A_MESH) && mesh < 0; ++m)
      if (raw.GetSafeType(A_MESH, m, MESH_TXTR_SHOT) == DT_INT && raw.GetInt(A_MESH, m, MESH_TXTR_SHOT) == 77) mesh = m;
    ASSERT_GE(mesh, 0);
    const int32_t shots = raw.GetSafeCount(A_SHOT);
    // Valid shots run from 0 to shots - 1, so 77 is out of range only while the scene has at most
    // 77 shots.
    ASSERT_LT(shots, 77);
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetInt(A_MESH, mesh, MESH_TXTR_SHOT), -1);
    // Exactly one line: the rest of this scene must need no repair.
    ASSERT_EQ(hooks.logged.size(), 1u);
    EXPECT_EQ(hooks.logged[0], "Mesh row " + std::to_string(mesh) +
                                   ": its texture shot 77 is not a shot of the scene, which has " +
                                   std::to_string(shots) + "; it now has none.");
  }
  {
    // A phase graph with a cycle: opened with the closing input unconnected.
    const std::string path = std::string(kFinds) + "scene_phase_cycle.zvj";
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    ASSERT_FALSE(hooks.logged.empty());
    // Which row is cut depends on the stored graph, so only the beginning and the wording of the
    // line are checked.
    EXPECT_NE(hooks.logged[0].find("closes a cycle; left unconnected."), std::string::npos) << hooks.logged[0];
    EXPECT_EQ(hooks.logged[0].rfind("Phase row ", 0), 0u) << hooks.logged[0];
    // No row reaches itself any more.
    const int32_t rows = doc.GetCount(A_PHASE);
    for (int32_t r = 0; r < rows; ++r) {
      // Walks up the inputs from row r, with the rows still to visit on a stack. A row is pushed
      // once at most, so the walk ends even if it runs into a cycle that does not include r.
      std::vector<int32_t> todo{r};
      std::vector<bool> seen(static_cast<size_t>(rows), false);
      while (!todo.empty()) {
        const int32_t at = todo.back();
        todo.pop_back();
        for (int32_t p = 0; p < doc.GetSafeCount(A_PHASE, at, PHASE_INPUTS); ++p) {
          const int64_t id = Pin(doc, at, p);
          // A pin gives an identity, so its row is found by searching the whole table; an identity
          // of 0 is an unconnected pin and is skipped.
          for (int32_t q = 0; q < rows; ++q)
            if (id != 0 && doc.GetLongId(A_PHASE, q, PHASE_RUID) == id) {
              // This catches a way back to r of any length, not just a direct one. It comes before
              // the seen test because r itself is not marked when the walk starts.
              ASSERT_NE(q, r) << "row " << r << " feeds itself";
              if (!seen[static_cast<size_t>(q)]) seen[static_cast<size_t>(q)] = true, todo.push_back(q);
            }
        }
      }
    }
  }
}

}  // namespace
