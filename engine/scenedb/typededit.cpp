#include "scenedb/typededit.h"

#include <string>

#include "foundation/crash.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"

namespace {

// True when the row is there and attr holds nothing or a value of type; else
// the internal error, naming the writer.
bool SlotWritable(const SceneDb& db, int32_t table, int32_t row, int32_t attr, int32_t type, const char* writer,
                  const char* missing) {
  if (!RowExists(db, table, row)) {
    ::AssertFailed((std::string(writer) + ": " + missing).c_str(), __FILE__, __LINE__);
    return false;
  }
  const int32_t held = db.GetSafeType(table, row, attr);
  if (held != type && held != DT_NUL) {
    ::AssertFailed((std::string(writer) + ": the slot holds another type").c_str(), __FILE__, __LINE__);
    return false;
  }
  return true;
}

}  // namespace

bool TrackerEdit::Writable(int32_t attr, int32_t type, const char* writer) const {
  return SlotWritable(db_, A_TRACKER, t_, attr, type, writer, "no such tracker");
}

bool TrackerEdit::SetSolvedPos(const Vector& v) {
  if (!Writable(TRACKER_SOLVE, DT_VEC, "TrackerEdit::SetSolvedPos")) return false;
  db_.SetVector(v, A_TRACKER, t_, TRACKER_SOLVE);
  return true;
}

bool TrackerEdit::SetSeedPos(const Vector& v) {
  if (!Writable(TRACKER_SEED, DT_VEC, "TrackerEdit::SetSeedPos")) return false;
  db_.SetVector(v, A_TRACKER, t_, TRACKER_SEED);
  return true;
}

bool TrackerEdit::SetFlag(int32_t attr, bool on, const char* writer) {
  if (!Writable(attr, DT_INT, writer)) return false;
  db_.SetInt(on ? 1 : 0, A_TRACKER, t_, attr);
  return true;
}

bool TrackerEdit::SetLocked(bool on) { return SetFlag(TRACKER_DONE, on, "TrackerEdit::SetLocked"); }
bool TrackerEdit::SetIsSeed(bool on) { return SetFlag(TRACKER_ISSEED, on, "TrackerEdit::SetIsSeed"); }
bool TrackerEdit::SetZwt(bool on) { return SetFlag(TRACKER_ISZWT, on, "TrackerEdit::SetZwt"); }
bool TrackerEdit::SetWantFar(bool on) { return SetFlag(TRACKER_WANTFAR, on, "TrackerEdit::SetWantFar"); }

bool TrackerEdit::SetLink(int32_t row) {
  if (row < -1) {
    ::AssertFailed("TrackerEdit::SetLink: no such tracker row", __FILE__, __LINE__);
    return false;
  }
  if (!Writable(TRACKER_LINK, DT_INT, "TrackerEdit::SetLink")) return false;
  db_.SetInt(row, A_TRACKER, t_, TRACKER_LINK);
  return true;
}

bool ObjectEdit::Writable(int32_t attr, int32_t type, const char* writer) const {
  return SlotWritable(db_, A_OBJECT, o_, attr, type, writer, "no such object");
}

bool ObjectEdit::SetSolveMode(SolveMode m) {
  if (m < SOLVE_AUTO || m > SOLVE_GEOHTRACK) {
    ::AssertFailed("ObjectEdit::SetSolveMode: no such solve mode", __FILE__, __LINE__);
    return false;
  }
  if (!Writable(OBJ_SOLVEMD, DT_INT, "ObjectEdit::SetSolveMode")) return false;
  db_.SetInt(m, A_OBJECT, o_, OBJ_SOLVEMD);
  return true;
}
