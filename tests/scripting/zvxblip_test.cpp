// Notes, blips, hierarchy children and colour curves in scripts, on generated
// scenes: attributes against the scene rows, blips written and followed over
// three frames against the blip store, children by identity, and colour-curve
// edits by script against the same edits through the curve accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "features/blip.h"
#include "imaging/colorcurve.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/shotprep.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scripting/testkit.h"
#include "shots/colorcube.h"

namespace {

// Each test starts with two notes already in the scene, made in their own undo step so that
// undoing a script does not remove them. The host collects script errors instead of showing boxes,
// and note is the row of the first note, which scripts reach as Note[1].
class ScriptNotesBlips : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    note = NewNote(doc);
    NewNote(doc);
    doc.AcceptUndo("notes");
  }
  void RunTable(const std::vector<ScriptCase>& cases, bool assignFollows = false) {
    RunScriptCases(doc, host, cases, assignFollows);
  }
  // Errors from an earlier script are cleared first, so host.errors afterwards belongs to this run
  // alone.
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  // A file that cannot be opened gives an empty string, not a failure, so callers that compare two
  // files also need to check that there is content.
  std::string FileBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string SceneBytes(const char* name) { return SceneFileBytes(doc, tmp.File(name)); }
  // The name comes from the number stored in the row, not from the row's position, so it changes
  // when a script sets n.number.
  std::string NoteName(int32_t r) { return "Note" + std::to_string(doc.GetInt(A_NOTE, r, NOTE_NUMBER)); }

  SceneHost host;
  SceneDoc doc;
  int32_t note = -1;
};

TEST_F(ScriptNotesBlips, NoteAttributes) {
  ASSERT_EQ(doc.GetInt(A_NOTE, note, NOTE_COLOR), 0x818283);
  // The cases share one document and run in order, so later ones see earlier writes. Red is the
  // low byte of the colour: red = 2 is clamped to 0xFF and gives 0x8182FF, then blue = -1 becomes
  // 0 and green = 0.5 becomes 0x80, giving 0x0080FF. The next note's number is read while the
  // table is built, before any case runs. The strings built here live until RunTable returns,
  // which keeps their c_str pointers valid.
  RunTable({
      {"#Note", "2", ""},
      {("Note[1].nm == \"" + NoteName(note) + "\" \" \" Note[\"" + NoteName(note) + "\"] == Note[1]").c_str(), "1 1",
       ""},
      {"typeof(Note[\"Note999\"])", "null", ""},
      {"Note[3]", "", "object index out of range"},
      // 0x83, 0x82, 0x81 over 255.
      {"n = Note[1] n.red \" \" n.green \" \" n.blue", "0.5137254902 0.5098039216 0.5058823529", ""},
      {"n = Note[1] n.red = 2 n.color", std::to_string(0x8182FF).c_str(), ""},
      {"n = Note[1] n.blue = -1 n.green = 0.5 n.color", std::to_string(0x0080FF).c_str(), ""},
      {"n = Note[1] n.text = \"hello\" n.location = Point(0.5, -0.25) n.startFrame = 3 n.endFrame = 9 "
       "n.stationary = 1 n.show = 0 n.number = 42 n.nm",
       "Note42", ""},
      {"n = Note[1] n.uniqueID = \"3\"", "", "Can't assign to this object"},
      {"n = Note[1] n.nm = \"x\"", "", "Can't assign to this object"},
      {"n = Note[1] n.willDelete = 1", "", "Can't assign to this object"},
      {"n = Note[1] typeof(n.nothing)", "null", ""},
      {"Note.AddAttr(\"tag\", 5) n = Note[1] a = n.tag n.tag = 7 a \" \" n.tag \" \" Note[2].tag", "5 7 5", ""},
      {"n = new Note n.nm \" \" #Note", ("Note" + std::to_string(doc.GetInt(A_SCENE, SCENE_NEXTNOTE)) + " 3").c_str(),
       ""},
  });
  // The rows are read directly to show that the script's writes reached the document, not just the
  // script's own note object.
  Str text;
  doc.GetString(text, A_NOTE, note, NOTE_TEXT);
  EXPECT_STREQ(text.Text(), "hello");
  EXPECT_EQ(GetNotePoint(doc, note).x, 0.5);
  EXPECT_EQ(GetNotePoint(doc, note).y, -0.25);
  EXPECT_EQ(doc.GetInt(A_NOTE, note, NOTE_BEGIN), 3);
  EXPECT_EQ(doc.GetInt(A_NOTE, note, NOTE_END), 9);
  EXPECT_EQ(doc.GetInt(A_NOTE, note, NOTE_STATIONARY), 1);
  EXPECT_EQ(doc.GetInt(A_NOTE, note, NOTE_SHOWN), 0);
}

TEST_F(ScriptNotesBlips, NoteDeletionAtTheEndAndOneUndo) {
  // Deleting only marks the note: while the script runs, #Note is still 2 and the note's text can
  // be read. RunScript carries out the queued deletion afterwards, before it closes the undo
  // group, which is why a single undo step must restore the file byte for byte.
  const std::string before = SceneBytes("before.zvj");
  EXPECT_EQ(Run("delete Note[1] Note[1].willDelete \" \" Note[2].willDelete \" \" #Note \" \" Note[1].text"),
            "1 0 2 Double-click to enter text");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(doc.GetSafeCount(A_NOTE), 1);
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
}

TEST_F(ScriptNotesBlips, BlipsLinkedOverThreeFrames) {
  // Frames 10, 11, 12: two blips on each, the first of each linked forward
  // and back; frame 13 holds none.
  const std::string built = Run(
      "l = Shot[1].blip frame = 10 a = new l a.uv = Point(0.25, -0.5) a.type = 3 a.size = 7 a.amplitude = 0.5 "
      "x = new l x.type = 1 "
      "frame = 11 b = new l y = new l b.uv = Point(0.3, -0.45) b.type = 3 b.previous = a a.following = b "
      "y.obj = Cam[1] "
      "frame = 12 c = new l c.type = 3 c.previous = b b.following = c c.size = -1 "
      "frame = 10 p = Shot[1].blip[1] q = p.following r = q.following "
      "#l \" \" r.frame \" \" r.number \" \" r.previous.frame \" \" q.uv.u \" \" p.amplitude \" \" typeof(p.previous) "
      "\" \" c.size \" \" y.obj == Cam[1] \" \" typeof(x.obj)");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // The list l follows the frame variable, so #l counts frame 10 again at the end. The stored
  // values show through: 0.3 is held as a float, amplitude 0.5 is stored as 32768 and reads back
  // as 32768 / 65535 = 0.50000763, and size -1 reads as the unsigned 16-bit value 65535.
  EXPECT_EQ(built, "2 12 1 11 0.3000000119 0.5000076295 null 65535 1 null");
  // The store's own reads.
  const Blip a = GetBlip(doc, 0, 10, 0), b = GetBlip(doc, 0, 11, 0), c = GetBlip(doc, 0, 12, 0);
  EXPECT_EQ(BlipCount(doc, 0, 10), 2);
  EXPECT_EQ(BlipCount(doc, 0, 11), 2);
  EXPECT_EQ(BlipCount(doc, 0, 12), 1);
  // Links are zero-based positions in the neighbouring frame's list, with -1 for none, while
  // scripts count blips from 1. So 0 here means the first blip on frame 11.
  EXPECT_EQ(a.following, 0);
  EXPECT_EQ(a.previous, -1);
  EXPECT_EQ(b.previous, 0);
  EXPECT_EQ(b.following, 0);
  EXPECT_EQ(c.previous, 0);
  EXPECT_EQ(c.following, -1);
  EXPECT_EQ(a.u, 0.25f);
  EXPECT_EQ(a.v, -0.5f);
  EXPECT_EQ(a.type, 3);
  EXPECT_EQ(a.size, 7);
  EXPECT_EQ(a.amplitude, 32768);  // 32767.5 to the nearest even
  EXPECT_EQ(c.size, -1);
  EXPECT_EQ(GetBlip(doc, 0, 11, 1).obj, 0);
  EXPECT_EQ(GetBlip(doc, 0, 10, 1).obj, -1);
  // A link past its frame's list reads as none.
  doc.BeginUndo();
  Blip d = c;
  // Frame 11 holds two blips, so position 7 is past its end. The row is written directly because a
  // script gives a link as a blip, not as a position.
  d.previous = 7;
  doc.SetValue(DT_BLIP, &d, sizeof d, A_BLIP, 0, 12, 0);
  doc.AcceptUndo("dangling");
  // Frame 12.6 rounds to 13, which is empty; cut down to 12 it would find one blip. A link is
  // refused when the two blips are two frames apart, as 10 and 12 are. The resets come last
  // because they remove the blips the other cases need.
  RunTable({
      {"frame = 12 typeof(Shot[1].blip[1].previous)", "null", ""},
      {"frame = 12.6 #Shot[1].blip", "0", ""},
      {"frame = 12.6 Shot[1].blip[1]", "", "blip index out of range"},
      {"frame = 10 a = Shot[1].blip[1] frame = 12 c = Shot[1].blip[1] c.previous = a", "",
       "blip is on a different frame"},
      {"frame = 10 a = Shot[1].blip[1] a.following = Cam[1]", "", "object not a blip"},
      {"frame = 10 a = Shot[1].blip[1] a.trk = 5", "", "not an object"},
      {"frame = 10 a = Shot[1].blip[1] a.type = \"x\"", "", "Can't assign to this object"},
      {"frame = 10 a = Shot[1].blip[1] a.following = null typeof(a.following)", "null", ""},
      {"frame = 12 l = Shot[1].blip l.Reset() #l", "0", ""},
      {"frame = 11 l = Shot[1].blip b = l[2] l.ResetAll() #l", "0", ""},
  },
           true);
  // ResetAll ran at frame 11 but has also removed frame 10's list, so it reaches beyond the
  // current frame. Reading a blip that is gone must still give -1 for its link.
  EXPECT_EQ(GetBlip(doc, 0, 10, 0).following, -1);
  EXPECT_FALSE(HasBlipList(doc, 0, 10));
}

TEST_F(ScriptNotesBlips, HierarchyChildrenByIdentity) {
  Run("a = new Shot[1].obj b = new Shot[1].obj c = new Shot[1].obj");
  ASSERT_TRUE(host.errors.empty());
  const int32_t n = doc.GetSafeCount(A_OBJECT);
  ASSERT_GE(n, 4);
  // The camera's children: the last two objects, in identity order, and an
  // identity no object has.
  doc.BeginUndo();
  const RUID none = 0;
  doc.MakeList(DT_LONGID, &none, 8, A_OBJECT, 0, OBJ_CHILDREN);
  const RUID ids[3] = {doc.GetLongId(A_OBJECT, n - 2, OBJ_RUID), doc.GetLongId(A_OBJECT, n - 1, OBJ_RUID),
                       doc.GetLongId(A_OBJECT, n - 1, OBJ_RUID) + 1000};
  for (int32_t k = 0; k < 3; ++k) doc.SetValue(DT_LONGID, &ids[k], 8, A_OBJECT, 0, OBJ_CHILDREN, k);
  doc.AcceptUndo("children");
  // Rows count from 0 and script indices from 1: with n = 4, the children in rows 2 and 3 are
  // Obj[3] and Obj[4].
  const std::string o2 = "Obj[" + std::to_string(n - 1) + "]", o3 = "Obj[" + std::to_string(n) + "]";
  // An identity without an object keeps its place in the list, so the count is 3 and g[3] is null,
  // while indices 0 and 4 are errors. An object that was given no children has an empty list.
  RunTable({
      {("g = Obj[1].geoChildren #g \" \" g[1] == " + o2 + " \" \" g[2] == " + o3 + " \" \" typeof(g[3])").c_str(),
       "3 1 1 null", ""},
      {"Obj[1].geoChildren[4]", "", "object index out of range"},
      {"Obj[1].geoChildren[0]", "", "object index out of range"},
      {("#" + o2 + ".geoChildren \" \" typeof(Obj[1].geoChildren)").c_str(), "0 ZvxGeoHChildrenList", ""},
  });
}

// The same colour-curve edits by script on one shot and through the curve
// accessors on another give the same curve set, cube file and colours.
TEST_F(ScriptNotesBlips, ColourCurvesByScriptMatchTheAccessors) {
  const int32_t other = shottest::MakeShot(doc);
  doc.BeginUndo();
  // Both shots start from the same curves and settings, so any later difference can only come from
  // the edits.
  for (int32_t s : {0, other}) {
    ResetColorCurvesToDefault(doc, A_SHOT, s);
    doc.SetInt(0x1F, A_SHOT, s, SHOT_CURVEENA);
  }
  doc.AcceptUndo("curves");
  // Only the list index is checked loudly. An unknown method, a missing control point and a copy
  // to curve 0 or 7 pass without an error, and they must leave the curves alone because the edits
  // below build on them.
  RunTable({
      {"k = Shot[1].live.kurve #k \" \" typeof(k[1]) \" \" k[1].isKeyed() \" \" k[1].isAtDefaults()",
       "5 ZvxKurve 2 1", ""},
      {"Shot[1].live.kurve[6]", "", "kurve index out of range"},
      {"k = Shot[1].live.kurve[1] k.Nothing() k.CP(9) \"ok\"", "ok", ""},
      {"k = Shot[1].live.kurve k[1].CopyTo(0) k[1].CopyTo(7) \"ok\"", "ok", ""},
  });
  // Curve and point numbers count from 1 here and from 0 in the accessors, so InsertCP(2) on k[1]
  // matches inserting point 1 on channel 0. CopyTo(3.9) rounds to curve 4, which then also has 3
  // points. The point of c is keyed at frame 4 only, so isCPKeyed(2) gives 0 at frame 8.
  const std::string edits =
      "frame = 4 c = k[1] c.InsertCP(2) c.SetCP(2, Point(0.4, 0.6)) c.SetCornerType(2, 1) "
      "g = k[2] g.InsertCP(2) g.SetCP(2, Point(0.3, 0.2)) frame = 8 g.SetCP(2, Point(0.35, 0.3)) g.SetKeyType(2, 1) "
      "k[1].CopyTo(3.9) "
      "p = c.CP(2) c.NCP() \" \" c.CornerType(2) \" \" c.isCPKeyed(2) \" \" p.u \" \" g.KeyType(2) \" \" "
      "k[4].NCP() \" \" k[1].isAtDefaults()";
  EXPECT_EQ(Run("k = Shot[1].live.kurve " + edits), "3 1 0 0.4 1 3 0");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  doc.BeginUndo();
  InsertShotCurvePoint(doc, other, 0, 1);
  SetShotCurvePoint(doc, other, 0, 1, 4, 0.4, 0.6);
  const char corner = 1;
  doc.SetValue(DT_CHAR, &corner, 1, A_SHOT, other, SHOT_CORNER0 + 0, 1);
  InsertShotCurvePoint(doc, other, 1, 1);
  SetShotCurvePoint(doc, other, 1, 1, 4, 0.3, 0.2);
  // The returned key index is needed to find the frame 8 key again. The key is then read whole,
  // changed and written back, so that only its type differs.
  const int32_t key = SetShotCurvePoint(doc, other, 1, 1, 8, 0.35, 0.3);
  GenKey g;
  doc.GetValue5(DT_GENKEY, &g, sizeof g, A_SHOT, other, SHOT_CURVE0 + 1, 1, key);
  g.keytype = 1;
  doc.SetValue5(DT_GENKEY, &g, sizeof g, A_SHOT, other, SHOT_CURVE0 + 1, 1, key);
  // The copy comes after the corner flag is set, as in the script, so that channel 3 receives the
  // finished curve.
  CopyShotCurveChannel(doc, other, 0, 3);
  doc.AcceptUndo("accessors");
  // Frames 4 and 8 hold the keys, 6 tests the interpolation between them and 0 lies before both.
  for (int32_t f : {0, 4, 6, 8}) {
    KurveSet a, b;
    BuildKurveSet(doc, 0, f, a);
    BuildKurveSet(doc, other, f, b);
    const std::string pa = tmp.File(("a" + std::to_string(f) + ".cube").c_str()),
                      pb = tmp.File(("b" + std::to_string(f) + ".cube").c_str());
    ASSERT_TRUE(WriteKurvesCube(a, 9, pa.c_str(), nullptr)) << f;
    ASSERT_TRUE(WriteKurvesCube(b, 9, pb.c_str(), nullptr)) << f;
    const std::string ca = FileBytes(pa);
    // Two empty files would also compare equal, so the size is checked first.
    EXPECT_GT(ca.size(), 100u) << f;
    EXPECT_EQ(ca, FileBytes(pb)) << f;
    for (double x : {0.0, 0.2, 0.45, 0.7, 1.0}) {
      double r1 = x, g1 = 1 - x, b1 = 0.5, r2 = x, g2 = 1 - x, b2 = 0.5;
      ApplyKurvesLumaSat(a, r1, g1, b1);
      ApplyKurvesLumaSat(b, r2, g2, b2);
      // Equal curve sets go through the same arithmetic, so the results must match exactly and no
      // tolerance is allowed.
      EXPECT_EQ(r1, r2) << f << " " << x;
      EXPECT_EQ(g1, g2) << f << " " << x;
      EXPECT_EQ(b1, b2) << f << " " << x;
    }
  }
  // Curve 2 had gained a third point in the edits; Reset removes it and leaves the two default
  // points.
  RunTable({{"k = Shot[1].live.kurve[2] k.Reset() k.isAtDefaults() \" \" k.NCP()", "1 2", ""}});
}

// A corner or key type other than 0 and 1 is refused with the script's
// error, and the curve keeps what it held.
TEST_F(ScriptNotesBlips, ColourCurveTypesOutsideZeroAndOneAreRefused) {
  doc.BeginUndo();
  ResetColorCurvesToDefault(doc, A_SHOT, 0);
  doc.AcceptUndo("curves");
  // Each case is a separate script with no variables left from the last one, so each has to set
  // the frame and fetch the curve again.
  const std::string setup = "k = Shot[1].live.kurve frame = 0 c = k[1] ";
  const std::string read = setup + "c.CornerType(1) \" \" c.KeyType(1)";
  const char* corner = "a corner type is 0 (smooth) or 1 (corner)";
  const char* key = "a key's type is 0 (spline) or 1 (linear)";
  // The refusals are tried both on the default pair 0 1 and after a valid change to 1 0. The final
  // read would therefore catch a refused write that stored its value or put the defaults back.
  RunTable({
      {(setup + "c.SetCornerType(1, 2)").c_str(), "", corner},
      {(setup + "c.SetCornerType(1, -1)").c_str(), "", corner},
      {(setup + "c.SetKeyType(1, 5)").c_str(), "", key},
      {read.c_str(), "0 1", ""},  // as reset: a smooth point, a linear key
      {(setup + "c.SetCornerType(1, 1) c.SetKeyType(1, 0) " + read.substr(setup.size())).c_str(), "1 0", ""},
      {(setup + "c.SetKeyType(1, 2)").c_str(), "", key},
      {(setup + "c.SetCornerType(1, 7)").c_str(), "", corner},
      {read.c_str(), "1 0", ""},
  });
}

}  // namespace
