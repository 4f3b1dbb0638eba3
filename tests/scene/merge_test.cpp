// Merging scenes: a scene merged into a copy of itself doubles every table
// with unique names, identities in order and references into its own rows;
// undo restores the destination exactly; unreadable or damaged sources merge
// nothing.
#include "scene/merge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scene/newscene.h"
#include "scene/notes.h"
#include "scene/scnattr.h"
#include "support/expect_assert.h"

namespace {

using namespace edittest;

// A slot that holds no table counts as zero rows, so callers can loop over every table number
// without first checking which ones exist.
int32_t Rows(const SceneDb& db, int32_t t) { return db.GetSafeType(t) == DT_NOD ? db.GetCount(t) : 0; }

// One entry per row, in row order: a row whose attribute is not a string adds an empty text
// instead of being skipped, so an index into the result is also the row number.
std::vector<std::string> Names(const SceneDb& db, int32_t t, int32_t attr) {
  std::vector<std::string> out;
  for (int32_t r = 0; r < Rows(db, t); ++r) {
    Str s;
    if (db.GetSafeType(t, r, attr) == DT_STR) db.GetString(s, t, r, attr);
    out.emplace_back(s.Text());
  }
  return out;
}

// Every row-table reference as raw indexes, keyed by place and holder row.
using IndexMap = std::map<std::pair<int32_t, int32_t>, std::vector<std::vector<int32_t>>>;

// Flattens one stored value into pairs of table and row. A plain integer takes its table from
// p.reftable, while links and blips have theirs named here. The pairs let the self-merge test
// shift each row by the old size of its table. Values of other types add nothing.
void IndexValue(const SceneDb& db, const RefPlace& p, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                std::vector<std::vector<int32_t>>& out) {
  const int32_t ty = db.GetSafeType(a0, a1, a2, a3);
  if (ty == DT_INT) {
    out.push_back({p.reftable, db.GetInt(a0, a1, a2, a3)});
  } else if (ty == DT_VTXTRKLINK) {
    VtxLink l;
    db.GetValue(ty, &l, 12, a0, a1, a2, a3);
    out.push_back({A_SHOT, l.shot, A_TRACKER, l.tracker});
  } else if (ty == DT_TRIPLELINK) {
    TriLink l;
    db.GetValue(ty, &l, 32, a0, a1, a2, a3);
    out.push_back({A_SHOT, l.shot, A_TRACKER, l.tracker});
  } else if (ty == DT_BLIP) {
    BlipRec b;
    db.GetValue(ty, &b, 32, a0, a1, a2, a3);
    out.push_back({A_OBJECT, b.object});
  }
}

// Walks the reference schema place by place. With -2 in path[2], any column of the row may hold a
// list of references; with -2 in path[3], column path[2] is such a list; otherwise the column
// holds a single value. The scene table is left out because it holds attributes, not rows that a
// merge doubles.
IndexMap CollectIndexes(const SceneDb& db) {
  IndexMap out;
  for (int32_t e = 0; e < kRefSchemaCount; ++e) {
    const RefPlace& p = RefSchema[e];
    const int32_t t = p.path[0];
    if (t == A_SCENE || db.GetSafeType(t) != DT_NOD) continue;
    for (int32_t r = 0; r < db.GetCount(t); ++r) {
      // Indexing creates the entry before any value is read, so a row with empty lists still has a
      // key, and a later lookup that fails means the row itself is absent.
      auto& vals = out[{e, r}];
      if (p.path[2] == -2) {
        for (int32_t f = 0; f < db.GetSafeCount(t, r); ++f)
          if (db.GetSafeType(t, r, f) == DT_LIS)
            for (int32_t b = 0; b < db.GetCount(t, r, f); ++b) IndexValue(db, p, t, r, f, b, vals);
      } else if (p.path[3] == -2) {
        if (db.GetSafeType(t, r, p.path[2]) == DT_LIS)
          for (int32_t i = 0; i < db.GetCount(t, r, p.path[2]); ++i) IndexValue(db, p, t, r, p.path[2], i, vals);
      } else {
        IndexValue(db, p, t, r, p.path[2], -1, vals);
      }
    }
  }
  return out;
}

class MergeTest : public EditFixture {
 protected:
  std::string SaveCopy(const char* name) {
    const std::string path = dir.File(name);
    EXPECT_EQ(WriteScene(doc, path.c_str()), 1);
    return path;
  }
  // Extra points and phases, the tables the rich scene leaves empty.
  void AddExtrasAndPhases() {
    Fill([&] {
      for (const char* name : {"Helper01", "corner"}) {
        const int32_t r = NewExtraPoint(doc);
        doc.SetString(name, A_EXTRA, r, EXTRA_NAME);
      }
      if (doc.GetSafeType(A_PHASE) != DT_NOD) doc.MakeNode(A_PHASE);
      for (const char* name : {"Solve", "Solve1"}) {
        const int32_t r = AddRow(A_PHASE, RuidAttribute(A_PHASE));
        doc.SetString(name, A_PHASE, r, PHASE_NAME);
      }
    });
  }
  void AddNotes(int32_t n) {
    Fill([&] {
      for (int32_t i = 0; i < n; ++i) NewNote(doc);
    });
  }
};

TEST_F(MergeTest, SelfMergeDoublesEveryTableAndUndoesExactly) {
  BuildRichScene();
  AddExtrasAndPhases();
  // Taken before the two notes are added. If it is 1, the destination notes are 1 and 2, the
  // incoming ones must become 3 and 4, and the next number ends at 5.
  const int32_t firstNote = doc.GetInt(A_SCENE, SCENE_NEXTNOTE);
  AddNotes(2);
  // Set before the copy is saved, so both sides carry 8 and the merged counter is checked as 8 + 8
  // = 16.
  Fill([&] { doc.SetInt(8, A_SCENE, SCENE_NEXT_TRACKER); });
  const std::string path = SaveCopy("self.zvj");
  const std::string before = Dump(doc);
  const IndexMap orig = CollectIndexes(doc);
  int32_t n0[A_NUM_TABLES];
  for (int32_t t = 0; t < A_NUM_TABLES; ++t) n0[t] = Rows(doc, t);
  const std::vector<std::string> trackerNames = Names(doc, A_TRACKER, TRACKER_NAME);

  doc.BeginUndo();
  Str why;
  ASSERT_EQ(MergeSceneFile(doc, path.c_str(), false, &why), 1) << why.Text();
  doc.AcceptUndo("File Merge");
  const std::string after = Dump(doc);

  for (int32_t t = 1; t < A_NUM_TABLES; ++t) EXPECT_EQ(Rows(doc, t), 2 * n0[t]) << "table " << t;
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_NEXT_TRACKER), 16);

  // Identities strictly increase in every table.
  for (int32_t t = 1; t < A_NUM_TABLES; ++t) {
    // A negative answer marks a table without an identity column. Elsewhere the strict order also
    // rules out duplicates, including at the seam between the last old row and the first incoming
    // one.
    const int32_t a = RuidAttribute(t);
    if (a < 0) continue;
    for (int32_t r = 1; r < Rows(doc, t); ++r)
      EXPECT_LT(doc.GetLongId(t, r - 1, a), doc.GetLongId(t, r, a)) << "table " << t << " row " << r;
  }
  // Names: unique without regard to case, trackers kept as they were.
  struct NameCase {
    int32_t table, attr;
  };
  for (NameCase c : {NameCase{A_OBJECT, OBJ_NAME}, NameCase{A_MESH, MESH_NAME}, NameCase{A_LITE, LITE_NAME},
                     NameCase{A_FLEX, FLEX_NAME}, NameCase{A_CURVE, CURVE_NAME},
                     NameCase{A_EXTRA, EXTRA_NAME}, NameCase{A_PHASE, PHASE_NAME}}) {
    ASSERT_GT(Rows(doc, c.table), 0) << "table " << c.table;
    const std::vector<std::string> names = Names(doc, c.table, c.attr);
    std::map<std::string, int> seen;
    for (std::string n : names) {
      for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(++seen[n], 1) << "table " << c.table << " name " << n;
    }
  }
  EXPECT_EQ(Names(doc, A_MESH, MESH_NAME)[3], "MeshA1");
  EXPECT_EQ(Names(doc, A_EXTRA, EXTRA_NAME),
            (std::vector<std::string>{"Helper01", "corner", "Helper02", "corner1"}));
  // The incoming Solve cannot become Solve1, which is taken, so it ends as Solve2; the incoming
  // Solve1 then finds Solve2 in use and ends as Solve3.
  EXPECT_EQ(Names(doc, A_PHASE, PHASE_NAME), (std::vector<std::string>{"Solve", "Solve1", "Solve2", "Solve3"}));
  std::vector<std::string> twice = trackerNames;
  twice.insert(twice.end(), trackerNames.begin(), trackerNames.end());
  EXPECT_EQ(Names(doc, A_TRACKER, TRACKER_NAME), twice);

  // Each incoming row refers to the incoming rows its original referred to.
  const IndexMap merged = CollectIndexes(doc);
  for (const auto& [key, vals] : orig) {
    const auto [e, r] = key;
    const int32_t t = RefSchema[e].path[0];
    auto it = merged.find({e, r + n0[t]});
    ASSERT_NE(it, merged.end());
    std::vector<std::vector<int32_t>> want = vals;
    // Pairs are stepped by two, and a negative row means no reference, so it is not shifted. With
    // 2 shots and 10 trackers, shot 1 with tracker 4 must turn into shot 3 with tracker 14.
    for (auto& v : want)
      for (size_t i = 0; i + 1 < v.size(); i += 2)
        if (v[i + 1] >= 0) v[i + 1] += n0[v[i]];
    EXPECT_EQ(it->second, want) << "place " << e << " row " << r;
    EXPECT_EQ(merged.at(key), vals) << "destination place " << e << " row " << r;
  }
  // Incoming notes continue the numbering.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(doc.GetInt(A_NOTE, i, NOTE_NUMBER), firstNote + i);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_NEXTNOTE), firstNote + 4);

  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
}

TEST_F(MergeTest, UniqueTrackerNamesWhenAsked) {
  AddTracker(0, "Tracker9");
  AddTracker(0, "tracker");
  const std::string path = SaveCopy("t.zvj");
  doc.BeginUndo();
  ASSERT_EQ(MergeSceneFile(doc, path.c_str(), true), 1);
  doc.AcceptUndo("File Merge");
  EXPECT_EQ(Names(doc, A_TRACKER, TRACKER_NAME),
            (std::vector<std::string>{"Tracker9", "tracker", "Tracker10", "tracker1"}));
}

TEST_F(MergeTest, UnreadableOrDamagedSourceMergesNothing) {
  BuildRichScene();
  const std::string before = Dump(doc);
  doc.BeginUndo();
  Str why;
  const std::string bad = dir.File("bad.zvj");
  FILE* f = std::fopen(bad.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("not a scene at all", f);
  std::fclose(f);
  EXPECT_EQ(MergeSceneFile(doc, bad.c_str(), true, &why), 0);
  EXPECT_GT(why.Len(), 0);
  // The undo group stays open through both failed merges, so an empty pending list shows that
  // neither left a change behind in it.
  EXPECT_EQ(doc.pending.Count(), 0);

  SceneDoc src;
  Unrecorded(src, [&] {
    src.CopyNodesFrom(1, doc, A_SCENE, -1, A_SCENE, -1);  // scene settings only
    for (int32_t t = 1; t < A_NUM_TABLES; ++t) src.MakeNode(t);
    src.MakeNode(A_SHOT, 0);  // a shot without its blip store
  });
  // Emptied so that the message from the unreadable file cannot satisfy the search for "blip"
  // below.
  why.Clear();
  EXPECT_EQ(MergeScene(doc, src, false, &why), 0);
  EXPECT_NE(std::string(why.Text()).find("blip"), std::string::npos);
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AcceptUndo("File Merge");
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(MergeTest, UserAttributeDefinitionsJoinByName) {
  auto addDef = [](SceneDb& db, int32_t kind, const char* name, int32_t v) {
    Unrecorded(db, [&] {
      if (db.GetSafeType(A_SCENE, SCENE_UATTR) != DT_NOD) db.MakeNode(A_SCENE, SCENE_UATTR);
      if (db.GetSafeType(A_SCENE, SCENE_UATTR, kind) != DT_NOD) db.MakeNode(A_SCENE, SCENE_UATTR, kind);
      // Names and definitions alternate inside a kind: the name goes to slot n and its definition
      // to n + 1, so the first pair fills 0 and 1 and the second 2 and 3. Reserve gives the
      // definition v slots, which marks it for the checks.
      const int32_t n = db.GetCount(A_SCENE, SCENE_UATTR, kind);
      db.SetString(name, A_SCENE, SCENE_UATTR, kind, n);
      db.MakeNode(A_SCENE, SCENE_UATTR, kind, n + 1);
      static_cast<NodeTab*>(db.GetNode(A_SCENE, SCENE_UATTR, kind, n + 1))->Reserve(v);
    });
  };
  addDef(doc, 2, "weight", 1);
  SceneDoc src;
  Unrecorded(src, [&] { src.MakeNode(A_SCENE); });
  addDef(src, 2, "weight", 7);
  addDef(src, 2, "Weight", 8);
  addDef(src, 3, "colour", 9);
  doc.BeginUndo();
  // The last argument is the position of the name in the source. "weight" exists already, so the
  // destination keeps its definition with 1 slot, not the one with 7. "Weight" differs in case,
  // counts as new and is appended at 2 and 3. Kind 3 is new to the destination and gets created.
  MergeUserAttrs(doc, src, 2, 0);
  MergeUserAttrs(doc, src, 2, 2);
  MergeUserAttrs(doc, src, 3, 0);
  doc.AcceptUndo("Merge");
  ASSERT_EQ(doc.GetCount(A_SCENE, SCENE_UATTR, 2), 4);
  // Definitions told apart by their slot counts.
  auto slots = [&](int32_t kind, int32_t pos) { return doc.GetCount(A_SCENE, SCENE_UATTR, kind, pos); };
  EXPECT_EQ(slots(2, 1), 1);
  EXPECT_EQ(slots(2, 3), 8);
  EXPECT_EQ(slots(3, 1), 9);
  Str name;
  doc.GetString(name, A_SCENE, SCENE_UATTR, 2, 2);
  EXPECT_STREQ(name.Text(), "Weight");
}

TEST(MergeNames, TrailingNumberRaised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Tracker", "Tracker1"}, {"Tracker9", "Tracker10"}, {"Cam19", "Cam20"},
               {"99", "100"},           {"A09", "A10"},           {"", "1"}};
  for (const Case& c : cases) {
    Str s;
    s.Assign(c.in);
    // Digits at the end are raised as one number, and leading zeros hold the width: A09 gives A10.
    // The text grows when it must, as 99 gives 100, and a name without digits gets a 1.
    IncrementNameNumber(s);
    EXPECT_STREQ(s.Text(), c.out) << c.in;
  }
}

TEST(MergeNames, MakeNameUniqueFromFirstRow) {
  SceneDb db;
  const char* names[] = {"Cam", "cam", "Cam1", "CAM", "", "", "Cam19", "Cam19", "Cam20"};
  Unrecorded(db, [&] {
    db.MakeNode(A_OBJECT);
    for (int32_t i = 0; i < 9; ++i) {
      db.MakeNode(A_OBJECT, i);
      db.SetString(names[i], A_OBJECT, i, 0);
    }
  });
  db.BeginUndo();
  // Row 0 stays as it is, and each later row gives way only to rows above it: cam becomes cam1
  // although row 2 holds Cam1, which then moves to Cam2. CAM passes over 1 and 2 and stops at 3.
  // Empty names may repeat. The second Cam19 becomes Cam20, which pushes the old Cam20 to Cam21.
  MakeNameUnique(db, A_OBJECT, 1, 0);
  db.AcceptUndo("Names");
  EXPECT_EQ(Names(db, A_OBJECT, 0),
            (std::vector<std::string>{"Cam", "cam1", "Cam2", "CAM3", "", "", "Cam19", "Cam20", "Cam21"}));
}

TEST(MergeSort, RowsSortedWithTheirParallelTable) {
  SceneDb db;
  const int64_t ids[] = {30, 10, 20};
  Unrecorded(db, [&] {
    db.MakeNode(A_CURVE);
    db.MakeNode(A_CURVEAUX);
    for (int32_t i = 0; i < 3; ++i) {
      db.MakeNode(A_CURVE, i);
      db.MakeNode(A_CURVEAUX, i);
      db.SetLongId(ids[i], A_CURVE, i, 16);
      // Each parallel row stores its starting row number, so its value after the sort tells where
      // it came from. Identities 30, 10, 20 end as 10, 20, 30, and the parallel values must read
      // 1, 2, 0.
      db.SetInt(i, A_CURVEAUX, i, 0);
    }
  });
  db.BeginUndo();
  EXPECT_EQ(SortRowsByRuid(db, A_CURVE, 16, A_CURVEAUX), 2);
  db.AcceptUndo("Sort");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(db.GetLongId(A_CURVE, i, 16), (i + 1) * 10);
  EXPECT_EQ(db.GetInt(A_CURVEAUX, 0, 0), 1);
  EXPECT_EQ(db.GetInt(A_CURVEAUX, 1, 0), 2);
  EXPECT_EQ(db.GetInt(A_CURVEAUX, 2, 0), 0);
}

}  // namespace
