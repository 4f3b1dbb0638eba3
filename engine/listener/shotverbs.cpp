// Scene-file, shot-creation and shot-maintenance verbs. They run on the
// user-interface thread. The ones that rebuild or add to the scene refuse an
// open undo group; the ones that record undo need the connection's own.
#include "listener/shotverbs.h"

#include <cmath>
#include <string>

#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/str.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/sceneverbs.h"
#include "listener/verbs.h"
#include "roto/rotoaxs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotedit.h"
#include "shots/shotsetup.h"
#include "tracking/gyro.h"

namespace {

void BadCmd(ListenerConn& c) { c.SendWord("BADCMD"); }

void Title(SceneDoc& doc) { CurrentDocHooks().UpdateWindowTitle(doc); }

// Called once a new or opened scene is in place, so that neither timer goes on from the scene it
// replaced.
void RestartTimers(SceneDoc& doc) {
  doc.autosave_timer.Start();
  doc.version_timer.Start();
}

// A row of the table; otherwise "BADARG" (the caller then answers neutrally).
bool RowOrBadArg(ListenerConn& c, SceneDoc* doc, int32_t table, int32_t row) {
  // A null document ends in the same BADARG as a missing row, so a caller may dereference doc once
  // this has returned true.
  if (doc && RowExists(*doc, table, row)) return true;
  c.SendWord("BADARG");
  return false;
}

// The new reference aspect, the aspects that follow from it and the roto
// splines rescaled from the aspect the shot had.
void ChangeShotAspect(SceneDoc& doc, int32_t shot, double aspect) {
  // Read before the new aspect is stored. The spline rescale at the end needs the aspect the shot
  // had, and after SetShotRefAspect the row no longer holds it.
  const double old = ShotRefAspect(doc, shot);
  SetShotRefAspect(doc, shot, aspect);
  UpdateShotAspects(DocShotCacheTable(doc), shot, 0);
  RotoAxs(doc).RescaleSplinesForAspect(shot, old);
}

// Path and field of view are refilled as a pair with equal flags. SetShotName repeats both calls
// with the first flag false, so a change to one call has to be made to the other.
void FillSeedPath(SceneDoc& doc, int32_t o) {
  FillObjPathFromKeys(doc, o, true, false);
  FillObjFovFromKeys(doc, o, true, false);
}

// ---- new and added shots ----

// The entries of the shot verbs: file (and right-eye file) then aspect.
struct ShotArgs {
  Str file, right;
  double aspect = 0;
};

// Depths count from the top of the stack, so the aspect, pushed last, is at 1. A mono verb has the
// file at 2; a stereo verb has the right file at 2 and the left at 3. Everything is read before
// the one Pop, which would shift the depths.
ShotArgs PopShotArgs(ListenerConn& c, bool stereo) {
  ShotArgs a;
  const int32_t n = stereo ? 3 : 2;
  a.file.Assign(c.ArgString(n).c_str());
  if (stereo) a.right.Assign(c.ArgString(2).c_str());
  a.aspect = c.ArgDouble(1);
  c.Pop(n);
  return a;
}

int32_t ObjShot(SceneDoc& doc, int32_t o) { return GetObjShot(doc, o); }

// Replaces the scene by a new one whose camera shows the given shot, and answers 1 or 0. When the
// shot does not open, the client is left with a fresh scene and not the one it had before.
void NewShotScene(ListenerConn& c, SceneDoc* doc, bool stereo) {
  ShotArgs a = PopShotArgs(c, stereo);
  // The entries are already popped here, so a refusal leaves none of them behind for the next
  // verb.
  if (!ListenerSceneIdle(c, doc)) return BadCmd(c);
  SceneDoc& d = *doc;
  CurrentDocRoomHooks().CloseViewWindows(d);
  CurrentMenuTrackHooks().ResetTrkCache(d);
  int32_t cam = 0;
  NewScene(d, &cam);
  d.file_name.Clear();
  // Held up across both branches and lowered once after them. A return added in between would
  // leave the count raised for the rest of the session.
  ++d.suppress;
  d.BeginDialogUndo();
  int32_t shot = ObjShot(d, cam);
  int32_t reply = 0;
  // Exactly 1 counts as opened; every other result takes the cancel branch.
  if (OpenShot(d, shot, nullptr, a.file, true) == 1) {
    // An aspect of 0 keeps what the shot was opened with. A NaN is not treated as 0 but goes on as
    // a change, like any other value.
    if (a.aspect != 0.0 || std::isnan(a.aspect)) {
      d.BeginUndo();
      ChangeShotAspect(d, shot, a.aspect);
      d.AcceptUndo("Change aspect ratio");
    }
    // The left shot is accepted before the right eye is tried. If AddShot then fails, the reply is
    // 0 while the left shot stays in the scene.
    d.AcceptDialogUndo("opened shot");
    FillSeedPath(d, cam);
    SetActiveObject(d, cam);
    reply = 1;
    if (stereo) {
      int32_t right = -1;
      reply = AddShot(d, nullptr, shot, right, a.right) > 0 ? 1 : 0;
    }
  } else {
    d.CancelDialogUndo();
    // The second call writes cam again, so the camera made active below belongs to this scene and
    // not to the cancelled one.
    NewScene(d, &cam);
    SetActiveObject(d, cam);
  }
  // Lowered before SceneLoaded, so the follow-up work for the finished scene runs with the count
  // back at its old value.
  --d.suppress;
  SceneLoaded(d, true);
  CurrentMenuHooks().FitTimeBar(d);
  RestartTimers(d);
  c.SendInt(reply);
}

void AddShotToScene(ListenerConn& c, SceneDoc* doc, bool stereo) {
  ShotArgs a = PopShotArgs(c, stereo);
  if (!ListenerSceneIdle(c, doc)) return BadCmd(c);
  SceneDoc& d = *doc;
  // The dialog's unit opens before the camera is made. The "New camera" step therefore lies inside
  // it and falls under the cancel below when the shot does not open.
  d.BeginDialogUndo();
  d.BeginUndo();
  const int32_t cam = NewCamera(d);
  CurrentDocTrackHooks().RebuildTrkCache(d);
  d.AcceptUndo("New camera");
  int32_t shot = ObjShot(d, cam);
  int32_t reply = 0;
  if (OpenShot(d, shot, nullptr, a.file, true) == 1) {
    // Aspect, seed path and active object share one undo step here, while NewShotScene gives the
    // aspect a step of its own.
    d.BeginUndo();
    if (a.aspect != 0.0 || std::isnan(a.aspect)) ChangeShotAspect(d, shot, a.aspect);
    FillSeedPath(d, cam);
    SetActiveObject(d, cam);
    d.AcceptUndo("post-shot fixup");
    // The right eye records its own steps, inside the dialog's unit.
    if (stereo) {
      int32_t right = -1;
      AddShot(d, nullptr, shot, right, a.right);
    }
    CurrentMenuHooks().FitTimeBar(d);
    d.AcceptDialogUndo("Add Shot");
    // The reply speaks for the first shot; the result of the right eye's AddShot does not enter
    // into it.
    reply = 1;
  } else {
    d.CancelDialogUndo();
  }
  // Runs after a cancel as well, since the camera was added and the tracker cache rebuilt before
  // the shot was tried.
  RefreshActiveObject(d);
  CurrentMenuHooks().RedrawAll(d);
  Title(d);
  c.SendInt(reply);
}

// ---- scene files ----

// The path entry, popped; false (and 0 sent) when it is too long to take.
bool PopScenePath(ListenerConn& c, int32_t depth, int32_t pops, std::string& path) {
  // Pops all of the verb's entries before judging the path, so a refused path leaves the stack
  // balanced. A path of 260 bytes passes and one of 261 does not. An embedded zero byte is refused
  // because the callers pass c_str(), which would end there and name another file.
  path = c.ArgString(depth);
  c.Pop(pops);
  if (path.size() <= static_cast<size_t>(kListenerMaxScenePath) && path.find('\0') == std::string::npos) return true;
  c.SendInt(0);
  return false;
}

void OpenZvj(ListenerConn& c, SceneDoc* doc) {
  std::string path;
  if (!PopScenePath(c, 1, 1, path)) return;
  if (!ListenerSceneIdle(c, doc)) return BadCmd(c);
  // Comes before the read, so the tracker cache is reset even when the scene then fails to open.
  CurrentMenuTrackHooks().ResetTrkCache(*doc);
  // A file that cannot be read, or a cancelled save question, leaves the
  // scene as it was (the reader logs why).
  if (!OpenScene(*doc, path.c_str(), false)) return c.SendInt(0);
  SceneLoaded(*doc, false);
  RestartTimers(*doc);
  c.SendInt(1);
}

void MergeZvj(ListenerConn& c, SceneDoc* doc) {
  // The flag lies on top of the path and must be read first, because PopScenePath removes both
  // entries.
  const int32_t unique = c.ArgInt(1);
  std::string path;
  if (!PopScenePath(c, 2, 2, path)) return;
  if (!ListenerSceneIdle(c, doc)) return BadCmd(c);
  Str why;
  const int32_t merged = MergeSceneFromFile(*doc, path.c_str(), unique != 0, &why);
  // A reason is logged for a result of exactly 0 that came with a text. Any other result except 1
  // is answered with 0 and no log line from here.
  if (merged == 0 && why.Len()) CurrentDocHooks().ErrorLogAdd(why.Text());
  CurrentMenuHooks().RedrawAll(*doc);
  c.SendInt(merged == 1 ? 1 : 0);
}

// Saving writes the scene as it stands: not while an undo group is open on it.
void SaveIfChanged(ListenerConn& c, SceneDoc* doc) {
  // Without a document the idle test is skipped and the answer is 0; BADCMD is kept for a scene
  // that exists but is not idle.
  if (doc && !ListenerSceneIdle(c, doc)) return BadCmd(c);
  c.SendInt(doc && doc->AskSave() ? 1 : 0);
}

void SaveFileNow(ListenerConn& c, SceneDoc* doc) {
  if (!doc) return c.SendInt(0);
  if (!ListenerSceneIdle(c, doc)) return BadCmd(c);
  const bool saved = SaveScene(*doc, SAVE_NORMAL);
  // A failed save, or a scene without a name, must not enter the recent files. The title and the
  // autosave timer below are renewed whatever the outcome.
  if (saved && doc->file_name.Len()) AddRecentFile(doc->file_name.Text());
  Title(*doc);
  doc->autosave_timer.Start();
  c.SendInt(saved ? 1 : 0);
}

void ZvjFileName(ListenerConn& c, SceneDoc* doc) { c.SendQuoted(doc ? doc->file_name.Text() : ""); }

void SetZvjFileName(ListenerConn& c, SceneDoc* doc) {
  const Str given = Str::FromCStr(c.ArgString(1).c_str());
  c.Pop(1);
  if (!doc) return;
  Str drive, folder, name;
  // The extension is not asked for, so whatever the client gave is replaced: "work/a.txt" and
  // "work/a" both end as "work/a.zvj". This changes the name alone; nothing is written to disk.
  given.SplitPath(&drive, &folder, &name, nullptr);
  doc->file_name.MakePath(drive.Text(), folder.Text(), name.Text(), ".zvj");
  Title(*doc);
}

void GetMruFile(ListenerConn& c, SceneDoc*) {
  const int32_t k = c.ArgInt(1);
  c.Pop(1);
  Str name;
  // An index out of range leaves the name empty, and the client still gets its one quoted answer.
  if (k >= 0 && k < RecentFileCount()) RecentFile(k, name);
  c.SendQuoted(name.Text());
}

void ActiveObj(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? doc->activeObject : 0); }

void SetActiveObj(ListenerConn& c, SceneDoc* doc) {
  const int32_t o = c.ArgInt(1);
  c.Pop(1);
  // The order decides the answer: a missing group gives BADCMD even when the object row is bad
  // too. Success sends nothing.
  if (!ListenerOwnGroup(c, doc)) return BadCmd(c);
  if (!RowOrBadArg(c, doc, A_OBJECT, o)) return;
  SetActiveObject(*doc, o);
}

// ---- shot maintenance ----

// Pops the shot (and a second entry read by the caller first); answers the
// shot when it is a row, else -1 after "BADARG".
int32_t PopShot(ListenerConn& c, SceneDoc* doc, int32_t depth, int32_t pops) {
  // The -1 tells the caller that BADARG has already been sent, so it should add no more than its
  // neutral value. ShotSize, for one, adds a 0.
  const int32_t shot = c.ArgInt(depth);
  c.Pop(pops);
  return RowOrBadArg(c, doc, A_SHOT, shot) ? shot : -1;
}

// The recording verbs: the connection's own group, then a shot row.
int32_t RecordingShot(ListenerConn& c, SceneDoc* doc, int32_t depth, int32_t pops) {
  // PopShot is not reached on this path, so the entries are popped here; either way exactly pops
  // of them are gone.
  if (!ListenerOwnGroup(c, doc)) {
    c.Pop(pops);
    BadCmd(c);
    return -1;
  }
  return PopShot(c, doc, depth, pops);
}

void SetShotName(ListenerConn& c, SceneDoc* doc) {
  // Read before RecordingShot, which pops the name together with the shot.
  const std::string name = c.ArgString(1);
  const int32_t shot = RecordingShot(c, doc, 2, 2);
  if (shot < 0) return;
  SceneDoc& d = *doc;
  SetShotImageName(d, shot, name.c_str());
  ShotCacheTable& t = DocShotCacheTable(d);
  // Must follow the new name and precede the frame count, which is asked of the reader and has to
  // come from the new files.
  t.ReloadAllShots();
  const int32_t n = ShotReaderFrameCount(t, shot);
  ShotEdit(d, shot).SetFrameCount(n);
  // Frames count from 0, so a shot of 100 frames ends at 99.
  ShotEdit(d, shot).SetEnd(n - 1);
  const int32_t objects = TableRows(d, A_OBJECT);
  for (int32_t o = 0; o < objects; ++o) {
    // The row count is an upper bound with possible gaps, hence the test for each index before its
    // shot is looked up.
    if (!RowExists(d, A_OBJECT, o) || GetObjShot(d, o) != shot) continue;
    FillSeedPath(d, o);
    // Tested after the first fill, so an object that has path entries by now gets the second pass
    // with the other flag.
    if (ObjectRow(d, o).PathCount() > 0) {
      FillObjPathFromKeys(d, o, false, false);
      FillObjFovFromKeys(d, o, false, false);
    }
  }
}

// Puts a validation on the undo list and runs none itself; Validate does that at once. The two
// verbs differ in onRedo alone: 0 for the one before a client's change, 1 for the one after. The
// new object is handed to PutUndo and not freed here.
void Validation(ListenerConn& c, SceneDoc* doc, int32_t onRedo) {
  const int32_t shot = RecordingShot(c, doc, 1, 1);
  if (shot >= 0) doc->PutUndo(new UndoValidateShot(doc, shot, onRedo, 0));
}

// Takes PopShot and not RecordingShot, so it works without an undo group of the connection's own.
void Validate(ListenerConn& c, SceneDoc* doc) {
  const int32_t shot = PopShot(c, doc, 1, 1);
  if (shot >= 0) ValidateShotFrames(*doc, shot, true);
}

// Here the client supplies the old aspect and just the roto splines are rescaled. SetShotAspect
// instead reads the old aspect itself and stores the new one.
void AspectChanging(ListenerConn& c, SceneDoc* doc) {
  const double old = c.ArgDouble(1);
  const int32_t shot = RecordingShot(c, doc, 2, 2);
  if (shot >= 0) RotoAxs(*doc).RescaleSplinesForAspect(shot, old);
}

void FlushShot(ListenerConn& c, SceneDoc* doc) {
  const int32_t shot = PopShot(c, doc, 1, 1);
  if (shot >= 0) DocShotCacheTable(*doc).ReloadShot(shot);
}

void SetShotAspect(ListenerConn& c, SceneDoc* doc) {
  const double aspect = c.ArgDouble(1);
  const int32_t shot = RecordingShot(c, doc, 2, 2);
  if (shot >= 0) ChangeShotAspect(*doc, shot, aspect);
}

void ShotSize(ListenerConn& c, SceneDoc* doc, bool width) {
  const int32_t shot = PopShot(c, doc, 1, 1);
  // A bad shot is answered twice, with BADARG and then 0, so the client still finds a number where
  // it expects one.
  if (shot < 0) return c.SendInt(0);
  ShotCacheTable& t = DocShotCacheTable(*doc);
  c.SendInt(width ? ShotImageWidth(t, shot) : ShotImageHeight(t, shot));
}

void AdjustTrackers(ListenerConn& c, SceneDoc* doc) {
  // Exactly 1 adds the low bit: 1 gives the mask 0x0F, while 0, 2 or -1 give 0x0E.
  const int32_t direction = c.ArgInt(1);
  const int32_t shot = RecordingShot(c, doc, 2, 2);
  // Every stage of the warp, processed to source when going back.
  if (shot >= 0) ApplyShotWarpToTrackers(*doc, shot, 0x0E | (direction == 1 ? 0x01 : 0));
}

void FrameImageName(ListenerConn& c, SceneDoc* doc) {
  const int32_t frame = c.ArgInt(1);
  const int32_t shot = PopShot(c, doc, 2, 2);
  Str name;
  // Cleared on failure so that nothing the lookup may have left in name is sent as a file name.
  if (shot >= 0 && !ShotFrameFileName(DocShotCacheTable(*doc), shot, frame, name)) name.Clear();
  c.SendQuoted(name.Text());
}

}  // namespace

// Verbs that differ in one flag share a function; the small lambdas fix that flag, because a
// handler receives just the connection and the document.
void RegisterListenerShotVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
  } rows[] = {
      {LVERB_NEWSHOT2, [](ListenerConn& c, SceneDoc* d) { NewShotScene(c, d, false); }},
      {LVERB_NEWSTEREO3, [](ListenerConn& c, SceneDoc* d) { NewShotScene(c, d, true); }},
      {LVERB_ADDSHOT2, [](ListenerConn& c, SceneDoc* d) { AddShotToScene(c, d, false); }},
      {LVERB_ADDSTEREO3, [](ListenerConn& c, SceneDoc* d) { AddShotToScene(c, d, true); }},
      {LVERB_OPENZVJ1, OpenZvj},
      {LVERB_MERGEZVJ2, MergeZvj},
      {LVERB_SAVEIFCHANGED, SaveIfChanged},
      {LVERB_SAVEFILENOW, SaveFileNow},
      {LVERB_ZVJFILENAME, ZvjFileName},
      {LVERB_SETZVJFILENAME1, SetZvjFileName},
      {LVERB_GETMRUFILE1, GetMruFile},
      {LVERB_ACTIVEOBJ, ActiveObj},
      {LVERB_SETACTIVEOBJ1, SetActiveObj},
      {LVERB_SETSHOTNAME2, SetShotName},
      {LVERB_PREVALIDATE1, [](ListenerConn& c, SceneDoc* d) { Validation(c, d, 0); }},
      {LVERB_POSTVALIDATE1, [](ListenerConn& c, SceneDoc* d) { Validation(c, d, 1); }},
      {LVERB_VALIDATE1, Validate},
      {LVERB_ASPECTCHANGING2, AspectChanging},
      {LVERB_FLUSHSHOT1, FlushShot},
      {LVERB_SETSHOTASPECT2, SetShotAspect},
      {LVERB_SHOTWIDTH1, [](ListenerConn& c, SceneDoc* d) { ShotSize(c, d, true); }},
      {LVERB_SHOTHEIGHT1, [](ListenerConn& c, SceneDoc* d) { ShotSize(c, d, false); }},
      {LVERB_ADJUSTTRACKERS2, AdjustTrackers},
      {LVERB_FRAMEIMAGENAME2, FrameImageName},
  };
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, false);
}
