/*
 * Exposes meshes to scripts as a mesh value, lists of its vertices, colours, normals, texture
 * coordinates and faces, and a snapshot list of quads. Mesh, element list and face values hold
 * only row and element numbers and go to the document each time, so they see later edits; a quad
 * carries its own copy. Scripts count elements from 1 and storage from 0, and the shift is made
 * here on the way in and out. Positions and normals are also turned between the user's axes and
 * the scene's. Names are matched in a fixed order, with user attributes, the column table or the
 * base class as the last resort.
 */
#include "scripting/zvxmesh.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "kodrel/builtin.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "mesh/meshscratch.h"
#include "mesh/meshtopo.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxlite.h"
#include "viewmodel/persp/pershado.h"

using namespace zvxargs;

namespace {

// Each class gives a type name, a description format, a kind, a comparison rule and the table its
// row belongs to. The number of %d in the format goes with the indexes the value holds: one for a
// list of a mesh, two for a face.
const ZvxClass kVtxList{"ZvxMeshVtxList", "ZvxMeshVtxList %d", VK_LIST, ZVX_CMP_NEVER, A_MESH, ZVX_DEL_NONE};
const ZvxClass kColorList{"ZvxMeshVtxColorList", "ZvxMeshVtxColorList %d", VK_LIST, ZVX_CMP_NEVER, A_MESH,
                          ZVX_DEL_NONE};
const ZvxClass kNormList{"ZvxMeshNormList", "ZvxMeshNormList %d", VK_LIST, ZVX_CMP_NEVER, A_MESH, ZVX_DEL_NONE};
const ZvxClass kTexCoList{"ZvxMeshTexCoList", "ZvxMeshTexCoList %d", VK_LIST, ZVX_CMP_NEVER, A_MESH, ZVX_DEL_NONE};
const ZvxClass kFaceList{"ZvxMeshFaceList", "ZvxMeshFaceList %d", VK_LIST, ZVX_CMP_NEVER, A_MESH, ZVX_DEL_NONE};
const ZvxClass kFace{"ZvxMeshFace", "ZvxMeshFace %d %d", VK_OBJECT, ZVX_CMP_INDEXES, A_MESH, ZVX_DEL_NONE};
// Quads are computed rather than stored, so these two classes name no table (-1) and their formats
// print no index.
const ZvxClass kQuadList{"ZvxMeshQuadList", "ZvxMeshQuadList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass kQuad{"ZvxMeshQuad", "ZvxMeshQuad", VK_OBJECT, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};

// Indexed by the list kind, so the order must agree with the ZVX_MESH_ constants and with kLists
// in ZvxMeshThing::ReadAttr. Moving one entry alone would give a list the wrong type name.
const ZvxClass* const kListClass[] = {&kVtxList, &kColorList, &kNormList, &kTexCoList, &kFaceList};

// Names that map straight to one column, consulted after the special names and the user
// attributes. isDone and lock share the column MESH_LOCK, so writing one changes what the other
// reads. The row with a null name ends the table.
const AttrDesc kMeshAttrs[] = {
    {"nm", 0, MESH_NAME, -1, 0},
    {"uniqueID", ATTR_READONLY, MESH_RUID, -1, 0},
    {"kind", 0, MESH_TYPE, -1, 0},
    {"color", 0, MESH_COLOR, -1, 0},
    {"file", 0, MESH_FILENAME, -1, 0},
    {"date", 0, MESH_FILEDATE, -1, 0},
    {"invertNormal", 0, MESH_NORI, -1, 0},
    {"backFace", 0, MESH_BACKF, -1, 0},
    {"texFrame", 0, MESH_TXFRM, -1, 0},
    {"isFar", 0, MESH_ISFAR, -1, 0},
    {"show", 0, MESH_SHOW, -1, 0},
    {"isExported", 0, MESH_ISEXPORTED, -1, 0},
    {"showVertices", 0, MESH_SHOWVTX, -1, 0},
    {"shadow", 0, MESH_SHADOW, -1, 0},
    {"opacity", 0, MESH_OPACITY, -1, 0},
    {"shadowLevel", 0, MESH_SHADOWLEVEL, -1, 0},
    {"txLow", 0, MESH_UVLO, -1, 0},
    {"txHigh", 0, MESH_UVHI, -1, 0},
    {"isDone", 0, MESH_LOCK, -1, 0},
    {"dedupeFile", 0, MESH_DEDUPEFILE, -1, 0},
    {"vtxCacheAxisMode", 0, MESH_VCAXISMODE, -1, 0},
    {"illumR", 0, MESH_ILLUMR, -1, 0},
    {"illumB", 0, MESH_ILLUMB, -1, 0},
    {"txFilename", 0, MESH_TXTR_FNAME, -1, 0},
    {"txFlip", 0, MESH_TXTR_FLIP, -1, 0},
    {"txCreate", 0, MESH_TXTR_CREATE, -1, 0},
    {"txWantAlpha", 0, MESH_TXTR_WANTALPHA, -1, 0},
    {"txIgnoreGarbage", 0, MESH_TXTR_GARMASK, -1, 0},
    {"txBlockingMode", 0, MESH_TXTR_BMODE, -1, 0},
    {"txXRes", 0, MESH_TXTR_XRES, -1, 0},
    {"txYRes", 0, MESH_TXTR_YRES, -1, 0},
    {"txFormat", 0, MESH_TXTR_FORMAT, -1, 0},
    {"txCompression", 0, MESH_TXTR_CMPRS, -1, 0},
    {"txFilter", 0, MESH_TXTR_FILTER, -1, 0},
    {"txAlphaAdjust", 0, MESH_TXTR_ALTWEAK, -1, 0},
    {"txTiltLimit", 0, MESH_TILTLIMIT, -1, 0},
    {"txIsLit", 0, MESH_TXTR_ISLIT, -1, 0},
    {"typeno", 0, MESH_TYPENO, -1, 0},
    {"segments", 0, MESH_SEGMENTS, -1, 0},
    {"pinFrame", 0, MESH_PINFRAME, -1, 0},
    {"pinFlags", 0, MESH_PINFLAGS, -1, 0},
    {"lock", 0, MESH_LOCK, -1, 0},
    {"dedupeState", 0, MESH_DEDUPESTATE, -1, 0},
    {"vtxCacheFrameOffset", 0, MESH_VCFRAMEOFFSET, -1, 0},
    {"illumG", 0, MESH_ILLUMG, -1, 0},
    {nullptr, 0, 0, -1, 0},
};

// UserAxes fills whichever of its two transforms is asked for; this is the scene-to-user one,
// applied to values that are read.
Transform ToUser(KdvInterp* in) {
  Transform t;
  in->UserAxes(nullptr, &t);
  return t;
}

// The opposite direction, used when a script assigns a normal. Positions go through VectorFromUser
// instead.
Transform FromUser(KdvInterp* in) {
  Transform t;
  in->UserAxes(&t, nullptr);
  return t;
}

bool IsNumber(KdvRef* v) { return v && v->Kind() == VK_NUMBER; }

// Leaves out untouched and returns false for null or for any kind other than a point, so callers
// can raise their own message.
bool PointOf(KdvRef* v, Point& out) {
  if (!v || v->Kind() != VK_POINT) return false;
  double c[12] = {};
  v->GetVector(c);
  out = Point(c[0], c[1]);
  return true;
}

// Any number to an int32 without overflow: truncated toward zero, clamped to
// the int32 range, NaN as 0.
int32_t TruncInt(double v) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it. The limits are exact as doubles, so what gets past them fits an int32.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

KdvRef* VectorValue(KdvInterp* in, const Vector& v, int32_t ln) { return new VectorThing(in, v, ln); }

// A 1-based element number n checked against 1..limit; "message" otherwise.
bool InRange(KdvInterp* in, int32_t n, int32_t limit, const char* message, int32_t ln) {
  // The error is raised here, so a caller only has to return when this gives false. A limit of 0,
  // as for an empty list, refuses every number.
  if (n >= 1 && n <= limit) return true;
  KdvRuntimeError(in, ln, message);
  return false;
}

// The texture shot, and the shot the mesh is lit from; -1 for none.
int32_t TextureShot(SceneDoc& doc, int32_t m) {
  // This column holds a shot's row number, unlike the illumination link below, which holds a
  // unique id. A number outside the shot table counts as none.
  const int32_t s = MeshRow(doc, m).Int(MESH_TXTR_SHOT, 0);
  return s >= 0 && s < TableRows(doc, A_SHOT) ? s : -1;
}

// The cell type is checked before the id is read; a cell of another type and an id of 0 both give
// -1.
int32_t LitShot(SceneDoc& doc, int32_t m) {
  if (MeshRow(doc, m).Type(MESH_ILLUMSHOT) != DT_LONGID) return -1;
  const int64_t id = MeshRow(doc, m).LongId(MESH_ILLUMSHOT);
  return id ? FindRowByRuid(doc, id, A_SHOT, SHOT_RUID) : -1;
}

// A shot as "...Shot" asks for it, or its camera object for "...Cam".
KdvRef* ShotOrCamera(KdvInterp* in, SceneDoc& doc, int32_t s, bool camera, int32_t ln) {
  // Both forms give null when there is no shot, and the camera form also when the shot has no
  // camera object.
  if (s < 0) return nullptr;
  if (!camera) return ZvxMakeItem(in, A_SHOT, s, ln);
  const int32_t o = ShotCameraObject(doc, s);
  return o >= 0 ? ZvxMakeItem(in, A_OBJECT, o, ln) : nullptr;
}

// Red is the low byte: 0x0033FF gives red 1, green 0.2 and blue 0.
Vector Unpacked(int32_t c) {
  return Vector((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// The face flag bits by attribute name; -1 for other names.
int32_t FaceBit(const char* name) {
  // An edge may be named from either end. Flags of 5 have bits 0 and 2 set, so AB and AC are shown
  // and BC is not.
  if (Is(name, "showAB") || Is(name, "showBA")) return 0;
  if (Is(name, "showBC") || Is(name, "showCB")) return 1;
  if (Is(name, "showAC") || Is(name, "showCA")) return 2;
  return -1;
}

// Gives the position in MeshFace::v, or -1 so that callers can go on to try the name as an edge
// flag.
int32_t FaceCorner(const char* name) {
  if (Is(name, "vA")) return 0;
  if (Is(name, "vB")) return 1;
  if (Is(name, "vC")) return 2;
  return -1;
}

// The face and quad attributes both read: corners 1-based, flag bits 0/1.
KdvRef* FaceField(KdvInterp* in, const MeshFace& f, int32_t flags, const char* name, int32_t ln) {
  // Flags are passed apart from the face and tested one bit at a time. A name that is neither a
  // corner nor an edge raises an error, so nothing is tried after this function.
  const int32_t c = FaceCorner(name);
  if (c >= 0) return Num(in, f.v[c] + 1, ln);
  const int32_t b = FaceBit(name);
  if (b >= 0) return Num(in, (flags >> b) & 1, ln);
  KdvRuntimeError(in, ln, "No such attribute");
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- lists

ZvxMeshElemListThing::ZvxMeshElemListThing(KdvInterp* in, int32_t mesh, int32_t ln, int32_t kind)
    : ZvxThing(in, ln, *kListClass[kind], 1, mesh), kind_(kind) {}

// Normals and texture coordinates are counted by vertex as soon as the mesh has any: with 8
// vertices and no normals the list is empty, and with at least one normal it has 8 entries. Vertex
// colours keep a count of their own. Faces take the default branch.
int32_t ZvxMeshElemListThing::Elements() {
  const SceneDoc& doc = *Doc();
  const int32_t m = Row();
  switch (kind_) {
    case ZVX_MESH_VTX: return zv::NMeshVtx(doc, m);
    case ZVX_MESH_VTXCOLOR: return MeshRow(doc, m).VertexColorCount();
    case ZVX_MESH_NORM: return MeshRow(doc, m).NormalCount() > 0 ? zv::NMeshVtx(doc, m) : 0;
    case ZVX_MESH_TEXCO: return MeshRow(doc, m).TexCoordCount() > 0 ? zv::NMeshVtx(doc, m) : 0;
    default: return zv::NMeshFace(doc, m);
  }
}

// Here i counts from 0, whereas SetElem gets the script's number, which counts from 1.
KdvRef* ZvxMeshElemListThing::MakeItem(int32_t i, int32_t ln) {
  const SceneDoc& doc = *Doc();
  const int32_t m = Row();
  switch (kind_) {
    // A position goes through the whole transform, while a normal below is only rotated, since it
    // is a direction and must not be shifted.
    case ZVX_MESH_VTX: return VectorValue(interp, zv::GetMeshVtx(doc, m, i) * ToUser(interp), ln);
    case ZVX_MESH_VTXCOLOR: return Num(interp, zv::GetMeshVtxColor(doc, m, i), ln);
    case ZVX_MESH_NORM: return VectorValue(interp, RotateVector(zv::GetMeshNormal(doc, m, i), ToUser(interp)), ln);
    case ZVX_MESH_TEXCO: return new PointThing(interp, zv::GetMeshTexCo(doc, m, i), ln);
    default: return new ZvxMeshFaceThing(interp, m, i, ln);
  }
}

// Returns 1 when the element was stored and 0 after raising an error. Faces cannot be assigned as
// elements and go to the base class; scripts change them through a face value or SetFace.
int32_t ZvxMeshElemListThing::SetElem(int32_t i, KdvRef* value, KdvRef* target) {
  if (kind_ == ZVX_MESH_FACE) return KdvRef::SetElem(i, value, target);
  // Comes before Row() is used to reach the mesh, so that nothing is read or written when the row
  // check fails.
  if (!CheckRow(line)) return 0;
  SceneDoc& doc = *Doc();
  const int32_t m = Row();
  // One past the end appends; for normals and coordinates the vertex count
  // bounds the list even while it is still empty.
  int32_t limit = Elements() + 1;
  // With 8 vertices and no normals yet, Elements() is 0 and the limit would be 1; this raises it
  // to 9, so normals can be filled in any order.
  if (kind_ == ZVX_MESH_NORM || kind_ == ZVX_MESH_TEXCO) limit = std::max(limit, zv::NMeshVtx(doc, m) + 1);
  if (!InRange(interp, i, limit, "object index out of range", line)) return 0;
  Vector v;
  Point p;
  switch (kind_) {
    case ZVX_MESH_VTX:
    case ZVX_MESH_NORM:
      if (!VectorOf(value, v)) {
        KdvRuntimeError(interp, line, "trying to assign non-vector to vertex");
        return 0;
      }
      // Both kinds arrive in the user's axes and must be turned into the scene's before storing,
      // the position as a point and the normal by rotation alone.
      if (kind_ == ZVX_MESH_VTX) {
        interp->VectorFromUser(v, 0);
        zv::SetMeshVtx(doc, m, i - 1, v);
      } else {
        zv::SetMeshNormal(doc, m, i - 1, RotateVector(v, FromUser(interp)));
      }
      return 1;
    case ZVX_MESH_VTXCOLOR:
      if (!IsNumber(value)) {
        KdvRuntimeError(interp, line, "trying to assign non-number to vertex color");
        return 0;
      }
      // The fraction is dropped and large values are clamped, so an oversized number cannot
      // overflow the cast.
      zv::SetMeshVtxColor(doc, m, i - 1, TruncInt(value->ToDouble()));
      return 1;
    default:
      if (!PointOf(value, p)) {
        KdvRuntimeError(interp, line, "trying to assign non-point to point");
        return 0;
      }
      zv::SetMeshTexCo(doc, m, i - 1, p);
      return 1;
  }
}

// Appends one element and returns what a script needs to go on with it: the new 1-based number for
// a vertex or a colour, a face value for a face. Normals and texture coordinates go to the base
// class.
KdvRef* ZvxMeshElemListThing::Create() {
  SceneDoc& doc = *Doc();
  const int32_t m = Row();
  switch (kind_) {
    case ZVX_MESH_VTX: {
      // The count is taken before the write, so n is the index of the new vertex, and n + 1 is its
      // number for the script.
      const int32_t n = zv::NMeshVtx(doc, m);
      zv::SetMeshVtx(doc, m, n, Vector(0, 0, 0));
      return Num(interp, n + 1, line);
    }
    case ZVX_MESH_VTXCOLOR: {
      const int32_t n = MeshRow(doc, m).VertexColorCount();
      zv::SetMeshVtxColor(doc, m, n, int32_t(0xFF000000u));
      return Num(interp, n + 1, line);
    }
    case ZVX_MESH_FACE: {
      const int32_t n = zv::NMeshFace(doc, m);
      MeshFace f;
      // The three corners start at vertex index 0, which a script reads as 1, until it assigns vA,
      // vB and vC.
      f.v[0] = f.v[1] = f.v[2] = 0;
      zv::SetMeshFace(doc, m, n, f);
      return new ZvxMeshFaceThing(interp, m, n, line);
    }
    default: return ZvxThing::Create();
  }
}

// Only vertex and face lists have a selection; the other kinds let the selection names fall
// through to the base class. So does a call whose argument count does not fit.
KdvRef* ZvxMeshElemListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t m = Row();
  const bool selectable = kind_ == ZVX_MESH_VTX || kind_ == ZVX_MESH_FACE;
  const bool vtx = kind_ == ZVX_MESH_VTX;
  if (args.Count() == 0) {
    if (selectable && Is(name, "ClearSelect")) {
      vtx ? zv::ClearVtxSelect(doc, m) : zv::ClearFaceSelect(doc, m);
      return nullptr;
    }
    if (vtx && Is(name, "Update")) {
      zv::UpdateVtxs(doc, m);
      return nullptr;
    }
    if (kind_ == ZVX_MESH_TEXCO && Is(name, "Update")) {
      zv::UpdateTexCos(doc, m);
      return nullptr;
    }
    if (kind_ == ZVX_MESH_VTXCOLOR && Is(name, "Clear")) {
      zv::ClearVtxColor(doc, m);
      return nullptr;
    }
  }
  if (selectable && args.Count() == 1 && IsNumber(args[0]) &&
      (Is(name, "isSelected") || Is(name, "Select") || Is(name, "Unselect"))) {
    // The number is rounded and then checked against the present length. Unlike assignment,
    // selection cannot reach one past the end, because there is no element there to mark.
    const int32_t n = RoundInt(args[0]->ToDouble());
    if (!InRange(interp, n, Elements(), "object index out of range", ln)) return nullptr;
    if (Is(name, "isSelected")) {
      const bool on = vtx ? zv::IsMeshVtxSelected(doc, m, n - 1) : zv::IsMeshFaceSelected(doc, m, n - 1);
      return Num(interp, on ? 1 : 0, ln);
    }
    // Select and Unselect share the path below and differ only in this flag.
    const bool on = Is(name, "Select");
    vtx ? zv::SelectMeshVtx(doc, m, n - 1, on) : zv::SelectMeshFace(doc, m, n - 1, on);
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

// ---------------------------------------------------------------- faces, quads

ZvxMeshFaceThing::ZvxMeshFaceThing(KdvInterp* in, int32_t mesh, int32_t face, int32_t ln)
    : ZvxThing(in, ln, kFace, 2, mesh, face) {}

// The face is fetched on each read, so a change made through SetFace or another face value shows
// up here. Index(1) is the face's number from 0, next to the mesh row in Row().
KdvRef* ZvxMeshFaceThing::ReadAttr(const char* name, int32_t ln) {
  const MeshFace f = zv::GetMeshFace(*Doc(), Row(), Index(1));
  return FaceField(interp, f, f.flg, name, ln);
}

// Reads the whole face, changes one corner or one flag bit and writes it back, so the other fields
// survive. Unknown names and null values are refused before the document is touched.
int32_t ZvxMeshFaceThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  const int32_t c = FaceCorner(name), b = FaceBit(name);
  if ((c < 0 && b < 0) || !value) return 0;
  SceneDoc& doc = *Doc();
  MeshFace f = zv::GetMeshFace(doc, Row(), Index(1));
  const int32_t n = RoundInt(value->ToDouble());
  // A corner is given from 1 and stored from 0: vB = 5 stores 4. For an edge any nonzero number
  // sets the bit, so flags 5 become 7 with showBC = 1 and return to 5 with showBC = 0.
  if (c >= 0)
    f.v[c] = n - 1;
  else if (n != 0)
    f.flg |= 1 << b;
  else
    f.flg &= ~(1 << b);
  zv::SetMeshFace(doc, Row(), Index(1), f);
  return 1;
}

// The list takes over the vector, so its contents stay as they were computed even if the mesh
// changes later.
ZvxMeshQuadListThing::ZvxMeshQuadListThing(KdvInterp* in, std::vector<MeshFace> quads, int32_t ln)
    : ZvxThing(in, ln, kQuadList), quads_(std::move(quads)) {}

KdvRef* ZvxMeshQuadListThing::MakeItem(int32_t i, int32_t ln) { return new ZvxMeshQuadThing(interp, quads_[i], ln); }

ZvxMeshQuadThing::ZvxMeshQuadThing(KdvInterp* in, const MeshFace& q, int32_t ln)
    : ZvxThing(in, ln, kQuad), quad_(q) {}

// vD is the fourth corner counted from 1. Index 7 is held as ~7, which is -8, and its negation
// reads 8, so no extra 1 is added. A flag word that is not negative belongs to a triangle without
// a partner, and vD reads 0.
KdvRef* ZvxMeshQuadThing::ReadAttr(const char* name, int32_t ln) {
  // A paired record holds ~D in its flag word; its shown bits are that word's.
  if (Is(name, "vD")) return Num(interp, quad_.flg < 0 ? -quad_.flg : 0, ln);
  return FaceField(interp, quad_, quad_.flg, name, ln);
}

// ---------------------------------------------------------------- the mesh

ZvxMeshThing::ZvxMeshThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Mesh, 1, row) {}

KdvRef* ZvxMakeMesh(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxMeshThing(in, row, ln); }

// The first match wins: special names come before user attributes, and those before the column
// table. A new special name therefore hides a user attribute of the same name in existing scenes.
KdvRef* ZvxMeshThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t m = Row(), f = interp->ScriptFrame();
  if (Is(name, "obj")) {
    const int32_t o = zv::GetMeshParent(doc, m);
    // A mesh without a parent object reads as the number 0, not as null as texCam does, so scripts
    // can compare it with 0.
    return o >= 0 ? ZvxMakeItem(interp, A_OBJECT, o, ln) : Num(interp, 0, ln);
  }
  if (Is(name, "texCam")) {
    const int32_t o = MeshRow(doc, m).Int(MESH_TXOBJ, 0);
    // The type test is needed beside o >= 0, because the 0 passed to Int would otherwise count as
    // a valid object row.
    return MeshRow(doc, m).Type(MESH_TXOBJ) == DT_INT && o >= 0 ? ZvxMakeItem(interp, A_OBJECT, o, ln)
                                                                        : nullptr;
  }
  // The position in this array is passed on as the list kind, so it must keep the order of
  // kListClass.
  static const char* const kLists[] = {"vtx", "vtxColor", "norm", "texco", "face"};
  for (int32_t k = 0; k < 5; ++k)
    if (Is(name, kLists[k])) return new ZvxMeshElemListThing(interp, m, ln, k);
  const Transform local = zv::GetMeshTrans(doc, m);
  // TransformAttr gives null for a name that is not its own, which lets these calls be chained:
  // local transform in user axes, then with the zup prefix, and the same pair again for the world
  // transform.
  if (KdvRef* v = TransformAttr(interp, local, name, 2, nullptr, ln)) return v;
  if (KdvRef* v = TransformAttr(interp, local, name, 0, "zup", ln)) return v;
  // The world transform depends on the frame; with no script frame it stays a default transform.
  const Transform world = f >= 0 ? zv::GetMeshWTrans(doc, m, f) : Transform();
  if (KdvRef* v = TransformAttr(interp, world, name, 2, "w", ln)) return v;
  if (KdvRef* v = TransformAttr(interp, world, name, 0, "zupw", ln)) return v;
  const Vector s = zv::GetMeshScale(doc, m);
  const double sc[3] = {s.x, s.y, s.z};
  if (KdvRef* v = VectorAttr(interp, sc, name, 3, "s", ln)) return v;
  const int32_t color = MeshRow(doc, m).Color();
  static const char* const kBytes[3] = {"red", "green", "blue"};
  // Red is the low byte, so k = 1 shifts by 8 and reads green. A byte of 51 reads as 0.2.
  for (int32_t k = 0; k < 3; ++k)
    if (Is(name, kBytes[k])) return Num(interp, ((color >> (8 * k)) & 0xFF) / 255.0, ln);
  if (Is(name, "txShot") || Is(name, "txCam")) return ShotOrCamera(interp, doc, TextureShot(doc, m), Is(name, "txCam"), ln);
  if (Is(name, "illumShot") || Is(name, "illumCam"))
    return ShotOrCamera(interp, doc, LitShot(doc, m), Is(name, "illumCam"), ln);
  if (Is(name, "isSelected")) return Num(interp, zv::IsMeshSelected(doc, m) ? 1 : 0, ln);
  if (Is(name, "hasNormals")) return Num(interp, MeshRow(doc, m).NormalCount() > 0 ? 1 : 0, ln);
  if (Is(name, "hasTexCos")) return Num(interp, MeshRow(doc, m).TexCoordCount() > 0 ? 1 : 0, ln);
  if (Is(name, "hasVertexColors")) return Num(interp, MeshRow(doc, m).VertexColorCount(), ln);
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  if (Is(name, "isDeformed")) return Num(interp, zv::IsMeshGeoHSkinned(doc, m) ? 1 : 0, ln);
  if (Is(name, "txHasTexture")) return Num(interp, zv::MeshHasTexture(doc, m) ? 1 : 0, ln);
  // A mesh without illumination shows its static colour here, so the script gets a colour in both
  // cases.
  if (Is(name, "illumination"))
    return VectorValue(interp, zv::IsMeshIlluminated(doc, m) ? zv::GetMeshIllumColor(doc, m, f) : Unpacked(color), ln);
  if (Is(name, "illumColor")) return Num(interp, zv::PackIllumColor(zv::GetMeshIllumColor(doc, m, f)), ln);
  if (Is(name, "isIlluminated")) return Num(interp, zv::IsMeshIlluminated(doc, m) ? 1 : 0, ln);
  if (Is(name, "hasOriginalVertexNumbers")) return Num(interp, zv::HasOriginalVertexNumbers(doc, m) ? 1 : 0, ln);
  if (Is(name, "hasOriginalNormalNumbers")) return Num(interp, zv::HasOriginalNormalNumbers(doc, m) ? 1 : 0, ln);
  if (Is(name, "hasOriginalTextureNumbers")) return Num(interp, zv::HasOriginalTextureNumbers(doc, m) ? 1 : 0, ln);
  if (Is(name, "nOriginalVertex")) return Num(interp, zv::NOriginalVertex(doc, m), ln);
  if (Is(name, "nOriginalNormal")) return Num(interp, zv::NOriginalNormal(doc, m), ln);
  if (Is(name, "nOriginalTexture")) return Num(interp, zv::NOriginalTexture(doc, m), ln);
  if (Is(name, "nVertex")) return Num(interp, zv::NMeshVtx(doc, m), ln);
  if (Is(name, "nFace")) return Num(interp, zv::NMeshFace(doc, m), ln);
  if (Is(name, "bboxLow") || Is(name, "bboxHigh")) {
    Vector lo, hi;
    zv::GetMeshBBox(doc, m, lo, hi);
    // A box whose low corner lies above its high one is handed out as it is. Sorting the corners
    // below would make it look like a real box.
    if (lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) {
      const Transform t = ToUser(interp);
      // The turn can flip an axis, so the corners are sorted again for each component: y from 1 to
      // 3 becomes -1 and -3, and the low side must then be -3. Two corners are enough only while
      // the turn maps axes onto axes.
      const Vector a = RotateVector(lo, t), b = RotateVector(hi, t);
      lo = Vector(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
      hi = Vector(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    }
    return VectorValue(interp, Is(name, "bboxLow") ? lo : hi, ln);
  }
  KdvHold user;
  // Detach passes the value to the caller; without it the hold would release the value on return.
  if (KdvGetUserAttr(*interp, name, A_MESH, m, MESH_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kMeshAttrs, ln, A_MESH, m);
}

int32_t ZvxMeshThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  const int32_t m = Row(), f = interp->ScriptFrame();
  auto rowOf = [&](const char* type) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    // Gives -1 for null and for a value of another type, so assigning anything but the expected
    // type clears a link instead of raising an error.
    return w && Is(value->TypeName(), type) ? w->Row() : -1;
  };
  if (Is(name, "obj")) {
    zv::SetMeshParent(doc, m, rowOf("ZvxObj"));
    return 1;
  }
  if (Is(name, "texCam")) {
    MeshEdit(doc, m).SetTextureObject(rowOf("ZvxObj"));
    return 1;
  }
  // A shot given as itself or through its camera object; anything else: none.
  auto shotOf = [&](bool camera) {
    if (!camera) return rowOf("ZvxShot");
    const int32_t o = rowOf("ZvxObj");
    // The object's row is tested against the table before its shot is looked up, and a row outside
    // it gives no shot.
    return o >= 0 && o < TableRows(doc, A_OBJECT) ? ObjectRow(doc, o).Int(OBJ_SHOT, 0) : -1;
  };
  if (Is(name, "txShot") || Is(name, "txCam")) {
    MeshEdit(doc, m).SetTextureShot(shotOf(Is(name, "txCam")));
    return 1;
  }
  if (Is(name, "illumShot") || Is(name, "illumCam")) {
    zv::SetMeshIllumShot(doc, m, shotOf(Is(name, "illumCam")));
    return 1;
  }
  if (Is(name, "bboxLow") || Is(name, "bboxHigh")) {
    KdvRuntimeError(interp, line, "bboxLow/bboxHigh are read only, use Mesh.vtx.Update()");
    return 1;
  }
  // A null value gets a kind of its own, -1, which matches neither numbers nor text.
  const int32_t kind = value ? value->Kind() : -1;
  Transform t;
  // TransformOf is called last, only for these four names. A value it refuses is not an error here
  // but goes on to the user attributes and the table.
  if ((Is(name, "trans") || Is(name, "wtrans") || Is(name, "zuptrans") || Is(name, "zupwtrans")) &&
      TransformOf(value, t)) {
    // The zup forms are stored as given; only the plain forms are converted from the user's axes.
    // The name then also decides between the local transform and the world transform at the script
    // frame.
    if (Is(name, "trans") || Is(name, "wtrans")) interp->TransformFromUser(t, 0);
    if (Is(name, "trans") || Is(name, "zuptrans"))
      zv::SetMeshTrans(doc, m, t);
    else
      zv::SetMeshWTrans(doc, m, f, t);
    return 1;
  }
  Vector v;
  if (Is(name, "svec") && VectorOf(value, v)) {
    // A scale is converted with 1 as the second argument, where positions pass 0, so the two kinds
    // of vector must not share this call.
    interp->VectorFromUser(v, 1);
    zv::SetMeshScale(doc, m, v);
    return 1;
  }
  if (Is(name, "illumination") && VectorOf(value, v)) {
    zv::SetMeshIllumColorKey(doc, m, f, v);
    return 1;
  }
  // A null value is refused below: no number.
  if (kind != VK_NUMBER && kind != VK_STRING) {
    if (KdvSetUserAttr(*interp, name, value, A_MESH, m, MESH_UATTR)) return 1;
    return KdvSetTableAttr(*interp, value, name, kMeshAttrs, A_MESH, m);
  }
  const double x = value->ToDouble();
  if (Is(name, "willDelete")) {
    Queue(RoundInt(x) != 0);
    return 1;
  }
  if (Is(name, "isSelected")) {
    zv::SelectMesh(doc, m, RoundInt(x) != 0);
    return 1;
  }
  if (Is(name, "illumColor")) {
    // The packed form is split into red, green and blue first, so it sets the same colour key as
    // assigning a vector to illumination.
    zv::SetMeshIllumColorKey(doc, m, f, Unpacked(RoundInt(x)));
    return 1;
  }
  static const char* const kBytes[3] = {"red", "green", "blue"};
  for (int32_t k = 0; k < 3; ++k) {
    if (!Is(name, kBytes[k])) continue;
    // Works on the stored colour and replaces byte k alone, so the other two components are
    // carried over.
    const int32_t rgb = WithColorByte(MeshRow(doc, m).Color(), k, x);
    if (const char* why = MeshEdit::ColorRefusal(rgb))
      KdvRuntimeError(interp, interp->line, why);  // a stored colour beyond 0xBBGGRR stays as it is
    else
      MeshEdit(doc, m).SetColor(rgb);
    return 1;
  }
  // User attributes are tried before the table, in the same order as in ReadAttr, so a name is
  // written to the place it is read from.
  if (KdvSetUserAttr(*interp, name, value, A_MESH, m, MESH_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kMeshAttrs, A_MESH, m);
}

// Matches the name together with the argument count, from special calls to groups with one, two
// and no arguments. Inside most groups a name that does not fit simply falls through, and
// InvokeMore and the base class get the last try.
KdvRef* ZvxMeshThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t m = Row();
  const int32_t na = args.Count();
  // Taken once, before any change, and used as the limits for the element numbers in the groups
  // below.
  const int32_t nv = zv::NMeshVtx(doc, m), nf = zv::NMeshFace(doc, m);
  // Reads argument k as a rounded integer, with null counting as 0. The caller must have checked
  // that k is below the argument count.
  auto arg = [&](int32_t k) { return RoundInt(args[k] ? args[k]->ToDouble() : 0.0); };
  // Raises the error and gives null, so that a failing branch can leave in one statement.
  auto fail = [&](const char* message) -> KdvRef* {
    KdvRuntimeError(interp, ln, message);
    return nullptr;
  };
  // Rays: origin and direction as given (no axis conversion), an optional
  // camera object for its per-mesh compensation.
  if ((na == 2 || na == 3) && (Is(name, "IntersectDistance") || Is(name, "IntersectFacet"))) {
    Vector origin, dir;
    if (VectorOf(args[0], origin) && VectorOf(args[1], dir)) {
      // A third argument that is not an object is ignored and the ray is tested without a camera.
      auto* cam = na == 3 ? dynamic_cast<ZvxThing*>(args[2]) : nullptr;
      const int32_t object = cam && Is(args[2]->TypeName(), "ZvxObj") ? cam->Row() : -1;
      int32_t face = -1;
      const double t = zv::IntersectMesh(doc, m, interp->ScriptFrame(), object, origin, dir, nullptr, &face);
      if (Is(name, "IntersectDistance")) return Num(interp, t, ln);
      // The face found counts from 0, so face 11 is returned as 12, and 0 is left to mean that
      // nothing was hit. A distance below 0 also counts as a miss.
      return Num(interp, t >= 0 && face >= 0 ? face + 1 : 0, ln);
    }
  }
  // A shadow texture from a light: light, resolution, colour.
  if (na == 3 && Is(name, "ShadowMapFrom")) {
    // The cast gives null both for a null argument and for any other type, so one test covers
    // both.
    auto* lite = dynamic_cast<ZvxLiteThing*>(args[0]);
    if (!lite) return fail("ShadowMapFrom needs a light");
    std::string why;
    if (!RenderShadowTexture(doc, lite->Row(), m, interp->ScriptFrame(), arg(1), arg(2), &why))
      return fail(why.c_str());
    return nullptr;
  }
  // Both take any arguments and ignore them.
  if (Is(name, "Clone")) return ZvxMakeMesh(interp, zv::CloneMesh(doc, m), line);
  if (Is(name, "ClearIllumination")) {
    zv::ClearIllumination(doc, m);
    return nullptr;
  }
  if (na == 0 && Is(name, "RepeatedVertexLoops")) {
    const int32_t* next = nullptr;
    // Entry i names the next vertex at the same place, counted from 0, and the list adds 1 when
    // read. If vertices 5 and 10 form a loop, entry 5 reads 10 and entry 10 reads 5.
    zv::GetMeshRepeatMap(doc, m, 0, &next);
    // A vertex alone is stored as -1 and reads 0.
    return next ? new ZvxIntListThing(interp, next, nv, 1, ln) : nullptr;
  }
  if (na == 0 && (Is(name, "Deformed") || Is(name, "DeformedUS"))) {
    const int32_t f = interp->ScriptFrame();
    GMCache* cache = GetMeshCache(doc, m, f);
    // Positions may be read only after a successful Update. Without a cache, or when the update
    // fails, the script gets null and not an empty list.
    if (!cache || !cache->Update(false)) return nullptr;
    // The cache holds scaled positions; the unscaled shape divides by the
    // scale, a zero component counting as 1.
    Vector s(1, 1, 1);
    if (Is(name, "DeformedUS")) {
      const Vector sc = zv::GetMeshScale(doc, m);
      // With scale (2, 0, 1) a cached position (4, 0, 3) becomes (2, 0, 3). The 1 in place of 0
      // avoids dividing by zero. For Deformed the divisor stays (1, 1, 1).
      s = Vector(sc.x != 0 ? sc.x : 1, sc.y != 0 ? sc.y : 1, sc.z != 0 ? sc.z : 1);
    }
    // The cache keeps its positions as doubles or as floats, and this flag tells which of the two
    // arrays may be read.
    const bool wide = (cache->flags & GMC_DOUBLE) != 0;
    const Transform toUser = ToUser(interp);
    // The hold owns the list while it is filled, and Detach at the end hands it to the caller.
    KdvHold list(NewListThing(interp, ln));
    for (int32_t i = 0; i < cache->vertexCount; ++i) {
      // Computed in 64 bits, since 3 * i no longer fits an int32 once i passes about 715 million.
      const int64_t k = 3 * int64_t(i);
      const Vector p = wide ? Vector(cache->posD[k], cache->posD[k + 1], cache->posD[k + 2])
                            : Vector(cache->posF[k], cache->posF[k + 1], cache->posF[k + 2]);
      ListAppend(list, nullptr, KdvHold(VectorValue(interp, Vector(p.x / s.x, p.y / s.y, p.z / s.z) * toUser, line)));
    }
    return list.Detach();
  }
  if (na == 0 && Is(name, "NVLinks")) return Num(interp, zv::NVLinks(doc, m), ln);
  if (na == 0 && Is(name, "DeleteVLinks")) {
    zv::DeleteVLinks(doc, m);
    return nullptr;
  }
  // Links are numbered from 1 like the other elements. VLinkVtx gives a vertex number, also from
  // 1, while VLinkTrk gives the tracker itself, or null when the link has none.
  if (na == 1 && IsNumber(args[0]) && (Is(name, "VLinkVtx") || Is(name, "VLinkTrk"))) {
    const int32_t i = arg(0);
    if (!InRange(interp, i, zv::NVLinks(doc, m), "link index out of range", ln)) return nullptr;
    const VertexTrackerLink k = zv::GetVLink(doc, m, i - 1);
    if (Is(name, "VLinkVtx")) return Num(interp, k.v + 1, ln);
    return k.tk >= 0 ? ZvxMakeItem(interp, A_TRACKER, k.tk, ln) : nullptr;
  }
  // Tested once for the one- and two-argument groups; a first argument that is not a number skips
  // both.
  const bool first = na >= 1 && IsNumber(args[0]);
  if (na == 1 && first) {
    const int32_t n = arg(0);
    if (Is(name, "GetVtx") || Is(name, "GetVtxNormal") || Is(name, "GetVtxTexCo") || Is(name, "GetVtxColor") ||
        Is(name, "GetVtxSelect")) {
      // One check serves the five names, so the reads below can use n - 1 directly.
      if (!InRange(interp, n, nv, "vertex index out of range", ln)) return nullptr;
      if (Is(name, "GetVtx")) return VectorValue(interp, zv::GetMeshVtx(doc, m, n - 1) * ToUser(interp), line);
      if (Is(name, "GetVtxNormal"))
        return VectorValue(interp, RotateVector(zv::GetMeshNormal(doc, m, n - 1), ToUser(interp)), line);
      if (Is(name, "GetVtxTexCo")) return new PointThing(interp, zv::GetMeshTexCo(doc, m, n - 1), line);
      if (Is(name, "GetVtxColor")) return Num(interp, zv::GetMeshVtxColor(doc, m, n - 1), line);
      return Num(interp, zv::IsMeshVtxSelected(doc, m, n - 1) ? 1 : 0, line);
    }
    if (Is(name, "GetFace") || Is(name, "GetFaceShow") || Is(name, "GetFaceSelect") || Is(name, "DeleteFace")) {
      if (!InRange(interp, n, nf, "face index out of range", ln)) return nullptr;
      const MeshFace face = zv::GetMeshFace(doc, m, n - 1);
      // The three corners travel as the components of a vector and are shifted by 1: stored
      // corners 0, 4 and 7 read as (1, 5, 8). SetFace takes the same form.
      if (Is(name, "GetFace")) return VectorValue(interp, Vector(face.v[0] + 1, face.v[1] + 1, face.v[2] + 1), line);
      // Gives the whole flag word, where showAB, showBC and showAC on a face value each read one
      // bit of it.
      if (Is(name, "GetFaceShow")) return Num(interp, face.flg, line);
      if (Is(name, "GetFaceSelect")) return Num(interp, zv::IsMeshFaceSelected(doc, m, n - 1) ? 1 : 0, line);
      zv::DeleteMeshFace(doc, m, n - 1);
      return nullptr;
    }
    if (Is(name, "SelectedVtx") || Is(name, "SelectedFace")) {
      const bool vtx = Is(name, "SelectedVtx");
      // Here n counts within the selection, not within the mesh. If vertex 7 is the only one
      // selected, SelectedVtx(1) gives 7 and SelectedVtx(2) raises the range error.
      const int32_t count = vtx ? zv::NMeshSelectedVtx(doc, m) : zv::NMeshSelectedFace(doc, m);
      if (!InRange(interp, n, count, vtx ? "selected vtx index out of range" : "selected face index out of range", ln))
        return nullptr;
      return Num(interp, (vtx ? zv::NthSelectedVtx(doc, m, n - 1) : zv::NthSelectedFace(doc, m, n - 1)) + 1, ln);
    }
    // The two pointers are set as a pair, so testing orig is enough to know that has can be
    // called.
    int32_t (*orig)(const SceneDoc&, int32_t, int32_t) = nullptr;
    bool (*has)(const SceneDoc&, int32_t) = nullptr;
    if (Is(name, "OriginalVertex")) orig = zv::GetOriginalVertex, has = zv::HasOriginalVertexNumbers;
    if (Is(name, "OriginalNormal")) orig = zv::GetOriginalNormal, has = zv::HasOriginalNormalNumbers;
    if (Is(name, "OriginalTexture")) orig = zv::GetOriginalTexture, has = zv::HasOriginalTextureNumbers;
    // No error is raised here: a mesh without original numbers and a vertex number out of range
    // both give -1. Numbers that are found are shifted to count from 1.
    if (orig) return Num(interp, has(doc, m) && n >= 1 && n <= nv ? orig(doc, m, n - 1) + 1 : -1, ln);
  }
  if (na == 2 && first) {
    const int32_t n = arg(0);
    KdvRef* value = args[1];
    Vector v;
    Point p;
    if (Is(name, "SetVtx") || Is(name, "SetVtxNormal") || Is(name, "SetVtxTexCo") || Is(name, "SetVtxColor") ||
        Is(name, "SetVtxSelect")) {
      const bool select = Is(name, "SetVtxSelect");
      // With 8 vertices the setters accept 1 to 9, where 9 appends, but the selection accepts only
      // 1 to 8, since it needs a vertex that exists.
      if (!InRange(interp, n, select ? nv : nv + 1, "vertex index out of range", ln)) return nullptr;
      if (Is(name, "SetVtx") || Is(name, "SetVtxNormal")) {
        if (!VectorOf(value, v)) return fail("trying to assign non-vector to vertex");
        // A position is converted as a point, a normal by rotation only, matching what GetVtx and
        // GetVtxNormal undo when reading.
        if (Is(name, "SetVtx")) {
          interp->VectorFromUser(v, 0);
          zv::SetMeshVtx(doc, m, n - 1, v);
        } else {
          zv::SetMeshNormal(doc, m, n - 1, RotateVector(v, FromUser(interp)));
        }
      } else if (Is(name, "SetVtxTexCo")) {
        if (!PointOf(value, p)) return fail("trying to assign non-poitn to vertex");
        zv::SetMeshTexCo(doc, m, n - 1, p);
      } else if (Is(name, "SetVtxColor")) {
        if (!IsNumber(value)) return fail("trying to assign non-number to vertex color");
        // Rounded first, because TruncInt alone would cut 3.7 to 3; here it serves to clamp the
        // result and to turn NaN into 0.
        zv::SetMeshVtxColor(doc, m, n - 1, TruncInt(std::nearbyint(value->ToDouble())));
      } else {
        if (!IsNumber(value)) return fail("trying to assign non-number to vertex selection");
        zv::SelectMeshVtx(doc, m, n - 1, RoundInt(value->ToDouble()) != 0);
      }
      return nullptr;
    }
    if (Is(name, "SetFace") || Is(name, "SetFaceShow") || Is(name, "SetFaceSelect")) {
      const bool set = Is(name, "SetFace");
      // Only SetFace may name the number after the last face and so append one; flags and
      // selection need an existing face.
      if (!InRange(interp, n, set ? nf + 1 : nf, "face index out of range", ln)) return nullptr;
      if (set) {
        if (!VectorOf(value, v)) return fail("trying to assign non-vector to face");
        MeshFace face;
        // A new face starts with no flags set. For an existing one the record is loaded next, so
        // only its corners change and its flags are kept.
        face.flg = 0;
        if (n <= nf) face = zv::GetMeshFace(doc, m, n - 1);
        face.v[0] = RoundInt(v.x) - 1;
        face.v[1] = RoundInt(v.y) - 1;
        face.v[2] = RoundInt(v.z) - 1;
        zv::SetMeshFace(doc, m, n - 1, face);
      } else if (Is(name, "SetFaceShow")) {
        if (!IsNumber(value)) return fail("trying to assign non-number to face flags");
        MeshFace face = zv::GetMeshFace(doc, m, n - 1);
        // Replaces the whole flag word, so bits the script leaves out are cleared; showAB and the
        // like on a face value change a single bit.
        face.flg = RoundInt(value->ToDouble());
        zv::SetMeshFace(doc, m, n - 1, face);
      } else {
        if (!IsNumber(value)) return fail("trying to assign non-number to face select");
        zv::SelectMeshFace(doc, m, n - 1, RoundInt(value->ToDouble()) != 0);
      }
      return nullptr;
    }
  }
  if (na == 0) {
    if (Is(name, "NSelectVtx")) return Num(interp, zv::NMeshSelectedVtx(doc, m), ln);
    if (Is(name, "NSelectFace")) return Num(interp, zv::NMeshSelectedFace(doc, m), ln);
    using Act = void (*)(SceneDoc&, int32_t);
    // Actions without arguments or result share one signature, so adding another takes one more
    // row here. The names are compared in order and the first match runs.
    static const std::pair<const char*, Act> kActs[] = {
        {"ClearVtxSelect", zv::ClearVtxSelect},   {"ClearFaceSelect", zv::ClearFaceSelect},
        {"ClearMeshGeometry", zv::ClearMeshGeometry}, {"ClearVtxColor", zv::ClearVtxColor},
        {"ClearVtxNormals", zv::ClearVtxNormals}, {"ClearVtxTexCo", zv::ClearVtxTexCo},
        {"UpdateVtxs", zv::UpdateVtxs},           {"UpdateTexCos", zv::UpdateTexCos},
        {"ClearOriginalNumbers", zv::ClearOriginalNumbers},
        {"ClearOriginalVertexNumbers", zv::ClearOriginalVertexNumbers},
        {"ClearOriginalNormalNumbers", zv::ClearOriginalNormalNumbers},
        {"ClearOriginalTextureNumbers", zv::ClearOriginalTextureNumbers},
    };
    for (const auto& [n, act] : kActs)
      if (Is(name, n)) {
        act(doc, m);
        return nullptr;
      }
    if (Is(name, "SelectFacesFromVertices")) {
      zv::SelectFacesFromVertices(doc, m);
      return nullptr;
    }
    if (Is(name, "Quads")) {
      // The quads are worked out once and moved into the list value. Later edits to the mesh do
      // not reach it, so a script has to call Quads again.
      std::vector<MeshFace> quads;
      zv::Quads(doc, m, quads);
      return new ZvxMeshQuadListThing(interp, std::move(quads), ln);
    }
  }
  KdvRef* more = nullptr;
  // The returned flag tells whether the call was taken, because more may be null for a call that
  // was taken but has no result.
  if (InvokeMore(name, args, ln, more)) return more;
  return ZvxThing::Invoke(name, args, ln);
}

ZvxMeshListThing::ZvxMeshListThing(KdvInterp* in, int32_t ln)
    : ZvxTableListThing(in, ln, zvx::MeshList, A_MESH, MESH_NAME, MESH_UATTR) {}

// The new mesh gets its row in the document before the script value for it is made.
KdvRef* ZvxMeshListThing::Create() { return ZvxMakeMesh(interp, zv::NewMesh(*Doc()), line); }
