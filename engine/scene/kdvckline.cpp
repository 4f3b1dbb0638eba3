/*
 * Lets scripts list, create, read, change and delete the checklines of one object. The list
 * wrapper holds the object's row, and the item wrappers it makes add the checkline's position as a
 * second index. Values are fetched from the object's row on each access, so an item confirms that
 * its position still exists before using it.
 */
#include "scene/kdvckline.h"

#include <cmath>
#include <cstring>

#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zvx {
// Both classes name A_OBJECT as their row table, so the base checks the object's row only.
// ZVX_DEL_NONE keeps them out of the pending-deletion sets.
const ZvxClass ChecklineList{"ZvxChecklineList", "ZvxChecklineList %d", VK_LIST, ZVX_CMP_INDEXES, A_OBJECT,
                             ZVX_DEL_NONE};
const ZvxClass Checkline{"ZvxCheckline", "ZvxCheckline %d.%d", VK_OBJECT, ZVX_CMP_INDEXES, A_OBJECT, ZVX_DEL_NONE};
}  // namespace zvx

namespace {
bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
}  // namespace

int32_t ObjChecklineCount(KdvInterp* in, int32_t o) {
  // An object row outside the table counts as having no checklines, so callers can ask without
  // checking the row first.
  if (!in || !in->doc || o < 0 || o >= TableRows(*in->doc, A_OBJECT)) return 0;
  return ObjectRow(*in->doc, o).CheckLineCount();
}

ZvxChecklineListThing::ZvxChecklineListThing(KdvInterp* in, int32_t ln, int32_t o)
    : ZvxThing(in, ln, zvx::ChecklineList, 1, o) {}

int32_t ZvxChecklineListThing::Elements() { return ObjChecklineCount(interp, Row()); }

KdvRef* ZvxChecklineListThing::MakeItem(int32_t k, int32_t ln) { return new ZvxChecklineThing(interp, ln, Row(), k); }

KdvRef* ZvxChecklineListThing::Create() {
  const int32_t k = AddObjCheckline(*Doc(), Row());
  return new ZvxChecklineThing(interp, line, Row(), k);
}

ZvxChecklineThing::ZvxChecklineThing(KdvInterp* in, int32_t ln, int32_t o, int32_t k)
    : ZvxThing(in, ln, zvx::Checkline, 2, o, k) {}

bool ZvxChecklineThing::Exists(int32_t ln) {
  const int32_t k = Index(1);
  // Covers the second index, which CheckRow does not look at. With 3 checklines the positions 0 to
  // 2 pass and 3 is reported.
  if (k >= 0 && k < ObjChecklineCount(interp, Row())) return true;
  KdvRuntimeError(interp, ln, "object no longer exists");
  return false;
}

KdvRef* ZvxChecklineThing::ReadAttr(const char* name, int32_t ln) {
  if (!Exists(ln)) return nullptr;
  SceneDoc& doc = *Doc();
  const int32_t o = Row(), k = Index(1);
  if (Is(name, "type")) {
    const int32_t t = ObjectRow(doc, o).CheckType(k);
    return NewDoubleThing(interp, t, ln);
  }
  // End 0 is the beginning and end 1 the ending; WriteAttr uses the same numbering.
  if (Is(name, "beginning") || Is(name, "ending"))
    return new PointThing(interp, GetObjCkline(doc, o, k, Is(name, "ending") ? 1 : 0), ln);
  KdvRuntimeError(interp, ln, "No such attribute");
  return nullptr;
}

int32_t ZvxChecklineThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  const int32_t ln = target ? target->Line() : line;
  if (!Exists(ln)) return 0;
  SceneDoc& doc = *Doc();
  const int32_t o = Row(), k = Index(1);
  if (Is(name, "type")) {
    if (!value) return 0;  // null is no number: "Can't assign to this object"
    const double r = std::nearbyint(value->ToDouble());
    // The range is tested before the cast because converting a double that does not fit int32 is
    // undefined; such values and NaN are stored as 0.
    ObjectEdit(doc, o).SetCheckType(k, r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : 0);
    return 1;
  }
  double u = 0, v = 0;
  if ((Is(name, "beginning") || Is(name, "ending")) && KdvPointOf(value, u, v)) {
    SetObjCkline(doc, o, k, Is(name, "ending") ? 1 : 0, Point(u, v));
    return 1;
  }
  KdvRuntimeError(interp, ln, "No such attribute");
  return 0;
}

int32_t ZvxChecklineThing::Delete() {
  // Unlike attribute access, Delete is not wrapped by a base method that checks the row, so both
  // checks are made here, the object's row first.
  if (!CheckRow(line) || !Exists(line)) return 0;
  SceneDoc& doc = *Doc();
  const int32_t o = Row(), k = Index(1);
  ObjectEdit(doc, o).RemoveCheckLine(k);
  return 1;
}
