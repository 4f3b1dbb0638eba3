// Phase files and the phase clipboard: a round trip of every kind with its
// parameters, key lists, tracker sets and connections; a file read into
// another scene; hand-made and hostile files; the clipboard file.
#include "phases/phasexml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "foundation/folders.h"
#include "phases/phaserows.h"
#include "phases/testkit.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"

namespace {

using phtest::PhaseScene;

// A scene whose phase table is missing or of another type counts as having no rows, so the tests
// can ask before the first phase is made.
int32_t Rows(const SceneDb& db) { return db.GetSafeType(A_PHASE) == DT_NOD ? db.GetCount(A_PHASE) : 0; }

// A missing attribute, or one of another type, comes back as empty text, so a comparison with the
// expected text fails instead of reading the wrong type.
std::string S(const SceneDb& db, int32_t row, int32_t attr) {
  Str s;
  if (db.GetSafeType(A_PHASE, row, attr) == DT_STR) db.GetString(s, A_PHASE, row, attr);
  return s.Text();
}
// The odd start value (-99, -99) is what a missing point reads as; no position or size expected
// below equals it, so a lost attribute shows up as a mismatch.
Point P(const SceneDb& db, int32_t row, int32_t attr) {
  Point p(-99, -99);
  if (db.GetSafeType(A_PHASE, row, attr) == DT_POINT) db.GetValue(DT_POINT, &p, sizeof p, A_PHASE, row, attr);
  return p;
}
void PutP(SceneDoc& doc, int32_t row, int32_t attr, Point p) { doc.SetValue(DT_POINT, &p, sizeof p, A_PHASE, row, attr); }
// The ids come in stored order, without sorting here, so comparing the result with a sorted list
// also checks the order in the scene.
std::vector<RUID> Chosen(const SceneDb& db) {
  std::vector<RUID> v;
  for (int32_t i = 0; i < db.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES); ++i)
    v.push_back(db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
  return v;
}
// Returns 0 when the scene has no root attribute of the id type, the same value that stands for no
// root.
RUID Root(const SceneDb& db) {
  return db.GetSafeType(A_SCENE, SCENE_ROOTPHASE) == DT_LONGID ? db.GetLongId(A_SCENE, SCENE_ROOTPHASE) : 0;
}

// A parameter's value as text, whatever its type.
std::string ParamText(const SceneDb& db, int32_t row, int32_t p) {
  const int32_t a = PHASE_PARAM0 + p;
  std::ostringstream o;
  // The type code goes in front of the value, so an integer 5 and a double 5 give different texts
  // and a parameter that changed type in the file is caught. Doubles print with the stream's
  // default six significant digits, which is as finely as two rows are compared.
  const int32_t t = db.GetSafeType(A_PHASE, row, a);
  o << t << ":";
  switch (t) {
    case DT_INT: o << db.GetInt(A_PHASE, row, a); break;
    case DT_DBL: o << db.GetDouble(A_PHASE, row, a); break;
    case DT_STR: o << S(db, row, a); break;
    case DT_LONGID: o << db.GetLongId(A_PHASE, row, a); break;
    case DT_LIS:
      // The element size is checked before the elements are read as keys. A list with elements of
      // another size adds nothing after its type code, as does a type that has no case here.
      if (db.GetLen(A_PHASE, row, a) == sizeof(GenKey))
        for (int32_t k = 0, n = db.GetCount(A_PHASE, row, a); k < n; ++k) {
          GenKey g{};
          db.GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, row, a, k);
          o << "[" << g.frame << "," << g.val[0] << "," << g.val[1] << "," << g.val[2] << "," << g.keytype << "]";
        }
      break;
  }
  return o.str();
}

// Binary mode keeps the line ends as given on each platform. The stream closes on return, so the
// file is complete when the caller reads it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Gives each test its own scene and temporary folder, and points the global UserFolder at that
// folder, so that the clipboard file is written there and not in the real user folder.
class PhaseXmlTest : public ::testing::Test {
 protected:
  PhaseScene ps;
  // Refers into ps, so ps has to stay declared before it.
  SceneDoc& doc = ps.doc;
  TempDir dir;
  const char* savedUser = nullptr;
  // Owns the characters that UserFolder points to during a test; changing this string while the
  // pointer is set would leave the pointer stale.
  std::string userDir;
  void SetUp() override {
    savedUser = UserFolder;
    // The trailing slash is needed because the clipboard file name is appended directly to the
    // folder text.
    userDir = dir.Path() + "/";
    UserFolder = userDir.c_str();
  }
  // Runs before the fixture's members are destroyed, so the global pointer does not outlive
  // userDir.
  void TearDown() override { UserFolder = savedUser; }

  // Opens and accepts an undo step of its own, so the tests call it before their own BeginUndo.
  int32_t NewRow(int32_t kind) {
    doc.BeginUndo();
    const int32_t r = NewPhaseRow(doc, kind);
    doc.AcceptUndo("new");
    return r;
  }
  // Makes the read one undo step, dropped when the read fails. With d left null the rows go into
  // the fixture's scene, otherwise into the given one.
  bool Read(const std::string& path, Point off, SceneDoc* d = nullptr) {
    SceneDoc& tgt = d ? *d : doc;
    tgt.BeginUndo();
    const bool ok = ReadPhasesXml(tgt, path.c_str(), off);
    if (ok)
      tgt.AcceptUndo("Paste Phases");
    else
      tgt.AbandonUndo();
    return ok;
  }
  // Every parameter of the row set away from its new value.
  void Vary(int32_t row, int32_t salt) {
    // The phase object supplies the number of parameters, and the type stored in the row decides
    // how each is changed. A parameter of a type without a case keeps its value.
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
    for (int32_t p = 0; p < ph->NParam(); ++p) {
      const int32_t a = PHASE_PARAM0 + p;
      switch (doc.GetSafeType(A_PHASE, row, a)) {
        case DT_INT: doc.SetInt(doc.GetInt(A_PHASE, row, a) + 1 + salt, A_PHASE, row, a); break;
        case DT_DBL: doc.SetDouble(doc.GetDouble(A_PHASE, row, a) + 0.25 + salt, A_PHASE, row, a); break;
        // The quote, ampersand and less-than sign have a meaning in XML, so this text comes back
        // unchanged only if writing escapes them and reading restores them.
        case DT_STR: doc.SetString(("text \"&<" + std::to_string(p)).c_str(), A_PHASE, row, a); break;
        case DT_LONGID: doc.SetLongId(4200 + p + salt, A_PHASE, row, a); break;
        case DT_LIS:
          // Three keys with differing contents, so that lost or swapped keys show. For p = 2 and
          // salt = 4 the first values are 2, 3.5 and 5, followed by 4, 14, 24 and 0, 1, 0.
          for (int32_t k = 0; k < 3; ++k) {
            const GenKey g{{1.5 * k + p, 0, 0}, 10 * k + salt, k % 2};
            doc.SetValue(DT_GENKEY, &g, sizeof g, A_PHASE, row, a, k);
          }
          break;
      }
    }
  }
};

TEST_F(PhaseXmlTest, EveryKindRoundTripsWithParamsTrackersAndConnections) {
  const std::vector<PhaseKindEntry> kinds = BuildPhaseKindList();
  // Guards against a short or empty kind list, with which the loops below would pass while
  // checking little or nothing.
  ASSERT_GE(kinds.size(), 10u);
  doc.BeginUndo();
  std::vector<int32_t> rows;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const int32_t r = NewPhaseRow(doc, kinds[i].kind);
    ASSERT_GE(r, 0) << kinds[i].name;
    rows.push_back(r);
    Vary(r, static_cast<int32_t>(i));
    // Rows are spread by 3 in x and -0.5 in y, which gives the mean used for the expected
    // positions further down.
    PutP(doc, r, PHASE_VIEWPOS, Point(1.0 + 3 * i, -0.5 * i));
    PutP(doc, r, PHASE_VIEWSIZE, Point(2.5, 1.25));
    doc.SetString(("note " + std::to_string(i)).c_str(), A_PHASE, r, PHASE_NOTE);
    doc.SetInt(static_cast<int32_t>(0x102030 + i), A_PHASE, r, PHASE_COLOR);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
    // Rows 0, 3, 6 and so on take the first and third tracker, leaving a gap between them; the
    // other rows keep their set as created.
    if (i % 3 == 0) ph->TkSetSelected(ps.trk[0], true), ph->TkSetSelected(ps.trk[2], true);
    // Inputs come from the one or two rows before, so the graph has shared sources but no cycle,
    // and row 0 is fed by nothing.
    if (i > 0) ConnectPhaseInput(doc, r, 0, PhaseRowRuid(doc, rows[i - 1]));
    if (i > 1) ConnectPhaseInput(doc, r, 1, PhaseRowRuid(doc, rows[i - 2]));
  }
  SetRootPhase(doc, rows.back());
  doc.AcceptUndo("setup");
  const int32_t n = static_cast<int32_t>(rows.size());
  const std::string path = dir.File("all.xml");
  // Nothing has been selected here, yet all rows are expected in the file: the last argument asks
  // for the whole table, where false asks for the selection.
  ASSERT_TRUE(WritePhasesXml(doc, path.c_str(), true));
  {
    std::ifstream f(path);
    std::string first;
    std::getline(f, first);
    EXPECT_EQ(first, "<PhaseClipboard>");  // no declaration line
  }
  // Mean position: x = 1 + 3(n-1)/2, y = -0.25(n-1), each rounded to 0.05.
  const Point off(10, 20);
  ASSERT_TRUE(Read(path, off));
  // The read appends its rows after the n old ones in file order, so the copy of row i is row n +
  // i. The checks below rely on this.
  ASSERT_EQ(Rows(doc), 2 * n);
  // With n = 10 the mean is (14.5, -2.25), already a multiple of 0.05, so the copy of row 0 lands
  // at x = 10 + 1 - 14.5 = -3.5 and y = 20 + 0 + 2.25 = 22.25.
  const double cx = std::rint((1 + 1.5 * (n - 1)) / 0.05) * 0.05, cy = std::rint((-0.25 * (n - 1)) / 0.05) * 0.05;
  std::vector<RUID> newIds;
  for (int32_t i = 0; i < n; ++i) newIds.push_back(PhaseRowRuid(doc, n + i));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = rows[i], b = n + i;
    SCOPED_TRACE(kinds[i].name);
    EXPECT_EQ(doc.GetInt(A_PHASE, b, PHASE_KIND), kinds[i].kind);
    EXPECT_NE(PhaseRowRuid(doc, b), PhaseRowRuid(doc, a));
    // The old names are taken, so the new rows keep generated ones.
    EXPECT_NE(S(doc, b, PHASE_NAME), S(doc, a, PHASE_NAME));
    EXPECT_EQ(S(doc, b, PHASE_NOTE), S(doc, a, PHASE_NOTE));
    EXPECT_EQ(doc.GetInt(A_PHASE, b, PHASE_COLOR), doc.GetInt(A_PHASE, a, PHASE_COLOR));
    // Multiples of 0.05 have no exact binary form, hence a tolerance here, while the sizes are
    // compared exactly.
    EXPECT_NEAR(P(doc, b, PHASE_VIEWPOS).x, off.x + (1.0 + 3 * i) - cx, 1e-9);
    EXPECT_NEAR(P(doc, b, PHASE_VIEWPOS).y, off.y + (-0.5 * i) - cy, 1e-9);
    EXPECT_EQ(P(doc, b, PHASE_VIEWSIZE).x, 2.5);
    EXPECT_EQ(P(doc, b, PHASE_VIEWSIZE).y, 1.25);
    EXPECT_EQ(doc.GetInt(A_PHASE, b, PHASE_SOLVED), 0);
    std::unique_ptr<PhaseNode> pa = MakePhase(doc, a), pb = MakePhase(doc, b);
    for (int32_t p = 0; p < pa->NParam(); ++p) EXPECT_EQ(ParamText(doc, b, p), ParamText(doc, a, p)) << p;
    EXPECT_EQ(pb->TkNSelected(), pa->TkNSelected());
    for (int32_t k = 0; k < pa->TkNSelected(); ++k) {
      // The two start values differ, so the comparison fails if neither call fills in a tracker.
      int32_t ta = -1, tb = -2;
      pa->TkNthSelected(ta, k), pb->TkNthSelected(tb, k);
      EXPECT_EQ(ta, tb);
    }
    // Same graph on the new rows.
    ASSERT_EQ(PhasePinCount(doc, b), PhasePinCount(doc, a));
    for (int32_t j = 0; j < PhasePinCount(doc, a); ++j) {
      const int32_t src = PhasePinRow(doc, a, j);
      // The originals are rows 0 to n-1, so the source row found for an old pin is also the index
      // of its copy in newIds. A pin still naming an original would fail here.
      EXPECT_EQ(PhasePinRuid(doc, b, j), src < 0 ? 0 : newIds[src]) << j;
    }
  }
  // The scene's root stays where it was; the new phases are selected.
  EXPECT_EQ(Root(doc), PhaseRowRuid(doc, rows.back()));
  // newIds is in row order, while the selection is kept sorted by id.
  std::vector<RUID> sorted = newIds;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Chosen(doc), sorted);
}

TEST_F(PhaseXmlTest, AnotherSceneGetsNamesRootAndNoMissingTrackers) {
  // Kind 5 is used where a test needs a phase that holds a tracker set.
  const int32_t a = NewRow(PHASE_KIND_SOLVER), b = NewRow(5);
  doc.BeginUndo();
  doc.SetString("First", A_PHASE, a, PHASE_NAME);
  doc.SetString("Selector", A_PHASE, b, PHASE_NAME);
  MakePhase(doc, b)->TkSetSelected(ps.trk[1], true);
  ConnectPhaseInput(doc, a, 0, PhaseRowRuid(doc, b));
  SetRootPhase(doc, a);
  // The file is written from the selection, so it is emptied first and then given exactly these
  // two rows.
  ClearPhaseSelection(doc);
  SetPhaseSelected(doc, a, true);
  SetPhaseSelected(doc, b, true);
  doc.AcceptUndo("setup");
  const std::string path = dir.File("two.xml");
  ASSERT_TRUE(WritePhasesXml(doc, path.c_str(), false));

  PhaseScene other;  // its own trackers, other RUIDs
  SceneDoc& od = other.doc;
  od.BeginUndo();
  // Takes row 0 of the other scene, so the two rows from the file become rows 1 and 2.
  const int32_t pre = NewPhaseRow(od, 2);
  od.SetString("first", A_PHASE, pre, PHASE_NAME);  // taken, whatever the case
  od.AcceptUndo("pre");
  ASSERT_TRUE(Read(path, Point(0, 0), &od));
  ASSERT_EQ(Rows(od), 3);
  const int32_t na = FindPhaseRow(od, Chosen(od)[0]) == 1 ? 1 : 1, nb = 2;
  // "First" clashes with the existing "first" and is refused, while "Selector" is free and is
  // kept.
  EXPECT_NE(S(od, na, PHASE_NAME), "First");
  EXPECT_EQ(S(od, nb, PHASE_NAME), "Selector");
  // The selected tracker's id names no tracker in this scene, so the member is dropped, not
  // carried over as a dangling id.
  EXPECT_EQ(MakePhase(od, nb)->TkNSelected(), 0);
  // Row 1 is fed by row 2, which comes later in the file, so the pin can get its id only after
  // both rows exist.
  EXPECT_EQ(PhasePinRuid(od, na, 0), PhaseRowRuid(od, nb));
  // No root there before: the file's root becomes it.
  EXPECT_EQ(Root(od), PhaseRowRuid(od, na));
  // Read again: the root does not move.
  ASSERT_TRUE(Read(path, Point(0, 0), &od));
  EXPECT_EQ(Root(od), PhaseRowRuid(od, na));
}

TEST_F(PhaseXmlTest, HandMadeFilesReadAsFarAsTheyGo) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    int32_t rows;
  };
  // Of the five elements in the kinds case one names a usable kind, so one row results. In the
  // cycle case both rows stay, but the connections that would close a loop, including row 1
  // feeding itself, must not. The last case has values beyond the range of a double or a 32-bit
  // integer, and connections to phases 5 and 7 in a file that holds one.
  const std::vector<Case> cases = {
      {"not xml", "<PhaseClipboard><Phase", false, 0},
      {"other root", "<Other><Phase kind=\"1\"/></Other>", false, 0},
      {"empty", "<PhaseClipboard>\n  <Connections/>\n</PhaseClipboard>\n", true, 0},
      {"kinds 0 and 99 and none", "<PhaseClipboard><Phase kind=\"0\"/><Phase kind=\"99\"/><Phase/>"
                                  "<Phase kind=\"1\"/><Bogus/></PhaseClipboard>", true, 1},
      {"cycle", "<PhaseClipboard><Phase kind=\"1\"/><Phase kind=\"1\"/><Connections>"
                "<Connect iphase=\"0\" input=\"0\" source=\"1\"/><Connect iphase=\"1\" input=\"0\" source=\"0\"/>"
                "<Connect iphase=\"1\" input=\"1\" source=\"1\"/></Connections></PhaseClipboard>", true, 2},
      {"huge numbers", "<PhaseClipboard><Phase kind=\"1\" px=\"1e400\" sy=\"nan\" color=\"99999999999\">"
                       "<Param pno=\"2000000000\" type=\"3\" ival=\"5\"/><Param pno=\"-4\" type=\"4\" dval=\"1\"/>"
                       "<Param pno=\"0\" type=\"2\"><Key kno=\"2000000000\" frame=\"1\" value=\"2\"/></Param>"
                       "<Param pno=\"0\" type=\"77\"/><Param pno=\"0\" type=\"32\" idval=\"5\"/>"
                       "<Param pno=\"0\" type=\"5\" sval=\"x\"/><Param pno=\"1\" type=\"3\" ival=\"x\"/>"
                       "</Phase><Connections>"
                       "<Connect iphase=\"0\" input=\"2000000000\" source=\"-1\"/>"
                       "<Connect iphase=\"5\" input=\"0\" source=\"0\"/>"
                       "<Connect iphase=\"0\" input=\"0\" source=\"7\"/></Connections></PhaseClipboard>", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene per case makes the row count start at zero and keeps one case from affecting the
    // next.
    PhaseScene fresh;
    const std::string path = dir.File("hand.xml");
    WriteFile(path, c.text);
    const std::string before = fresh.Bytes();
    fresh.doc.BeginUndo();
    // Calls the reader directly and compares the bytes while the undo step is still open: a failed
    // read must itself leave the scene unchanged, without relying on the step being abandoned as
    // Read does.
    EXPECT_EQ(ReadPhasesXml(fresh.doc, path.c_str(), Point(1, 2)), c.ok);
    if (!c.ok) EXPECT_TRUE(fresh.Bytes() == before);
    fresh.doc.AcceptUndo("read");
    EXPECT_EQ(Rows(fresh.doc), c.rows);
    EXPECT_FALSE(PhaseGraphHasCycle(fresh.doc));
    for (int32_t r = 0; r < Rows(fresh.doc); ++r) {
      // The limit keeps an input number such as 2000000000 from growing the pin list to that size.
      EXPECT_LE(PhasePinCount(fresh.doc, r), kPhaseXmlMaxPins);
      // The x position covers the overflowing px, and the y size below covers the sy that is not a
      // number.
      EXPECT_TRUE(std::isfinite(P(fresh.doc, r, PHASE_VIEWPOS).x));
      EXPECT_TRUE(std::isfinite(P(fresh.doc, r, PHASE_VIEWSIZE).y));
    }
  }
}

TEST_F(PhaseXmlTest, AttributeTextsReadAsTheirLeadingNumber) {
  // Ids: an optional minus sign, then digits up to the first other character;
  // checked through the tracker set, which takes a tracker by its RUID.
  const RUID t1 = doc.GetLongId(A_TRACKER, ps.trk[1], TRACKER_RUID);
  const std::string id = std::to_string(t1);
  struct Case {
    std::string text;
    int32_t members;
  };
  const std::string path = dir.File("ids.xml");
  // The last case needs an id of more than five digits; a shorter one would come through substr
  // whole and select the tracker.
  for (const Case& c : std::vector<Case>{{id + "x", 1}, {"x" + id, 0}, {"-" + id, 0}, {id.substr(0, 5), 0}}) {
    SCOPED_TRACE(c.text);
    // Empties the table first, so that the phase just read is row 0 in each case.
    doc.BeginUndo();
    while (Rows(doc) > 0) DeletePhaseRow(doc, 0);
    doc.AcceptUndo("clear");
    WriteFile(path, "<PhaseClipboard><Phase kind=\"5\" px=\"-1.5\" py=\"abc\"><TrkSelection>"
                    "<Selected idval=\"" + c.text + "\"/></TrkSelection></Phase></PhaseClipboard>");
    ASSERT_TRUE(Read(path, Point(3, 4)));
    ASSERT_EQ(Rows(doc), 1);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, 0);
    ASSERT_EQ(ph->TkNSelected(), c.members);
    if (c.members) {
      int32_t t = -1;
      ph->TkNthSelected(t, 0);
      EXPECT_EQ(t, ps.trk[1]);
    }
    // The offset is added to the file's number as it stands, with no centring on the single phase.
    // The mean is therefore taken off when a file is written, not when it is read.
    EXPECT_EQ(P(doc, 0, PHASE_VIEWPOS).x, 1.5);  // 3 - 1.5
    EXPECT_EQ(P(doc, 0, PHASE_VIEWPOS).y, 4.0);  // "abc" reads as 0
    // The element gives no size, so the defaults of a new row, 2 by 1, remain.
    EXPECT_EQ(P(doc, 0, PHASE_VIEWSIZE).x, 2.0);
    EXPECT_EQ(P(doc, 0, PHASE_VIEWSIZE).y, 1.0);
  }
}

TEST_F(PhaseXmlTest, CopyAndPasteGoThroughTheClipboardFile) {
  const int32_t a = NewRow(PHASE_KIND_SOLVER), b = NewRow(PHASE_KIND_SOLVER);
  doc.BeginUndo();
  ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
  ClearPhaseSelection(doc);
  SetPhaseSelected(doc, b, true);  // fed by an unselected phase
  doc.AcceptUndo("setup");
  PhaseClipboardHooks clip;
  PhaseClipboardHooks* old = SetPhaseClipboardHooks(&clip);
  std::string text;
  EXPECT_FALSE(clip.GetText(text));
  EXPECT_FALSE(PastePhases(doc, Point(0, 0)));  // no text
  ASSERT_TRUE(CopyPhases(doc));
  ASSERT_TRUE(clip.GetText(text));
  // The source of b's pin is not among the copied phases, so the connection is written with -1. It
  // is not left out, which is why the pasted row still has one pin, unconnected.
  EXPECT_NE(text.find("source=\"-1\""), std::string::npos);
  EXPECT_EQ(PhaseClipFile(), userDir + "phaseclip.xml");
  doc.BeginUndo();
  ASSERT_TRUE(PastePhases(doc, Point(5, 5)));
  doc.AcceptUndo("Paste Phases");
  ASSERT_EQ(Rows(doc), 3);
  EXPECT_EQ(PhasePinCount(doc, 2), 1);
  EXPECT_EQ(PhasePinRuid(doc, 2, 0), 0);
  // The paste replaces the selection: b was selected before and no longer is.
  EXPECT_EQ(Chosen(doc), std::vector<RUID>{PhaseRowRuid(doc, 2)});
  // Nothing selected: only an empty Connections element; the paste adds nothing.
  doc.BeginUndo();
  ClearPhaseSelection(doc);
  doc.AcceptUndo("clear");
  ASSERT_TRUE(CopyPhases(doc));
  clip.GetText(text);
  EXPECT_EQ(text, "<PhaseClipboard>\n  <Connections/>\n</PhaseClipboard>\n");
  doc.BeginUndo();
  // A clipboard without phases is still a valid one, so the paste succeeds and adds no row.
  EXPECT_TRUE(PastePhases(doc, Point(0, 0)));
  doc.AcceptUndo("Paste Phases");
  EXPECT_EQ(Rows(doc), 3);
  // A clipboard file that cannot be replaced keeps the old one and fails.
  const std::string clipPath = PhaseClipFile();
  // Reads the whole file as bytes while UserFolder still names the good folder; the stream closes
  // when the lambda returns.
  const std::string kept = [&] {
    std::ifstream f(clipPath);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  // No folder of this name has been made, so a file inside it cannot be created. The string is a
  // named local because UserFolder keeps a bare pointer to its characters.
  std::string badDir = dir.File("nowhere") + "/";
  UserFolder = badDir.c_str();
  // The text is a well-formed clipboard with a usable kind, so the failure expected next comes
  // from the file and not from the contents.
  clip.PutText("<PhaseClipboard><Phase kind=\"1\"/></PhaseClipboard>");
  EXPECT_FALSE(PastePhases(doc, Point(0, 0)));
  UserFolder = userDir.c_str();
  std::ifstream f(clipPath);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), kept);
  // clip is a local of this test, so the previous hooks go back before it is destroyed.
  SetPhaseClipboardHooks(old);
}

}  // namespace
