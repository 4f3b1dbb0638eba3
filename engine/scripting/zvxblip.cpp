/*
 * Lets scripts list, create, read and write a shot's blips, and list the children of a hierarchy
 * object. The blip list looks up the script frame on each use, whereas a blip object keeps the
 * shot, frame and index it was made with and goes on addressing that slot when the script frame
 * moves. Reading or writing one blip fetches its whole record; a write changes one field of that
 * copy and stores the record back. Children are held by RUID and turned into object rows on
 * access.
 */
#include "scripting/zvxblip.h"

#include <cmath>
#include <cstdio>

#include "features/blip.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"

using namespace zvxargs;

namespace {

const ZvxClass kBlipList{"ZvxBlipList", "ZvxBlipList %d", VK_LIST, ZVX_CMP_NEVER, A_SHOT, ZVX_DEL_NONE};
const ZvxClass kBlip{"ZvxBlip", "ZvxBlip %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};
const ZvxClass kChildren{"ZvxGeoHChildrenList", "ZvxGeoHChildrenList %d", VK_LIST, ZVX_CMP_NEVER, A_OBJECT,
                         ZVX_DEL_NONE};

// "Nothing": no value, or a statement.
bool Nothing(KdvRef* v) { return !v || v->Kind() == VK_STATEMENT; }

// A number truncated toward zero into 16 bits.
int16_t Trunc16(double v) {
  // Converting NaN or an infinity to an integer is undefined in C++, so they become 0 first.
  if (!std::isfinite(v)) return 0;
  // fmod keeps the value within 65535 either way, so the int32 cast cannot overflow. 70000 gives
  // 4464, -1.5 gives -1, and 40000 wraps to -25536.
  const double t = std::trunc(std::fmod(v, 65536.0));
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(t) & 0xFFFF));
}

}  // namespace

// ---------------------------------------------------------------- list

ZvxBlipListThing::ZvxBlipListThing(KdvInterp* in, int32_t shot, int32_t ln) : ZvxThing(in, ln, kBlipList, 1, shot) {}

int32_t ZvxBlipListThing::Elements() {
  const int32_t f = interp->ScriptFrame();
  return HasBlipList(*Doc(), Row(), f) ? BlipCount(*Doc(), Row(), f) : 0;
}

KdvRef* ZvxBlipListThing::MakeItem(int32_t i, int32_t ln) {
  return new ZvxBlipThing(interp, Row(), interp->ScriptFrame(), i, ln);
}

// The list is ensured before it is counted, and the count is the new blip's index: with three
// blips the new one is stored at 3 and its "number" reads 4.
KdvRef* ZvxBlipListThing::Create() {
  SceneDoc& doc = *Doc();
  const int32_t s = Row(), f = interp->ScriptFrame();
  EnsureBlipList(doc, s, f);
  const int32_t n = BlipCount(doc, s, f);
  // No tracker, links or object; at the centre, type 0.
  Blip b;
  // 0 means no tracker, since ReadAttr looks up positive ids only. The type must not be negative,
  // or the new blip could be neither read nor written.
  b.trk = 0;
  b.type = 0;
  doc.SetValue(DT_BLIP, &b, sizeof b, A_BLIP, s, f, n);
  return new ZvxBlipThing(interp, s, f, n, line);
}

// Reset clears the script frame's blips only, while ResetAll works on the A_BLIP node of the whole
// shot. Given arguments, either name goes to the base class.
KdvRef* ZvxBlipListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (args.Count() == 0 && Is(name, "Reset")) {
    ClearBlips(*Doc(), Row(), interp->ScriptFrame());
    return nullptr;
  }
  if (args.Count() == 0 && Is(name, "ResetAll")) {
    Doc()->MakeNode(A_BLIP, Row());
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

// ---------------------------------------------------------------- one blip

ZvxBlipThing::ZvxBlipThing(KdvInterp* in, int32_t shot, int32_t frame, int32_t index, int32_t ln)
    : ZvxThing(in, ln, kBlip, 3, shot, frame, index) {}

// The buffer must hold 64 bytes. The number is the shot's row, so blips of one shot all print
// alike.
void ZvxBlipThing::Describe(char* buffer) { std::snprintf(buffer, 64, "ZvxBlip %d", Row()); }

KdvRef* ZvxBlipThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t s = Row(), f = Frame(), i = Number();
  // The list may have shrunk since the script took this object, so the index is checked on each
  // read. A frame with no list counts as empty.
  const bool have = HasBlipList(doc, s, f);
  if (i >= (have ? BlipCount(doc, s, f) : 0)) {
    KdvRuntimeError(interp, 0, "object index out of range");
    return nullptr;
  }
  const Blip b = GetBlip(doc, s, f, i);
  // A blip with a negative type reads as null for every name, without an error.
  if (b.type < 0) return nullptr;
  if (Is(name, "trk")) {
    // The tracker is stored by RUID, so its row is searched for on each read; 0 or an id no
    // tracker has gives null.
    const int32_t t = b.trk > 0 ? FindRowByRuid(doc, b.trk, A_TRACKER, TRACKER_RUID) : -1;
    return t >= 0 ? ZvxMakeItem(interp, A_TRACKER, t, ln) : nullptr;
  }
  if (Is(name, "obj")) return b.obj >= 0 ? ZvxMakeItem(interp, A_OBJECT, b.obj, ln) : nullptr;
  // A link past its frame's list reads as none.
  if (Is(name, "previous"))
    return b.previous >= 0 && b.previous < BlipCount(doc, s, f - 1) ? new ZvxBlipThing(interp, s, f - 1, b.previous, ln)
                                                                      : nullptr;
  // The count is that of the neighbouring frame: a link of 4 into a frame with four blips (0 to 3)
  // gives null.
  if (Is(name, "following"))
    return b.following >= 0 && b.following < BlipCount(doc, s, f + 1)
               ? new ZvxBlipThing(interp, s, f + 1, b.following, ln)
               : nullptr;
  if (Is(name, "uv")) return new PointThing(interp, Point(b.u, b.v), ln);
  if (Is(name, "type")) return Num(interp, b.type, ln);
  // The field is signed, but size is read as unsigned: 40000 is stored as -25536 and reads back as
  // 40000.
  if (Is(name, "size")) return Num(interp, static_cast<uint16_t>(b.size), ln);
  if (Is(name, "amplitude")) return Num(interp, b.amplitude / 65535.0, ln);
  // Scripts count blips from 1, the record list from 0.
  if (Is(name, "number")) return Num(interp, i + 1, ln);
  if (Is(name, "frame")) return Num(interp, f, ln);
  return nullptr;
}

// Returns 1 once the record is stored and 0 when refused. Every refusal comes before SetValue, so
// a failed write leaves the stored blip as it was.
int32_t ZvxBlipThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  const int32_t s = Row(), f = Frame(), i = Number();
  if (!HasBlipList(doc, s, f) || i >= BlipCount(doc, s, f)) return 0;
  Blip b = GetBlip(doc, s, f, i);
  if (b.type < 0) return 0;
  auto error = [&](const char* message) {
    KdvRuntimeError(interp, 0, message);
    return 0;
  };
  // Gives the value as a wrapper only if its kind, type name and C++ class all fit; a null value
  // gives null.
  auto wrapper = [&](const char* type) -> ZvxThing* {
    auto* w = dynamic_cast<ZvxThing*>(value);
    return w && value->Kind() == VK_OBJECT && Is(value->TypeName(), type) ? w : nullptr;
  };
  if (Is(name, "trk")) {
    if (Nothing(value)) {
      b.trk = 0;
    } else {
      ZvxThing* t = wrapper("ZvxTrk");
      if (!t || t->Row() < 0 || t->Row() >= TableRows(doc, A_TRACKER)) return error("not an object");
      // The RUID is stored, not the row, which matches the lookup in ReadAttr.
      b.trk = TrackerRow(doc, t->Row()).Ruid();
    }
  } else if (Is(name, "obj")) {
    if (Nothing(value)) {
      b.obj = -1;
    } else {
      ZvxThing* o = wrapper("ZvxObj");
      if (!o) return error("not an object");
      b.obj = static_cast<int16_t>(o->Row());
    }
  } else if (Is(name, "previous") || Is(name, "following")) {
    const bool prev = Is(name, "previous");
    int32_t link = -1;
    if (!Nothing(value)) {
      auto* o = dynamic_cast<ZvxBlipThing*>(wrapper("ZvxBlip"));
      if (!o) return error("object not a blip");
      // Only the index is stored, so shot and frame must be implied by the link: on frame 10,
      // "previous" takes a blip of frame 9 and "following" one of frame 11. The other blip's own
      // link is not touched.
      if (o->Row() != s) return error("blip is on a different shot");
      if (o->Frame() != (prev ? f - 1 : f + 1)) return error("blip is on a different frame");
      link = o->Number();
    }
    (prev ? b.previous : b.following) = link;
  } else if (Is(name, "uv")) {
    if (!value || (value->Kind() != VK_POINT && value->Kind() != VK_VECTOR)) return 0;
    double c[12] = {};
    value->GetVector(c);
    b.u = static_cast<float>(c[0]);
    b.v = static_cast<float>(c[1]);
  } else if (Is(name, "type") || Is(name, "size") || Is(name, "amplitude")) {
    if (!value || value->Kind() != VK_NUMBER) return 0;
    const double x = value->ToDouble();
    // A type that ends up negative, such as -1 or a wrapped 40000, makes later reads give null and
    // later writes return 0.
    if (Is(name, "type"))
      b.type = Trunc16(x);
    else if (Is(name, "size"))
      b.size = Trunc16(x);
    else
      b.amplitude = static_cast<uint16_t>(static_cast<int32_t>(std::nearbyint(std::fmin(std::fmax(x, 0.0), 1.0) * 65535.0)));
  } else {
    return 0;
  }
  EnsureBlipList(doc, s, f);
  doc.SetValue(DT_BLIP, &b, sizeof b, A_BLIP, s, f, i);
  return 1;
}

// ---------------------------------------------------------------- hierarchy children

ZvxGeoHChildrenListThing::ZvxGeoHChildrenListThing(KdvInterp* in, int32_t object, int32_t ln)
    : ZvxThing(in, ln, kChildren, 1, object) {}

int32_t ZvxGeoHChildrenListThing::Elements() {
  const SceneDoc& doc = *Doc();
  return ObjectRow(doc, Row()).Type(OBJ_CHILDREN) == DT_LIS ? ObjectRow(doc, Row()).ChildCount()
                                                                   : 0;
}

// Maps a position among the children to an object row, or -1 for an empty id or one no object has.
// Such a child still counts in Elements and becomes null in MakeItem.
int32_t ZvxGeoHChildrenListThing::ElementRow(int32_t i) {
  const SceneDoc& doc = *Doc();
  const RUID id = ObjectRow(doc, Row()).Child(i);
  return id ? FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID) : -1;
}

KdvRef* ZvxGeoHChildrenListThing::MakeItem(int32_t row, int32_t ln) {
  return row >= 0 ? ZvxMakeItem(interp, A_OBJECT, row, ln) : nullptr;
}
