// The OpenGL half of the mesh cache: client-array and vertex-buffer binding, the
// triangle draw, the buffer entry points, and a view's table of per-mesh vertex
// buffers (a view's context must be current for everything here).
#pragma once

#include "controls/gui.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "mesh/gmcache.h"

extern PFNGLGENBUFFERSPROC pglGenBuffers;
extern PFNGLDELETEBUFFERSPROC pglDeleteBuffers;
extern PFNGLBINDBUFFERPROC pglBindBuffer;
extern PFNGLBUFFERDATAPROC pglBufferData;
extern PFNGLBUFFERSUBDATAPROC pglBufferSubData;

// Looks the five buffer entry points up on the first call; when one is missing
// buffers stay off for the rest of the run. True while they are usable.
bool MeshBufferProcsPresent();
// Tests: behave as if the entry points were missing (true) or look again (false).
void ForceMeshBuffersOff(bool off);

// Deletes the record and its buffer.
void DeleteMeshVBO(MeshVBO* vbo);

// A view's vertex buffers, one slot per mesh.
class MeshVBOTable {
 public:
  explicit MeshVBOTable(SceneDoc& d) : doc(&d) {}
  // Buffers belong to the view's context: DropMeshVBO(-1) with it current first.
  ~MeshVBOTable() = default;
  // Binds the mesh's buffer to the cache (made or remade when its stamp changed);
  // without one the cache draws from client memory.
  void BindMeshVBO(GMCache* cache);
  // One mesh's buffer; an index outside the table drops them all.
  void DropMeshVBO(int32_t mesh);

  SceneDoc* doc;
  std::vector<MeshVBO*> slots;
};
