/*
 * Feeds a mesh cache to OpenGL from a vertex buffer or, without one, from client memory.
 * MeshVBOTable::BindMeshVBO comes first and picks, makes or replaces the mesh's buffer;
 * GMCache::Bind then sets the array pointers, Draw issues the triangles and Unbind switches the
 * arrays off. The cache's bound bits and boundVbo record what is active, and comparing stamps
 * tells whether a buffer still matches the cache.
 */
#include "viewports/gmcachegl.h"

#include <cstring>

#include "foundation/crash.h"
#include "viewports/glprocs.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/glwidgets.h"

PFNGLGENBUFFERSPROC pglGenBuffers;
PFNGLDELETEBUFFERSPROC pglDeleteBuffers;
PFNGLBINDBUFFERPROC pglBindBuffer;
PFNGLBUFFERDATAPROC pglBufferData;
PFNGLBUFFERSUBDATAPROC pglBufferSubData;

namespace {

int32_t gProcState = 0;  // 0 not looked up, 1 present, -1 missing
// Kept apart from gProcState, so clearing it brings back the remembered lookup result.
bool gForcedOff = false;

// While a buffer is bound to GL_ARRAY_BUFFER, the gl...Pointer calls read their pointer argument
// as a byte offset into it.
const GLvoid* At(int64_t offset) { return reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(offset)); }

}  // namespace

bool MeshBufferProcsPresent() {
  if (gForcedOff) return false;
  if (gProcState == 0) {
    void* s[5] = {};
    const char* names[5] = {"glGenBuffers", "glDeleteBuffers", "glBindBuffer", "glBufferData", "glBufferSubData"};
    bool all = true;
    // The call stands left of &&, so the remaining names are still looked up after one is missing.
    for (int i = 0; i < 5; ++i) all = ResolveGLProc(names[i], &s[i]) && all;
    pglGenBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(s[0]);
    pglDeleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(s[1]);
    pglBindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(s[2]);
    pglBufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(s[3]);
    pglBufferSubData = reinterpret_cast<PFNGLBUFFERSUBDATAPROC>(s[4]);
    gProcState = all ? 1 : -1;
  }
  return gProcState == 1;
}

void ForceMeshBuffersOff(bool off) { gForcedOff = off; }

void DeleteMeshVBO(MeshVBO* vbo) {
  if (!vbo) return;
  // A buffer name can exist only if the entry points were found; the test also keeps a null
  // pointer from being called.
  if (vbo->buffer != 0 && gProcState == 1) {
    const GLuint name = vbo->buffer;
    pglDeleteBuffers(1, &name);
  }
  delete vbo;
}

void GMCache::Bind(int32_t which) {
  // Leaves what is not bound yet: asking for vertices and normals with vertices bound makes ask
  // the normals alone.
  uint32_t ask = static_cast<uint32_t>(which) & ~bound;
  if (boundVbo) {
    const bool dbl = (flags & GMC_DOUBLE) != 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    // The stride is three coordinates: 3 x 8 = 24 bytes for doubles, 3 x 4 = 12 for floats.
    glVertexPointer(3, dbl ? GL_DOUBLE : GL_FLOAT, dbl ? 24 : 12, At(0));
    // Positions fill the buffer from offset 0, so a zero offset for another list means the buffer
    // has none.
    if ((ask & GMC_BIND_NORMAL) && boundVbo->normalsOffset) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, At(boundVbo->normalsOffset));
    }
    if ((ask & GMC_BIND_TEXC) && boundVbo->texcOffset) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, 0, At(boundVbo->texcOffset));
    }
    if ((ask & GMC_BIND_COLOR) && boundVbo->colorsOffset) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(3, GL_UNSIGNED_BYTE, 4, At(boundVbo->colorsOffset));
    }
    bound |= ask | GMC_BIND_VTX;
    return;
  }
  // The test is on which, not ask, so a caller wanting normals names the vertices too, even when
  // they are bound already.
  if (ask & GMC_BIND_NORMAL) ZV_ASSERT_TEXT(which & GMC_BIND_VTX, "bind_which & GMC_BIND_VTX");
  if (ask & (GMC_BIND_VTX | GMC_BIND_NORMAL)) {
    // The failed bits are dropped so that bound does not claim arrays that were not enabled; the
    // same is done for texture coordinates and colours.
    if (!Update((ask & GMC_BIND_NORMAL) != 0)) ask &= ~(GMC_BIND_VTX | GMC_BIND_NORMAL);
  }
  if (ask & GMC_BIND_VTX) {
    if (flags & GMC_DOUBLE)
      glVertexPointer(3, GL_DOUBLE, 24, posD.get());
    else
      glVertexPointer(3, GL_FLOAT, 12, posF.get());
    glEnableClientState(GL_VERTEX_ARRAY);
  }
  if ((ask & GMC_BIND_NORMAL) && vtxNormals) {
    glNormalPointer(GL_FLOAT, 0, vtxNormals.get());
    glEnableClientState(GL_NORMAL_ARRAY);
  }
  if (ask & GMC_BIND_TEXC) {
    if (EnsureTexCoords()) {
      glTexCoordPointer(2, GL_FLOAT, 0, texCoords.get());
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
      ask &= ~GMC_BIND_TEXC;
    }
  }
  if (ask & GMC_BIND_COLOR) {
    if (EnsureColors()) {
      glColorPointer(colorComponents, GL_UNSIGNED_BYTE, 4, colors.get());
      glEnableClientState(GL_COLOR_ARRAY);
    } else {
      ask &= ~GMC_BIND_COLOR;
    }
  }
  bound |= ask;
}

void GMCache::Unbind(uint32_t which) {
  // Arrays that are not bound are skipped, so unbinding more than was bound is harmless.
  which &= bound;
  if (which & GMC_BIND_VTX) glDisableClientState(GL_VERTEX_ARRAY);
  if (which & GMC_BIND_NORMAL) glDisableClientState(GL_NORMAL_ARRAY);
  if (which & GMC_BIND_TEXC) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (which & GMC_BIND_COLOR) glDisableClientState(GL_COLOR_ARRAY);
  if ((which & GMC_BIND_VBO) && boundVbo) {
    if (gProcState == 1) pglBindBuffer(GL_ARRAY_BUFFER, 0);
    boundVbo = nullptr;
  }
  bound &= ~which;
}

void GMCache::Draw() {
  if (!EnsureTriangles() || triangleCount == 0) return;
  // The indexes come from client memory even when the vertices are in a buffer, as nothing here
  // binds an element array buffer. Twelve triangles pass a count of 36.
  glDrawElements(GL_TRIANGLES, 3 * triangleCount, WideIndexes() ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                 triangles.get());
}

// Brings the lists up to date, then copies them one after another into a single buffer. The caller
// owns the record; null means drawing from client memory.
MeshVBO* GMCache::MakeBuffers() {
  if (!MeshBuffersEnabled() || !MeshBufferProcsPresent() || !usable) return nullptr;
  const MeshVertexLists lists = MeshVertexListsOf(*doc, meshIndex);
  const bool n = lists.normals, t = lists.texCoords, c = lists.colors;
  if (!Update(n)) return nullptr;
  if ((t && !EnsureTexCoords()) || (c && !EnsureColors())) return nullptr;
  // Normals count only if Update really produced them, otherwise space would be laid out for a
  // list that is not there.
  MeshVBO layout = BufferLayout(n && vtxNormals, t, c);
  GLuint name = 0;
  pglGenBuffers(1, &name);
  if (name == 0) return nullptr;
  auto* vbo = new MeshVBO(layout);
  vbo->buffer = name;
  const bool dbl = (flags & GMC_DOUBLE) != 0;
  pglBindBuffer(GL_ARRAY_BUFFER, name);
  // Null data just reserves the full size; the lists are copied in below. With 100 float vertices,
  // positions take 1200 bytes, normals 1200, texture coordinates 800 and colours 400.
  pglBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbo->size), nullptr, GL_STATIC_DRAW);
  const int64_t nv = vertexCount;
  if (nv > 0) {
    pglBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(nv * (dbl ? 24 : 12)),
                     dbl ? static_cast<const void*>(posD.get()) : static_cast<const void*>(posF.get()));
    if (vbo->normalsOffset)
      pglBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vbo->normalsOffset), static_cast<GLsizeiptr>(nv * 12),
                       vtxNormals.get());
    if (vbo->texcOffset)
      pglBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vbo->texcOffset), static_cast<GLsizeiptr>(nv * 8),
                       texCoords.get());
    if (vbo->colorsOffset)
      pglBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vbo->colorsOffset), static_cast<GLsizeiptr>(nv * 4),
                       colors.get());
  }
  // Left bound, the buffer would turn later client-memory pointers into offsets.
  pglBindBuffer(GL_ARRAY_BUFFER, 0);
  return vbo;
}

void MeshVBOTable::BindMeshVBO(GMCache* cache) {
  if (!cache) return;
  const int32_t meshes = MeshRowCount(*doc);
  const int32_t m = cache->meshIndex;
  if (m < 0 || m >= meshes) return;
  if (static_cast<int32_t>(slots.size()) > meshes) {
    // The slots are raw pointers, so records past the end are deleted before resize drops them:
    // with 5 slots and 3 meshes, slots 3 and 4 go.
    for (size_t i = static_cast<size_t>(meshes); i < slots.size(); ++i) DeleteMeshVBO(slots[i]);
  }
  slots.resize(static_cast<size_t>(meshes), nullptr);
  // Taken after resize, which may move the storage. Being a reference, it writes a new or cleared
  // record straight into the slot.
  MeshVBO*& rec = slots[static_cast<size_t>(m)];
  if (rec && rec->stamp != cache->stamp) {
    // Has to precede the deletion, or the cache would keep pointing at a freed record.
    if (cache->boundVbo == rec) cache->Unbind(GMC_BIND_VBO);
    DeleteMeshVBO(rec);
    rec = nullptr;
  }
  if (!rec) rec = cache->MakeBuffers();
  // Also covers a slot left empty because no buffer could be made: the cache then goes back to
  // client memory.
  if (cache->boundVbo && cache->boundVbo != rec) {
    if (gProcState == 1) pglBindBuffer(GL_ARRAY_BUFFER, 0);
    cache->boundVbo = nullptr;
    cache->bound &= ~GMC_BIND_VBO;
  }
  if (cache->boundVbo == rec && rec) return;
  if (rec && rec->buffer != 0) {
    pglBindBuffer(GL_ARRAY_BUFFER, rec->buffer);
    cache->boundVbo = rec;
    cache->bound |= GMC_BIND_VBO;
  }
}

void MeshVBOTable::DropMeshVBO(int32_t mesh) {
  if (mesh >= 0 && static_cast<size_t>(mesh) < slots.size()) {
    // Caches are not told, so one whose boundVbo is this record has to be unbound beforehand.
    DeleteMeshVBO(slots[static_cast<size_t>(mesh)]);
    slots[static_cast<size_t>(mesh)] = nullptr;
    return;
  }
  for (MeshVBO* v : slots) DeleteMeshVBO(v);
  slots.clear();
}
