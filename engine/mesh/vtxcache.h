// Vertex caches: files that give a position for every point of a mesh at
// every frame (".pc2" little-endian, ".mdd" big-endian, ".mcx" IFF with
// 64-bit chunk sizes, ".abc" through the Alembic hooks), mapped read-only
// once per path and shared by every mesh that names the path; and the change
// of a mesh's cache choice with its undo markers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/undo.h"
#include "numeric/xform.h"

class SceneDoc;

namespace zv {

class VtxCacheAbcHooks;

class VtxCache {
 public:
  VtxCache() = default;
  ~VtxCache();
  VtxCache(const VtxCache&) = delete;
  VtxCache& operator=(const VtxCache&) = delete;

  // Maps the file and reads its header; 1 when the cache is usable (frames
  // and points above 0), else 0 with everything released.
  int32_t Open(const char* path);
  // ".abc": the archive through the installed Alembic hooks.
  int32_t OpenAbc();

  // Fills count positions for the frame (clamped to the cache's frames):
  // vertex k follows point map[k] (k without a map); a negative point, or
  // one at or past the point count, is the origin. Axis mode 1 turns a
  // stored (x, y, z) into (x, -z, y); then each component is scaled.
  void ReadFrameF(int32_t frame, const char* meshName, int32_t count, float* out, const int32_t* map,
                  const Vector& scale, int32_t axisMode) const;
  void ReadFrameD(int32_t frame, const char* meshName, int32_t count, double* out, const int32_t* map,
                  const Vector& scale, int32_t axisMode) const;

  const std::string& Path() const { return path_; }
  int32_t StartFrame() const { return start_; }
  int32_t Frames() const { return frames_; }
  int32_t Points() const { return points_; }
  bool Usable() const { return frames_ > 0 && points_ > 0; }
  bool BigEndian() const { return big_; }

 private:
  bool OpenPc2();
  bool OpenMdd();
  bool OpenMcx();
  void Release();
  // The frame's first point (a usable mapped cache only).
  const uint8_t* FrameData(int32_t frame) const;
  template <typename T>
  void Read(int32_t frame, const char* meshName, int32_t count, T* out, const int32_t* map, const Vector& scale,
            int32_t axisMode) const;

  std::string path_;
  int32_t start_ = 0, frames_ = 0, points_ = 0;
  bool big_ = false;
  std::vector<const uint8_t*> frameAt_;
  int fd_ = -1;
  const uint8_t* view_ = nullptr;
  int64_t size_ = 0;
  void* abc_ = nullptr;  // the Alembic hooks' state
  VtxCacheAbcHooks* abcForm_ = nullptr;  // the form that opened abc_: it reads and closes it
};

// What ".abc" caches need of the Alembic layer above the meshes. The base is
// the headless form: no archive opens.
class VtxCacheAbcHooks {
 public:
  virtual ~VtxCacheAbcHooks() = default;
  // The archive's state (null when it does not open); frames and points are
  // set to 1 when it opened with a top object.
  virtual void* Open(const char* path, int32_t& frames, int32_t& points);
  virtual void Close(void* state) { (void)state; }
  virtual void ReadFrameF(void* state, int32_t frame, const char* meshName, int32_t count, float* out,
                          const int32_t* map, const Vector& scale, int32_t axisMode);
  virtual void ReadFrameD(void* state, int32_t frame, const char* meshName, int32_t count, double* out,
                          const int32_t* map, const Vector& scale, int32_t axisMode);
};
VtxCacheAbcHooks* SetVtxCacheAbcHooks(VtxCacheAbcHooks* hooks);
VtxCacheAbcHooks& CurrentVtxCacheAbcHooks();

// The shared open cache of the path; null for an empty path or a file that
// did not open (remembered as failed until pruned). Prunes first when more
// than 30 s of the document clock passed since the last pruning.
VtxCache* GetVtxCache(SceneDoc& doc, const char* path);
// Destroys every open cache whose path no mesh of the document names.
void PruneVtxCaches(SceneDoc& doc);
void DestroyVtxCache(VtxCache* cache);
// Every open cache (program exit, tests).
void DestroyAllVtxCaches();
// The paths of the open caches, in list order, failed ones included (tests).
std::vector<std::string> OpenVtxCachePaths();

// The undo marker of a vertex-cache change: the "before" one (after = false)
// drops the mesh's drawing buffers and prunes on Undo, the "after" one on
// Redo, so that it runs after the values were put back.
class UndoChangeVtxCache final : public IUndo {
 public:
  UndoChangeVtxCache(SceneDoc& doc, bool after, int32_t mesh) : doc_(doc), after_(after), mesh_(mesh) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override;
  int64_t MemSize() const override { return 24; }

 private:
  SceneDoc& doc_;
  bool after_;
  int32_t mesh_;
};

// Sets the mesh's cache file (null: kept), axis mode (negative: kept) and
// frame offset (kKeepVtxCacheOffset: kept) inside the caller's undo group,
// between two markers; then drops the mesh's drawing buffers and prunes.
void ApplyVtxCacheChange(SceneDoc& doc, int32_t mesh, const char* file, int32_t axisMode, int32_t frameOffset);

}  // namespace zv
