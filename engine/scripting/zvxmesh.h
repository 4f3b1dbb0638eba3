// Meshes in scripts: the "Mesh" list, one mesh with its attributes and
// element methods, and the live element lists over a mesh's vertices, vertex
// colours, normals, texture coordinates and faces; the quad list is a copy.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/meshrow.h"
#include "scripting/zvxwrap.h"

class ZvxMeshThing : public ZvxThing {
 public:
  ZvxMeshThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxMeshThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  // Maps, upkeep, edges, files, textures, links and fitting; false when the
  // call is none of them.
  bool InvokeMore(const char* name, Tab<KdvRef*>& args, int32_t line, KdvRef*& result);
};

class ZvxMeshListThing : public ZvxTableListThing {
 public:
  ZvxMeshListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxMeshListThing(interp, line); }
  KdvRef* Create() override;
};

// One kind of per-vertex or per-face list of a mesh, read live.
enum ZvxMeshElemKind : int32_t { ZVX_MESH_VTX, ZVX_MESH_VTXCOLOR, ZVX_MESH_NORM, ZVX_MESH_TEXCO, ZVX_MESH_FACE };

class ZvxMeshElemListThing : public ZvxThing {
 public:
  ZvxMeshElemListThing(KdvInterp* interp, int32_t mesh, int32_t line, int32_t kind);
  int32_t SetElem(int32_t index, KdvRef* value, KdvRef* target) override;

 protected:
  ZvxThing* Copy() override { return new ZvxMeshElemListThing(interp, Row(), line, kind_); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  int32_t kind_;
};

// The list classes by their names.
class ZvxMeshVtxListThing : public ZvxMeshElemListThing {
 public:
  ZvxMeshVtxListThing(KdvInterp* in, int32_t mesh, int32_t ln) : ZvxMeshElemListThing(in, mesh, ln, ZVX_MESH_VTX) {}
};
class ZvxMeshVtxColorListThing : public ZvxMeshElemListThing {
 public:
  ZvxMeshVtxColorListThing(KdvInterp* in, int32_t mesh, int32_t ln)
      : ZvxMeshElemListThing(in, mesh, ln, ZVX_MESH_VTXCOLOR) {}
};
class ZvxMeshNormListThing : public ZvxMeshElemListThing {
 public:
  ZvxMeshNormListThing(KdvInterp* in, int32_t mesh, int32_t ln) : ZvxMeshElemListThing(in, mesh, ln, ZVX_MESH_NORM) {}
};
class ZvxMeshTexCoListThing : public ZvxMeshElemListThing {
 public:
  ZvxMeshTexCoListThing(KdvInterp* in, int32_t mesh, int32_t ln)
      : ZvxMeshElemListThing(in, mesh, ln, ZVX_MESH_TEXCO) {}
};
class ZvxMeshFaceListThing : public ZvxMeshElemListThing {
 public:
  ZvxMeshFaceListThing(KdvInterp* in, int32_t mesh, int32_t ln) : ZvxMeshElemListThing(in, mesh, ln, ZVX_MESH_FACE) {}
};

// One face of a mesh by its 0-based number, read and written live.
class ZvxMeshFaceThing : public ZvxThing {
 public:
  ZvxMeshFaceThing(KdvInterp* interp, int32_t mesh, int32_t face, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxMeshFaceThing(interp, Row(), Index(1), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};

// The faces paired into quads, as they were when the list was made.
class ZvxMeshQuadListThing : public ZvxThing {
 public:
  ZvxMeshQuadListThing(KdvInterp* interp, std::vector<MeshFace> quads, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxMeshQuadListThing(interp, quads_, line); }
  int32_t Elements() override { return static_cast<int32_t>(quads_.size()); }
  KdvRef* MakeItem(int32_t row, int32_t line) override;

 private:
  std::vector<MeshFace> quads_;
};

class ZvxMeshQuadThing : public ZvxThing {
 public:
  ZvxMeshQuadThing(KdvInterp* interp, const MeshFace& quad, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxMeshQuadThing(interp, quad_, line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;

 private:
  MeshFace quad_;
};

KdvRef* ZvxMakeMesh(KdvInterp* interp, int32_t row, int32_t line);
