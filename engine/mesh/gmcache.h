// The mesh cache: for one mesh, ready-to-draw arrays built lazily (positions with
// the scale applied, vertex and face normals, face centres, front-face bits,
// triangle and edge index lists, texture coordinates, colours). The document keeps
// one per mesh; a cache is never refreshed in place, it is replaced when stale or
// dropped by the code that changed the mesh. The OpenGL half (Bind, Unbind, Draw,
// MakeBuffers) lives with the views.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "foundation/str.h"
#include "numeric/xform.h"

class GMSkinHooks;
class SceneDoc;
class ParallelTaskPool;

enum : int32_t { GMC_DOUBLE = 1, GMC_SKINNED = 2, GMC_VTXCACHE = 4 };
enum : uint32_t {
  GMC_BIND_VTX = 1,
  GMC_BIND_NORMAL = 2,
  GMC_BIND_TEXC = 4,
  GMC_BIND_COLOR = 8,
  GMC_BIND_VBO = 0x10000,
};

// A vertex buffer built from one cache, owned by a view (its context).
// Offsets of 0 mean the block is absent; positions start at 0.
struct MeshVBO {
  int64_t stamp = 0;
  uint32_t buffer = 0;
  int64_t normalsOffset = 0;
  int64_t texcOffset = 0;
  int64_t colorsOffset = 0;
  int64_t size = 0;
};

// A 64-byte aligned array owned by the cache.
template <typename T>
class GMArray {
 public:
  GMArray() = default;
  ~GMArray() { std::free(p_); }
  GMArray(const GMArray&) = delete;
  GMArray& operator=(const GMArray&) = delete;
  // Room for n elements, zeroed; false (and empty) on overflow or allocation failure.
  bool Alloc(int64_t n);
  void Reset() {
    std::free(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator[](int64_t i) const { return p_[i]; }

 private:
  T* p_ = nullptr;
};

class GMCache {
 public:
  // A private cache of a mesh at a frame (the document's come from GetMeshCache).
  // pool: the worker pool of the face passes (null: the process-wide one).
  // A skinned mesh bends through the form of GMSkinHooks installed when the
  // cache is made.
  GMCache(SceneDoc& doc, int32_t mesh, int32_t frame, ParallelTaskPool* pool = nullptr);
  // Everything must be unbound first.
  ~GMCache();
  GMCache(const GMCache&) = delete;
  GMCache& operator=(const GMCache&) = delete;

  // False when the mesh's lists cannot be held (counts too large); such a cache
  // draws nothing.
  bool Usable() const { return usable; }

  // Positions, and with normals the vertex normals; false when they cannot be made.
  bool Update(bool withNormals);
  void GetBBox(Vector& lo, Vector& hi);
  // What is built, nothing more: no positions give 0, no normals (0, 0, 1).
  Vector GetVertex(int32_t v) const;
  Vector GetNormal(int32_t v) const;

  bool ComputeFaceNormals();
  bool ComputeVertexNormals();
  // Front-face bits for an eye in the cache's space (mesh coordinates, scaled).
  bool CheckFaces(const Vector& eye);
  bool EnsureTexCoords();
  bool EnsureColors();
  bool EnsureEdges();
  bool EnsureTriangles();

  // Face f's front-face bit (CheckFaces must have run).
  bool FrontFacing(int32_t f) const { return (frontBits[f >> 5] >> (f & 31)) & 1u; }
  // Whether face f names three vertices of the mesh (others are skipped everywhere).
  bool FaceUsable(int32_t f) const;
  bool WideIndexes() const { return vertexCount > 65536; }
  // Byte offsets of the vertex-buffer blocks for the blocks carried.
  MeshVBO BufferLayout(bool normals, bool texc, bool colors) const;

  // ---- the OpenGL half (the views) ----
  void Bind(int32_t which);
  void Unbind(uint32_t which);
  void Draw();
  MeshVBO* MakeBuffers();

  SceneDoc* doc;
  int32_t meshIndex;
  int64_t meshRuid = 0;
  int64_t stamp = 0;
  int32_t flags = 0;
  Str meshName;
  Str vcPath;
  int32_t vcAxisMode = 0;
  int32_t vcFrameOffset = 0;
  int32_t frame = -1;
  int32_t vertexCount = 0, alignedVertexCount = 0;
  int32_t faceCount = 0, alignedFaceCount = 0;  // whole face records
  int32_t faceListCount = 0;                    // elements of the face list (stale rule)
  Vector scale;
  GMArray<double> posD;
  GMArray<float> posF;
  int32_t boxValid = 0;
  Vector bbLo, bbHi;
  GMArray<float> vtxNormals;
  GMArray<float> texCoords;
  GMArray<uint32_t> colors;
  int32_t colorComponents = 3;
  GMArray<uint8_t> triangles;  // 3 indexes per usable face, 16 or 32 bits
  int32_t triangleCount = 0;
  GMArray<uint8_t> edges;      // 2 indexes per edge, 16 or 32 bits
  int32_t edgeCount = 0;
  GMArray<float> faceNormals;
  GMArray<float> faceCentres;
  uint32_t bound = 0;
  GMArray<uint32_t> frontBits;
  MeshVBO* boundVbo = nullptr;
  ParallelTaskPool* pool;
  GMSkinHooks& skin;

 private:
  bool usable = true;
  bool MakePositions();
  // The positions from the mesh's vertex cache at the frame; false when it does not open.
  bool MakeCachedPositions();
  void FaceRange(int32_t first, int32_t count, float sign);
  void CheckRange(int32_t first, int32_t count, const float eye[3]);
  friend class ParallelGMFaceNormal;
  friend class ParallelGMFaceCheck;
};

// What the cache needs of hierarchy tracking. The base class is the headless
// form: a skinned mesh keeps its stored shape.
class GMSkinHooks {
 public:
  virtual ~GMSkinHooks() = default;
  // Bends the count positions (x, y, z each, in the cache's coordinates;
  // one of xyz and xyzF is given) of a skinned mesh to the frame.
  virtual void DeformSkinned(SceneDoc& doc, int32_t mesh, int32_t frame, double* xyz, float* xyzF, int32_t count) {
    (void)doc, (void)mesh, (void)frame, (void)xyz, (void)xyzF, (void)count;
  }
};
// Installs the hooks (null restores the headless form); answers the previous ones.
GMSkinHooks* SetGMSkinHooks(GMSkinHooks* hooks);
GMSkinHooks& CurrentGMSkinHooks();

// The document's cache of a mesh (made or replaced when stale); null for an index
// outside the mesh table or a mesh whose lists cannot be held.
GMCache* GetMeshCache(SceneDoc& doc, int32_t mesh, int32_t frame);
// Deletes the mesh's cache; an index outside the table does nothing.
void DropMeshCache(SceneDoc& doc, int32_t mesh);
// Deletes every cache and empties the table (after the views freed their buffers).
void DeleteMeshCaches(SceneDoc& doc);
// Slots in the document's table (tests).
int32_t MeshCacheSlots(const SceneDoc& doc);
