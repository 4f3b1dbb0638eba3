// The mesh access layer: a mesh is one row of A_MESH, its number the row
// index. Every operation takes the document and the mesh number, reads and
// writes through the scene database (which records undo in the caller's open
// group) and opens no group itself. Setters that move, scale or re-parent a
// mesh refuse a locked one (ComplainLocked) and change nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scene/meshrow.h"

class SceneDoc;
class ParallelTaskPool;

namespace zv {

using MeshAxs = SceneDoc;

// ---- whole meshes ----
int32_t NMesh(const SceneDoc& doc);
// Appends a mesh with every default and a new identity; answers its number.
int32_t NewMesh(SceneDoc& doc);
// Copies the row whole to a new number with a new identity, the source's
// parent and a unique name ("Box_3" gives the first free "Box_n"); answers it.
int32_t CloneMesh(SceneDoc& doc, int32_t src);
// The name a copy of a mesh called `name` gets among the existing meshes.
std::string UniqueCloneName(const SceneDoc& doc, const std::string& name);
// Deletes the row (the lock is cleared first); later meshes move down and the
// edit mesh and the mesh selection follow.
void DeleteMesh(SceneDoc& doc, int32_t mesh);
void DeleteSelectedMeshes(SceneDoc& doc);
void ClearMeshGeometry(SceneDoc& doc, int32_t mesh);
void GetMeshFileInfo(const SceneDoc& doc, int32_t mesh, std::string& path, std::string& date);
// Without a date the present time, local then UTC.
void SetMeshFileInfo(SceneDoc& doc, int32_t mesh, const char* path, const char* date);
// A vertex-cache file, or skinning by a geometric hierarchy.
bool IsMeshDeformed(const SceneDoc& doc, int32_t mesh);
// The mesh's vertex-cache settings where given: the file (null: kept), the
// axis mode (-1: kept) and the frame offset (kKeepVtxCacheOffset: kept),
// through ApplyVtxCacheChange (mesh/vtxcache.h); then the views' mesh caches
// are flushed. Undoable: inside the caller's group.
constexpr int32_t kKeepVtxCacheOffset = int32_t(0x80000000u);
void SetMeshVtxCache(SceneDoc& doc, int32_t mesh, const char* file, int32_t axisMode, int32_t frameOffset);
// The mesh's parent object has hierarchy joints under it.
bool IsMeshGeoHSkinned(const SceneDoc& doc, int32_t mesh);
bool IsMeshLocked(const SceneDoc& doc, int32_t mesh);
void SetMeshLocked(SceneDoc& doc, int32_t mesh, bool on);

// ---- placement ----
int32_t GetMeshParent(const SceneDoc& doc, int32_t mesh);
// Keeps the objects' sorted OBJ_MESHES lists in step; the transform stays.
bool SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o);
Vector GetMeshScale(const SceneDoc& doc, int32_t mesh);
bool SetMeshScale(SceneDoc& doc, int32_t mesh, const Vector& s);
Transform GetMeshTrans(const SceneDoc& doc, int32_t mesh);
bool SetMeshTrans(SceneDoc& doc, int32_t mesh, const Transform& t);

// ---- appearance ----
bool IsMeshShown(const SceneDoc& doc, int32_t mesh);
void SetMeshShown(SceneDoc& doc, int32_t mesh, bool on);
Vector GetMeshIllumColor(SceneDoc& doc, int32_t mesh, int32_t frame);
void SetMeshIllumColorKey(SceneDoc& doc, int32_t mesh, int32_t frame, const Vector& c);
void ClearIllumination(SceneDoc& doc, int32_t mesh);
bool IsMeshIlluminated(const SceneDoc& doc, int32_t mesh);
void SetMeshIllumShot(SceneDoc& doc, int32_t mesh, int32_t shot);
// Packed 0x00BBGGRR; an illumination channel above 1 gives 255.
int32_t GetMeshColorRGB(SceneDoc& doc, int32_t mesh, int32_t frame);
// The illumination colour packed as GetMeshColorRGB packs it.
int32_t PackIllumColor(const Vector& c);

// ---- element lists ----
int32_t NMeshVtx(const SceneDoc& doc, int32_t mesh);
Vector GetMeshVtx(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetMeshVtx(SceneDoc& doc, int32_t mesh, int32_t v, const Vector& p);
int32_t NMeshFace(const SceneDoc& doc, int32_t mesh);
MeshFace GetMeshFace(const SceneDoc& doc, int32_t mesh, int32_t f);
void SetMeshFace(SceneDoc& doc, int32_t mesh, int32_t f, const MeshFace& face);
void ClearMeshFaces(SceneDoc& doc, int32_t mesh);
Vector GetMeshNormal(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetMeshNormal(SceneDoc& doc, int32_t mesh, int32_t v, const Vector& n);
void ClearVtxNormals(SceneDoc& doc, int32_t mesh);
Point GetMeshTexCo(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetMeshTexCo(SceneDoc& doc, int32_t mesh, int32_t v, const Point& p);
void ClearVtxTexCo(SceneDoc& doc, int32_t mesh);
int32_t GetMeshVtxColor(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetMeshVtxColor(SceneDoc& doc, int32_t mesh, int32_t v, int32_t c);
void ClearVtxColor(SceneDoc& doc, int32_t mesh);
// The as-loaded number lists (MESH_ORIGVTX, MESH_ORIGNORM, MESH_ORIGTEX).
int32_t GetOriginalVertex(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetOriginalVertex(SceneDoc& doc, int32_t mesh, int32_t v, int32_t n);
int32_t GetOriginalNormal(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetOriginalNormal(SceneDoc& doc, int32_t mesh, int32_t v, int32_t n);
int32_t GetOriginalTexture(const SceneDoc& doc, int32_t mesh, int32_t v);
void SetOriginalTexture(SceneDoc& doc, int32_t mesh, int32_t v, int32_t n);
void ClearOriginalVertexNumbers(SceneDoc& doc, int32_t mesh);
void ClearOriginalNormalNumbers(SceneDoc& doc, int32_t mesh);
void ClearOriginalTextureNumbers(SceneDoc& doc, int32_t mesh);
void ClearOriginalNumbers(SceneDoc& doc, int32_t mesh);
bool HasOriginalVertexNumbers(const SceneDoc& doc, int32_t mesh);
bool HasOriginalNormalNumbers(const SceneDoc& doc, int32_t mesh);
bool HasOriginalTextureNumbers(const SceneDoc& doc, int32_t mesh);
int32_t NOriginalVertex(const SceneDoc& doc, int32_t mesh);
int32_t NOriginalNormal(const SceneDoc& doc, int32_t mesh);
int32_t NOriginalTexture(const SceneDoc& doc, int32_t mesh);
Vector GetMeshVtxWorld(const SceneDoc& doc, int32_t mesh, int32_t v, int32_t frame);
void SetMeshVtxWorld(SceneDoc& doc, int32_t mesh, int32_t v, const Vector& p, int32_t frame);
// Drops the mesh's cached topology maps (mesh/meshscratch.h).
void DropMeshScratch(SceneDoc& doc, int32_t mesh);

// ---- vertex and face selection ----
int32_t NMeshSelectedVtx(const SceneDoc& doc, int32_t mesh);
int32_t NthSelectedVtx(const SceneDoc& doc, int32_t mesh, int32_t n);
bool IsMeshVtxSelected(const SceneDoc& doc, int32_t mesh, int32_t v);
void SelectMeshVtx(SceneDoc& doc, int32_t mesh, int32_t v, bool on);
void ClearVtxSelect(SceneDoc& doc, int32_t mesh);
int32_t NMeshSelectedFace(const SceneDoc& doc, int32_t mesh);
int32_t NthSelectedFace(const SceneDoc& doc, int32_t mesh, int32_t n);
bool IsMeshFaceSelected(const SceneDoc& doc, int32_t mesh, int32_t f);
void SelectMeshFace(SceneDoc& doc, int32_t mesh, int32_t f, bool on);
void ClearFaceSelect(SceneDoc& doc, int32_t mesh);
int32_t SelectFacesFromVertices(SceneDoc& doc, int32_t mesh);
void DeleteMeshFace(SceneDoc& doc, int32_t mesh, int32_t f);

// ---- world placement and geometric queries ----
Transform GetMeshWTrans(const SceneDoc& doc, int32_t mesh, int32_t frame);
bool SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& world);
// A new world transform with the vertices re-expressed so that their world
// positions stay; a pure move of the origin moves the pivot, with snapping.
bool SetMeshTransKeepShape(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& world);
void OffsetMeshVtxs(SceneDoc& doc, int32_t mesh, const Vector& d);
void UpdateVtxs(SceneDoc& doc, int32_t mesh);
void GetMeshBBox(const SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi);
void SetMeshBBox(SceneDoc& doc, int32_t mesh, const Vector& lo, const Vector& hi);
void GetMeshViewBounds(const SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& t, Vector& lo,
                       Vector& hi);
void UpdateTexCos(SceneDoc& doc, int32_t mesh);
// An axis whose coordinates are all equal maps to 0.
void CropMeshTexCos(SceneDoc& doc, int32_t mesh);
// Mean position of the selected vertices in scaled mesh coordinates; (0,0,0)
// without a selection. pool: null for the process-wide one.
Vector GetMeshSelectedCenter(SceneDoc& doc, int32_t mesh, int32_t frame, ParallelTaskPool* pool = nullptr);
// Ray parameter of the nearest face hit by origin + t * dir (world), -1 for
// none; with a hit the face and its world-oriented normal. object >= 0: that
// object's anamorphic warp applies. Hits exactly on an edge do not count;
// equal distances go to the lower face; faces naming missing vertices are
// skipped.
double IntersectMesh(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t object, const Vector& origin,
                     const Vector& dir, Vector* normal, int32_t* face, ParallelTaskPool* pool = nullptr);
// The normal at a point of a face: smooth from the vertex normals (with the
// mixing coefficients) when the mesh has them, else the flat face normal.
Vector MeshIntersectDetails(SceneDoc& doc, int32_t mesh, int32_t face, int32_t frame, const Vector& p,
                            double* coeffs);
// Where the ray meets the plane of one face (snap: the nearest of its
// vertices); false, with nothing written, for a ray parallel to the plane or
// a face naming missing vertices.
bool MeshFaceHitPoint(SceneDoc& doc, int32_t mesh, int32_t face, int32_t frame, int32_t object,
                      const Vector& origin, const Vector& dir, Vector* normal, bool snap, Vector& out);

// The weights (a, b, c), a + b + c = 1, mixing A, B, C into P by a
// least-squares fit; 0 with (1/3, 1/3, 1/3) when the decomposition fails.
int32_t SolveMixingCoefficients(const Vector& A, const Vector& B, const Vector& C, const Vector& P, double* abc);

// ---- mesh selection ----
// Program-wide count of selection changes.
extern std::atomic<int64_t> SelectionSerial;
bool IsMeshSelected(const SceneDoc& doc, int32_t mesh);
void SelectMesh(SceneDoc& doc, int32_t mesh, bool on);
void ClearMeshSelection(SceneDoc& doc);
void InvertMeshSelection(SceneDoc& doc);
int32_t NMeshSelected(const SceneDoc& doc);
int32_t NthSelectedMesh(const SceneDoc& doc, int32_t n);

// ---- texture-frame enables, texture settings, strokes ----
bool IsTextureFrameEnabled(SceneDoc& doc, int32_t mesh, int32_t frame);
void SetTextureFrameEnable(SceneDoc& doc, int32_t mesh, int32_t frame, bool on);
int32_t FindTextureFrameKey(SceneDoc& doc, int32_t mesh, int32_t frame);
void RemoveTextureFrameKey(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t flags);
bool MeshHasTexture(const SceneDoc& doc, int32_t mesh);
void SetMeshTextureFile(SceneDoc& doc, int32_t mesh, const char* text);
void SetMeshTextureCompression(SceneDoc& doc, int32_t mesh, const char* text);
void SetMeshIgnoreGarbage(SceneDoc& doc, int32_t mesh, int32_t v);
void SetMeshTiltLimit(SceneDoc& doc, int32_t mesh, double v);
int32_t NStrokes(const SceneDoc& doc, int32_t mesh);
StrokeHeader GetStroke(const SceneDoc& doc, int32_t mesh, int32_t k);
int32_t BeginStroke(SceneDoc& doc, int32_t mesh, double dens, double sz, double sharp, int32_t keyt);
int32_t AddStrokePoint(SceneDoc& doc, int32_t mesh, const Point& p);
void DeleteStroke(SceneDoc& doc, int32_t mesh, int32_t k);
void ClearStrokes(SceneDoc& doc, int32_t mesh);

}  // namespace zv
