/*
 * Gives scripts access to extra points: position, selection, projection into a camera's image,
 * cloning and queued deletion. A name is offered to the special cases first, then to the user
 * attributes and last to the attribute table, so an earlier match hides a later one. Projections
 * share one path, in which Project computes the point and ProjectionValue picks the part asked
 * for. A plain attribute projects through the active object, a call through the ZvxObj passed to
 * it.
 */
#include "scripting/zvxextra.h"

#include <cstdlib>
#include <memory>

#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scenedb/node.h"
#include "scene/map3d.h"
#include "scene/scnattr.h"
#include "scenedb/schema.h"
#include "scripting/zvxargs.h"
#include "viewmodel/base/thing.h"

using namespace zvxargs;

namespace {

// Consulted last by both ReadAttr and WriteAttr. The entry with a null name ends the table and
// must stay last.
const AttrDesc kExtraAttrs[] = {
    {"nm", 0, EXTRA_NAME, -1, -1},
    {"uniqueID", ATTR_READONLY, EXTRA_RUID, -1, -1},
    {"color", 0, EXTRA_COLOR, -1, -1},
    {"show", 0, EXTRA_SHOW, -1, -1},
    {"lock", 0, EXTRA_LOCK, -1, -1},
    {"isExported", 0, EXTRA_EXPORT, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

// The unique_ptr frees the Thing that CurrentThing returns, which is null when there is none. The
// kind is compared as well as the index, because another kind of thing can have the same index.
bool IsCurrentExtra(SceneDoc& doc, int32_t e) {
  std::unique_ptr<Thing> t(CurrentThing(doc));
  return t && t->Kind() == TK_EXTRA && t->Index() == e;
}

}  // namespace

ZvxExtraPtThing::ZvxExtraPtThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::ExtraPt, 1, row) {}

KdvRef* ZvxMakeExtraPt(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxExtraPtThing(in, row, ln); }

void ZvxExtraPtThing::Project(int32_t object, Point& uv, bool& inFront) {
  SceneDoc& doc = *Doc();
  Vector p;
  if (doc.GetSafeType(A_EXTRA, Row(), EXTRA_POS) == DT_VEC) doc.GetValue(DT_VEC, &p, static_cast<int32_t>(sizeof p), A_EXTRA, Row(), EXTRA_POS);
  Map3DUV map(doc);
  int32_t camera = object;
  map.Prepare(Transform(), interp->ScriptFrame(), camera);
  // Both results are reset first, so a projection that sets nothing reads as not in front, at the
  // default point.
  inFront = false;
  uv = Point();
  map.ProjectNdc(p, uv, &inFront);
}

KdvRef* ZvxExtraPtThing::ProjectionValue(const char* name, int32_t object, int32_t ln) {
  const bool front = Is(name, "inFront"), u = Is(name, "u") || Is(name, "pu"), v = Is(name, "v") || Is(name, "pv"),
             both = Is(name, "uv") || Is(name, "puv");
  // Foreign names leave before any projection is computed, and the null lets the caller try its
  // next handler.
  if (!front && !u && !v && !both) return nullptr;
  Point uv;
  bool inFront = false;
  Project(object, uv, inFront);
  if (front) return Num(interp, inFront ? 1 : 0, ln);
  if (u) return Num(interp, uv.x, ln);
  if (v) return Num(interp, uv.y, ln);
  return new PointThing(interp, uv, ln);
}

KdvRef* ZvxExtraPtThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t e = Row();
  double pos[3] = {0, 0, 0};
  // At a negative script frame the position reads as (0, 0, 0), whatever is stored.
  if (interp->ScriptFrame() >= 0) {
    Vector p;
    if (doc.GetSafeType(A_EXTRA, e, EXTRA_POS) == DT_VEC) doc.GetValue(DT_VEC, &p, static_cast<int32_t>(sizeof p), A_EXTRA, e, EXTRA_POS);
    pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
  }
  if (KdvRef* v = VectorAttr(interp, pos, name, 2, nullptr, ln)) return v;
  if (Is(name, "isSelected")) return Num(interp, IsCurrentExtra(doc, e) ? 1 : 0, ln);
  if (KdvRef* v = ProjectionValue(name, doc.activeObject, ln)) return v;
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  KdvHold user;
  // The hold owns the reference that was found; Detach hands it to the caller instead of releasing
  // it on return.
  if (KdvGetUserAttr(*interp, name, A_EXTRA, e, EXTRA_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kExtraAttrs, ln, A_EXTRA, e);
}

int32_t ZvxExtraPtThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  const int32_t e = Row();
  // -1 stands for a null value, so every kind test below fails without touching the pointer.
  const int32_t kind = value ? value->Kind() : -1;
  if (Is(name, "willDelete")) {
    // A null is no number: refused, nothing changes.
    if (kind != VK_NUMBER && kind != VK_STRING) return 0;
    Queue(RoundInt(value->ToDouble()) != 0);
    return 1;
  }
  if (Is(name, "isSelected") && kind == VK_NUMBER) {
    if (RoundInt(value->ToDouble()) != 0) {
      // Selecting the current point again does nothing. Deselecting clears the selection only if
      // this point holds it, so writing 0 to one point cannot drop the selection of another thing.
      if (!IsCurrentExtra(doc, e)) {
        ExtraThing t(doc, e);
        SetCurrentThing(doc, &t);
      }
    } else if (IsCurrentExtra(doc, e)) {
      ZvxClearSelection(doc);
    }
    return 1;
  }
  Vector v;
  // Scripts give positions in the user's axes, so the vector is converted before it is stored. A
  // value that is no vector falls through to the user attributes and the table.
  if (Is(name, "vec") && VectorOf(value, v)) {
    interp->VectorFromUser(v, 0);
    SetExtraPointPos(doc, e, v);
    return 1;
  }
  // Points are made without a name: the first one written makes it.
  if (Is(name, "nm") && (kind == VK_STRING || kind == VK_NUMBER)) {
    doc.SetString(ValueText(value).c_str(), A_EXTRA, e, EXTRA_NAME);
    return 1;
  }
  if (KdvSetUserAttr(*interp, name, value, A_EXTRA, e, EXTRA_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kExtraAttrs, A_EXTRA, e);
}

KdvRef* ZvxExtraPtThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (args.Count() == 0 && Is(name, "Clone")) return ZvxMakeExtraPt(interp, DuplicateExtraPoint(*Doc(), Row()), ln);
  // Handles the call form of the projection names, such as uv with a camera object. The object's
  // row is checked before use, and any other name goes on to the base class.
  if (args.Count() == 1 && args[0] && Is(args[0]->TypeName(), "ZvxObj")) {
    auto* w = dynamic_cast<ZvxThing*>(args[0]);
    if (w && w->CheckRow(ln))
      if (KdvRef* v = ProjectionValue(name, w->Row(), ln)) return v;
  }
  return ZvxThing::Invoke(name, args, ln);
}

ZvxExtraPtListThing::ZvxExtraPtListThing(KdvInterp* in, int32_t ln)
    : ZvxTableListThing(in, ln, zvx::ExtraPtList, A_EXTRA, EXTRA_NAME, EXTRA_UATTR) {}

KdvRef* ZvxExtraPtListThing::Create() { return ZvxMakeExtraPt(interp, NewExtraPoint(*Doc()), line); }
