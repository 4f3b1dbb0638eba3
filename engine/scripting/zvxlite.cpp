/*
 * Lets scripts read, change and create the lights of a scene. A light value holds only its row
 * number, so reads and writes go to the document's A_LITE table, mostly at the interpreter's
 * current script frame. Names that need conversion, such as transforms, shot links and packed
 * colours, are tried first, then user attributes, then the plain column table. Static colour is a
 * packed integer in one column, while illumination is a colour that can be animated by curves and
 * falls back to the static one when read.
 */
#include "scripting/zvxlite.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>

#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scenedb/node.h"
#include "scene/objects.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "tracking/lights.h"
#include "viewmodel/base/thing.h"

using namespace zvxargs;

namespace {

// Names that map straight to one column. They are looked up last, so a name that needs conversion
// must be caught earlier in ReadAttr and WriteAttr. The row with a null name ends the table.
const AttrDesc kLiteAttrs[] = {
    {"nm", 0, LITE_NAME, -1, -1},
    {"illumR", 0, LITE_ILLUMR, -1, -1},
    {"illumG", 0, LITE_ILLUMG, -1, -1},
    {"illumB", 0, LITE_ILLUMB, -1, -1},
    {"show", 0, LITE_SHOWN, -1, -1},
    {"isExported", 0, LITE_EXPORTABLE, -1, -1},
    {"uniqueID", ATTR_READONLY, LITE_RUID, -1, -1},
    {"castShadow", 0, LITE_SHADOWS, -1, -1},
    {"timeMode", 0, LITE_TIMODE, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

// The cell holds a shot's unique id, not its row. A cell of another type and an id of 0 both mean
// no shot and give -1.
int32_t LitShot(SceneDoc& doc, int32_t l) {
  if (doc.GetSafeType(A_LITE, l, LITE_ILLUMSHOT) != DT_LONGID) return -1;
  const int64_t id = doc.GetLongId(A_LITE, l, LITE_ILLUMSHOT);
  return id ? FindRowByRuid(doc, id, A_SHOT, SHOT_RUID) : -1;
}

// The object from CurrentThing is owned here and freed on return. An empty selection, or one that
// is not a light, answers false.
bool IsCurrentLight(SceneDoc& doc, int32_t l) {
  std::unique_ptr<Thing> t(CurrentThing(doc));
  return t && t->Kind() == TK_LIGHT && t->LightIndex() == l;
}

// Red is the low byte: 0xFF3300 gives red 0, green 0.2 and blue 1.
Vector Unpacked(int32_t c) {
  return Vector((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

}  // namespace

ZvxLiteThing::ZvxLiteThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Lite, 1, row) {}

KdvRef* ZvxMakeLite(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxLiteThing(in, row, ln); }

// The first match wins, so a user attribute cannot hide a name tested above it, though it does
// come before a table column of the same name.
KdvRef* ZvxLiteThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t l = Row(), f = interp->ScriptFrame();
  LiteAxs lite(doc);
  Transform t;
  // With no script frame (f below 0) t stays as constructed, and the transform names read from
  // that.
  if (f >= 0) t = lite.GetLightXform(l, f);
  if (KdvRef* v = TransformAttr(interp, t, name, 2, nullptr, ln)) return v;
  if (KdvRef* v = TransformAttr(interp, t, name, 0, "zup", ln)) return v;
  if (Is(name, "illumShot") || Is(name, "illumCam")) {
    const int32_t s = LitShot(doc, l);
    if (s < 0) return nullptr;
    if (Is(name, "illumShot")) return ZvxMakeItem(interp, A_SHOT, s, ln);
    const int32_t o = ShotCameraObject(doc, s);
    return o >= 0 ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
  }
  if (Is(name, "isSelected")) return Num(interp, IsCurrentLight(doc, l) ? 1 : 0, ln);
  if (Is(name, "kind")) return NewStringThing(interp, LiteRow(doc, l).Int(LITE_KIND, 0) ? "directional" : "omni", ln);
  const int32_t color = LiteRow(doc, l).Int(LITE_COLOR, 0);
  if (Is(name, "color")) return Num(interp, color, ln);
  if (Is(name, "red")) return Num(interp, (color & 0xFF) / 255.0, ln);
  if (Is(name, "green")) return Num(interp, ((color >> 8) & 0xFF) / 255.0, ln);
  if (Is(name, "blue")) return Num(interp, ((color >> 16) & 0xFF) / 255.0, ln);
  // A light without animated colour shows its static colour here, so illumination and illumColor
  // can be read in both cases.
  const bool animated = lite.IsLightColorAnimated(l);
  const Vector illum = animated ? lite.GetLightColor(l, f) : Unpacked(color);
  if (Is(name, "illumination")) return new VectorThing(interp, illum, ln);
  if (Is(name, "illumColor")) {
    const double c[3] = {illum.x, illum.y, illum.z};
    int32_t packed = 0;
    // Red ends up in the low byte: (1, 0, 0.2) gives 255, 0 and 51, packed as 0x3300FF.
    for (int32_t k = 0; k < 3; ++k) packed |= (RoundInt(c[k] * 255.0) & 0xFF) << (8 * k);
    return Num(interp, packed, ln);
  }
  if (Is(name, "isIlluminated")) return Num(interp, animated ? 1 : 0, ln);
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  KdvHold user;
  if (KdvGetUserAttr(*interp, name, A_LITE, l, LITE_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kLiteAttrs, ln, A_LITE, l);
}

// Returns 1 when the write was taken and 0 when it was refused. The shot links come before the
// null test because null, like a value of the wrong type, clears the link by passing -1.
int32_t ZvxLiteThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  const int32_t l = Row(), f = interp->ScriptFrame();
  LiteAxs lite(doc);
  Vector v;
  if (Is(name, "vec") && VectorOf(value, v)) {
    interp->VectorFromUser(v, 0);
    doc.SetVector(v, A_LITE, l, LITE_POS);
    return 1;
  }
  if (Is(name, "illumShot")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    lite.SetLightShot(l, w && value && Is(value->TypeName(), "ZvxShot") ? w->Row() : -1);
    return 1;
  }
  if (Is(name, "illumCam")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    int32_t s = -1;
    // The object's row is checked against the table before its shot is read.
    if (w && value && Is(value->TypeName(), "ZvxObj") && w->Row() >= 0 && w->Row() < TableRows(doc, A_OBJECT))
      s = ObjectRow(doc, w->Row()).Int(OBJ_SHOT, 0);
    lite.SetLightShot(l, s);
    return 1;
  }
  // A null value is refused below: no number, no text.
  if (!value) return 0;
  const int32_t kind = value->Kind();
  if (Is(name, "willDelete")) {
    if (kind != VK_NUMBER && kind != VK_STRING) return 0;
    Queue(RoundInt(value->ToDouble()) != 0);
    return 1;
  }
  if (Is(name, "kind")) {
    const std::string t = ValueText(value);
    // Only the first letter counts: D or d means directional, and everything else, empty text
    // included, means omni.
    const bool dir = !t.empty() && (t[0] == 'D' || t[0] == 'd');
    doc.SetInt(dir ? 1 : 0, A_LITE, l, LITE_KIND);
    return 1;
  }
  if (Is(name, "isSelected") && kind == VK_NUMBER) {
    // Selecting goes through a temporary LightThing, freed at the end of the block. Deselecting
    // acts only when this light is the current one, so another selection is left alone.
    if (RoundInt(value->ToDouble()) != 0) {
      std::unique_ptr<LightThing> t(LightThing::Make(doc, l, -1));
      if (t) SetCurrentThing(doc, t.get());
    } else if (IsCurrentLight(doc, l)) {
      ZvxClearSelection(doc);
    }
    return 1;
  }
  if (Is(name, "color") && (kind == VK_NUMBER || kind == VK_STRING)) {
    doc.SetInt(RoundInt(value->ToDouble()), A_LITE, l, LITE_COLOR);
    return 1;
  }
  if (Is(name, "illumination") && VectorOf(value, v)) {
    lite.SetLightColor(l, f, v);
    return 1;
  }
  if (Is(name, "illumColor") && (kind == VK_NUMBER || kind == VK_STRING)) {
    lite.SetLightColor(l, f, Unpacked(RoundInt(value->ToDouble())));
    return 1;
  }
  for (int32_t k = 0; k < 3; ++k) {
    static const char* const kBytes[3] = {"red", "green", "blue"};
    if (!Is(name, kBytes[k]) || (kind != VK_NUMBER && kind != VK_STRING)) continue;
    // Starts from the stored colour, so that setting green does not disturb red and blue.
    doc.SetInt(WithColorByte(LiteRow(doc, l).Int(LITE_COLOR, 0), k, value->ToDouble()), A_LITE, l, LITE_COLOR);
    return 1;
  }
  if (KdvSetUserAttr(*interp, name, value, A_LITE, l, LITE_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kLiteAttrs, A_LITE, l);
}

// The loop steps from LITE_ILLUMR to the next two columns, so the schema must keep the three
// illumination columns side by side. Columns that hold no curve are skipped, and calling this on a
// light without keys does nothing.
KdvRef* ZvxLiteThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (Is(name, "ClearIllumination")) {
    SceneDoc& doc = *Doc();
    for (int32_t k = 0; k < 3; ++k) {
      if (doc.GetSafeType(A_LITE, Row(), LITE_ILLUMR + k) != DT_LIS) continue;
      GenKeyCurve c(&doc, 1, A_LITE, Row(), LITE_ILLUMR + k);
      c.DeleteKeys(0, kDelKeysAll, false);
    }
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

ZvxLiteListThing::ZvxLiteListThing(KdvInterp* in, int32_t ln)
    : ZvxTableListThing(in, ln, zvx::LiteList, A_LITE, LITE_NAME, LITE_UATTR) {}

// The row is added to the document first; the script value then refers to it by number.
KdvRef* ZvxLiteListThing::Create() {
  const int32_t l = LiteAxs(*Doc()).NewLight();
  return ZvxMakeLite(interp, l, line);
}
