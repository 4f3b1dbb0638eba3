/*
 * Backs the script object for the scene. Reading a name runs through a chain of tests that fetch
 * values from the document, the interface state, the preferences and the machine, and ends in
 * kSceneAttrs for plain scene attributes. Writing has a similar chain, whose order matters: names
 * that accept null stand before the check that refuses it. What depends on the host, such as
 * monitors, clipboard and status line, goes through a replaceable ZvxSceneHooks object. That
 * object also keeps values which scripts read and write but the document does not hold, such as
 * the branch name and the alternate play ranges.
 */
#include "scripting/zvxscene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bundle/solveoptions.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/folders.h"
#include "kodrel/kdvglobal.h"
#include "kodrel/kdvxml.h"
#include "lens/kdvlenspresets.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "phases/phaserows.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/kdvckline.h"
#include "scene/notes.h"
#include "roto/rotoaxs.h"
#include "scene/upgrade.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxspline.h"
#include "scripting/zvxwrap.h"
#include "shots/kdvcolormaps.h"
#include "shots/saveseq.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "viewmodel/panels/featpanel.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

// Attributes that need no code of their own. A name tested earlier in ReadAttr or WriteAttr never
// gets here, and the entry with the null name ends the table. perspMeshVertexSize and
// perspBigVertexSize are two names for the same attribute.
const AttrDesc kSceneAttrs[] = {
    // identity
    {"uniqueID", ATTR_READONLY, SCENE_RUID, -1, 0},
    {"creatorID", ATTR_READONLY, 99, -1, 0},
    {"writerID", ATTR_READONLY, 100, -1, 0},
    // views and selection
    {"onlySelected", 0, 1, -1, 0},
    {"axisMode", 0, 4, -1, 0},
    {"cameraViewType", 0, 7, -1, 0},
    {"constrain", 0, 11, -1, 0},
    {"editMeshIndex", 0, 12, -1, 0},
    // perspective view
    {"perspNear", 0, 14, -1, 0},
    {"perspFar", 0, 15, -1, 0},
    {"perspTrackerSize", 0, 16, -1, 0},
    {"perspKeyMarkSize", 0, 17, -1, 0},
    {"perspCameraSize", 0, 18, -1, 0},
    {"perspObjectSize", 0, 19, -1, 0},
    {"perspLightSize", 0, 20, -1, 0},
    {"perspOrbit", 0, 21, -1, 0},
    {"perspMeshVertexSize", 0, 22, -1, 0},
    {"perspBigVertexSize", 0, 22, -1, 0},
    {"perspSmallVertexSize", 0, 108, -1, 0},
    {"perspInterOcular", 0, 60, -1, 0},
    {"perspVergeDistance", 0, 61, -1, 0},
    // spinal editing
    {"spinalLockWeight", 0, 23, -1, 0},
    {"spinalDragTime", 0, 24, -1, 0},
    {"spinalReleaseTime", 0, 25, -1, 0},
    {"spinalUpdateFlag", 0, 26, -1, 0},
    // hold regions
    {"holdMode", 0, 27, -1, 0},
    {"holdAllTrackers", 0, 28, -1, 0},
    {"holdAllTransitions", 0, 29, -1, 0},
    {"holdMinimumLength", 0, 30, -1, 0},
    {"holdFarOverlap", 0, 31, -1, 0},
    {"holdCombineFar", 0, 32, -1, 0},
    {"holdFraction", 0, 33, -1, 0},
    // fine-tuning
    {"ftuneAutomatic", 0, 54, -1, 0},
    {"ftuneKeySpacing", 0, 55, -1, 0},
    {"ftuneTrackerSize", 0, 56, -1, 0},
    {"ftuneTrackerAspect", 0, 57, -1, 0},
    {"ftuneUSearch", 0, 58, -1, 0},
    {"ftuneVSearch", 0, 59, -1, 0},
    // solver, textures and lighting
    {"runTextures", 0, 62, -1, 0},
    {"solverOutput", 0, 76, -1, 0},
    {"ambientColor", 0, 81, -1, 0},
    {"shadowColor", 0, 101, -1, 0},
    {"meshDeDupeMode", 0, 96, -1, 0},
    // hierarchy effort
    {"geoEffortReg", 0, 83, -1, 0},
    {"geoEffortFine", 0, 85, -1, 0},
    {"geoSlope", 0, 84, -1, 0},
    // automatic clean-up and placement
    {"autoClean", 0, 94, -1, 0},
    {"autoPlace", 0, 95, -1, 0},
    {"cleanupBadF", 0, 86, -1, 0},
    {"cleanupHiErr", 0, 87, -1, 0},
    {"cleanupNetErr", 0, 88, -1, 0},
    {"cleanupShort", 0, 89, -1, 0},
    {"cleanupFarish", 0, 90, -1, 0},
    {"cleanupFixes", 0, 91, -1, 0},
    {"cleanupShowing", 0, 92, -1, 0},
    // solve limits
    {"maxiters", 0, 102, -1, 0},
    {"stopOnIters", 0, 103, -1, 0},
    {"stopOnHPix", 0, 104, -1, 0},
    {"troubleMode", 0, 105, -1, 0},
    // files and scale
    {"lastSavedFileName", 0, 106, -1, 0},
    {"keepWorldSize", 0, 109, -1, 0},
    {nullptr, 0, 0, -1, 0},
};

namespace {

ZvxSceneHooks g_sceneDefault;
// Never null, because SetZvxSceneHooks puts the default object back when it is given null; the
// rest of the code uses it without a test.
ZvxSceneHooks* g_scene = &g_sceneDefault;

using zvxargs::Is;
using zvxargs::RoundInt;
using zvxargs::Num;

// Turns a null pointer into an empty text. userName relies on this, since getenv returns null for
// a variable that is not set.
KdvRef* Text(KdvInterp* in, const char* s, int32_t ln) { return NewStringThing(in, s ? s : "", ln); }

// Strict on purpose of type: a string holding digits does not count as a number here, and out is
// left alone on failure.
bool NumberOf(KdvRef* v, double& out) {
  if (!v || v->Kind() != VK_NUMBER) return false;
  out = v->ToDouble();
  return true;
}

// Indexed by the value of PREF_UNITS, so the order is fixed by the stored preference.
const char* const kUnits[] = {"in", "ft", "yd", "mi", "mm", "cm", "m", "km"};

// The texts of the scene's multi-export list joined with "|".
std::string JoinedExports(SceneDoc& doc) {
  std::string out;
  const int32_t n = doc.GetSafeCount(A_SCENE, SCENE_EXPORTERS);
  for (int32_t i = 0; i < n; ++i) {
    Str t;
    // An entry that is not a string still adds an empty piece, so the positions of the others are
    // kept: "a", nothing and "b" give "a||b".
    if (doc.GetSafeType(A_SCENE, SCENE_EXPORTERS, i) == DT_STR) doc.GetString(t, A_SCENE, SCENE_EXPORTERS, i);
    if (i > 0) out += "|";
    out += t.Text();
  }
  return out;
}

// Cut at each "|": every piece before one, and a non-empty rest.
std::vector<std::string> SplitExports(const std::string& text) {
  // "a||b|" gives "a", an empty piece and "b": the last bar adds no empty piece after it. An empty
  // text gives an empty list.
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1)
    out.push_back(text.substr(from, bar - from));
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

}  // namespace

// The default knows one monitor of 1920 by 1080. rect is left, top, right, bottom; for any other k
// it stays untouched and the result is false.
bool ZvxSceneHooks::MonitorRect(int32_t k, int32_t rect[4]) {
  if (k != 0) return false;
  rect[0] = 0, rect[1] = 0, rect[2] = 1920, rect[3] = 1080;
  return true;
}

void ZvxSceneHooks::Beep() { CurrentSoundHooks().Beep(-1); }

int32_t ZvxSceneHooks::ReleaseAsWritten(SceneDoc& doc) {
  // The release noted at opening counts only while the document still has the id of the scene that
  // was opened. With a different scene the answer is 0 and not the release of the earlier one.
  if (opened_release <= 0 || opened_scene_ruid == 0 || GetSceneRuid(doc) != opened_scene_ruid) return 0;
  return VersionNumber(opened_release);
}

// Works from the output settings stored for the shot, so these have to be in place before the
// call. Gives 1 when the sequence was written and 0 otherwise.
int32_t ZvxSceneHooks::RenderShot(SceneDoc& doc, int32_t shot) {
  ShotCacheTable& table = DocShotCacheTable(doc);
  OutputSettings settings;
  LoadSaveSettings(table, shot, settings);
  return WriteProcessedSequence(table, settings) ? 1 : 0;
}

// Returns the hooks set before, or null when they were the defaults, so passing the result back
// restores the earlier state. Only the pointer is kept: the object must stay alive until it is
// replaced.
ZvxSceneHooks* SetZvxSceneHooks(ZvxSceneHooks* hooks) {
  ZvxSceneHooks* prev = g_scene == &g_sceneDefault ? nullptr : g_scene;
  g_scene = hooks ? hooks : &g_sceneDefault;
  return prev;
}

ZvxSceneHooks& CurrentZvxSceneHooks() { return *g_scene; }

ZvxSceneThing::ZvxSceneThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, zvx::Scene) {}

// The first matching name wins. Names that stand for an item give a script object, or null when
// there is no such item or its stored index is outside the table.
KdvRef* ZvxSceneThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  // items of the scene
  if (Is(name, "activeObj") || Is(name, "activeObject")) {
    const int32_t o = doc.activeObject;
    return o >= 0 && o < TableRows(doc, A_OBJECT) ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
  }
  if (Is(name, "editMesh")) {
    // An attribute that is not stored as an integer counts as no mesh, the same as the -1 that
    // WriteAttr stores.
    const int32_t m = doc.GetSafeType(A_SCENE, SCENE_MEDIT) == DT_INT ? doc.GetInt(A_SCENE, SCENE_MEDIT) : -1;
    return m >= 0 && m < TableRows(doc, A_MESH) ? ZvxMakeItem(interp, A_MESH, m, ln) : nullptr;
  }
  if (Is(name, "selected")) {
    // The pointer owns the object that CurrentThing hands over and deletes it on each way out, so
    // the script object is built from the row number alone.
    std::unique_ptr<Thing> t(CurrentThing(doc));
    if (!t) return nullptr;
    switch (t->Kind()) {
      case TK_TRACKER:
      case TK_SEED: return ZvxMakeItem(interp, A_TRACKER, t->Index(), ln);
      case TK_EXTRA: return ZvxMakeItem(interp, A_EXTRA, t->Index(), ln);
      case TK_MESH: return ZvxMakeItem(interp, A_MESH, t->Index(), ln);
      case TK_CAMERA:
      case TK_MOVOBJ: {
        // Starts at -1 so that a call which sets nothing ends in null.
        int32_t o = -1;
        t->ObjectIndex(&o);
        return o >= 0 ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
      }
      case TK_LIGHT: return ZvxMakeItem(interp, A_LITE, t->LightIndex(), ln);
      case TK_CHECKLINE: {
        int32_t o = -1;
        t->OwnerObject(&o);
        // A check line is addressed by two numbers, its object and its index within that object.
        // For this kind the index comes from LightIndex.
        return o >= 0 && o < TableRows(doc, A_OBJECT) ? new ZvxChecklineThing(interp, ln, o, t->LightIndex())
                                                        : nullptr;
      }
      case TK_SPLINE: return ZvxMakeSpline(interp, t->Index(), ln);
      default: return nullptr;  // flexes and curves reach scripts later
    }
  }
  if (Is(name, "solveSummary")) {
    // The last solve run's summary as the log shows it; empty before one.
    std::string text;
    if (!doc.solveSummary.stageTimes.empty())
      for (const std::string& l : SolveSummaryLines(doc.solveSummary)) text += l + "\n";
    return Text(interp, text.c_str(), ln);
  }
  if (Is(name, "ARGV")) return new ZvxARGVListThing(interp, ln);
  if (Is(name, "colorMaps")) return new ZvxColorMapListThing(interp, ln);
  if (Is(name, "lensPresets")) return new ZvxLensPresetListThing(interp, ln);
  if (Is(name, "clipXML")) {
    // A plain look at the clipboard node; the interface state goes on owning it.
    XmlNode* clip = UiState(doc).keyClipboard.get();
    return clip ? new ZvxXMLNodeThing(interp, clip, ln) : nullptr;
  }
  if (Is(name, "selectedSpline")) {
    const int32_t sel = RotoAxs(doc).GetSelectedSpline();
    return sel >= 0 ? ZvxMakeSpline(interp, sel, ln) : nullptr;
  }
  if (Is(name, "rootPhase")) {
    if (doc.GetSafeType(A_SCENE, SCENE_ROOTPHASE) != DT_LONGID) return nullptr;
    // The scene stores the root phase by its unique id, so the row has to be searched for. An id
    // of 0, or one that no phase carries, gives null.
    const int64_t id = doc.GetLongId(A_SCENE, SCENE_ROOTPHASE);
    const int32_t p = id ? FindRowByRuid(doc, id, A_PHASE, PHASE_RUID) : -1;
    return p >= 0 ? ZvxMakeItem(interp, A_PHASE, p, ln) : nullptr;
  }
  // the program and the machine
  if (Is(name, "platform")) return Text(interp, "PC", ln);
  if (Is(name, "OSbits")) return Num(interp, 64, ln);
  if (Is(name, "build")) return Num(interp, 1057, ln);
  if (Is(name, "version")) return Text(interp, "2023.10.1057", ln);
  if (Is(name, "marketing")) return Text(interp, "2024", ln);
  if (Is(name, "release")) return Num(interp, 2310, ln);
  if (Is(name, "releaseAsWritten")) return Num(interp, g_scene->ReleaseAsWritten(doc), ln);
  if (Is(name, "threadsUse") || Is(name, "threadsMax")) {
    // hardware_concurrency may return 0 when the count is unknown; scripts then see 1.
    const int32_t n = static_cast<int32_t>(std::thread::hardware_concurrency());
    return Num(interp, n > 0 ? n : 1, ln);
  }
  if (Is(name, "userPath")) return Text(interp, UserFolder, ln);
  if (Is(name, "systemPath")) return Text(interp, ProgramFolder, ln);
  if (Is(name, "codePage")) return Num(interp, 1252, ln);
  if (Is(name, "codeLanguage")) return Text(interp, "1252  (ANSI - Latin I)", ln);
  if (Is(name, "userName")) return Text(interp, std::getenv("USER"), ln);
  if (Is(name, "userID")) {
    Str t;
    t.Format("%lld", static_cast<long long>(LoadMachineToken()));
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "nMonitor") || Is(name, "nMonitors")) return Num(interp, g_scene->MonitorCount(), ln);
  // The tests run left to right, so the characters after "mon" are looked at only once the prefix
  // matches, and name + 4 only after a digit from 0 to 3. "mon2Size" asks for monitor 2.
  if (std::strncmp(name, "mon", 3) == 0 && name[3] >= '0' && name[3] <= '3' &&
      (Is(name + 4, "Position") || Is(name + 4, "Size"))) {
    int32_t r[4] = {};
    // A hook may have filled part of r before it failed, so the zeros are put back; a monitor that
    // does not exist has position and size 0, 0.
    if (!g_scene->MonitorRect(name[3] - '0', r)) r[0] = r[1] = r[2] = r[3] = 0;
    const bool pos = Is(name + 4, "Position");
    // The rectangle 1920, 0, 3840, 1080 gives the position 1920, 0 and the size 1920, 1080.
    return new PointThing(interp, pos ? Point(r[0], r[1]) : Point(r[2] - r[0], r[3] - r[1]), ln);
  }
  // play range and display state
  if (Is(name, "playStart")) return Num(interp, doc.playFirst, ln);
  if (Is(name, "playEnd")) return Num(interp, doc.playLast, ln);
  for (int32_t k = 1; k <= 4; ++k) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "playStart%d", k);
    std::snprintf(b, sizeof b, "playEnd%d", k);
    // The ranges lie in pairs, start before end: playStart3 is element 4 and playEnd3 element 5.
    // WriteAttr uses the same layout.
    if (Is(name, a)) return Num(interp, g_scene->altRange[2 * (k - 1)], ln);
    if (Is(name, b)) return Num(interp, g_scene->altRange[2 * (k - 1) + 1], ln);
  }
  if (Is(name, "playRate")) return Num(interp, MenuStateOf(doc).pbrate.load(), ln);
  if (Is(name, "burnInWhen")) return Num(interp, UiState(doc).burnin_when, ln);
  if (Is(name, "burnInWhat")) return Num(interp, UiState(doc).burnin_mode, ln);
  if (Is(name, "viewFlags")) return Num(interp, UiState(doc).view_flags, ln);
  if (Is(name, "appearFlags")) return Num(interp, UiState(doc).taffy_flags, ln);
  // This is bit 0x100 of the value that appearFlags gives as a whole, so a write to either name
  // shows in the other.
  if (Is(name, "useAltColor")) return Num(interp, (UiState(doc).taffy_flags >> 8) & 1, ln);
  if (Is(name, "statusLine")) {
    Str t;
    g_scene->GetStatusText(t);
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "recalcSplines")) return Num(interp, interp->recalc, ln);
  // files, preferences and export settings
  if (Is(name, "sourceFile")) return Text(interp, doc.file_name.Text(), ln);
  if (Is(name, "scriptFile")) return Text(interp, interp->scriptName, ln);
  if (Is(name, "importFile")) return Text(interp, interp->inputName.Text(), ln);
  if (Is(name, "exportFile") || Is(name, "exportType")) {
    const int32_t attr = Is(name, "exportFile") ? SCENE_EXPFIL : SCENE_EXPTYPE;
    Str t;
    if (doc.GetSafeType(A_SCENE, attr) == DT_STR) doc.GetString(t, A_SCENE, attr);
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "exportUnits")) {
    const int32_t p = PrefInt(PREF_UNITS, 0);
    // A preference outside the eight units gives an empty text instead of reading beyond the
    // table.
    return Text(interp, p >= 0 && p < 8 ? kUnits[p] : "", ln);
  }
  if (Is(name, "startFrame")) return Num(interp, PrefInt(PREF_STARTFRM, 0) ? 1 : 0, ln);
  if (Is(name, "MRUfile") || Is(name, "MRUexport") || Is(name, "MRUscript")) {
    Str t;
    if (Is(name, "MRUfile")) RecentFile(0, t);
    else if (Is(name, "MRUexport")) RecentExport(0, t);
    else RecentScript(0, t);
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "exportMultiple")) return Text(interp, JoinedExports(doc).c_str(), ln);
  // Unlike exportMultiple, which is stored in the scene, this list belongs to the hooks object and
  // does not change with the document.
  if (Is(name, "exportMultiplePref")) return Text(interp, g_scene->multiExportPref.c_str(), ln);
  // scene bookkeeping
  if (Is(name, "geoDirection"))
    return Num(interp, doc.GetSafeType(A_SCENE, SCENE_GEOHBWD) == DT_INT ? doc.GetInt(A_SCENE, SCENE_GEOHBWD) : 0, ln);
  if (Is(name, "splinesChanged"))
    return Num(interp, doc.GetSafeType(A_SCENE, SCENE_SPLCHG) == DT_INT ? doc.GetInt(A_SCENE, SCENE_SPLCHG) : 0, ln);
  if (Is(name, "info")) {
    Str t;
    GetSceneInfo(doc, t);
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "editNoteID")) {
    Str t;
    t.Format("%lld", static_cast<long long>(CurrentNoteRuid(doc)));
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "branchName")) return Text(interp, g_scene->branchName.c_str(), ln);
  if (Is(name, "clipboard")) {
    Str t;
    g_scene->GetClipboardText(t);
    return Text(interp, t.Text(), ln);
  }
  if (Is(name, "matchFrameNumbers")) {
    // The old name reports an error and still supplies the preference's value.
    KdvRuntimeError(interp, line,
                    "Obsolete Scene.matchFrameNumbers being used, script must be updated to use "
                    "Shot.matchFrameNumbers instead!");
    return Num(interp, PrefInt(PREF_MATCHFNO, 0), ln);
  }
  return KdvGetTableAttr(*interp, name, kSceneAttrs, ln, A_SCENE, -1);
}

// Returns 1 for a name that was dealt with, even when the value changed nothing, and 0 to have the
// assignment refused.
int32_t ZvxSceneThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  double num = 0;
  const bool isNum = NumberOf(value, num);
  // Is 0 for anything but a number, so the branches below that use it test isNum first.
  const int32_t iv = isNum ? RoundInt(num) : 0;
  // The text of a string, or of a number; other values have none.
  Str text;
  if (value && value->Kind() == VK_STRING) value->GetText(text);
  else if (isNum) text.Format("%.10g", num);
  if (Is(name, "clipboard")) {
    if (!value) {
      KdvRuntimeError(interp, line, "trying to put null on the clipboard");
      return 0;
    }
    g_scene->PutClipboardText(text.Text());
    return 1;
  }
  if ((Is(name, "activeObj") || Is(name, "activeObject")) && value && Is(value->TypeName(), "ZvxObj")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    if (!w || !w->CheckRow(line)) return 1;
    SetActiveObject(doc, w->Row());
    return 1;
  }
  // A value that does not lead to an existing item, null included, is not refused: it clears the
  // selection.
  if (Is(name, "selected")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    std::unique_ptr<Thing> item;
    if (w && w->Row() >= 0) {
      const int32_t r = w->Row();
      // A script object can outlive its row, so each type is checked against the present size of
      // its own table. An object that is its own parent gets 0 as the last argument, any other
      // object 1.
      if (Is(value->TypeName(), "ZvxObj") && r < TableRows(doc, A_OBJECT))
        item.reset(new ObjThing(doc, r, ObjectRow(doc, r).Int(OBJ_PARENT, 0) != r ? 1 : 0));
      else if (Is(value->TypeName(), "ZvxTrk") && r < TableRows(doc, A_TRACKER))
        item.reset(new TrackerThing(doc, r));
      else if (Is(value->TypeName(), "ZvxMesh") && r < TableRows(doc, A_MESH))
        item.reset(new MeshThing(doc, r));
      else if (Is(value->TypeName(), "ZvxExtraPt") && r < doc.GetSafeCount(A_EXTRA))
        item.reset(new ExtraThing(doc, r));
      else if (Is(value->TypeName(), "ZvxCheckline") && w->Index(1) >= 0 && w->Index(1) < ObjChecklineCount(interp, r))
        item.reset(ChecklineThing::Make(doc, r, w->Index(1), -1));
    }
    if (item) {
      // The item stays owned here and is deleted on return.
      SetCurrentThing(doc, item.get());
    } else {
      // The current item of trackers is their selection.
      TrkAxs& trk = Trk(doc);
      // The count asked for next comes from this cache, so it is rebuilt first; a stale count
      // could leave trackers selected.
      trk.RebuildSelCache();
      if (trk.NSelected() > 0) trk.ClearTrkSelection();
      ClearCurrentThing(doc);
    }
    return 1;
  }
  if (Is(name, "clipXML") && KdvXmlNodeOf(value)) {
    SetKeyClipboard(doc, KdvXmlNodeOf(value));
    return 1;
  }
  if (Is(name, "rootPhase") && (!value || Is(value->TypeName(), "ZvxPhase"))) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    // Null, or a phase whose row is no longer there, passes -1, which stands for no root phase.
    SetRootPhase(doc, w && w->Row() >= 0 && w->Row() < doc.GetSafeCount(A_PHASE) ? w->Row() : -1);
    return 1;
  }
  if (Is(name, "editMesh")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    // Anything but a mesh, null included, stores -1. The type is asked only when w is set, which
    // also proves that value is not null.
    doc.SetInt(w && Is(value->TypeName(), "ZvxMesh") ? w->Row() : -1, A_SCENE, SCENE_MEDIT);
    return 1;
  }
  // Names below that take null as specified.
  if (Is(name, "sourceFile")) {
    // Changes just the name kept in the document; no file is opened or saved here. Null leaves the
    // name as it is.
    if (value) doc.file_name.Assign(text.Text());
    return 1;
  }
  if (Is(name, "statusLine")) {
    g_scene->SetStatusText(value ? text.Text() : "");
    return 1;
  }
  if (Is(name, "branchName")) {
    g_scene->branchName = value ? text.Text() : "";
    return 1;
  }
  if (Is(name, "MRUfile") || Is(name, "MRUexport") || Is(name, "MRUscript")) {
    // Null and an empty text are accepted but add no entry to the recent lists.
    if (value && text.Len() > 0) {
      if (Is(name, "MRUfile")) AddRecentFile(text.Text());
      else if (Is(name, "MRUexport")) AddRecentExport(text.Text());
      else AddRecentScript(text.Text());
    }
    return 1;
  }
  if (!value) return 0;  // a number or a text is wanted: "Can't assign to this object"
  if (isNum && (Is(name, "playStart") || Is(name, "playEnd"))) {
    // Clamps to the active shot, end first and then start: with a shot from 0 to 99, 120 becomes
    // 99 and -5 becomes 0. When a limit is not stored the default is the value itself, so that
    // side does not clamp.
    int32_t v = std::min(iv, ShotRow(doc, doc.activeShot).Int(SHOT_END, iv));
    v = std::max(v, ShotRow(doc, doc.activeShot).Int(SHOT_START, v));
    (Is(name, "playStart") ? doc.playFirst : doc.playLast) = v;
    return 1;
  }
  for (int32_t k = 1; k <= 4 && isNum; ++k) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "playStart%d", k);
    std::snprintf(b, sizeof b, "playEnd%d", k);
    if (Is(name, a) || Is(name, b)) {
      // Stored as given, without the clamping to the shot that playStart and playEnd get.
      g_scene->altRange[2 * (k - 1) + (Is(name, b) ? 1 : 0)] = iv;
      return 1;
    }
  }
  // In this form and the ones like it the assignment runs first, and the value after the comma is
  // what the method returns.
  if (isNum && Is(name, "burnInWhen")) return UiState(doc).burnin_when = static_cast<uint32_t>(iv), 1;
  if (isNum && Is(name, "burnInWhat")) return UiState(doc).burnin_mode = iv, 1;
  if (isNum && Is(name, "playRate")) return MenuStateOf(doc).pbrate = num, 1;
  if (isNum && Is(name, "splinesChanged")) return MarkSplinesChanged(doc, iv), 1;
  if (isNum && Is(name, "geoDirection")) return SetGeoHDirection(doc, iv != 0), 1;
  if (isNum && Is(name, "useAltColor")) {
    // Touches this one bit and keeps the other appearance flags.
    UiState(doc).taffy_flags = iv ? (UiState(doc).taffy_flags | 0x100u) : (UiState(doc).taffy_flags & ~0x100u);
    return 1;
  }
  if (isNum && Is(name, "viewFlags")) return UiState(doc).view_flags = static_cast<uint32_t>(iv), 1;
  if (isNum && Is(name, "appearFlags")) return UiState(doc).taffy_flags = static_cast<uint32_t>(iv), 1;
  if (isNum && Is(name, "recalcSplines")) return interp->recalc = iv, 1;
  if (Is(name, "exportFile") || Is(name, "exportType")) {
    // A value that is neither string nor number has left text empty, so assigning one clears the
    // attribute.
    doc.SetString(text.Text(), A_SCENE, Is(name, "exportFile") ? SCENE_EXPFIL : SCENE_EXPTYPE);
    return 1;
  }
  if (Is(name, "info")) return SetSceneInfo(doc, text.Text()), 1;
  if (Is(name, "editNoteID")) {
    const int64_t note = ParseInt64(text.Text());
    SetCurrentNote(doc, note);
    // The note becomes current in any case, but the host is asked to show it only when the id is
    // not 0 and a note with that id exists.
    if (note && FindRowByRuid(doc, note, A_NOTE, NOTE_RUID) >= 0) g_scene->ShowEditedNote(doc);
    return 1;
  }
  if (Is(name, "exportMultiple")) {
    const int32_t n = doc.GetSafeCount(A_SCENE, SCENE_EXPORTERS);
    // The old entries go first, or a shorter list would leave the tail of the longer one: writing
    // two over five would keep three old ones.
    if (n > 0) doc.DeleteItems(n, A_SCENE, SCENE_EXPORTERS, 0);
    const std::vector<std::string> parts = SplitExports(text.Text());
    for (size_t i = 0; i < parts.size(); ++i)
      doc.SetString(parts[i].c_str(), A_SCENE, SCENE_EXPORTERS, static_cast<int32_t>(i));
    return 1;
  }
  if (Is(name, "exportMultiplePref")) {
    const std::vector<std::string> parts = SplitExports(text.Text());
    std::string joined;
    // Splitting and joining again drops a single bar at the end, so "a|b|" is kept as "a|b", while
    // empty pieces in the middle remain.
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "|" : "") + parts[i];
    g_scene->multiExportPref = joined;
    return 1;
  }
  return KdvSetTableAttr(*interp, value, name, kSceneAttrs, A_SCENE, -1);
}
