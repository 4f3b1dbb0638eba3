// Item words, row ids, script settings, and items made and deleted by kind.
// A kind that is not in the table, an owner that is not a row or a row that
// is not in its table answers "BADARG" and changes nothing; making and
// deleting need the connection's own undo group.
#include "listener/itemverbs.h"

#include <cstring>
#include <string>

#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/sceneverbs.h"
#include "listener/trkverbs.h"
#include "listener/verbs.h"
#include "mesh/meshaxs.h"
#include "phases/phaserows.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/lights.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/prepset.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"

namespace {

void BadCmd(ListenerConn& c) { c.SendWord("BADCMD"); }
void BadArg(ListenerConn& c) { c.SendWord("BADARG"); }

struct ItemTable {
  const char* word;
  int32_t table;
  int32_t attr;
};

constexpr ItemTable kItemTables[] = {
    {"TRK", A_TRACKER, TRACKER_RUID},  {"SHOT", A_SHOT, SHOT_RUID},    {"LIVEPREP", A_SHOT, SHOT_RUID},
    {"OBJ", A_OBJECT, OBJ_RUID},       {"PHASE", A_PHASE, PHASE_RUID}, {"MESH", A_MESH, MESH_RUID},
    {"NOTE", A_NOTE, NOTE_RUID},       {"LIGHT", A_LITE, LITE_RUID},   {"EXTRA", A_EXTRA, EXTRA_RUID},
    {"STOREPREP", A_PREPSET, PREPSET_RUID}, {"SPLINE", A_SPLINE, SPLINE_RUID},
};

// The item word a script value is known by: "TRKCUR" and "TRKOBJ" are
// trackers, "CAM" an object.
std::string ScriptWord(const std::string& kind) {
  if (kind.compare(0, 3, "TRK") == 0) return "TRK";
  if (kind == "CAM") return "OBJ";
  return kind;
}

void FindByName(ListenerConn& c, SceneDoc* doc) {
  const std::string kind = c.ArgString(1);
  int32_t row = -1;
  if (doc)
    row = c.PopItemByName(*doc);
  else
    c.Pop(kind == "TRKOBJ" ? 3 : 2);
  c.PushInt(row);
  const std::string word = ScriptWord(kind);
  c.PushString(word.c_str());
}

void FindByUid(ListenerConn& c, SceneDoc* doc) {
  const std::string kind = c.ArgString(1);
  const std::string text = c.ArgString(2);
  c.Pop(2);
  int32_t table = 0, attr = 0, row = -1;
  int64_t ruid = 0;
  if (doc && kind != "CAM" && ListenerItemTable(kind.c_str(), table, attr) && ListenerParseRuid(text.c_str(), ruid))
    row = FindRowByRuid(*doc, ruid, table, attr);
  c.PushInt(row);
  const std::string word = ScriptWord(kind);
  c.PushString(word.c_str());
}

void Setting(ListenerConn& c, int32_t ListenerConn::*field) {
  const int32_t v = c.ArgInt(1);
  c.Pop(1);
  c.*field = v;
}

bool IsRow(SceneDoc& doc, int32_t table, int32_t row) { return RowExists(doc, table, row); }

// The owner entry that was below the kind: a row of the table, else -1
// after "BADARG".
int32_t Owner(ListenerConn& c, SceneDoc& doc, int32_t table) {
  const int32_t row = c.ArgInt(1);
  c.Pop(1);
  if (IsRow(doc, table, row)) return row;
  BadArg(c);
  return -1;
}

void CreateItem(ListenerConn& c, SceneDoc* doc) {
  const std::string kind = c.ArgString(1);
  const bool takesEntry = kind == "TRK" || kind == "PHASE" || kind == "SPLINE" || kind == "STOREPREP";
  if (!ListenerOwnGroup(c, doc)) {
    c.Pop(takesEntry ? 2 : 1);
    return BadCmd(c);
  }
  c.Pop(1);
  SceneDoc& d = *doc;
  int32_t row = -1;
  if (kind == "OBJ") {
    row = NewObject(d, true);
  } else if (kind == "TRK") {
    const int32_t o = Owner(c, d, A_OBJECT);
    if (o < 0) return;
    TrkAxs(d).CreateTrk(row, o);
  } else if (kind == "PHASE") {
    const int32_t phaseKind = c.ArgInt(1);
    c.Pop(1);
    row = NewPhaseRow(d, phaseKind);
    if (row < 0) return BadArg(c);
  } else if (kind == "MESH") {
    row = zv::NewMesh(d);
  } else if (kind == "NOTE") {
    row = NewNote(d);
  } else if (kind == "LIGHT") {
    row = NewLight(d);
  } else if (kind == "EXTRA") {
    row = NewExtraPoint(d);
  } else if (kind == "SPLINE") {
    const int32_t shot = Owner(c, d, A_SHOT);
    if (shot < 0) return;
    row = CurrentObjectHooks().NewSpline(d, shot, 0);
  } else if (kind == "STOREPREP") {
    const int32_t shot = Owner(c, d, A_SHOT);
    if (shot < 0) return;
    row = AddPrepSet(d, shot, "ChangeMyName!");
    CopyShotPreprocessing(d, shot, row);
    SetActivePrepSet(d, shot, row);
  } else {
    return BadArg(c);
  }
  c.SendInt(row);
}

void DeleteItem(ListenerConn& c, SceneDoc* doc) {
  const std::string kind = c.ArgString(1);
  int32_t row = c.ArgInt(2);
  c.Pop(2);
  if (!ListenerOwnGroup(c, doc)) return BadCmd(c);
  SceneDoc& d = *doc;
  int32_t table = 0, attr = 0;
  if (!ListenerItemTable(kind.c_str(), table, attr) || kind == "SHOT" || kind == "LIVEPREP") return BadArg(c);
  if (row < 0) {
    if (kind == "OBJ") c.SendInt(1);
    return;
  }
  if (!IsRow(d, table, row)) return BadArg(c);
  if (kind == "OBJ") return c.SendInt(DeleteObject(d, row));
  if (kind == "TRK") return DeleteTrackers(d, &row, 1);
  if (kind == "PHASE") return DeletePhaseRow(d, row);
  if (kind == "MESH") return zv::DeleteMesh(d, row);
  if (kind == "SPLINE") return RotoAxs(d).DeleteSpline(row);
  d.DeleteItems(1, table, row);
}

}  // namespace

bool ListenerItemTable(const char* word, int32_t& table, int32_t& attr) {
  for (const ItemTable& t : kItemTables)
    if (std::strcmp(t.word, word) == 0) {
      table = t.table;
      attr = t.attr;
      return true;
    }
  return false;
}

void RegisterListenerItemVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
    bool shared;
  } rows[] = {
      {LVERB_FINDKDVBYNAME2, FindByName, true},
      {LVERB_FINDKDVBYUID2, FindByUid, true},
      {LVERB_SETKDVFRAME1, [](ListenerConn& c, SceneDoc*) { Setting(c, &ListenerConn::scriptFrame); }, false},
      {LVERB_SETKDVAXISMODE1, [](ListenerConn& c, SceneDoc*) { Setting(c, &ListenerConn::scriptAxisMode); }, false},
      {LVERB_SETKDVROTORDER1, [](ListenerConn& c, SceneDoc*) { Setting(c, &ListenerConn::scriptRotOrder); }, false},
      {LVERB_SETKDVRECALC1, [](ListenerConn& c, SceneDoc*) { Setting(c, &ListenerConn::scriptRecalc); }, false},
      {LVERB_AXISMODE, [](ListenerConn& c, SceneDoc* d) {
         c.SendInt(d && d->GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? d->GetInt(A_SCENE, SCENE_AXES) : 0);
       }, true},
      {LVERB_ROTORDER, [](ListenerConn& c, SceneDoc*) { c.SendInt(PrefInt(PREF_MAYAXIS)); }, true},
      {LVERB_CREATENEWKDVvar, CreateItem, true},
      {LVERB_DELETEKDV2, DeleteItem, true},
  };
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, r.shared);
}
