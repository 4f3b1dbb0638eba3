// Small helpers of the parameter-phase kinds: typed reads of the regular
// scene that answer a default for a missing row or another type (rows come
// from files), and the paths of their setting tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "phases/phasenode.h"
#include "numeric/xform.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace phkit {

inline bool RowOk(const SceneDb& db, int32_t table, int32_t r) {
  return r >= 0 && r < db.GetSafeCount(table) && db.GetSafeType(table, r) == DT_NOD;
}
inline int32_t Int(const SceneDb& db, int32_t table, int32_t r, int32_t attr, int32_t dflt) {
  if (!RowOk(db, table, r)) return dflt;
  switch (db.GetSafeType(table, r, attr)) {
    case DT_INT:
      return db.GetInt(table, r, attr);
    case DT_DBL:
      return static_cast<int32_t>(db.GetDouble(table, r, attr));
    default:
      return dflt;
  }
}
inline double Dbl(const SceneDb& db, int32_t table, int32_t r, int32_t attr, double dflt) {
  if (!RowOk(db, table, r)) return dflt;
  switch (db.GetSafeType(table, r, attr)) {
    case DT_DBL:
      return db.GetDouble(table, r, attr);
    case DT_INT:
      return db.GetInt(table, r, attr);
    default:
      return dflt;
  }
}
inline Vector Vec(const SceneDb& db, int32_t table, int32_t r, int32_t attr) {
  Vector v;
  if (RowOk(db, table, r) && db.GetSafeType(table, r, attr) == DT_VEC) db.GetValue(DT_VEC, &v, sizeof v, table, r, attr);
  return v;
}
inline Point Pt(const SceneDb& db, int32_t table, int32_t r, int32_t attr) {
  Point p;
  if (RowOk(db, table, r) && db.GetSafeType(table, r, attr) == DT_POINT)
    db.GetValue(DT_POINT, &p, sizeof p, table, r, attr);
  return p;
}
// The scene object of a tracker, -1 when it has none.
inline int32_t TrkObject(const SceneDb& db, int32_t t) { return Int(db, A_TRACKER, t, TRACKER_OBJ, -1); }

// A kind's setting table as its GetParmTable answers it.
template <size_t N>
int32_t Answer(const SettingDef (&t)[N], const SettingDef** out) {
  if (out) *out = t;
  return static_cast<int32_t>(N);
}
// The phase's main object, -1 for none.
inline int32_t MainOf(const PhaseNode& ph) {
  int32_t m = -1;
  ph.GetMainObj(m);
  return m;
}
// Makes the document's active object the phase's main object (-1 when none).
inline void ActiveMain(PhaseNode& ph) {
  const int32_t a = ph.doc->activeObject;
  ph.SetMainObj(RowOk(*ph.doc, A_OBJECT, a) ? a : -1);
}
// An integer attribute of the active shot (0 when missing).
inline int32_t ActiveShotInt(const SceneDoc& doc, int32_t attr) { return Int(doc, A_SHOT, doc.activeShot, attr, 0); }
// Registers a file's setting tables when the program starts.
struct TableRegistrar {
  template <size_t N>
  explicit TableRegistrar(SettingDefTable (&tables)[N]) {
    for (SettingDefTable& t : tables) RegisterSettingDefTable(t);
  }
};

}  // namespace phkit

// Setting-table paths: parameter p, the main object, no value.
#define ZV_PH_PARAM(p) A_PHASE, { -2, PHASE_PARAM0 + (p), -1 }
#define ZV_PH_MAINOBJ A_PHASE, { -2, PHASE_MAINOBJ, -1 }
#define ZV_PH_NONE -1, { -1, -1, -1 }
