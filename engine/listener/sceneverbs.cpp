// Remote changes with undo: the undo-group and change-state verbs, the view and
// display flag words, and the scene attribute verbs that read and store values
// by path. Paths are checked before the database sees them, and stores happen
// only inside the connection's own undo group.
#include "listener/sceneverbs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/errlog.h"
#include "foundation/str.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/handoff.h"
#include "listener/progverbs.h"
#include "listener/verbs.h"
#include "scene/actobj.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kMaxGrowth = 65536;  // slots a store may add past an end

void BadCmd(ListenerConn& c) { c.SendWord("BADCMD"); }

// ---- undo groups ----

bool Idle(ListenerConn& c, SceneDoc* doc) { return doc && !c.sceneGroup && doc->holding == 0; }

void Begin(ListenerConn& c, SceneDoc* doc) {
  if (!Idle(c, doc)) return BadCmd(c);
  doc->BeginUndo();
  c.sceneGroup = true;
  c.subStarted = false;
}

void Continue(ListenerConn& c, SceneDoc* doc) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (!Idle(c, doc)) return BadCmd(c);
  doc->BeginUndoMerge(name.c_str());
  c.sceneGroup = true;
  c.subStarted = false;
}

void Cancel(ListenerConn& c, SceneDoc* doc) {
  if (!doc || !c.sceneGroup) return BadCmd(c);
  doc->AbandonUndo();
  c.sceneGroup = c.subStarted = false;
}

void Accept(ListenerConn& c, SceneDoc* doc) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (!doc || !c.sceneGroup) return BadCmd(c);
  doc->AcceptUndo(name.c_str());
  c.sceneGroup = c.subStarted = false;
}

void SubStart(ListenerConn& c, SceneDoc* doc) {
  if (!doc || !c.sceneGroup) return BadCmd(c);
  doc->MarkSubUndo();
  c.subStarted = true;
}

void SubCancel(ListenerConn& c, SceneDoc* doc) {
  if (!doc || !c.sceneGroup || !c.subStarted) return BadCmd(c);
  doc->RollbackSubUndo();
}

void Undo(ListenerConn& c, SceneDoc* doc) {
  if (!Idle(c, doc)) return BadCmd(c);
  doc->UndoStep();
}

void Redo(ListenerConn& c, SceneDoc* doc) {
  if (!Idle(c, doc)) return BadCmd(c);
  doc->RedoStep();
}

void FlushUndo(ListenerConn& c, SceneDoc* doc) {
  if (!Idle(c, doc)) return BadCmd(c);
  doc->ClearUndo();
}

void HasChanged(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc && doc->changed != 0 ? 1 : 0); }

void ClearChanged(ListenerConn&, SceneDoc* doc) {
  if (!doc) return;
  doc->changed = 0;
  CurrentDocHooks().UpdateWindowTitle(*doc);
}

void MarkChanged(ListenerConn&, SceneDoc* doc) {
  if (!doc) return;
  doc->changed += 1;
  CurrentDocHooks().UpdateWindowTitle(*doc);
}

void UndoCount(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? doc->undolist.Count() : 0); }
void RedoCount(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? doc->redolist.Count() : 0); }

void SendUnitName(ListenerConn& c, bool found, Str& name, const IUndo* unit) {
  if (!found) return c.SendQuoted("");
  const int64_t bytes = unit ? unit->MemSize() : 0;
  if (bytes > 1048576) {
    char suffix[64];
    const double mb = static_cast<double>(bytes) / 1048576.0;
    std::snprintf(suffix, sizeof suffix, bytes <= 10485760 ? " (%.1fmb)" : " (%.0fmb)", mb);
    name.Append(suffix);
  }
  c.SendQuoted(name.Text());
}

void TopUndoName(ListenerConn& c, SceneDoc* doc) {
  Str name;
  const bool found = doc && doc->GetUndoText(name, 0);
  SendUnitName(c, found, name, found ? doc->undolist.Last() : nullptr);
}

void TopRedoName(ListenerConn& c, SceneDoc* doc) {
  Str name;
  const bool found = doc && doc->GetRedoText(name, 0);
  SendUnitName(c, found, name, found && doc->redolist.Count() ? doc->redolist[0] : nullptr);
}

void Redraw(ListenerConn&, SceneDoc* doc) {
  if (doc) CurrentListenerProgramHooks().RedrawAll(*doc);
}

void ReloadAll(ListenerConn&, SceneDoc* doc) {
  if (!doc) return;
  RefreshActiveObject(*doc);
  CurrentDocHooks().UpdateWindowTitle(*doc);
}

void GetVf(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? static_cast<int32_t>(UiState(*doc).view_flags) : 0); }
void GetTaf(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? static_cast<int32_t>(UiState(*doc).taffy_flags) : 0); }

// The view flags (taffy: the name-display flags) with the bits of argument 1 set or cleared.
void Bits(ListenerConn& c, SceneDoc* doc, bool taffy, bool set) {
  const uint32_t bits = static_cast<uint32_t>(c.ArgInt(1));
  c.Pop(1);
  if (!doc) return;
  uint32_t& word = taffy ? UiState(*doc).taffy_flags : UiState(*doc).view_flags;
  if (set)
    word |= bits;
  else
    word &= ~bits;
}
void SetVf(ListenerConn& c, SceneDoc* doc) { Bits(c, doc, false, true); }
void ClearVf(ListenerConn& c, SceneDoc* doc) { Bits(c, doc, false, false); }
void SetTaf(ListenerConn& c, SceneDoc* doc) { Bits(c, doc, true, true); }
void ClearTaf(ListenerConn& c, SceneDoc* doc) { Bits(c, doc, true, false); }

// ---- paths ----

struct Path {
  int32_t a[4] = {-1, -1, -1, -1};
  int32_t len = 0;  // indexes before the trailing -1s
};

// Reads n path indexes deepest first, from depth `top` + n down to `top` + 1.
Path ReadPath(ListenerConn& c, int32_t n, int32_t top) {
  Path p;
  for (int32_t i = 0; i < n; ++i) p.a[i] = c.ArgInt(top + n - i);
  p.len = n;
  while (p.len > 0 && p.a[p.len - 1] == -1) --p.len;
  return p;
}

int32_t TypeOf(const SceneDb& db, const Path& p, int32_t n) {
  const int32_t* a = p.a;
  switch (n) {
    case 0: return DT_NOD;
    case 1: return db.GetSafeType(a[0]);
    case 2: return db.GetSafeType(a[0], a[1]);
    case 3: return db.GetSafeType(a[0], a[1], a[2]);
    default: return db.GetSafeType(a[0], a[1], a[2], a[3]);
  }
}

int32_t CountOf(const SceneDb& db, const Path& p, int32_t n) {
  const int32_t* a = p.a;
  switch (n) {
    case 0: return db.GetSafeCount();
    case 1: return db.GetSafeCount(a[0]);
    case 2: return db.GetSafeCount(a[0], a[1]);
    case 3: return db.GetSafeCount(a[0], a[1], a[2]);
    default: return db.GetSafeCount(a[0], a[1], a[2], a[3]);
  }
}

// What a path reaches, walked one index at a time with the safe queries only.
struct Walk {
  bool ok = false;        // the database can walk it
  int32_t type = DT_NUL;  // what it ends at (a list element: the element type)
  int32_t parent = DT_NOD;  // the type of the container of the last index
  int32_t parentCount = 0;  // its slots or elements
};

Walk WalkPath(const SceneDb& db, const Path& p) {
  Walk w;
  for (int32_t i = 0; i < 4; ++i)
    if (i >= p.len ? p.a[i] != -1 : p.a[i] < 0) return w;  // a negative index inside the path
  int32_t type = DT_NOD;
  for (int32_t i = 0; i < p.len; ++i) {
    if (type != DT_NOD && type != DT_LIS) return w;  // below an empty slot or a plain value
    const int32_t count = CountOf(db, p, i);
    const bool last = i == p.len - 1;
    if (type == DT_LIS) {
      if (!last) return w;  // list elements have no children
      w.parent = DT_LIS;
      w.parentCount = count;
      type = TypeOf(db, p, i + 1);
      continue;
    }
    if (p.a[i] >= count && !last) return w;
    w.parent = DT_NOD;
    w.parentCount = count;
    type = p.a[i] >= count ? DT_NUL : TypeOf(db, p, i + 1);
  }
  w.ok = true;
  w.type = type;
  return w;
}

void GetType(ListenerConn& c, SceneDb* doc, int32_t n) {
  const Path p = ReadPath(c, n, 0);
  c.Pop(n);
  if (!doc) return;
  const Walk w = WalkPath(*doc, p);
  if (!w.ok) return c.SendWord("BADARG");
  c.SendInt(w.type);
}

void Count(ListenerConn& c, SceneDb* doc, int32_t n) {
  const Path p = ReadPath(c, n, 0);
  c.Pop(n);
  if (!doc) return c.SendInt(0);
  const Walk w = WalkPath(*doc, p);
  if (!w.ok || (w.parent == DT_LIS && p.len > 0) || (w.type != DT_NOD && w.type != DT_LIS && w.type != DT_NUL)) {
    c.SendWord("BADARG");
    return c.SendInt(0);
  }
  c.SendInt(w.type == DT_NUL ? 0 : CountOf(*doc, p, p.len));
}

void Get(ListenerConn& c, SceneDb* doc, int32_t n) {
  const Path p = ReadPath(c, n, 0);
  c.Pop(n);
  if (!doc) return;
  const Walk w = WalkPath(*doc, p);
  if (!w.ok) return c.SendWord("BADARG");
  const int32_t* a = p.a;
  switch (w.type) {
    case DT_INT: return c.SendInt(doc->GetInt(a[0], a[1], a[2], a[3]));
    case DT_DBL: return c.SendDouble(doc->GetDouble(a[0], a[1], a[2], a[3]));
    case DT_STR: {
      Str s;
      doc->GetString(s, a[0], a[1], a[2], a[3]);
      return c.SendQuoted(s.Text());
    }
    default: return;  // nothing there, a table, a list or another type
  }
}

// Whether a datum of that type and byte length may be stored at the path. The
// scene's root holds its tables; the preference store's root its values.
bool StoreFits(const SceneDb& db, const Path& p, int32_t type, int32_t bytes) {
  if (p.len == 0) return false;
  const Walk w = WalkPath(db, p);
  if (!w.ok) return false;
  if (p.a[p.len - 1] - w.parentCount >= kMaxGrowth) return false;
  if (w.parent == DT_LIS) {
    const int32_t* a = p.a;
    int32_t elemLen = 0;
    switch (p.len - 1) {
      case 1: elemLen = db.GetLen(a[0]); break;
      case 2: elemLen = db.GetLen(a[0], a[1]); break;
      default: elemLen = db.GetLen(a[0], a[1], a[2]); break;
    }
    return w.type == type && elemLen == bytes;
  }
  if (p.len == 1 && &db != AppPrefs) return false;  // the table kinds themselves are not values
  return w.type == DT_NUL || w.type == type;
}

bool OwnGroup(ListenerConn& c, SceneDoc* doc) { return doc && c.sceneGroup && doc->holding == 1; }
bool OwnPrefGroup(ListenerConn& c) { return AppPrefs && c.prefGroup && AppPrefs->holding == 1; }

// Stores the top entry at the path below it, inside the connection's own group.
void Set(ListenerConn& c, SceneDb* doc, int32_t n, bool inGroup) {
  const Path p = ReadPath(c, n, 1);
  const int32_t kind = c.TopKind();
  const int32_t* a = p.a;
  if (!doc || !inGroup) {
    c.Pop(n + 1);
    return BadCmd(c);
  }
  if (kind == LV_INT) {
    const int32_t v = c.ArgInt(1);
    if (StoreFits(*doc, p, DT_INT, 4))
      doc->SetInt(v, a[0], a[1], a[2], a[3]);
    else
      c.SendWord("BADARG");
  } else if (kind == LV_DBL) {
    const double v = c.ArgDouble(1);
    if (StoreFits(*doc, p, DT_DBL, 8))
      doc->SetDouble(v, a[0], a[1], a[2], a[3]);
    else
      c.SendWord("BADARG");
  } else if (kind == LV_STR) {
    const std::string v = c.ArgString(1);
    if (StoreFits(*doc, p, DT_STR, static_cast<int32_t>(std::strlen(v.c_str())) + 1))
      doc->SetString(v.c_str(), a[0], a[1], a[2], a[3]);
    else
      c.SendWord("BADARG");
  }
  c.Pop(n + 1);
}

void GetVec(ListenerConn& c, SceneDoc* doc) {
  const Path p = ReadPath(c, 4, 0);
  c.Pop(4);
  if (!doc) return;
  const Walk w = WalkPath(*doc, p);
  if (!w.ok || w.type != DT_VEC) return c.SendWord("BADARG");
  double v[3] = {};
  doc->GetValue(DT_VEC, v, sizeof v, p.a[0], p.a[1], p.a[2], p.a[3]);
  for (double x : v) c.SendDouble(x);
}

void SetVec(ListenerConn& c, SceneDoc* doc) {
  const Path p = ReadPath(c, 4, 3);
  double v[3];
  for (int32_t i = 0; i < 3; ++i) v[i] = c.ArgDouble(3 - i);
  c.Pop(7);
  if (!OwnGroup(c, doc)) return BadCmd(c);
  if (!StoreFits(*doc, p, DT_VEC, static_cast<int32_t>(sizeof v))) return c.SendWord("BADARG");
  doc->SetValue(DT_VEC, v, sizeof v, p.a[0], p.a[1], p.a[2], p.a[3]);
}

// ---- preferences ----

void BeginP(ListenerConn& c, SceneDoc*) {
  if (!AppPrefs || c.prefGroup || AppPrefs->holding != 0) return BadCmd(c);
  AppPrefs->BeginUndo();
  c.prefGroup = true;
}

void AcceptP(ListenerConn& c, SceneDoc*) {
  if (!OwnPrefGroup(c)) return BadCmd(c);
  AppPrefs->AcceptUndo(kListenerPrefChange);
  c.prefGroup = false;
  MemoryPrefDefaults();  // the program's settings follow the store
}

void FindRow(ListenerConn& c, const char* SettingDef::*field) {
  const std::string text = c.ArgString(1);
  c.Pop(1);
  for (int32_t r = 0; r < kPrefsGUIRows; ++r) {
    const char* t = prefsGUI[r].*field;
    if (std::strcmp(t ? t : "", text.c_str()) == 0) return c.SendInt(r);
  }
  c.SendInt(-1);
}

// The row at depth 1, popped; -1 (after "BADARG") outside the table.
int32_t PopRow(ListenerConn& c) {
  const int32_t r = c.ArgInt(1);
  c.Pop(1);
  if (r >= 0 && r < kPrefsGUIRows) return r;
  c.SendWord("BADARG");
  return -1;
}

void RowText(ListenerConn& c, const char* SettingDef::*field) {
  const int32_t r = PopRow(c);
  c.SendQuoted(r < 0 ? "" : prefsGUI[r].*field);
}

void RowId(ListenerConn& c, SceneDoc*) {
  const int32_t r = PopRow(c);
  c.SendInt(r < 0 ? -1 : prefsGUI[r].attr);
}

// Element f of the folder preferences.
Path FolderPath(int32_t f) {
  Path p;
  p.a[0] = PREF_FOLDER;
  p.a[1] = f;
  p.len = 2;
  return p;
}

void PrefFolder(ListenerConn& c, SceneDoc*) {
  const int32_t f = c.ArgInt(1);
  c.Pop(1);
  const Walk w = AppPrefs ? WalkPath(*AppPrefs, FolderPath(f)) : Walk();
  if (!w.ok || w.type != DT_STR) {
    c.SendWord("BADARG");
    return c.SendQuoted("");
  }
  Str s;
  AppPrefs->GetString(s, PREF_FOLDER, f);
  c.SendQuoted(s.Text());
}

void SetPrefFolder(ListenerConn& c, SceneDoc*) {
  const int32_t f = c.ArgInt(2);
  const std::string text = c.ArgString(1);
  c.Pop(2);
  if (!OwnPrefGroup(c)) return BadCmd(c);
  if (!StoreFits(*AppPrefs, FolderPath(f), DT_STR, static_cast<int32_t>(std::strlen(text.c_str())) + 1))
    return c.SendWord("BADARG");
  AppPrefs->SetString(text.c_str(), PREF_FOLDER, f);
}

}  // namespace

void RegisterListenerSceneVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
    bool shared;
  } rows[] = {
      {LVERB_BEGIN, Begin, false},
      {LVERB_CONTINUE1, Continue, false},
      {LVERB_CANCEL, Cancel, false},
      {LVERB_ACCEPT1, Accept, false},
      {LVERB_SUBSTART, SubStart, false},
      {LVERB_SUBCANCEL, SubCancel, false},
      {LVERB_UNDO, Undo, false},
      {LVERB_REDO, Redo, false},
      {LVERB_HASCHANGED, HasChanged, true},
      {LVERB_CLEARCHANGED, ClearChanged, true},
      {LVERB_MARKCHANGED, MarkChanged, false},
      {LVERB_FLUSHUNDO, FlushUndo, false},
      {LVERB_UNDOCOUNT, UndoCount, false},
      {LVERB_REDOCOUNT, RedoCount, false},
      {LVERB_TOPUNDONAME, TopUndoName, false},
      {LVERB_TOPREDONAME, TopRedoName, false},
      {LVERB_REDRAW, Redraw, false},
      {LVERB_RELOADALL, ReloadAll, false},
      {LVERB_GETVF, GetVf, true},
      {LVERB_SETVF1, SetVf, true},
      {LVERB_CLEARVF1, ClearVf, true},
      {LVERB_GETTAF, GetTaf, true},
      {LVERB_SETTAF1, SetTaf, true},
      {LVERB_CLEARTAF1, ClearTaf, true},
      {LVERB_GETTYPE2, [](ListenerConn& c, SceneDoc* d) { GetType(c, d, 2); }, true},
      {LVERB_GETTYPE3, [](ListenerConn& c, SceneDoc* d) { GetType(c, d, 3); }, true},
      {LVERB_GETTYPE4, [](ListenerConn& c, SceneDoc* d) { GetType(c, d, 4); }, true},
      {LVERB_COUNT1, [](ListenerConn& c, SceneDoc* d) { Count(c, d, 1); }, true},
      {LVERB_COUNT2, [](ListenerConn& c, SceneDoc* d) { Count(c, d, 2); }, true},
      {LVERB_COUNT3, [](ListenerConn& c, SceneDoc* d) { Count(c, d, 3); }, true},
      {LVERB_GET2, [](ListenerConn& c, SceneDoc* d) { Get(c, d, 2); }, true},
      {LVERB_GET3, [](ListenerConn& c, SceneDoc* d) { Get(c, d, 3); }, true},
      {LVERB_GET4, [](ListenerConn& c, SceneDoc* d) { Get(c, d, 4); }, true},
      {LVERB_SET3, [](ListenerConn& c, SceneDoc* d) { Set(c, d, 2, OwnGroup(c, d)); }, true},
      {LVERB_SET4, [](ListenerConn& c, SceneDoc* d) { Set(c, d, 3, OwnGroup(c, d)); }, true},
      {LVERB_SET5, [](ListenerConn& c, SceneDoc* d) { Set(c, d, 4, OwnGroup(c, d)); }, true},
      {LVERB_BEGINP, BeginP, false},
      {LVERB_ACCEPTP, AcceptP, false},
      {LVERB_GETPTYPE1, [](ListenerConn& c, SceneDoc*) { GetType(c, AppPrefs, 1); }, true},
      {LVERB_GETPTYPE2, [](ListenerConn& c, SceneDoc*) { GetType(c, AppPrefs, 2); }, true},
      {LVERB_GETPCOUNT1, [](ListenerConn& c, SceneDoc*) { Count(c, AppPrefs, 1); }, true},
      {LVERB_GETP1, [](ListenerConn& c, SceneDoc*) { Get(c, AppPrefs, 1); }, true},
      {LVERB_GETP2, [](ListenerConn& c, SceneDoc*) { Get(c, AppPrefs, 2); }, true},
      {LVERB_SETP2, [](ListenerConn& c, SceneDoc*) { Set(c, AppPrefs, 1, OwnPrefGroup(c)); }, true},
      {LVERB_SETP3, [](ListenerConn& c, SceneDoc*) { Set(c, AppPrefs, 2, OwnPrefGroup(c)); }, true},
      {LVERB_UIPREFCNT, [](ListenerConn& c, SceneDoc*) { c.SendInt(kPrefsGUIRows); }, false},
      {LVERB_FINDUIPREFVAR1, [](ListenerConn& c, SceneDoc*) { FindRow(c, &SettingDef::key); }, false},
      {LVERB_FINDUIPREFNM1, [](ListenerConn& c, SceneDoc*) { FindRow(c, &SettingDef::label); }, false},
      {LVERB_UIPREFVAR1, [](ListenerConn& c, SceneDoc*) { RowText(c, &SettingDef::key); }, false},
      {LVERB_UIPREFNM1, [](ListenerConn& c, SceneDoc*) { RowText(c, &SettingDef::label); }, false},
      {LVERB_UIPREFDESC1, [](ListenerConn& c, SceneDoc*) { RowText(c, &SettingDef::tooltip); }, false},
      {LVERB_UIPREFID1, RowId, false},
      {LVERB_PREFFOLDER1, PrefFolder, false},
      {LVERB_SETPREFFOLDER2, SetPrefFolder, false},
      {LVERB_GETVEC4, GetVec, true},
      {LVERB_SETVEC7, SetVec, true},
  };
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, r.shared);
}

bool ListenerSceneIdle(ListenerConn& c, SceneDoc* doc) { return Idle(c, doc); }
bool ListenerOwnGroup(ListenerConn& c, SceneDoc* doc) { return OwnGroup(c, doc); }

bool ListenerOpensGroup(int32_t code) {
  return code == LVERB_BEGIN || code == LVERB_CONTINUE1 || code == LVERB_BEGINP;
}
bool ListenerClosesGroup(int32_t code) {
  return code == LVERB_ACCEPT1 || code == LVERB_CANCEL || code == LVERB_ACCEPTP;
}
