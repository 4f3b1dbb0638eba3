/*
 * Wipes a document and rebuilds it as a new scene with one camera. NewScene clears the undo
 * history and working state, remakes the tables as empty nodes, has WriteSceneAttributes fill the
 * scene table from constants, preferences and hooks, then adds the camera and settles rooms,
 * layouts and view configurations. Recording is suppressed from just after the history is cleared
 * until the last write made here. The shot and tracker caches are rebuilt only after that, so they
 * read the finished scene.
 */
#include "scene/newscene.h"

#include <string>
#include <vector>

#include "foundation/crash.h"
#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scenedb/node.h"
#include "scene/objects.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"

namespace {


constexpr double kSceneVersion = 2023.1;
constexpr int32_t kPanelShown = 9;

void Int(SceneDoc& doc, int32_t attr, int32_t v) { doc.SetInt(v, A_SCENE, attr); }
void Dbl(SceneDoc& doc, int32_t attr, double v) { doc.SetDouble(v, A_SCENE, attr); }
void Id(SceneDoc& doc, int32_t attr, int64_t v) { doc.SetLongId(v, A_SCENE, attr); }
void Text(SceneDoc& doc, int32_t attr, const char* v) { doc.SetString(v, A_SCENE, attr); }
void Node(SceneDoc& doc, int32_t attr) { doc.MakeNode(A_SCENE, attr); }

// The tracker clean-up tool's settings as the preferences hold them.
void WriteCleanupSettings(SceneDoc& doc) {
  // k is added to both bases, so the three attributes and the three preferences must keep
  // consecutive codes in the same order. The spinal weights below rely on the same layout.
  for (int32_t k = 0; k < 3; ++k) Dbl(doc, SCENE_TC_UITHRES + k, PrefDouble(PREF_tc_uithres + k));
  Int(doc, SCENE_TC_SHORT, PrefInt(PREF_tc_short));
  Dbl(doc, SCENE_TC_FARISH, PrefDouble(PREF_tc_farish));
  Int(doc, SCENE_TC_FIXES, PrefInt(PREF_tc_fixes));
  Int(doc, SCENE_TC_SHOWING, PrefInt(PREF_tc_showing));
  Int(doc, SCENE_TC_VALID, 1);
}

// One text per text of the preference's list (none when it is not a list).
void CopyPrefTextList(SceneDoc& doc, int32_t pref, int32_t attr) {
  // The node is made before the preference is tested, so the attribute exists as an empty list
  // even without preferences or when the preference is of another type.
  Node(doc, attr);
  if (!AppPrefs || AppPrefs->GetSafeType(pref) != DT_NOD) return;
  const int32_t n = AppPrefs->GetCount(pref);
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    // k moves on only after a copy, so skipped entries leave no gaps: a list of text, integer,
    // text is stored as items 0 and 1.
    if (AppPrefs->GetType(pref, i) != DT_STR) continue;
    Str text;
    AppPrefs->GetString(text, pref, i);
    doc.SetString(text.Text(), A_SCENE, attr, k++);
  }
}

void WriteSceneAttributes(SceneDoc& doc, DocRoomHooks& rooms) {
  // The identity is drawn first and SCENE_MAXRUID reads LastRuid further down; a step in between
  // that drew another identity would make the two differ.
  Id(doc, SCENE_RUID, NewRuid());
  Int(doc, SCENE_NEXT_TRACKER, 1);
  Int(doc, SCENE_ONLYSEL, 0);
  Int(doc, SCENE_SELECTEDKIND, -1);
  Int(doc, SCENE_SELECTEDTHING, -1);
  Int(doc, SCENE_AXES, PrefInt(PREF_axes));
  Int(doc, SCENE_ACTOBJ, 0);
  Int(doc, SCENE_CAMVUTYPE, 0);
  Text(doc, SCENE_EXPFIL, "");
  Text(doc, SCENE_EXPTYPE, "");
  Int(doc, SCENE_SELSPLINE, -1);
  Int(doc, SCENE_CONSTRAIN, PrefInt(PREF_constrain));
  Int(doc, SCENE_MEDIT, -1);
  Dbl(doc, SCENE_VERSION, kSceneVersion);
  for (int32_t k = 0; k < 3; ++k) Dbl(doc, SCENE_SPINAL_WEIGHT + k, PrefDouble(PREF_SPINAL_WEIGHT + k));
  Int(doc, SCENE_SPINAL_UPDALL, PrefInt(PREF_SPINAL_UPDALL));
  ResetHoldSettings(doc);
  Node(doc, SCENE_KEYSEL);
  SetSceneInfo(doc, "");
  StampSceneTime(doc, false);
  StampSceneTime(doc, true);
  Node(doc, SCENE_ICONS);
  Int(doc, SCENE_SPLCHG, 0);
  Node(doc, SCENE_LAYINFO);
  Node(doc, SCENE_PANEINFO);
  Text(doc, SCENE_LIVEVIEW, "Quad");
  Int(doc, SCENE_RUNTEXTURE, 0);
  Vector altweak(0.0, 1.0, 1.0);
  doc.SetVector(altweak, A_SCENE, SCENE_TXTR_ALTWEAK);
  // Perspective sizes, vertex sizes and stereo distances; fine-tune settings.
  LoadSceneSettingsFromPrefs(doc, ~0);
  CopyFineTunePrefsToScene(doc);
  Int(doc, SCENE_ANIMS, -1);
  Int(doc, SCENE_ANIME, -1);
  Node(doc, SCENE_UATTR);
  Node(doc, SCENE_ROOMS);
  Int(doc, SCENE_CURROOM, -1);
  // Drawn right after the scene's own identity, so the two are equal.
  Id(doc, SCENE_MAXRUID, LastRuid.load());
  Node(doc, SCENE_CHOSENPHASES);
  Id(doc, SCENE_ROOTPHASE, 0);
  Int(doc, SCENE_CURPANEL, kPanelShown);
  Text(doc, SCENE_SOLVELOG, "");
  CopyPrefTextList(doc, PREF_EXPORTLIST, SCENE_EXPORTERS);
  Id(doc, SCENE_PLANAR_TRACKER, 0);
  Int(doc, SCENE_PLANAR_VALUE, -1);
  Int(doc, SCENE_NEXTNOTE, 1);
  Int(doc, SCENE_AMBIENTCOLOR, PrefColor(PREFCOLOR_AMBIENT));
  Int(doc, SCENE_GEOHBWD, 0);
  Int(doc, SCENE_GEOH_EFFORT, PrefInt(PREF_geoDensity));
  Dbl(doc, SCENE_GEOH_SLOPE, PrefDouble(PREF_geoSlope));
  Int(doc, SCENE_GEOH_FINE_EFFORT, PrefInt(PREF_geoFineDensity));
  WriteCleanupSettings(doc);
  Int(doc, SCENE_AUTOCLEAN, PrefInt(PREF_autoclean));
  Int(doc, SCENE_AUTOPLACE, PrefInt(PREF_autoplace));
  Int(doc, SCENE_DEDUPEMODE, -1);
  Node(doc, SCENE_VUCACHE);
  Int(doc, SCENE_CURFRAME, -1);
  // Read once and stored twice, so both attributes start out equal.
  const int64_t token = LoadMachineToken();
  Id(doc, SCENE_MAKEMACH, token);
  Id(doc, SCENE_SAVEMACH, token);
  Int(doc, SCENE_SHADOWCOLOR, PrefColor(PREFCOLOR_SHADOW));
  Int(doc, SCENE_MAXITERS, PrefInt(PREF_maxiters));
  Int(doc, SCENE_STOPONITERS, PrefInt(PREF_stopOnIters));
  Dbl(doc, SCENE_STOPONHPIX, PrefDouble(PREF_stopOnHPix));
  Int(doc, SCENE_TROUBLEMODE, PrefInt(PREF_troubleMode));
  Text(doc, SCENE_FILENAME, "");
  Int(doc, SCENE_FLAG107, 1);
  Int(doc, SCENE_KEEPWORLDSIZE, PrefInt(PREF_keepWorldSize));
  // The rooms are loaded first so that the store writes the loaded set. NewScene stores them again
  // once it has picked the current room.
  rooms.LoadRooms(doc);
  rooms.StoreRoomsInScene(doc);
  const int32_t noMesh = -1;
  doc.MakeList(DT_INT, &noMesh, 4, A_SCENE, SCENE_SELMESH);
}

}  // namespace

int32_t* NewScene(SceneDoc& doc, int32_t* camera) {
  ZV_ASSERT_TEXT(!doc.holding, "!holding");
  ZV_ASSERT_TEXT(doc.pending.Count() == 0, "pending.Count() == 0");
  // A refused call leaves the document as it was and does not write *camera. A caller that must
  // tell the difference can preset it to -1, since a new camera's row is 0.
  if (doc.holding || doc.pending.Count() != 0) return camera;  // never wipe an open group's work
  DocTrackHooks& track = CurrentDocTrackHooks();
  DocRoomHooks& rooms = CurrentDocRoomHooks();

  doc.ClearUndo();
  // This is a counter, not a flag: the decrement near the end must match it, and a return placed
  // between the two would leave recording off.
  ++doc.suppress;  // nothing of the new scene is recorded

  // The name has to be read before Reset empties the scene. It can be looked up again among the
  // reloaded rooms, where an old index might point at a different one.
  Str oldRoom;
  rooms.CurrentRoomName(doc, oldRoom);
  doc.activeObject = 0;
  doc.activeShot = 0;
  doc.currentFrame = 0;
  doc.playFirst = 0;
  doc.playLast = 0;

  doc.Reset();
  // The table nodes must be in place before WriteSceneAttributes and NewCamera write into them.
  for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
  WriteSceneAttributes(doc, rooms);

  const int32_t cam = NewCamera(doc);
  // A null camera is accepted here; the row is then simply not reported.
  if (camera) *camera = cam;

  rooms.ResetLayout(doc);
  rooms.StoreLayoutsInScene(doc);

  // Each fallback runs only when the step before gave a negative row: if the name gives -1 and the
  // panel gives 3, room 3 becomes current; if both fail, room 0 does.
  int32_t room = rooms.FindRoomByName(doc, oldRoom.Text());
  if (room < 0) room = rooms.FindRoomByPanel(doc, doc.currentPanel);
  if (room < 0) room = 0;
  doc.currentRoom = room;
  // The earlier store ran before currentRoom was chosen, so the rooms are written once more with
  // the choice made.
  rooms.StoreRoomsInScene(doc);

  std::vector<std::string> configs;
  rooms.NewSceneViewConfigs(doc, configs);
  // Entries already in the list go first, because writing by index replaces only as many as there
  // are configurations: five old and three new would leave items 3 and 4 behind.
  const int32_t old = doc.GetCount(A_SCENE, SCENE_VUCACHE);
  if (old > 0) doc.DeleteItems(old, A_SCENE, SCENE_VUCACHE, 0);
  for (size_t k = 0; k < configs.size(); ++k)
    doc.SetString(configs[k].c_str(), A_SCENE, SCENE_VUCACHE, static_cast<int32_t>(k));

  --doc.suppress;
  ReloadAllShots(doc);
  track.RebuildTrkCache(doc);
  return camera;
}
