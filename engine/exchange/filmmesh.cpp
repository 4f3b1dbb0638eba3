// FBX export of meshes: control points, normals, texture-coordinate sets and
// polygons, far-mesh keys, Phong materials with the mesh and shot textures,
// and point caches for deformed and anamorphic meshes.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exchange/exgeom.h"
#include "exchange/exmotion.h"
#include "exchange/filmbox.h"
#include "foundation/errlog.h"
#include "geoh/geohweights.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/meshscratch.h"
#include "mesh/meshtopo.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

using namespace zv::fbx;

namespace {

// Writes scene meshes into an FBX scene as nodes with geometry, a Phong material, textures and,
// where needed, a point cache or a skin. ExportMesh builds the node and stores it in meshNodes,
// which FbxExportSkin reads, so it must run first for that mesh. ChooseNumbering decides how mesh
// vertices map to exported indices, and geometry, caches and skins all call it so that their point
// order agrees. Source and Target walk that mapping in the two directions. Bad data is replaced or
// left out, counted, and reported once per kind for a mesh.
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Transform& t) {
  for (auto& r : t.m)
    for (double v : r)
      if (!std::isfinite(v)) return false;
  return true;
}

// Red sits in the lowest byte: 0x0000ff gives (1, 0, 0). Bits above the 24th are ignored.
FbxDouble3 Rgb(int32_t c) {
  return FbxDouble3((c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0);
}

// Adds a key with linear interpolation. Callers put their calls between KeyModifyBegin and
// KeyModifyEnd on the curve.
void Key(FbxAnimCurve* c, FbxTime t, double v) {
  const int k = c->KeyAdd(t);
  c->KeySet(k, t, float(v), FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eTangentAuto, 0.0f, 0.0f,
            FbxAnimCurveDef::eWeightedNone, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f);
}

// One group of index maps: mesh vertex to exported index (len entries) and
// back (n entries); no maps: the vertex numbers themselves, n vertices.
struct Group {
  // Both maps are set or both are null; GroupOf sees to that. The arrays are borrowed, not owned.
  const int32_t* to = nullptr;
  const int32_t* from = nullptr;
  int32_t len = 0, n = 0;
};
// Three separate groups, since normals and texture coordinates may be shared between vertices
// differently from positions.
struct Numbering {
  Group vtx, nrm, tex;
};

// An incomplete pair of maps or a negative count falls back to the plain numbering of V vertices.
Group GroupOf(const int32_t* to, const int32_t* from, int32_t len, int32_t n, int32_t V) {
  if (!to || !from || n < 0) return Group{nullptr, nullptr, 0, V};
  return Group{to, from, len, n};
}

// The numbering of the exported control points, normals and texture coordinates.
void ChooseNumbering(FbxExportJob& job, int32_t m, int32_t V, int32_t N, int32_t T, Numbering& out) {
  SceneDoc& doc = *job.document;
  const Group plain{nullptr, nullptr, 0, V};
  // The plain numbering stands unless a branch below finds usable maps.
  out.vtx = out.nrm = out.tex = plain;
  zv::MeshVertexMaps orig, uniq;
  if (job.useOriginals) zv::GetMeshOriginalInfo(doc, m, orig, 0);
  if (job.useOriginals && orig.toVtx && orig.fromVtx) {
    out.vtx = GroupOf(orig.toVtx, orig.fromVtx, orig.count, orig.nVtx, V);
    // The unique map is fetched only if normals or texture coordinates exist that the original
    // info does not map.
    if ((N > 0 && !orig.toNorm) || (T > 0 && !orig.toTex)) zv::GetMeshUniqueMap(doc, m, uniq, 0);
    auto missing = [&](const int32_t* to, const int32_t* from, int32_t n) {
      // With as many originals as mesh vertices, the vertex maps serve for the other data as well;
      // otherwise the unique maps fill the gap.
      if (V == orig.nVtx) return out.vtx;
      return GroupOf(to, from, uniq.count, n, V);
    };
    out.nrm = orig.toNorm ? GroupOf(orig.toNorm, orig.fromNorm, orig.count, orig.nNorm, V)
                          : missing(uniq.toNorm, uniq.fromNorm, uniq.nNorm);
    out.tex = orig.toTex ? GroupOf(orig.toTex, orig.fromTex, orig.count, orig.nTex, V)
                         : missing(uniq.toTex, uniq.fromTex, uniq.nTex);
  } else if (job.makeVertUniq) {
    zv::GetMeshUniqueMap(doc, m, uniq, 0);
    // If merging leaves the vertex count unchanged, the plain numbering is kept and no index maps
    // are written.
    if (uniq.toVtx && uniq.nVtx != V) {
      out.vtx = GroupOf(uniq.toVtx, uniq.fromVtx, uniq.count, uniq.nVtx, V);
      out.nrm = GroupOf(uniq.toNorm, uniq.fromNorm, uniq.count, uniq.nNorm, V);
      out.tex = GroupOf(uniq.toTex, uniq.fromTex, uniq.count, uniq.nTex, V);
    }
  }
}

// Exported index k's mesh vertex: -1 for none and for entries outside the mesh.
int32_t Source(const Group& g, int32_t k, int32_t V, int32_t& bad) {
  // An entry of -1 means no vertex and is not an error; only entries below -1 or from V up are
  // counted. With V = 8, -1 passes quietly while 9 raises bad.
  const int32_t v = g.from ? g.from[k] : (k < V ? k : -1);
  if (v < -1 || v >= V) {
    ++bad;
    return -1;
  }
  return v;
}

// Mesh vertex v's exported index, -1 when the map leaves its table.
int32_t Target(const Group& g, int32_t v) {
  // Expects v >= 0, which ExportMesh checks before it calls.
  if (!g.to) return v < g.n ? v : -1;
  if (v >= g.len) return -1;
  const int32_t k = g.to[v];
  return k >= 0 && k < g.n ? k : -1;
}

// Takes a total rather than one event, so a damaged mesh gives one message per kind of problem.
// The name is cut at 200 characters to leave room for the text after it.
void Report(const std::string& mesh, int32_t count, const char* what) {
  if (count <= 0) return;
  char line[512];
  std::snprintf(line, sizeof line, "FBX export of mesh \"%.200s\": %d %s", mesh.c_str(), int(count), what);
  LogAndShowError(line);
}

// Creates the layer on first use. ExportMesh and MakeMaterial both go through here, so normals,
// texture coordinates and materials end up on the same layer.
FbxLayer* Layer0(FbxMesh* mesh) {
  if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
  return mesh->GetLayer(0);
}

// A null file leaves the name unset; MakeShotTexture passes null because it works out its path
// later.
void CommonTexture(FbxFileTexture* t, const std::string* file, bool transparency) {
  if (file) t->SetFileName(file->c_str());
  t->SetTextureUse(FbxTexture::eStandard);
  t->SetMappingType(FbxTexture::eUV);
  t->SetMaterialUse(FbxFileTexture::eModelMaterial);
  if (transparency) {
    t->SetBlendMode(FbxTexture::eTranslucent);
    t->SetAlphaSource(FbxTexture::eBlack);
  }
  t->SetSwapUV(false);
  t->SetTranslation(0, 0);
  t->SetScale(1, 1);
  t->SetRotation(0, 0, 0);
}

// The file part of a path: after the last "/" or "\", else without a drive prefix.
std::string FilePart(const std::string& path) {
  // Both separators are accepted on every platform: "C:\shots\a.mov" and "C:a.mov" both give
  // "a.mov".
  const size_t k = path.find_last_of("/\\");
  if (k != std::string::npos) return path.substr(k + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

// Returns the first vertex-cache deformer, or null if the node, its geometry or the deformer is
// absent. This is how the cache writer finds what AttachVertexCache made.
FbxVertexCacheDeformer* CacheDeformerOf(FbxNode* node) {
  FbxGeometry* g = node ? node->GetGeometry() : nullptr;
  return g ? dynamic_cast<FbxVertexCacheDeformer*>(g->GetDeformer(0, FbxDeformer::eVertexCache)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- meshes

void FbxExportJob::ExportMesh(int32_t m, FbxNode* parent, int32_t camera) {
  SceneDoc& doc = *document;
  if (m < 0 || m >= int32_t(meshNodes.size()) || !parent) return;
  if (!MeshRow(doc, m).Exported()) return;
  const std::string name = ExportTextOf(doc, A_MESH, m, MESH_NAME);
  const int32_t V = MeshRow(doc, m).VertexCount(), N = MeshRow(doc, m).NormalCount(),
                T = MeshRow(doc, m).TexCoordCount();
  Numbering num;
  ChooseNumbering(*this, m, V, N, T, num);

  FbxNode* node = FbxNode::Create(scene, name.c_str());
  FbxMesh* mesh = FbxMesh::Create(scene, "");
  node->SetNodeAttribute(mesh);
  // Registers the node for FbxExportSkin; a mesh turned away above leaves its slot as it was.
  meshNodes[size_t(m)] = node;
  FbxLayer* layer = Layer0(mesh);
  Transform local = toInternal * zv::GetMeshTrans(doc, m) * toExport;
  if (!Finite(local)) {
    Report(name, 1, "transform is not finite; the identity is written");
    local.SetIdentity();
  }
  FbxSetNodeXform(*this, local, node);

  const int32_t nObj = TableRows(doc, A_OBJECT);
  const bool far = MeshRow(doc, m).Far();
  // A far mesh is not treated as anamorphic, whatever the camera's state.
  const bool anamorphic = fixAD != 0 && camera >= 0 && camera < nObj && !far && ObjAnaDistState(doc, camera) != 0;

  // A far mesh follows its parent object's position key by key.
  const int32_t meshParent = MeshRow(doc, m).Parent();
  if (far && !anamorphic && meshParent >= 0 && meshParent < nObj) {
    // The curve node is created before its three channel curves are asked for.
    node->LclTranslation.GetCurveNode(animLayer, true);
    static const char* kChannel[3] = {"X", "Y", "Z"};
    FbxAnimCurve* c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = node->LclTranslation.GetCurve(animLayer, "Lcl Translation", kChannel[k], true);
      c[k]->KeyModifyBegin();
    }
    // The mesh's own offset, already in export axes, is added to the object's position at each
    // frame: an object at x = 100 and an offset of 2 give 102 before scaling.
    const Vector t = local.Row(3);
    for (int32_t f = firstFrame; f <= lastFrame; ++f) {
      KeyedTransform kt;
      // A frame without a pose gets no key, so the linear curve runs straight across the gap.
      if (!ExportPoseAt(doc, meshParent, f, kt)) continue;
      const Vector o = kt.xf.Row(3) * toExport;
      if (!Finite(o)) continue;
      const FbxTime time = FbxKeyTime(*this, f);
      Key(c[0], time, scaling * (o.x + t.x));
      Key(c[1], time, scaling * (o.y + t.y));
      Key(c[2], time, scaling * (o.z + t.z));
    }
    for (FbxAnimCurve* k : c) k->KeyModifyEnd();
  }

  // Control points.
  int32_t badMap = 0, nonFinite = 0, shortList = 0;
  // This is the count of exported points, which can be smaller than V when vertices are merged.
  const int32_t cpCount = num.vtx.n;
  mesh->InitControlPoints(cpCount);
  FbxVector4* cp = mesh->GetControlPoints();
  const Vector S = zv::GetMeshScale(doc, m);
  // Positions are kept only if face normals must be worked out later. They are stored without the
  // export scaling, which does not change a normal's direction.
  std::vector<Vector> kept(N == 0 ? size_t(cpCount) : 0);
  for (int32_t i = 0; i < cpCount; ++i) {
    const int32_t v = Source(num.vtx, i, V, badMap);
    Vector q;
    if (v >= 0) {
      const Vector P = zv::GetMeshVtx(doc, m, v);
      if (Finite(P)) q = CompMul(P, S) * toExport;
      else ++nonFinite;
      // Tested again, because scaling a finite position can still overflow.
      if (!Finite(q)) q = Vector();
    }
    cp[i] = FbxVector4(scaling * q.x, scaling * q.y, scaling * q.z, 1.0);
    if (N == 0) kept[size_t(i)] = q;
  }

  // Normals.
  FbxLayerElementNormal* normals = FbxLayerElementNormal::Create(mesh, "");
  const bool normalMap = N > 0 && num.nrm.to;
  // The layout follows the data: one normal per face if the mesh has none, an index per face
  // corner if a map exists, else one per control point.
  if (N == 0) {
    normals->SetMappingMode(FbxLayerElement::eByPolygon);
    normals->SetReferenceMode(FbxLayerElement::eDirect);
  } else if (normalMap) {
    normals->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    normals->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  } else {
    normals->SetMappingMode(FbxLayerElement::eByControlPoint);
    normals->SetReferenceMode(FbxLayerElement::eDirect);
  }
  if (N > 0) {
    const int32_t count = normalMap ? num.nrm.n : cpCount;
    for (int32_t i = 0; i < count; ++i) {
      // Every exported index gets an entry even if it has no source, since readers find the normal
      // by position in the array.
      const int32_t v = normalMap ? Source(num.nrm, i, V, badMap) : Source(num.vtx, i, V, badMap);
      Vector n(0, 0, 1);
      if (v >= N) ++shortList;
      if (v >= 0 && v < N) {
        const Vector s = zv::GetMeshNormal(doc, m, v);
        // Normals scale by the products of the other two axes, which keeps them square to the
        // surface and needs no division. With S = (2, 1, 1), (1, 1, 0) becomes (1, 2, 0), then
        // about (0.447, 0.894, 0).
        n = Vector(S.y * S.z * s.x, S.z * S.x * s.y, S.x * S.y * s.z);
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (!std::isfinite(len)) n = Vector(), ++nonFinite;
        else if (len != 0) n = Vector(n.x / len, n.y / len, n.z / len);
        n = n * toExport;
      }
      normals->GetDirectArray().Add(FbxVector4(n.x, n.y, n.z, 1.0));
    }
    layer->SetNormals(normals);
  }

  // Texture-coordinate sets.
  const int32_t optT = optionT;
  // Bit 4 forces the emissive set; bit 1 asks for it only where the mesh's own flag is 0. A mesh
  // without the flag counts as 1.
  const bool emissive = (optT & 4) != 0 || ((optT & 1) != 0 && MeshRow(doc, m).Int(MESH_TXTR_ISLIT, 1) == 0);
  FbxLayerElementUV *uvDiff = nullptr, *uvEmit = nullptr, *uvTrans = nullptr;
  const bool texMap = T > 0 && num.tex.to;
  if (T > 0) {
    std::vector<FbxLayerElementUV*> sets;
    // The set names must match those that the texture helpers put in UVSet, as a texture finds its
    // coordinates by name.
    uvDiff = FbxLayerElementUV::Create(mesh, (name + "_UVDiff").c_str());
    sets.push_back(uvDiff);
    if (emissive) sets.push_back(uvEmit = FbxLayerElementUV::Create(mesh, (name + "_UVEmit").c_str()));
    // No texture-alpha test yet: the transparency set follows the option alone.
    if (doAlphaTrans) sets.push_back(uvTrans = FbxLayerElementUV::Create(mesh, (name + "_UVTrans").c_str()));
    // All sets receive the same coordinates and the same indices; they differ only in name and in
    // the channel they are bound to.
    for (FbxLayerElementUV* e : sets) {
      e->SetMappingMode(texMap ? FbxLayerElement::eByPolygonVertex : FbxLayerElement::eByControlPoint);
      e->SetReferenceMode(texMap ? FbxLayerElement::eIndexToDirect : FbxLayerElement::eDirect);
    }
    const int32_t bits = TexFlipBits(MeshRow(doc, m).Int(MESH_TXTR_FLIP, 0));
    const int32_t count = texMap ? num.tex.n : cpCount;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t v = texMap ? Source(num.tex, i, V, badMap) : Source(num.vtx, i, V, badMap);
      // A point without a texture coordinate gets (0, 0), so the array keeps its length.
      double p = 0, q = 0;
      if (v >= T) ++shortList;
      if (v >= 0 && v < T) {
        const Point uv = zv::GetMeshTexCo(doc, m, v);
        p = uv.x, q = uv.y;
        ApplyTexFlip(bits, p, q);
      }
      for (FbxLayerElementUV* e : sets) e->GetDirectArray().Add(FbxVector2(p, q));
    }
  }

  // Polygons.
  std::vector<MeshFace> faces;
  if (doQuad) {
    zv::Quads(doc, m, faces);
  } else {
    const int32_t nf = MeshRow(doc, m).FaceCount();
    faces.reserve(size_t(nf));
    for (int32_t f = 0; f < nf; ++f) faces.push_back(zv::GetMeshFace(doc, m, f));
  }
  int32_t skipped = 0;
  std::vector<int32_t> firstThree;
  for (const MeshFace& f : faces) {
    // A negative flg marks a quad and holds the fourth vertex as its complement: -8 gives vertex
    // 7. Otherwise the face is a triangle.
    int32_t vs[4] = {f.v[0], f.v[1], f.v[2], f.flg < 0 ? ~f.flg : -1};
    const int32_t corners = f.flg < 0 ? 4 : 3;
    int32_t pi[4], ni[4], ti[4];
    bool ok = true;
    // All corners are resolved before the polygon is begun, so a bad face leaves nothing half
    // written in the mesh or the index arrays.
    for (int32_t k = 0; k < corners && ok; ++k) {
      if (vs[k] < 0 || vs[k] >= V) { ok = false; break; }
      pi[k] = Target(num.vtx, vs[k]);
      // Without a map, 0 is a placeholder that passes the test below and is never written.
      ni[k] = normalMap ? Target(num.nrm, vs[k]) : 0;
      ti[k] = texMap ? Target(num.tex, vs[k]) : 0;
      ok = pi[k] >= 0 && ni[k] >= 0 && ti[k] >= 0;
    }
    if (!ok) {
      ++skipped;
      continue;
    }
    mesh->BeginPolygon(-1, -1, -1, false);
    for (int32_t k = 0; k < corners; ++k) mesh->AddPolygon(pi[k], -1);
    mesh->EndPolygon();
    for (int32_t k = 0; k < corners; ++k) {
      // One index per corner, in the order the polygons were written, is what the
      // by-polygon-vertex mode needs.
      if (normalMap) normals->GetIndexArray().Add(ni[k]);
      if (texMap)
        for (FbxLayerElementUV* e : {uvDiff, uvEmit, uvTrans})
          if (e) e->GetIndexArray().Add(ti[k]);
    }
    // Three points per written face. Skipped faces add none, so the normals built from this list
    // stay matched to the polygons.
    if (N == 0) firstThree.insert(firstThree.end(), pi, pi + 3);
  }
  if (uvDiff) layer->SetUVs(uvDiff, FbxLayerElement::eTextureDiffuse);
  if (uvEmit) layer->SetUVs(uvEmit, FbxLayerElement::eTextureEmissive);
  if (uvTrans) layer->SetUVs(uvTrans, FbxLayerElement::eTextureTransparencyFactor);
  // Edges are derived from the polygons, so this waits until all of them are in.
  mesh->BuildMeshEdgeArray();
  if (N == 0) {
    for (size_t k = 0; k + 2 < firstThree.size(); k += 3) {
      const Vector& a = kept[size_t(firstThree[k])];
      const Vector u = kept[size_t(firstThree[k + 1])] - a, w = kept[size_t(firstThree[k + 2])] - a;
      // The cross product of two edges from the first corner; a quad's fourth corner has no say.
      // Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1). A face without area keeps a zero normal.
      Vector n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
      const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (len != 0 && std::isfinite(len)) n = Vector(n.x / len, n.y / len, n.z / len);
      else if (!std::isfinite(len)) n = Vector();
      normals->GetDirectArray().Add(FbxVector4(n.x, n.y, n.z, 1.0));
    }
    layer->SetNormals(normals);
  }
  Report(name, skipped, "faces name vertices or map entries outside their tables; they are left out");
  Report(name, badMap, "map entries lie outside the vertex list; they are written as the origin");
  Report(name, nonFinite, "vertices or normals are not finite; they are written as the origin");
  Report(name, shortList, "vertices lack a normal or texture coordinate; defaults are written");

  // Node settings, material and textures.
  parent->AddChild(node);
  node->SetShadingMode(FbxNode::eFullShading);
  node->SetVisibility(MeshRow(doc, m).Shown());
  // Bit 2 casts and bit 1 receives, so the default of 3 does both and 2 only casts.
  const int32_t shadow = MeshRow(doc, m).Int(MESH_SHADOW, 3);
  mesh->CastShadow.Set((shadow & 2) != 0);
  mesh->ReceiveShadow.Set((shadow & 1) != 0);
  FbxSurfacePhong* material =
      MakeMaterial(node, MeshRow(doc, m).Int(MESH_COLOR, 0xffffff), MeshRow(doc, m).Opacity());
  const std::string texture = ExportTextOf(doc, A_MESH, m, MESH_TXTR_FNAME);
  if (!texture.empty()) {
    // The coordinate sets decide which textures are made: a mesh without texture coordinates gets
    // none, though its highlights are still turned off below.
    if (uvDiff) AddDiffuseTexture(name, texture, material, emissive);
    if (uvEmit) AddEmissiveTexture(name, texture, material);
    if (uvTrans) AddTransparencyTexture(name, texture, material);
    material->Shininess.Set(0.0);
    material->Specular.Set(FbxDouble3(0, 0, 0));
    material->SpecularFactor.Set(0.0);
  }
  // Follows the texture helpers, which set Diffuse themselves.
  if (zv::IsMeshIlluminated(doc, m)) FbxExportKeyedColor(*this, material->Diffuse, A_MESH, m, MESH_ILLUMR);

  // Point caches.
  if (((pcmode == 0 || pcmode == 1) && zv::IsMeshDeformed(doc, m)) || anamorphic) {
    // If attaching fails, the writer finds no deformer and returns without a second message.
    AttachVertexCache(node);
    WriteMeshVertexCache(m, node, anamorphic ? camera : -1);
  }
}

// ---------------------------------------------------------------- materials and textures

FbxSurfacePhong* FbxExportJob::MakeMaterial(FbxNode* node, int32_t colour, double opacity) {
  const std::string name = std::string(node->GetName()) + "Material";
  // The material layer is written only if the node already holds a mesh, so the mesh must be set
  // as its attribute beforehand.
  if (FbxMesh* mesh = node->GetMesh()) {
    FbxLayerElementMaterial* e = FbxLayerElementMaterial::Create(mesh, name.c_str());
    e->SetMappingMode(FbxLayerElement::eAllSame);
    e->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    Layer0(mesh)->SetMaterials(e);
    // One entry serves the whole mesh and points at the node's material 0.
    e->GetIndexArray().Add(0);
  }
  FbxSurfacePhong* mat = FbxSurfacePhong::Create(scene, name.c_str());
  mat->ShadingModel.Set("Phong");
  const FbxDouble3 c = Rgb(colour);
  mat->Diffuse.Set(c);
  mat->DiffuseFactor.Set(1.0);
  mat->Ambient.Set(c);
  mat->AmbientFactor.Set(0.3);
  mat->EmissiveFactor.Set(0.0);
  // Transparency is the complement of opacity: 0.75 gives 0.25. A fully opaque mesh leaves the
  // property untouched.
  const double t = 1.0 - opacity;
  if (t != 0.0 || std::isnan(t)) mat->TransparentColor.Set(FbxDouble3(t, t, t));
  // Older materials are cleared so that the new one takes index 0, as the layer element expects.
  node->RemoveAllMaterials();
  node->AddMaterial(mat);
  return mat;
}

void FbxExportJob::AddDiffuseTexture(const std::string& mesh, const std::string& file, FbxSurfacePhong* mat,
                                     bool emissive) {
  FbxFileTexture* t = FbxFileTexture::Create(scene, (mesh + "DiffTexture").c_str());
  CommonTexture(t, &file, false);
  t->UVSet.Set(mesh + "_UVDiff");
  mat->Diffuse.ConnectSrcObject(t);
  // For an emissive mesh the diffuse colour and factor go to zero, so the image is not also lit;
  // AddEmissiveTexture then supplies it.
  if (emissive) {
    mat->Diffuse.Set(FbxDouble3(0, 0, 0));
    mat->DiffuseFactor.Set(0.0);
  } else {
    mat->Diffuse.Set(FbxDouble3(1, 1, 1));
    mat->DiffuseFactor.Set(1.0);
    mat->Ambient.Set(FbxDouble3(1, 1, 1));
    mat->AmbientFactor.Set(0.3);
    mat->EmissiveFactor.Set(0.0);
  }
}

void FbxExportJob::AddEmissiveTexture(const std::string& mesh, const std::string& file, FbxSurfacePhong* mat) {
  FbxFileTexture* t = FbxFileTexture::Create(scene, (mesh + "EmissTexture").c_str());
  CommonTexture(t, &file, false);
  t->UVSet.Set(mesh + "_UVEmit");
  mat->Emissive.ConnectSrcObject(t);
  mat->Emissive.Set(FbxDouble3(1, 1, 1));
  mat->EmissiveFactor.Set(1.0);
}

// Connects the image to the transparency factor only; the colours set by the other helpers stay as
// they are.
void FbxExportJob::AddTransparencyTexture(const std::string& mesh, const std::string& file, FbxSurfacePhong* mat) {
  FbxFileTexture* t = FbxFileTexture::Create(scene, (mesh + "TransTexture").c_str());
  CommonTexture(t, &file, true);
  t->UVSet.Set(mesh + "_UVTrans");
  mat->TransparencyFactor.ConnectSrcObject(t);
}

// The material may be null; the texture and its video are then built without being connected. The
// caller has to supply a coordinate set with the name chosen here.
FbxFileTexture* FbxExportJob::MakeShotTexture(int32_t shot, const std::string& base, FbxSurfacePhong* mat) {
  SceneDoc& doc = *document;
  FbxFileTexture* t = FbxFileTexture::Create(scene, (base + "Texture").c_str());
  CommonTexture(t, nullptr, false);
  // Bit 2 of optionT selects the lit diffuse route; without it the image goes to the emissive
  // channel and diffuse is blacked out.
  if (optionT & 2) {
    t->UVSet.Set(base + "_UVDiff");
    if (mat) {
      mat->Diffuse.Set(FbxDouble3(1, 1, 1));
      mat->Diffuse.ConnectSrcObject(t);
      mat->DiffuseFactor.Set(1.0);
      mat->Ambient.Set(FbxDouble3(1, 1, 1));
      mat->AmbientFactor.Set(0.3);
      mat->EmissiveFactor.Set(0.0);
    }
  } else {
    t->UVSet.Set(base + "_UVEmit");
    if (mat) {
      mat->Emissive.Set(FbxDouble3(1, 1, 1));
      mat->EmissiveFactor.Set(1.0);
      mat->Emissive.ConnectSrcObject(t);
      mat->Diffuse.Set(FbxDouble3(0, 0, 0));
      mat->DiffuseFactor.Set(0.0);
    }
  }
  if (mat) {
    mat->Shininess.Set(0.0);
    mat->Specular.Set(FbxDouble3(0, 0, 0));
    mat->SpecularFactor.Set(0.0);
  }

  ShotCacheTable& table = DocShotCacheTable(doc);
  Str first;
  // A file name for the shot's start frame means an image sequence; otherwise the shot's own name
  // is taken as a single movie file.
  const bool sequence = ShotFrameFileName(table, shot, ShotRow(doc, shot).Start(), first);
  const std::string path = sequence ? std::string(first.Text() ? first.Text() : "") : ExportTextOf(doc, A_SHOT, shot, SHOT_NAME);
  FbxVideo* video = FbxVideo::Create(scene, FilePart(path).c_str());
  t->video = video;
  if (sequence) {
    video->ImageSequence.Set(true);
    // The offset ties file numbers to export frames: a first file number of 1001 and a frameShift
    // of 1 give 1000.
    video->ImageSequenceOffset.Set(ShotReaderFirstNumber(table, shot) - frameShift);
  } else {
    video->ImageSequence.Set(false);
    FbxTime offset;
    offset.SetFrame(int64_t(frameShift) + firstFrame, FbxTime::EMode(timeMode));
    video->AddProperty("Offset", "KTime", "Time", "", {double(offset.Get())});
    // These frame numbers count from one, so frames 0 to 99 are written as 1 to 100.
    video->StartFrame.Set(firstFrame + 1);
    video->StopFrame.Set(lastFrame + 1);
    video->LastFrame.Set(ShotRow(doc, shot).FrameCount());
  }
  video->AddProperty("Width", "int", "Integer", "", {double(ShotImageWidth(table, shot))});
  video->AddProperty("Height", "int", "Integer", "", {double(ShotImageHeight(table, shot))});
  video->FrameRate.Set(ShotRow(doc, shot).Dbl(SHOT_RATE, 24.0));
  video->PlaySpeed.Set(1.0);
  video->AddProperty("InterlaceMode", "enum", "", "", {0});
  video->FreeRunning.Set(false);
  video->Loop.Set(false);
  video->SetFileName(path.c_str());
  // The texture and its video must name the same file.
  t->SetFileName(path.c_str());
  return t;
}

// ---------------------------------------------------------------- vertex caches

std::string FbxCacheFileStem(const std::string& nodeName) {
  std::string s = nodeName;
  for (char& c : s) {
    // The unsigned value keeps bytes from 0x80 up, as in UTF-8 names, from being taken for control
    // characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) c = '_';
  }
  // With this and the separator step, a node name cannot lead out of the cache folder: "a/../b"
  // becomes "a____b". A name that ends up empty or as a single dot becomes "_".
  for (size_t k = s.find(".."); k != std::string::npos; k = s.find("..", k)) s.replace(k, 2, "__");
  if (s.empty() || s == ".") s = "_";
  return s;
}

// Derives all cache paths from the output file: "/out/shot.fbx" and node "Box" with pcmode 1 give
// folder "/out/shot_fpc", file "Box.xml" in it, and relative path "shot_fpc/Box.xml". Other modes
// use ".pc2".
void FbxCachePaths(const FbxExportJob& job, const std::string& nodeName, std::string& folder, std::string& absolute,
                   std::string& relative) {
  const std::string R = FbxPathUtils::Resolve(job.outputPath.c_str());
  const std::string F = FbxPathUtils::GetFolderName(R.c_str());
  const std::string N = FbxPathUtils::GetFileName(R.c_str(), false);
  folder = FbxPathUtils::Clean((F + "/" + N + "_fpc").c_str());
  absolute = folder + "/" + FbxCacheFileStem(nodeName) + (job.pcmode == 1 ? ".xml" : ".pc2");
  relative = FbxPathUtils::GetRelativeFilePath((F + "/").c_str(), absolute.c_str());
}

// Makes the folder, the cache object and the deformer, but writes no points. It must succeed
// before WriteCacheFrames, which reaches the cache through the deformer.
bool FbxExportJob::AttachVertexCache(FbxNode* node) {
  FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
  if (!geometry) return false;
  std::string folder, absolute, relative;
  FbxCachePaths(*this, node->GetName(), folder, absolute, relative);
  if (!FbxPathUtils::Create(FbxPathUtils::GetFolderName(absolute.c_str()).c_str())) {
    LogAndShowError(("FBX export: cannot make the vertex-cache folder " + folder).c_str());
    return false;
  }
  FbxCache* cache = FbxCache::Create(scene, node->GetName());
  cache->SetCacheFileName(relative.c_str(), absolute.c_str());
  // The format has to agree with the extension chosen in FbxCachePaths.
  cache->SetCacheFileFormat(pcmode == 1 ? FbxCache::eMayaCache : FbxCache::eMaxPointCacheV2);
  FbxVertexCacheDeformer* deformer = FbxVertexCacheDeformer::Create(scene, node->GetName());
  deformer->SetCache(cache);
  // WriteCacheFrames opens its channel under this same node name; the two must stay equal for the
  // deformer to find its data.
  deformer->Channel.Set(node->GetName());
  deformer->Active.Set(true);
  geometry->AddDeformer(deformer);
  return true;
}

// Opens the node's cache, calls fill once per frame and closes the file. The buffer of n points is
// reused, so fill has to write every coordinate, or values from the frame before remain.
bool FbxExportJob::WriteCacheFrames(FbxNode* node, int32_t n,
                                    const std::function<void(int32_t frame, std::vector<double>& xyz)>& fill) {
  FbxVertexCacheDeformer* deformer = CacheDeformerOf(node);
  FbxCache* cache = deformer ? deformer->GetCache() : nullptr;
  if (!cache) return false;
  const std::string channel = node->GetName();
  const bool maya = cache->GetCacheFileFormat() == FbxCache::eMayaCache;
  const int32_t frames = lastFrame - firstFrame + 1;
  auto report = [&](const char* format) {
    char line[1024];
    std::snprintf(line, sizeof line, format, cache->GetStatus().GetErrorString());
    LogAndShowError(line);
  };
  bool opened;
  int channelIndex = 0;
  if (maya) {
    opened = cache->OpenFileForWrite(FbxCache::eMCOneFile, shotRate, channel.c_str(), FbxCache::eMCX,
                                     FbxCache::eFloatVectorArray, "positions");
    // The channel exists only once the file is open, so its index is asked for here.
    channelIndex = cache->GetChannelIndex(channel.c_str());
  } else {
    // The count is tested before the cast, since a negative number of frames would turn into a
    // huge unsigned one.
    opened = frames > 0 && cache->OpenFileForWrite(double(firstFrame), shotRate, unsigned(frames), unsigned(n));
  }
  if (!opened) {
    report("File open error: %s");
    return false;
  }
  std::vector<double> pd(size_t(n) * 3);
  std::vector<float> pf(maya ? size_t(n) * 3 : 0);
  for (int32_t fr = firstFrame; fr <= lastFrame; ++fr) {
    fill(fr, pd);
    if (maya) {
      // The Maya channel was opened as float vectors, so the doubles are narrowed; the other
      // format takes them directly.
      for (size_t k = 0; k < pd.size(); ++k) pf[k] = float(pd[k]);
      const FbxTime t = FbxKeyTime(*this, fr);
      cache->BeginWriteAt(t);
      cache->Write(channelIndex, t, pf.data(), unsigned(n));
      cache->EndWriteAt();
    } else {
      // Samples are numbered from zero: with firstFrame 10, frame 12 is sample 2.
      cache->Write(unsigned(fr - firstFrame), pd.data());
    }
  }
  // A failed close counts as a failed export, as the data may not have reached the file.
  if (!cache->CloseFile()) {
    report("File vertex cache save error: %s");
    return false;
  }
  return true;
}

bool FbxExportJob::WriteMeshVertexCache(int32_t m, FbxNode* node, int32_t camera) {
  SceneDoc& doc = *document;
  const int32_t V = MeshRow(doc, m).VertexCount();
  Numbering num;
  // Passing no normals or texture coordinates leaves the vertex group unaffected, so the cached
  // points follow the order of ExportMesh's control points.
  ChooseNumbering(*this, m, V, 0, 0, num);
  const int32_t n = num.vtx.n;
  const int32_t frames = lastFrame - firstFrame + 1;
  int32_t badMap = 0, nonFinite = 0;
  const bool ok = WriteCacheFrames(node, n, [&](int32_t fr, std::vector<double>& pd) {
    GMCache gm(doc, m, fr);
    // If the deformed mesh cannot be had for this frame, all its points are written as the origin,
    // which keeps the sample at full length.
    const bool have = gm.Usable() && gm.Update(false);
    AnaDistWarp warp;
    // With camera -1 the warp is not set up; ExportMesh passes a camera only for anamorphic
    // meshes.
    if (camera >= 0) MakeAnaDistWarp(warp, doc, camera, m, nullptr, fr, false);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = Source(num.vtx, i, V, badMap);
      Vector q;
      if (v >= 0 && have && v < gm.vertexCount) {
        // Positions come in double or single precision, and the double array is preferred when
        // present.
        Vector P = gm.posD ? Vector(gm.posD[3 * v], gm.posD[3 * v + 1], gm.posD[3 * v + 2])
                           : Vector(gm.posF[3 * v], gm.posF[3 * v + 1], gm.posF[3 * v + 2]);
        // The warp works in scene space, so it comes before the change to export axes and scale.
        if (warp.active) warp.Apply(P, P);
        q = (P * toExport) * scaling;
        if (!Finite(q)) q = Vector(), ++nonFinite;
      }
      pd[3 * size_t(i)] = q.x, pd[3 * size_t(i) + 1] = q.y, pd[3 * size_t(i) + 2] = q.z;
    }
  });
  if (!ok) return false;
  const std::string name = ExportTextOf(doc, A_MESH, m, MESH_NAME);
  // The map is the same at every frame, so its bad entries are counted once per frame: 3 entries
  // over 50 frames give 150, reported as 3.
  Report(name, badMap / std::max(1, frames), "cache points name no vertex; they are written as the origin");
  Report(name, nonFinite / std::max(1, frames), "cache points are not finite; they are written as the origin");
  return true;
}

// ---------------------------------------------------------------- skins

void FbxMatrixFromXform(FbxExportJob& job, const Transform& x, FbxAMatrix& out) {
  // The matrix itself, so that it holds for every rotation order.
  const Transform m = job.toInternal * x * job.toExport;
  out.SetIdentity();
  // Only the translation row takes the export scaling; the upper three rows keep the transform's
  // own axes.
  for (int r = 0; r < 3; ++r) out.SetRow(r, FbxVector4(m.m[r][0], m.m[r][1], m.m[r][2], 0));
  out.SetRow(3, FbxVector4(job.scaling * m.m[3][0], job.scaling * m.m[3][1], job.scaling * m.m[3][2], 1));
}

// Builds one cluster per exported joint and then spreads the vertex weights over them. Needs the
// mesh's node and the joints' nodes to exist already, and returns quietly if the mesh has no node
// or is not skinned.
void FbxExportSkin(FbxExportJob& job, int32_t m) {
  SceneDoc& doc = *job.document;
  if (m < 0 || m >= int32_t(job.meshNodes.size()) || !job.meshNodes[size_t(m)]) return;
  if (!zv::IsMeshGeoHSkinned(doc, m)) return;
  FbxNode* node = job.meshNodes[size_t(m)];
  FbxMesh* geometry = node->GetMesh();
  const int32_t V = MeshRow(doc, m).VertexCount();
  if (V <= 0 || !geometry) return;
  Numbering numbering;
  ChooseNumbering(job, m, V, 0, 0, numbering);
  std::vector<int32_t> joints;
  std::vector<float> weights;
  // Vertex 0 is read only for its joint list, which sets the clusters for the whole mesh.
  GetVertexJointWeights(doc, m, 0, joints, weights);
  if (joints.empty()) return;
  FbxSkin* skin = FbxSkin::Create(job.scene, node->GetName());
  skin->SetSkinningType(FbxSkin::eLinear);
  const Transform meshXf = MeshRow(doc, m).Xform();
  FbxAMatrix meshMatrix;
  FbxMatrixFromXform(job, meshXf, meshMatrix);
  // Parallel to joints; a joint without an exported node keeps a null here, so later positions do
  // not shift.
  std::vector<FbxCluster*> clusters(joints.size(), nullptr);
  for (size_t k = 0; k < joints.size(); ++k) {
    const int32_t j = joints[k];
    if (j < 0 || j >= int32_t(job.objectNodes.size()) || !job.objectNodes[size_t(j)]) continue;
    FbxCluster* c = FbxCluster::Create(job.scene, "");
    c->SetLinkMode(FbxCluster::eTotalOne);
    c->SetLink(job.objectNodes[size_t(j)]);
    // The joint's rest pose: its pivots up to the object carrying the meshes.
    Transform pose;
    // Pivots are multiplied from the joint upwards: 3 along x under a parent pivot of 4 gives 7.
    // The walk stops before the mesh carrier or a parentless object, whose own pivot is left out;
    // the guard bounds it if parents loop.
    for (int32_t d = j, guard = 0; d >= 0 && guard < TableRows(doc, A_OBJECT); ++guard) {
      if (ObjectRow(doc, d).ListCount(OBJ_MESHES) > 0) break;
      const int32_t p = GetGeoHParent(doc, d);
      if (p < 0) break;
      pose = pose * GetGeoHPivot(doc, d);
      d = p;
    }
    FbxAMatrix link;
    FbxMatrixFromXform(job, pose, link);
    c->SetTransformMatrix(meshMatrix);
    c->SetTransformLinkMatrix(link);
    skin->AddCluster(c);
    clusters[k] = c;
  }
  // Weights are stored by exported index l but read by mesh vertex v, so they match the control
  // points even when vertices were merged.
  const int32_t count = numbering.vtx.n;
  int32_t bad = 0;
  for (int32_t l = 0; l < count; ++l) {
    const int32_t v = Source(numbering.vtx, l, V, bad);
    if (v < 0) continue;
    // Refills joints and weights for this vertex. Clusters are matched by position k, so the list
    // must come in the same order as for vertex 0.
    GetVertexJointWeights(doc, m, v, joints, weights);
    for (size_t k = 0; k < joints.size() && k < clusters.size(); ++k)
      if (weights[k] != 0 && clusters[k]) clusters[k]->AddControlPointIndex(l, weights[k]);
  }
  geometry->AddDeformer(skin);
}
