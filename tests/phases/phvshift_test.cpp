// The ViewShift phase: a new row's values; the settings record filled from
// the parameters in field order; the run through the job hook (settings,
// file and compression handed over; a failing job fails the solve with its
// log line); the frame and mesh-list buttons with their undo names; the
// right-click commands; the three tables and the parameter lookup over them.
#include "phases/phvshift.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "phases/kindkit.h"
#include "phases/phaserows.h"
#include "prefs/settingdef.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"

namespace {

using kindkit::Edit;

using kindkit::UndoName;

// The settings record names cameras by RUID rather than by object row, so the expected camera
// values go through this lookup.
RUID ObjRuid(SceneDoc& doc, int32_t o) { return doc.GetLongId(A_OBJECT, o, OBJ_RUID); }

// A shot of frames 10..250 with its camera, a second camera, and meshes.
struct VsScene {
  VsScene() : ts(300) {
    ts.Fill([&] {
      // The range is written before the row is added: a new row is expected to start with its
      // output and source limits at 10 and 250, the shot's own start and end.
      doc.SetInt(10, A_SHOT, 0, SHOT_START);
      doc.SetInt(250, A_SHOT, 0, SHOT_END);
      other = NewCamera(doc);
      // The third name holds a comma itself, the character that separates names in a stored mesh
      // list, so a list reading "Rock, Tree" could be taken for this one mesh or for two names.
      for (const char* name : {"Rock", "Tree", "Rock, Tree", "Bush"}) {
        const int32_t m = zv::NewMesh(doc);
        doc.SetString(name, A_MESH, m, MESH_NAME);
        meshes.push_back(m);
      }
    });
    // Set after the second camera exists and before the row is added; a new row is expected to
    // have object 0 as its main object and as its source camera.
    doc.activeObject = 0;
    row = kindkit::AddRow(doc, PHASE_KIND_VIEWSHIFT);
  }
  // Each call makes a fresh phase object over the same row, so a value set through one object and
  // read through the next has to have reached the document.
  std::unique_ptr<PhaseNode> Ph() { return MakePhase(doc, row); }
  // Runs f inside one edit on a temporary phase object. The object is gone when the statement
  // ends, so f must not keep the reference.
  template <typename F>
  void Set(F f) {
    Edit(doc, [&] {
      f(*Ph());
      return 0;
    });
  }
  // Returns a copy made while the lock is held, or an empty string for an empty log. The mutex is
  // not recursive, so a caller must not already hold log_lock.
  std::string LastLog() {
    std::lock_guard<std::mutex> lock(doc.log_lock);
    return doc.solver_log.empty() ? "" : doc.solver_log.back();
  }

  // Must stay declared before doc, which binds to a member of it; members are constructed in
  // declaration order.
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  int32_t other = -1, row = -1;
  // Mesh rows in creation order: index 0 is Rock, 1 Tree, 2 "Rock, Tree" and 3 Bush. The tests
  // below use these indexes, not the rows.
  std::vector<int32_t> meshes;
};

TEST(ViewShiftPhase, NewRowValues) {
  VsScene s;
  std::unique_ptr<PhaseNode> p = s.Ph();
  std::string t;
  p->KindName(t);
  EXPECT_EQ(t, "ViewShift");
  p->Category(t);
  EXPECT_EQ(t, "ViewShift");
  p->Describe(t);
  EXPECT_EQ(t, "Run the ViewShifter to produce a new movie or image sequence");
  EXPECT_EQ(p->NParam(), 27);
  int32_t m = -1, src = -1;
  EXPECT_EQ(p->GetMainObj(m), 0);
  EXPECT_EQ(p->GetParamObj(src, VSP_SRCCAM), 0);
  // Nothing has been set on this row, so these are the values it was created with. The two start
  // and stop pairs follow the shot's range, while the texture size of 2048 has no counterpart in
  // the scene setup.
  const std::pair<int32_t, int32_t> ints[] = {
      {VSP_LIMITOUT, 0}, {VSP_VSTART, 10}, {VSP_VSTOP, 250}, {VSP_OUTMODE, 0}, {VSP_TEXWID, 2048},
      {VSP_TEXHEI, 2048}, {VSP_CLIPMAP, 1}, {VSP_TIMEMODE, -1}, {VSP_LIMITSRC, 0}, {VSP_SSTART, 10},
      {VSP_SSTOP, 250}, {VSP_HONORSRC, 0}, {VSP_HONORVIEW, 0}, {VSP_HONORGARBAGE, 0}, {VSP_INTERP, 1},
      {VSP_EDGEAA, 1}, {VSP_PLAY, 1}, {VSP_HONORILLUM, 0}};
  for (const auto& [q, v] : ints) EXPECT_EQ(p->GetParamInt(q), v) << q;
  for (const int32_t q : {VSP_FILE, VSP_COMPRESS, VSP_REMMESH, VSP_IGNMESH}) {
    p->GetParamString(q, t);
    EXPECT_EQ(t, "") << q;
  }
  EXPECT_TRUE(p->IsParamAnimated(VSP_DISTANCE));
  EXPECT_TRUE(p->IsParamAnimated(VSP_FRAME));
  EXPECT_EQ(p->GetParamDouble(VSP_PULLIN), 0.0);
  EXPECT_EQ(p->GetParamDouble(VSP_PUSHOUT), 0.0);
  // An older row without the illumination switch gets it.
  EXPECT_EQ(p->UpgradeParams(), 0);
}

// The job hook keeps what it was given and answers a set result.
struct RecordingHooks : ViewShiftHooks {
  // Run appends to both vectors of the owner, so ran and files grow together and back() of each
  // belongs to the latest run. The owner is a plain pointer, so the hooks object must outlive its
  // jobs.
  struct Job : ViewShiftJob {
    RecordingHooks* owner = nullptr;
    int32_t Run() override {
      owner->ran.push_back(settings);
      // File name and compression are joined with a bar so that one comparison covers both, for
      // example "/out/shot_0001.png|q=90".
      owner->files.push_back(fileName + "|" + compression);
      return owner->result;
    }
  };
  std::unique_ptr<ViewShiftJob> NewJob(SceneDoc& doc, const VSSettings& s, const std::string& f,
                                       const std::string& c) override {
    auto j = std::make_unique<Job>();
    j->owner = this;
    j->doc = &doc;
    j->settings = s;
    j->fileName = f;
    j->compression = c;
    return j;
  }
  void OpenSettingsWindow(SceneDoc&) override { ++opened; }
  std::vector<VSSettings> ran;
  std::vector<std::string> files;
  // A result of 1 means success and 0 failure. It is read when the job runs, not when it is made,
  // so a test can change it between two solves.
  int32_t result = 1, opened = 0;
};

// Installs hooks for one block and puts the previous ones back at its end, also when a failed
// ASSERT returns early. Declare it after the hooks object: it is then destroyed first, and the
// installed pointer does not outlive its target.
struct HookScope {
  explicit HookScope(ViewShiftHooks* h) : prev(SetViewShiftHooks(h)) {}
  ~HookScope() { SetViewShiftHooks(prev); }
  ViewShiftHooks* prev;
};

TEST(ViewShiftPhase, SettingsAreFilledInFieldOrderAndHandedToTheJob) {
  VsScene s;
  s.Set([&](PhaseNode& p) {
    p.SetMainObj(s.other);
    p.SetParamString(VSP_FILE, "/out/shot_0001.png");
    p.SetParamString(VSP_COMPRESS, "q=90");
    p.SetParamInt(VSP_OUTMODE, 3);
    p.SetParamInt(VSP_TEXWID, 640);
    p.SetParamInt(VSP_TEXHEI, 480);
    p.SetParamInt(VSP_EDGEAA, 2);
    p.SetParamInt(VSP_INTERP, 3);
    p.SetParamInt(VSP_CLIPMAP, 0);
    p.SetParamObj(VSP_SRCCAM, 0);
    p.SetParamInt(VSP_TIMEMODE, 6);
    p.SetParamInt(VSP_LIMITSRC, 1);
    p.SetParamInt(VSP_SSTART, 12);
    p.SetParamInt(VSP_SSTOP, 99);
    // Two keys with different values: the settings must carry 17, the value keyed at frame 0, and
    // neither the 30 from frame 50 nor a blend of both.
    p.SetParamKey(VSP_FRAME, 0, 17.0);
    p.SetParamKey(VSP_FRAME, 50, 30.0);
    p.SetParamKey(VSP_DISTANCE, 0, -2.5);
    p.SetParamInt(VSP_HONORSRC, 1);
    p.SetParamInt(VSP_HONORVIEW, 0);
    p.SetParamInt(VSP_HONORGARBAGE, 1);
    p.SetParamInt(VSP_HONORILLUM, 1);
    p.SetParamString(VSP_REMMESH, "Rock,Tree");
    p.SetParamString(VSP_IGNMESH, "Bush");
    p.SetParamInt(VSP_PLAY, 0);
    p.SetParamDouble(VSP_PULLIN, 1.5);
    p.SetParamDouble(VSP_PUSHOUT, 0.25);
  });
  // The other camera's shot is shot 1 (frames from its own range) when the
  // output is not limited; limited, the parameters.
  s.ts.Fill([&] {
    // The range 3 to 77 differs from the first shot's 10 to 250 and from the limited 20 to 40, so
    // the output frames in the settings show which source they came from.
    s.doc.SetInt(3, A_SHOT, s.doc.GetInt(A_OBJECT, s.other, OBJ_SHOT), SHOT_START);
    s.doc.SetInt(77, A_SHOT, s.doc.GetInt(A_OBJECT, s.other, OBJ_SHOT), SHOT_END);
  });
  RecordingHooks hooks;
  HookScope scope(&hooks);
  // Start 20 and stop 40 are stored in both passes. With the limit off they must be ignored and
  // the job gets 3 to 77; with it on the job gets 20 to 40.
  for (const int32_t limited : {0, 1}) {
    SCOPED_TRACE(limited);
    s.Set([&](PhaseNode& p) {
      p.SetParamInt(VSP_LIMITOUT, limited);
      p.SetParamInt(VSP_VSTART, 20);
      p.SetParamInt(VSP_VSTOP, 40);
    });
    EXPECT_TRUE(Edit(s.doc, [&] { return s.Ph()->Run(); }));
    // back() on an empty vector is undefined, so the test has to stop here if no job ran.
    ASSERT_FALSE(hooks.ran.empty());
    // This reference points into the vector and would dangle once another run appends to it, so it
    // is used only within this pass.
    const VSSettings& v = hooks.ran.back();
    struct Field {
      const char* name;
      double got, want;
    };
    // All fields are widened to double so that one table can hold ids, integers and reals. Exact
    // comparison works because -2.5, 1.5 and 0.25 have exact binary forms.
    const Field fields[] = {
        {"viewCamera", double(v.viewCamera), double(ObjRuid(s.doc, s.other))},
        {"outFirst", double(v.outFirst), limited ? 20.0 : 3.0},
        {"outLast", double(v.outLast), limited ? 40.0 : 77.0},
        {"outType", double(v.outType), 3},
        {"texWidth", double(v.texWidth), 640},
        {"texHeight", double(v.texHeight), 480},
        {"edgeAA", double(v.edgeAA), 2},
        {"interp", double(v.interp), 3},
        {"clipMaps", double(v.clipMaps), 0},
        {"sourceCamera", double(v.sourceCamera), double(ObjRuid(s.doc, 0))},
        {"sourceMode", double(v.sourceMode), 6},
        {"limitSource", double(v.limitSource), 1},
        {"srcFirst", double(v.srcFirst), 12},
        {"srcLast", double(v.srcLast), 99},
        {"phaseRow", double(v.phaseRow), double(s.row)},
        {"frameControl", v.frameControl, 17.0},
        {"distance", v.distance, -2.5},
        {"useSourceSplines", double(v.useSourceSplines), 1},
        {"useViewSplines", double(v.useViewSplines), 0},
        {"useGarbageSplines", double(v.useGarbageSplines), 1},
        {"compensateIllum", double(v.compensateIllum), 1},
        {"playWhenDone", double(v.playWhenDone), 0},
        {"pullIn", v.pullIn, 1.5},
        {"pushOut", v.pushOut, 0.25},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
    EXPECT_EQ(v.removalMeshes, "Rock,Tree");
    EXPECT_EQ(v.ignoreMeshes, "Bush");
    EXPECT_EQ(hooks.files.back(), "/out/shot_0001.png|q=90");
  }
  // The file name is carried as text as it stands (no shell, no expansion).
  s.Set([&](PhaseNode& p) { p.SetParamString(VSP_FILE, "/out/$(rm -rf x);`y`.mov"); });
  EXPECT_TRUE(Edit(s.doc, [&] { return s.Ph()->Run(); }));
  // The last edit changed only the file name, so the compression stored earlier still comes along.
  EXPECT_EQ(hooks.files.back(), "/out/$(rm -rf x);`y`.mov|q=90");
}

TEST(ViewShiftPhase, AFailingJobFailsTheSolveWithItsLogLine) {
  VsScene s;
  // The headless job: no renderer.
  EXPECT_FALSE(Edit(s.doc, [&] { return s.Ph()->Solve(); }));
  EXPECT_EQ(s.LastLog(), "ViewShift is not available");
  // A failed solve must leave the row unsolved.
  EXPECT_FALSE(IsPhaseSolved(s.doc, s.row));
  // A job that fails inside a solve with the log open: the phase's line.
  RecordingHooks hooks;
  hooks.result = 0;
  // The recording hooks take over only here; the solve above ran with the hooks that were already
  // installed.
  HookScope scope(&hooks);
  s.doc.solveLogOpen = 1;
  EXPECT_FALSE(Edit(s.doc, [&] { return s.Ph()->Solve(); }));
  std::string name;
  s.Ph()->GetName(name);
  EXPECT_EQ(s.LastLog(), "ViewShift " + name + " failed or canceled.");
  hooks.result = 1;
  // The same row is solved again with the job now succeeding, so the last log line must change
  // from the failure text to the success text.
  EXPECT_TRUE(Edit(s.doc, [&] { return s.Ph()->Solve(); }));
  EXPECT_EQ(s.LastLog(), "ViewShift " + name + " output written.");
  s.doc.solveLogOpen = 0;
}

TEST(ViewShiftPhase, ButtonsSetFramesAndMeshListsAsOneUndoStepEach) {
  VsScene s;
  RecordingHooks hooks;
  HookScope scope(&hooks);
  // Each frame button stores the current frame in its own parameter and turns on a limit switch.
  // The first two share the output's switch, the last two the source's.
  struct FrameCase {
    int32_t button, param, limit;
  };
  const FrameCase frames[] = {{VSB_SETF0, VSP_VSTART, VSP_LIMITOUT},
                              {VSB_SETF1, VSP_VSTOP, VSP_LIMITOUT},
                              {VSB_SETF2, VSP_SSTART, VSP_LIMITSRC},
                              {VSB_SETF3, VSP_SSTOP, VSP_LIMITSRC}};
  // The buttons store 40, 47, 54 and 61 in turn. None of these equals the initial 10 or 250, or
  // the 100 used below, so a value left unchanged cannot pass.
  int32_t frame = 40;
  for (const FrameCase& k : frames) {
    SCOPED_TRACE(k.button);
    // The switch is cleared first, so the 1 read after the button can only come from the button,
    // and the undo below has a 0 to return to.
    s.Set([&](PhaseNode& p) { p.SetParamInt(k.limit, 0); });
    s.doc.currentFrame = frame;
    s.Ph()->OnButton(k.button);
    EXPECT_EQ(s.Ph()->GetParamInt(k.param), frame);
    EXPECT_EQ(s.Ph()->GetParamInt(k.limit), 1);
    EXPECT_EQ(UndoName(s.doc), "Set output start frame");
    // The right click goes to the stored frame, without undo.
    s.doc.currentFrame = 100;
    s.Ph()->OnPanelCommand(k.button);
    EXPECT_EQ(s.doc.currentFrame, frame);
    EXPECT_EQ(UndoName(s.doc), "Set output start frame");
    // One undo must bring the switch back to 0. Had the right click made a step of its own, this
    // would take back that step and the switch would still read 1.
    s.doc.UndoStep();
    EXPECT_EQ(s.Ph()->GetParamInt(k.limit), 0);
    frame += 7;
  }
  // Mesh lists from the selection, in selection order, and back.
  Edit(s.doc, [&] {
    zv::SelectMesh(s.doc, s.meshes[1], true);
    zv::SelectMesh(s.doc, s.meshes[0], true);
    return 0;
  });
  // In the selection list's order, which keeps mesh rows sorted.
  const std::string order = "Rock,Tree";
  s.Ph()->OnButton(VSB_SETREMOVE);
  std::string t;
  s.Ph()->GetParamString(VSP_REMMESH, t);
  EXPECT_EQ(t, order);
  EXPECT_EQ(UndoName(s.doc), "Set removal meshes");
  // The selection still stands after the first button, so the second list must come out with the
  // same text.
  s.Ph()->OnButton(VSB_SETIGNORE);
  s.Ph()->GetParamString(VSP_IGNMESH, t);
  EXPECT_EQ(t, order);
  EXPECT_EQ(UndoName(s.doc), "Set ignore meshes");
  struct ShowCase {
    const char* list;
    int32_t command;
    std::vector<int32_t> selected;  // mesh indexes
    const char* undo;
  };
  // Each case starts from the selection the previous one left, so the commands must replace it,
  // not add to it: Rock and Tree, then Rock alone, then Bush alone. The last list differs from
  // Rock only in case and must leave nothing selected.
  const ShowCase shows[] = {
      {"Rock,Tree", 5, {0, 1}, "Show removal meshes"},
      {"Rock, Tree", 5, {0}, "Show removal meshes"},  // " Tree" names no mesh, nor does the list name "Rock, Tree"
      {"Bush", 6, {3}, "Show ignore meshes"},
      {"rock", 6, {}, "Show ignore meshes"},
  };
  for (const ShowCase& k : shows) {
    SCOPED_TRACE(k.list);
    s.Set([&](PhaseNode& p) { p.SetParamString(k.command == 5 ? VSP_REMMESH : VSP_IGNMESH, k.list); });
    s.Ph()->OnPanelCommand(k.command);
    std::vector<int32_t> got;
    for (int32_t m = 0; m < 4; ++m)
      if (zv::IsMeshSelected(s.doc, s.meshes[static_cast<size_t>(m)])) got.push_back(m);
    EXPECT_EQ(got, k.selected);
    EXPECT_EQ(UndoName(s.doc), k.undo);
  }
  // "Details" opens a settings window; other numbers do nothing.
  s.Ph()->OnButton(VSB_DETAILS);
  // Exactly one opening also shows that none of the frame and mesh buttons pressed before opened
  // the window.
  EXPECT_EQ(hooks.opened, 1);
  const std::string before = UndoName(s.doc);
  s.Ph()->OnButton(99);
  EXPECT_EQ(UndoName(s.doc), before);
}

TEST(ViewShiftPhase, TablesAndParameterLookup) {
  const SettingDef* t = nullptr;
  // The phase object has no document and row -1, so the tables and the lookup must work without
  // reading any scene data.
  std::unique_ptr<PhaseNode> proto = NewPhaseObject(PHASE_KIND_VIEWSHIFT, nullptr, -1);
  ASSERT_NE(proto, nullptr);
  // The count is asserted before entry 18 is read, since a shorter table would put that index past
  // its end. The same holds for the two panels below, whose calls point t at their own tables.
  ASSERT_EQ(proto->GetParmTable(&t, 0), 19);
  EXPECT_STREQ(t[0].key, "openpan");
  EXPECT_STREQ(t[18].key, "runnow");
  ASSERT_EQ(ViewShiftLeftPanel(&t), 20);
  EXPECT_STREQ(t[0].key, "viewcam");
  EXPECT_STREQ(t[19].key, "previous");
  ASSERT_EQ(ViewShiftRightPanel(&t), 21);
  EXPECT_STREQ(t[0].key, "srccam");
  EXPECT_STREQ(t[20].key, "runnow");
  // Each parameter's entry: the phase panel first, then the left, then the right.
  struct Lookup {
    int32_t p;
    const char* key;
    const char* label;
  };
  // The output and source start frames share the label "Start Frame", so only the key tells
  // whether the lookup found the right entry.
  const Lookup lookups[] = {
      {VSP_FILE, "fnm", "Output to:  "},       {VSP_OUTMODE, "outmode", "Type"},
      {VSP_TEXWID, "texwid", "Texture width"}, {VSP_VSTART, "vstart", "Start Frame"},
      {VSP_SSTART, "sstart", "Start Frame"},   {VSP_DISTANCE, "distance", "Distance"},
      {VSP_FRAME, "frame", "Frame control"},   {VSP_REMMESH, "remmesh", "Remove"},
      {VSP_INTERP, "interp", "Interpolation filter"},
  };
  for (const Lookup& k : lookups) {
    SettingDef d{};
    ASSERT_TRUE(proto->FindParmDef(k.p, d)) << k.p;
    EXPECT_STREQ(d.key, k.key);
    EXPECT_STREQ(d.label, k.label);
  }
  SettingDef d{};
  // Compression is a parameter of the phase but has no entry that the lookup can find, so the
  // answer must be false.
  EXPECT_FALSE(proto->FindParmDef(VSP_COMPRESS, d));
}

}  // namespace
