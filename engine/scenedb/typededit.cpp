#include "scenedb/typededit.h"

#include "foundation/crash.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"

bool TrackerEdit::RowThere() const { return RowExists(db_, A_TRACKER, t_); }

bool TrackerEdit::SetSolvedPos(const Vector& v) {
  if (!RowThere()) {
    ::AssertFailed("TrackerEdit::SetSolvedPos: no such tracker", __FILE__, __LINE__);
    return false;
  }
  const int32_t held = db_.GetSafeType(A_TRACKER, t_, TRACKER_SOLVE);
  if (held != DT_VEC && held != DT_NUL) {
    ::AssertFailed("TrackerEdit::SetSolvedPos: the slot holds another type", __FILE__, __LINE__);
    return false;
  }
  db_.SetVector(v, A_TRACKER, t_, TRACKER_SOLVE);
  return true;
}
