/*
 * Reads and edits a mesh through its row in the scene database: whole-row operations, placement,
 * colour, per-element lists and the vertex and face selection. Reads go through a MeshRow and
 * writes through a MeshEdit, so no mesh data is held here between calls. The mesh number is only a
 * row index and shifts on deletion, which is why objects refer to their meshes by ruid. Two pairs
 * of records have to agree: a mesh's parent field with the object's mesh list, and each sorted
 * selection list with its per-element flags. The functions here that write one side of a pair
 * therefore take care of the other as well.
 */
#include "mesh/meshaxs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "mesh/meshint.h"
#include "mesh/vtxcache.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

// ---- small helpers shared by the mesh files ----

bool RefuseLocked(const SceneDoc& doc, int32_t mesh) {
  // Callers ask this before their first write and return at once on true, so a refused change
  // leaves nothing half done.
  if (!IsMeshLocked(doc, mesh)) return false;
  ComplainLocked();
  return true;
}

// Binary search of a sorted int list: the index holding key, or -1 with hi
// the place to insert it.
int32_t SearchSortedInt(const SceneDoc& doc, int32_t t, int32_t r, int32_t a, int32_t key, int32_t& hi) {
  // The answer lies strictly between lo and hi, both of which start outside the list. With {2, 5,
  // 9}, key 5 is met at index 1; key 6 ends with lo 1 and hi 2, so it answers -1 and 6 belongs at
  // index 2. Only after -1 is hi the insertion place.
  int32_t lo = -1;
  // A missing list counts as empty, so the first key goes in at index 0.
  hi = doc.GetSafeType(t, r, a) == DT_LIS ? doc.GetCount(t, r, a) : 0;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    // A negative r means the list hangs on the table itself and not on one of its rows.
    const int32_t e = r < 0 ? doc.GetInt(t, a, mid) : doc.GetInt(t, r, a, mid);
    if (key > e)
      lo = mid;
    else if (key < e)
      hi = mid;
    else
      return mid;
  }
  return -1;
}

// ---- whole meshes ----

int32_t NMesh(const SceneDoc& doc) { return TableRows(doc, A_MESH); }

int32_t NewMesh(SceneDoc& doc) { return AppendMeshRow(doc); }

bool IsMeshLocked(const SceneDoc& doc, int32_t mesh) {
  return MeshRow(doc, mesh).Locked();
}

void SetMeshLocked(SceneDoc& doc, int32_t mesh, bool on) { MeshEdit(doc, mesh).SetLocked(on); }

// Trailing digits are cut only when an underscore stands before them: "Box_3" has the base "Box",
// while "Box12" stays whole and gives "Box12_1".
std::string UniqueCloneName(const SceneDoc& doc, const std::string& name) {
  size_t k = name.size();
  while (k > 0 && name[k - 1] >= '0' && name[k - 1] <= '9') --k;
  const std::string base = k > 0 && name[k - 1] == '_' ? name.substr(0, k - 1) : name;
  const int32_t n = NMesh(doc);
  // Ends after at most n + 1 candidates, since n meshes can take no more than n of the names.
  for (int32_t i = 1;; ++i) {
    const std::string cand = base + "_" + std::to_string(i);
    bool taken = false;
    Str s;
    for (int32_t m = 0; m < n && !taken; ++m) {
      s = MeshRow(doc, m).Name();
      taken = cand == s.Text();
    }
    if (!taken) return cand;
  }
}

int32_t CloneMesh(SceneDoc& doc, int32_t src) {
  const int32_t m = NMesh(doc);
  doc.PutNode(doc.GetNode(A_MESH, src)->Clone(), A_MESH, m);  // raw: the whole row copied
  // The new identity has to be there before SetMeshParent runs, because that function enters the
  // row's ruid in the object's mesh list.
  MeshEdit(doc, m).SetRuid(NewRuid());
  // The copied row names the source's parent, but that object does not list the clone yet. With no
  // parent set, SetMeshParent skips the removal from an old parent and only adds.
  MeshEdit(doc, m).SetParent(-1);
  const int32_t parent = MeshRow(doc, src).Int(MESH_PARENT, 0);
  if (parent >= 0) {
    // The clone inherits the lock, and SetMeshParent refuses a locked mesh, so the lock is lifted
    // for the call and then put back.
    const bool lock = MeshRow(doc, m).Locked();
    MeshEdit(doc, m).SetLocked(false);
    SetMeshParent(doc, m, parent);
    MeshEdit(doc, m).SetLocked(lock);
  }
  Str name = MeshRow(doc, src).Name();
  // The clone still carries the source's name here, so both rows count as taken while a free name
  // is sought.
  MeshEdit(doc, m).SetName(UniqueCloneName(doc, name.Text()).c_str());
  return m;
}

void DeleteMesh(SceneDoc& doc, int32_t mesh) {
  // A locked mesh would make SetMeshParent refuse and leave its ruid in the object's list after
  // the row is gone.
  MeshEdit(doc, mesh).SetLocked(false);
  // Has to come before the row is deleted, as the ruid and the old parent are read from it.
  SetMeshParent(doc, mesh, -1);
  doc.DeleteItems(1, A_MESH, mesh);  // raw: the whole row
  // The scene refers to meshes by number, so references above the deleted row drop by one.
  // Deleting mesh 2 turns edit mesh 5 into 4 and the selection {1, 2, 4} into {1, 3}; an edit mesh
  // of 2 becomes -1.
  if (doc.GetSafeType(A_SCENE, SCENE_MEDIT) == DT_INT) {
    const int32_t e = doc.GetInt(A_SCENE, SCENE_MEDIT);
    if (e == mesh)
      doc.SetInt(-1, A_SCENE, SCENE_MEDIT);
    else if (e > mesh)
      doc.SetInt(e - 1, A_SCENE, SCENE_MEDIT);
  }
  if (doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS) {
    // Runs from the back so that removing an entry does not move those still to be visited.
    for (int32_t i = doc.GetCount(A_SCENE, SCENE_SELMESH) - 1; i >= 0; --i) {
      const int32_t e = doc.GetInt(A_SCENE, SCENE_SELMESH, i);
      if (e == mesh)
        doc.DeleteItems(1, A_SCENE, SCENE_SELMESH, i);
      else if (e > mesh)
        doc.SetInt(e - 1, A_SCENE, SCENE_SELMESH, i);
    }
  }
}

void DeleteSelectedMeshes(SceneDoc& doc) {
  // The numbers are copied first, because clearing the selection empties the list they come from.
  std::vector<int32_t> list;
  for (int32_t i = 0; i < NMeshSelected(doc); ++i) list.push_back(NthSelectedMesh(doc, i));
  ClearMeshSelection(doc);
  // Taken from the back: with the numbers in ascending order, each deletion moves only meshes
  // above those still waiting, so the remaining numbers stay right.
  for (size_t i = list.size(); i-- > 0;)
    if (list[i] >= 0 && list[i] < NMesh(doc)) DeleteMesh(doc, list[i]);
}

// Empties the element lists and drops the cached topology, but keeps the row, so the mesh's number
// and identity survive.
void ClearMeshGeometry(SceneDoc& doc, int32_t mesh) {
  const auto empty = [&](int32_t a) {
    const int32_t n = MeshRow(doc, mesh).ListCount(a);
    if (n > 0) MeshEdit(doc, mesh).RemoveListElements(a, 0, n);
  };
  empty(MESH_VTX);
  ClearOriginalNumbers(doc, mesh);
  ClearMeshFaces(doc, mesh);
  ClearVtxSelect(doc, mesh);
  ClearVtxNormals(doc, mesh);
  ClearVtxTexCo(doc, mesh);
  ClearVtxColor(doc, mesh);
  ClearOriginalNumbers(doc, mesh);
  DropMeshScratch(doc, mesh);
}

void GetMeshFileInfo(const SceneDoc& doc, int32_t mesh, std::string& path, std::string& date) {
  Str s = MeshRow(doc, mesh).Text(MESH_FILENAME);
  path = s.Text();
  s = MeshRow(doc, mesh).Text(MESH_FILEDATE);
  date = s.Text();
}

void SetMeshVtxCache(SceneDoc& doc, int32_t mesh, const char* file, int32_t axisMode, int32_t frameOffset) {
  ApplyVtxCacheChange(doc, mesh, file, axisMode, frameOffset);
  ::FlushMeshCaches(doc);
}

void SetMeshFileInfo(SceneDoc& doc, int32_t mesh, const char* path, const char* date) {
  MeshEdit(doc, mesh).SetFileName(path ? path : "");
  // A null and an empty date are treated alike: both lead to the present time.
  if (date && *date) {
    MeshEdit(doc, mesh).SetFileDate(date);
    return;
  }
  // Both texts come from this one reading of the clock, so the local and the UTC part name the
  // same second.
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  char a[64], b[64], text[160];
  std::strftime(a, sizeof a, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(b, sizeof b, " (%Y-%m-%dT%H:%M:%SGMT)", &utc);
  std::snprintf(text, sizeof text, "%s%s", a, b);
  MeshEdit(doc, mesh).SetFileDate(text);
}

bool IsMeshDeformed(const SceneDoc& doc, int32_t mesh) {
  Str s = MeshRow(doc, mesh).Text(MESH_VCFILE);
  return s.Len() > 0 || IsMeshGeoHSkinned(doc, mesh);
}

bool IsMeshGeoHSkinned(const SceneDoc& doc, int32_t mesh) {
  // Skinned when a child of the parent object has no mesh of its own: that
  // joint bends its parent's mesh.
  const int32_t p = mesh >= 0 ? MeshRow(doc, mesh).Int(MESH_PARENT, 0) : -1;
  // A mesh without a parent, with a parent number out of range, or whose parent has no child list
  // is not skinned.
  if (p < 0 || p >= TableRows(doc, A_OBJECT) || ObjectRow(doc, p).Type(OBJ_CHILDREN) != DT_LIS) return false;
  for (int32_t i = 0; i < ObjectRow(doc, p).ChildCount(); ++i) {
    const int64_t id = ObjectRow(doc, p).Child(i);
    // Children are stored by ruid; an empty slot (0) or a ruid that no object row has gives -1 and
    // is passed over.
    const int32_t c = id ? FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID) : -1;
    if (c >= 0 && GeoHMeshCount(doc, c) == 0) return true;
  }
  return false;
}

// ---- placement ----

int32_t GetMeshParent(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Int(MESH_PARENT, 0); }

// Works in a fixed order: read the ruid and old parent, take the ruid out of the old object's
// list, add it to the new one, then write the parent field. Setting the same parent again removes
// and re-adds the entry. A negative o leaves the mesh without a parent.
bool SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) {
  if (RefuseLocked(doc, mesh)) return false;
  const int64_t ruid = MeshRow(doc, mesh).Ruid();
  const int32_t old = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  if (old >= 0 && old < TableRows(doc, A_OBJECT) && ObjectRow(doc, old).Type(OBJ_MESHES) == DT_LIS) {
    // The same search as SearchSortedInt, done on 64-bit ruids. It relies on the list being in
    // ascending order; a ruid that is not found leaves the list as it is.
    int32_t lo = -1, hi = ObjectRow(doc, old).MeshCount();
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      const int64_t e = ObjectRow(doc, old).Mesh(mid);
      if (ruid > e) {
        lo = mid;
      } else if (ruid < e) {
        hi = mid;
      } else {
        doc.DeleteItems(1, A_OBJECT, old, OBJ_MESHES, mid);
        break;
      }
    }
  }
  if (o >= 0) AddGeoHMesh(doc, o, ruid);
  MeshEdit(doc, mesh).SetParent(o);
  return true;
}

Vector GetMeshScale(const SceneDoc& doc, int32_t mesh) {
  Vector s;
  s = MeshRow(doc, mesh).Vec(MESH_SCALE);
  return s;
}

bool SetMeshScale(SceneDoc& doc, int32_t mesh, const Vector& s) {
  if (RefuseLocked(doc, mesh)) return false;
  MeshEdit(doc, mesh).SetScale(s);
  return true;
}

Transform GetMeshTrans(const SceneDoc& doc, int32_t mesh) {
  return MeshRow(doc, mesh).Xform();
}

bool SetMeshTrans(SceneDoc& doc, int32_t mesh, const Transform& t) {
  if (RefuseLocked(doc, mesh)) return false;
  MeshEdit(doc, mesh).SetTransform(t);
  return true;
}

// ---- appearance ----

bool IsMeshShown(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Int(MESH_SHOW, 0) != 0; }
void SetMeshShown(SceneDoc& doc, int32_t mesh, bool on) { MeshEdit(doc, mesh).SetShown(on); }

Vector GetMeshIllumColor(SceneDoc& doc, int32_t mesh, int32_t frame) {
  double c[3];
  for (int32_t k = 0; k < 3; ++k) {
    // Red, green and blue are separate key curves on consecutive attributes, so the red attribute
    // plus k picks the channel. The other illumination functions count on the same layout.
    GenKeyCurve g(&doc, 1, A_MESH, mesh, MESH_ILLUMR + k);
    // Only the lower end is limited here; values above 1 are kept for callers and cut when
    // PackIllumColor makes bytes.
    c[k] = std::max(0.0, g.Eval1(frame));
  }
  return Vector(c[0], c[1], c[2]);
}

void SetMeshIllumColorKey(SceneDoc& doc, int32_t mesh, int32_t frame, const Vector& c) {
  const double v[3] = {c.x, c.y, c.z};
  for (int32_t k = 0; k < 3; ++k) {
    GenKeyCurve g(&doc, 1, A_MESH, mesh, MESH_ILLUMR + k);
    g.SetKey1(frame, v[k]);
  }
}

void ClearIllumination(SceneDoc& doc, int32_t mesh) {
  for (int32_t k = 0; k < 3; ++k) {
    GenKeyCurve g(&doc, 1, A_MESH, mesh, MESH_ILLUMR + k);
    g.DeleteKeys(0, kDelKeysAll, false);
  }
}

// One key in one channel is enough; the colour then comes from the curves for all three channels.
bool IsMeshIlluminated(const SceneDoc& doc, int32_t mesh) {
  for (int32_t k = 0; k < 3; ++k)
    if (MeshRow(doc, mesh).ListCount(MESH_ILLUMR + k) > 0) return true;
  return false;
}

void SetMeshIllumShot(SceneDoc& doc, int32_t mesh, int32_t shot) {
  // The shot is stored by ruid and not by row number, so the link does not depend on the shot's
  // position in its table. A negative shot stores 0 for none.
  MeshEdit(doc, mesh).SetIllumShot(shot >= 0 ? ShotRow(doc, shot).Ruid() : 0);
}

int32_t PackIllumColor(const Vector& c) {
  const double v[3] = {c.x, c.y, c.z};
  int32_t out = 0;
  for (int32_t k = 0; k < 3; ++k) {
    // Channels are 8 bits: above 1 gives full intensity, below 0 none.
    const double x = std::nearbyint(std::clamp(v[k], 0.0, 1.0) * 255.0);
    // Red lands in the lowest byte. (1, 0.5, 0) gives the bytes 255, 128 and 0, packed as 0x80FF.
    out |= static_cast<int32_t>(x) << (8 * k);
  }
  return out;
}

int32_t GetMeshColorRGB(SceneDoc& doc, int32_t mesh, int32_t frame) {
  // Illumination keys take precedence over the mesh's own colour, which is used only when all
  // three curves are empty.
  if (IsMeshIlluminated(doc, mesh)) return PackIllumColor(GetMeshIllumColor(doc, mesh, frame));
  return MeshRow(doc, mesh).Color();
}

// ---- element lists ----

namespace {

// T has to be the C++ type that the type code stands for, such as Vector with DT_VEC. A
// value-initialised T is handed on as the fallback.
template <typename T>
T GetElem(const SceneDoc& doc, int32_t mesh, int32_t a, int32_t type, int32_t i) {
  return MeshRow(doc, mesh).ListElem<T>(a, type, i, T());
}

template <typename T>
void SetElem(SceneDoc& doc, int32_t mesh, int32_t a, int32_t type, int32_t i, const T& v) {
  // The value goes in as sizeof v raw bytes, so a T that does not fit the type code would store a
  // wrong layout.
  MeshEdit(doc, mesh).SetListElement(a, i, type, &v, sizeof v);
}

void EmptyList(SceneDoc& doc, int32_t mesh, int32_t a) {
  const int32_t n = MeshRow(doc, mesh).ListCount(a);
  if (n > 0) MeshEdit(doc, mesh).RemoveListElements(a, 0, n);
}

// Gives the size of a numbering from 0 that covers the whole list: {0, 3, 1} gives 4, gaps
// included, and an empty list gives 0.
int32_t LargestPlusOne(const SceneDoc& doc, int32_t mesh, int32_t a) {
  int32_t best = -1;
  const MeshRow r(doc, mesh);
  const int32_t n = r.ListCount(a);
  for (int32_t i = 0; i < n; ++i) best = std::max(best, r.IntAt(a, i, 0));
  return best + 1;
}

}  // namespace

int32_t NMeshVtx(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).VertexCount(); }
Vector GetMeshVtx(const SceneDoc& doc, int32_t mesh, int32_t v) { return GetElem<Vector>(doc, mesh, MESH_VTX, DT_VEC, v); }
void SetMeshVtx(SceneDoc& doc, int32_t mesh, int32_t v, const Vector& p) { SetElem(doc, mesh, MESH_VTX, DT_VEC, v, p); }
int32_t NMeshFace(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).FaceCount(); }
MeshFace GetMeshFace(const SceneDoc& doc, int32_t mesh, int32_t f) {
  return GetElem<MeshFace>(doc, mesh, MESH_FACE, DT_FACE, f);
}
void SetMeshFace(SceneDoc& doc, int32_t mesh, int32_t f, const MeshFace& face) {
  SetElem(doc, mesh, MESH_FACE, DT_FACE, f, face);
}
void ClearMeshFaces(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_FACE);
  // Face selection and flags are kept by face number, so they mean nothing once the faces are
  // gone.
  EmptyList(doc, mesh, MESH_SELFACE);
  EmptyList(doc, mesh, MESH_FACEFLG);
}
Vector GetMeshNormal(const SceneDoc& doc, int32_t mesh, int32_t v) {
  return GetElem<Vector>(doc, mesh, MESH_NORMAL, DT_VEC, v);
}
void SetMeshNormal(SceneDoc& doc, int32_t mesh, int32_t v, const Vector& n) {
  SetElem(doc, mesh, MESH_NORMAL, DT_VEC, v, n);
}
void ClearVtxNormals(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_NORMAL);
  // The as-loaded normal numbers describe the normals just removed, so they go with them; texture
  // coordinates are handled the same way.
  ClearOriginalNormalNumbers(doc, mesh);
  DropMeshScratch(doc, mesh);
}
Point GetMeshTexCo(const SceneDoc& doc, int32_t mesh, int32_t v) { return GetElem<Point>(doc, mesh, MESH_TEXC, DT_POINT, v); }
void SetMeshTexCo(SceneDoc& doc, int32_t mesh, int32_t v, const Point& p) { SetElem(doc, mesh, MESH_TEXC, DT_POINT, v, p); }
void ClearVtxTexCo(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_TEXC);
  ClearOriginalTextureNumbers(doc, mesh);
  DropMeshScratch(doc, mesh);
}
int32_t GetMeshVtxColor(const SceneDoc& doc, int32_t mesh, int32_t v) {
  return MeshRow(doc, mesh).ListElem<int32_t>(MESH_VTXCOLOR, DT_INT, v, 0);
}
void SetMeshVtxColor(SceneDoc& doc, int32_t mesh, int32_t v, int32_t c) { MeshEdit(doc, mesh).SetVertexColor(v, c); }
void ClearVtxColor(SceneDoc& doc, int32_t mesh) { EmptyList(doc, mesh, MESH_VTXCOLOR); }

int32_t GetOriginalVertex(const SceneDoc& doc, int32_t mesh, int32_t v) {
  return MeshRow(doc, mesh).ListElem<int32_t>(MESH_ORIGVTX, DT_INT, v, 0);
}
void SetOriginalVertex(SceneDoc& doc, int32_t mesh, int32_t v, int32_t n) { MeshEdit(doc, mesh).SetOriginalVertex(v, n); }
int32_t GetOriginalNormal(const SceneDoc& doc, int32_t mesh, int32_t v) {
  return MeshRow(doc, mesh).ListElem<int32_t>(MESH_ORIGNORM, DT_INT, v, 0);
}
void SetOriginalNormal(SceneDoc& doc, int32_t mesh, int32_t v, int32_t n) { MeshEdit(doc, mesh).SetOriginalNormal(v, n); }
int32_t GetOriginalTexture(const SceneDoc& doc, int32_t mesh, int32_t v) {
  return MeshRow(doc, mesh).ListElem<int32_t>(MESH_ORIGTEX, DT_INT, v, 0);
}
void SetOriginalTexture(SceneDoc& doc, int32_t mesh, int32_t v, int32_t n) { MeshEdit(doc, mesh).SetOriginalTexture(v, n); }
void ClearOriginalVertexNumbers(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_ORIGVTX);
  DropMeshScratch(doc, mesh);
}
void ClearOriginalNormalNumbers(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_ORIGNORM);
  DropMeshScratch(doc, mesh);
}
void ClearOriginalTextureNumbers(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_ORIGTEX);
  DropMeshScratch(doc, mesh);
}
void ClearOriginalNumbers(SceneDoc& doc, int32_t mesh) {
  EmptyList(doc, mesh, MESH_ORIGVTX);
  EmptyList(doc, mesh, MESH_ORIGNORM);
  EmptyList(doc, mesh, MESH_ORIGTEX);
  DropMeshScratch(doc, mesh);
}
// The list counts only with one entry for each vertex. A partly filled list is treated as absent,
// and the NOriginal functions then answer 0.
static bool HasFull(const SceneDoc& doc, int32_t mesh, int32_t a) {
  const int32_t n = MeshRow(doc, mesh).ListCount(a);
  return n > 0 && n == NMeshVtx(doc, mesh);
}
bool HasOriginalVertexNumbers(const SceneDoc& doc, int32_t mesh) { return HasFull(doc, mesh, MESH_ORIGVTX); }
bool HasOriginalNormalNumbers(const SceneDoc& doc, int32_t mesh) { return HasFull(doc, mesh, MESH_ORIGNORM); }
bool HasOriginalTextureNumbers(const SceneDoc& doc, int32_t mesh) { return HasFull(doc, mesh, MESH_ORIGTEX); }
int32_t NOriginalVertex(const SceneDoc& doc, int32_t mesh) {
  return HasOriginalVertexNumbers(doc, mesh) ? LargestPlusOne(doc, mesh, MESH_ORIGVTX) : 0;
}
int32_t NOriginalNormal(const SceneDoc& doc, int32_t mesh) {
  return HasOriginalNormalNumbers(doc, mesh) ? LargestPlusOne(doc, mesh, MESH_ORIGNORM) : 0;
}
int32_t NOriginalTexture(const SceneDoc& doc, int32_t mesh) {
  return HasOriginalTextureNumbers(doc, mesh) ? LargestPlusOne(doc, mesh, MESH_ORIGTEX) : 0;
}

// A zero axis gives 0 in place of a division by zero: (2, 0, 4) becomes (0.5, 0, 0.25).
Vector InverseScale(const Vector& s) {
  return Vector(s.x != 0 ? 1 / s.x : 0, s.y != 0 ? 1 / s.y : 0, s.z != 0 ? 1 / s.z : 0);
}

Vector GetMeshVtxWorld(const SceneDoc& doc, int32_t mesh, int32_t v, int32_t frame) {
  // Scale works along the mesh's own axes and so comes before the world transform; points are row
  // vectors, multiplied from the left.
  return CompMul(GetMeshVtx(doc, mesh, v), GetMeshScale(doc, mesh)) * GetMeshWTrans(doc, mesh, frame);
}

void SetMeshVtxWorld(SceneDoc& doc, int32_t mesh, int32_t v, const Vector& p, int32_t frame) {
  // Undoes GetMeshVtxWorld in reverse order, first the transform and then the scale. On an axis
  // with zero scale the stored coordinate becomes 0, as the world position cannot tell what it
  // was.
  const Vector q = p * Transform::Inverse(GetMeshWTrans(doc, mesh, frame));
  SetMeshVtx(doc, mesh, v, CompMul(q, InverseScale(GetMeshScale(doc, mesh))));
}


// ---- vertex and face selection ----

namespace {

// The selection lists and their per-element flags, by attribute, for
// vertices and faces alike.
void SelectOne(SceneDoc& doc, int32_t mesh, int32_t listAttr, int32_t flagAttr, int32_t x, bool on) {
  int32_t hi;
  // The sorted list decides whether x is selected; the flag is a copy for quick lookup. Selecting
  // 6 in {2, 5, 9} finds no entry and hi 2, which gives {2, 5, 6, 9}. Asking for the state x
  // already has writes nothing.
  const int32_t at = SearchSortedInt(doc, A_MESH, mesh, listAttr, x, hi);
  MeshEdit e(doc, mesh);
  if (at >= 0) {
    if (on) return;
    e.SetListInt(flagAttr, x, 0);
    e.RemoveListElements(listAttr, at, 1);
    return;
  }
  if (!on) return;
  e.SetListInt(flagAttr, x, 1);
  // Inserting at hi keeps the list ascending, which the next binary search depends on.
  e.InsertListElements(listAttr, hi, 1);
  e.SetListInt(listAttr, hi, x);
}

void ClearSel(SceneDoc& doc, int32_t mesh, int32_t listAttr, int32_t flagAttr) {
  const int32_t n = MeshRow(doc, mesh).ListCount(listAttr);
  // The list tells which flags are set, so the flags are cleared before the list is emptied; only
  // selected elements are visited.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = MeshRow(doc, mesh).IntAt(listAttr, i, -1);  // a row read after each write
    if (x >= 0) MeshEdit(doc, mesh).SetListInt(flagAttr, x, 0);
  }
  if (n > 0) MeshEdit(doc, mesh).RemoveListElements(listAttr, 0, n);
}

bool Flagged(const SceneDoc& doc, int32_t mesh, int32_t flagAttr, int32_t x) {
  // Reads the flag directly without searching the list; the fallback 0 makes an element without a
  // flag unselected.
  return MeshRow(doc, mesh).IntAt(flagAttr, x, 0) != 0;
}

}  // namespace

int32_t NMeshSelectedVtx(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).ListCount(MESH_SELVTX); }
int32_t NthSelectedVtx(const SceneDoc& doc, int32_t mesh, int32_t n) {
  return MeshRow(doc, mesh).IntAt(MESH_SELVTX, n, -1);
}
bool IsMeshVtxSelected(const SceneDoc& doc, int32_t mesh, int32_t v) { return Flagged(doc, mesh, MESH_VTXFLG, v); }
void SelectMeshVtx(SceneDoc& doc, int32_t mesh, int32_t v, bool on) {
  SelectOne(doc, mesh, MESH_SELVTX, MESH_VTXFLG, v, on);
}
void ClearVtxSelect(SceneDoc& doc, int32_t mesh) { ClearSel(doc, mesh, MESH_SELVTX, MESH_VTXFLG); }
int32_t NMeshSelectedFace(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).ListCount(MESH_SELFACE); }
int32_t NthSelectedFace(const SceneDoc& doc, int32_t mesh, int32_t n) {
  return MeshRow(doc, mesh).IntAt(MESH_SELFACE, n, -1);
}
bool IsMeshFaceSelected(const SceneDoc& doc, int32_t mesh, int32_t f) { return Flagged(doc, mesh, MESH_FACEFLG, f); }
void SelectMeshFace(SceneDoc& doc, int32_t mesh, int32_t f, bool on) {
  SelectOne(doc, mesh, MESH_SELFACE, MESH_FACEFLG, f, on);
}
void ClearFaceSelect(SceneDoc& doc, int32_t mesh) { ClearSel(doc, mesh, MESH_SELFACE, MESH_FACEFLG); }

int32_t SelectFacesFromVertices(SceneDoc& doc, int32_t mesh) {
  int32_t k = 0;
  for (int32_t f = 0; f < NMeshFace(doc, mesh); ++f) {
    const MeshFace face = GetMeshFace(doc, mesh, f);
    // A face is taken only when all three of its corners are selected.
    if (!IsMeshVtxSelected(doc, mesh, face.v[0]) || !IsMeshVtxSelected(doc, mesh, face.v[1]) ||
        !IsMeshVtxSelected(doc, mesh, face.v[2]))
      continue;
    MeshEdit(doc, mesh).SetListInt(MESH_FACEFLG, f, 1);
    // Faces are visited in rising order, so the entries written here are ascending, as SelectOne's
    // search needs.
    MeshEdit(doc, mesh).SetListInt(MESH_SELFACE, k++, f);
  }
  return k;
}

void DeleteMeshFace(SceneDoc& doc, int32_t mesh, int32_t f) {
  MeshEdit(doc, mesh).RemoveFaces(f, 1);
  // Faces behind the removed one have moved down, so selected numbers above f drop by one:
  // deleting face 5 turns {2, 5, 7} into {2, 6}. Going backwards keeps the removal from skipping
  // an entry.
  for (int32_t i = MeshRow(doc, mesh).ListCount(MESH_SELFACE) - 1; i >= 0; --i) {
    const int32_t e = MeshRow(doc, mesh).IntAt(MESH_SELFACE, i, -1);
    if (e == f)
      MeshEdit(doc, mesh).RemoveListElements(MESH_SELFACE, i, 1);
    else if (e > f)
      MeshEdit(doc, mesh).SetListInt(MESH_SELFACE, i, e - 1);
  }
}

}  // namespace zv
