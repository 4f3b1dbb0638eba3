// The mesh methods beyond single elements: numbering maps, upkeep, edges,
// rays through trackers, deformed normals, mesh and texture files, links,
// fitting and the hierarchy.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "geoh/geohnorm.h"
#include "geoh/geohunwrap.h"
#include "geoh/geohweights.h"
#include "kodrel/builtin.h"
#include "mesh/geohswap.h"
#include "mesh/gmcache.h"
#include "mesh/lidar.h"
#include "mesh/meshaxs.h"
#include "mesh/meshedit.h"
#include "mesh/meshfile.h"
#include "mesh/meshlink.h"
#include "mesh/meshprim.h"
#include "mesh/meshscratch.h"
#include "mesh/meshtexture.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "mesh/zvxmedge.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxmesh.h"
#include "mesh/meshalign.h"
#include "mesh/pinfit.h"
#include "texture/mtgextract.h"
#include "tracking/trkaxs.h"

using namespace zvxargs;

namespace {

// A wrapper's row when the value is a scene object of that type name; -1 else.
int32_t RowOf(KdvRef* v, const char* type) {
  // dynamic_cast turns a null value into null, so a missing argument ends as -1 as well. The type
  // name is checked on top because the cast accepts wrappers of every kind, and a row number means
  // something only within its own table.
  auto* w = dynamic_cast<ZvxThing*>(v);
  return w && Is(v->TypeName(), type) ? w->Row() : -1;
}

// A read-only list of 1-based numbers over n stored 0-based entries; null
// without entries.
KdvRef* IntList(KdvInterp* in, const int32_t* values, int32_t n, int32_t ln) {
  // The 1 is added to what is stored, so an entry of 0 reads as 1 in the script.
  return values && n > 0 ? new ZvxIntListThing(in, values, n, 1, ln) : nullptr;
}

bool IsString(KdvRef* v) { return v && v->Kind() == VK_STRING; }

}  // namespace

// Returns true when the call was recognised, with the result in out; a null out then means the
// call has no value to give. False, with out still null, means that the name, the argument count
// or an argument's type did not fit. Branches are split by argument count and then by type, so a
// call that fits one branch only in part runs on through the later tests to the final false.
bool ZvxMeshThing::InvokeMore(const char* name, Tab<KdvRef*>& args, int32_t ln, KdvRef*& out) {
  SceneDoc& doc = *Doc();
  const int32_t m = Row(), na = args.Count(), f = interp->ScriptFrame();
  const int32_t nv = zv::NMeshVtx(doc, m);
  out = nullptr;
  // Always true, so that a branch can set the result and report the call as handled in one return
  // statement.
  auto done = [&](KdvRef* r) {
    out = r;
    return true;
  };
  // For methods run only for their effect: handled, with a null result.
  auto act = [&](auto&& fn) {
    fn();
    return done(nullptr);
  };
  if (na == 0) {
    // Upkeep.
    using Edit = void (*)(SceneDoc&, int32_t);
    static const std::pair<const char*, Edit> kEdits[] = {
        {"DeleteSelectedFaces", zv::DeleteSelectedFaces},
        {"DeleteSelectedVertices", zv::DeleteSelectedVertices},
        {"DeleteUnusedVertices", zv::DeleteUnusedVertices},
        {"SubdivideEdges", zv::SubdivideEdges},
        {"SubdivideFacets", zv::SubdivideFacets},
    };
    for (const auto& e : kEdits) {
      const Edit edit = e.second;
      if (Is(name, e.first)) return act([&] { edit(doc, m); });
    }
    if (Is(name, "Regenerate")) return act([&] {
        // A mesh with a negative type number is left as it is, yet the call still counts as
        // handled.
        const int32_t type = MeshRow(doc, m).TypeNumber();
        if (type >= 0) zv::RegenerateMesh(doc, m, type, false);
      });
    // Numbering maps.
    const bool toU = StartsWith(name, "ToUnique", nullptr), fromU = StartsWith(name, "FromUnique", nullptr);
    const bool toO = StartsWith(name, "ToOriginal", nullptr), fromO = StartsWith(name, "FromOriginal", nullptr);
    if (toU || fromU || toO || fromO) {
      // Skips the prefix to leave the kind of map: 8 letters for ToUnique, 10 for FromUnique and
      // ToOriginal, 12 for FromOriginal. "FromUniqueNormalMap" leaves "NormalMap", so which is 1
      // and the list comes from fromNorm with nNorm entries.
      const char* rest = name + (toU ? 8 : fromU ? 10 : toO ? 10 : 12);
      const int32_t which = Is(rest, "VertexMap") ? 0 : Is(rest, "NormalMap") ? 1 : Is(rest, "TextureMap") ? 2 : -1;
      if (which < 0) return false;
      zv::MeshVertexMaps maps;
      if (toU || fromU)
        zv::GetMeshUniqueMap(doc, m, maps, 0);
      else
        zv::GetMeshOriginalInfo(doc, m, maps, 0);
      // The order of these three tables must match the values of which: vertex, normal, texture.
      const int32_t* to[3] = {maps.toVtx, maps.toNorm, maps.toTex};
      const int32_t* from[3] = {maps.fromVtx, maps.fromNorm, maps.fromTex};
      const int32_t classes[3] = {maps.nVtx, maps.nNorm, maps.nTex};
      // The three "To" maps share one length, maps.count, while each "From" map has its own, the
      // number of classes of its kind. Swapping the lengths would read past a table or cut it
      // short.
      if (toU || toO) return done(IntList(interp, to[which], maps.count, ln));
      return done(IntList(interp, from[which], classes[which], ln));
    }
    // The same map calls as above but with 1 as the last argument; the maps filled in here are
    // dropped and the script gets nothing back.
    if (Is(name, "UpdateVertexMaps")) return act([&] {
        zv::MeshVertexMaps maps;
        zv::GetMeshUniqueMap(doc, m, maps, 1);
        zv::GetMeshRepeatMap(doc, m, 1);
      });
    if (Is(name, "UpdateOriginalMaps")) return act([&] {
        zv::MeshVertexMaps maps;
        zv::GetMeshOriginalInfo(doc, m, maps, 1);
      });
    if (IsMeshEdgeMethod(name)) return done(MakeMeshEdges(interp, doc, m, name, ln));
    // Sized by the vertices and by three sides per face: 12 faces give 36, which is the most
    // distinct edges they can have, since neighbours share sides.
    if (Is(name, "EdgeAccumulator"))
      return done(new ZvxMEdAccumThing(interp, nv, 3 * zv::NMeshFace(doc, m), ln));
    // Deformed normals, before or after the scale.
    if (Is(name, "DeformedNormals") || Is(name, "DeformedUSNormals")) {
      // The cache belongs to the script's current frame. If there is none or it can't be updated,
      // the result is null rather than an empty list.
      GMCache* cache = GetMeshCache(doc, m, f);
      if (!cache || !cache->Update(true)) return done(nullptr);
      Vector k(1, 1, 1);
      if (Is(name, "DeformedUSNormals")) {
        // Normals pass through a scale by its inverse, so undoing that means multiplying by the
        // scale. These factors are the scale divided by the product of its three parts: (2, 1, 1)
        // gives (1, 0.5, 0.5). The common divisor drops out when the length is set to 1 below.
        // Where a product is 0 the factor stays 1, which avoids dividing by zero.
        const Vector s = zv::GetMeshScale(doc, m);
        auto inv = [](double p) { return p != 0 ? 1.0 / p : 1.0; };
        k = Vector(inv(s.y * s.z), inv(s.x * s.z), inv(s.x * s.y));
      }
      Transform toUser;
      interp->UserAxes(nullptr, &toUser);
      KdvHold list(NewListThing(interp, ln));
      for (int32_t i = 0; i < cache->vertexCount; ++i) {
        const Vector g = cache->GetNormal(i);
        Vector n(g.x * k.x, g.y * k.y, g.z * k.z);
        const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // The factors change the length, so it is brought back to 1. A zero normal is kept as it
        // is, so the list still has one entry per cached vertex and positions in it match vertex
        // numbers.
        if (len > 0) n = Vector(n.x / len, n.y / len, n.z / len);
        ListAppend(list, nullptr, KdvHold(new VectorThing(interp, RotateVector(n, toUser), ln)));
      }
      return done(list.Detach());
    }
    // Texture.
    if (Is(name, "txReadTextureFromFile")) {
      Str t;
      ZvxRowName(&doc, A_MESH, m, MESH_TXTR_FNAME, t);
      // With no file name stored on the mesh nothing is read and the result is 0.
      return done(Num(interp, t.Text()[0] ? zv::ReadMeshTextureFile(doc, m) : 0, ln));
    }
    if (Is(name, "txSaveTextureToFile")) return done(Num(interp, zv::SaveMeshTextureFile(doc, m) ? 1 : 0, ln));
    if (Is(name, "txUpdateAlpha")) return done(Num(interp, zv::UpdateTextureAlpha(doc, m), ln));
    if (Is(name, "txComputeTexture"))
      return done(Num(interp, zv::ComputeMeshTexture(doc, m, nullptr, nullptr), ln));
    // All three stored forms are emptied together, so that no compact copy or alpha outlives the
    // texture data.
    if (Is(name, "ClearTexture")) return act([&] {
        MeshEdit(doc, m).SetTextureData(nullptr, 0);
        MeshEdit(doc, m).SetCompactTexture(nullptr, 0);
        MeshEdit(doc, m).SetTextureAlpha(nullptr, 0);
      });
    // Fitting.
    const int32_t align = Is(name, "AlignViaLinks") ? 0
                          : Is(name, "AlignViaLinksUniform") || Is(name, "AlignViaLinksScaled") ? zv::kAlignUniform
                                                                                                : -1;
    // Here 0 is a valid choice, the plain alignment, and -1 means that the name was neither. The
    // Uniform and Scaled names do the same thing. The script receives the message text as its
    // result.
    if (align >= 0) {
      Str message;
      zv::AlignViaLinks(doc, m, f, message, align, -1);
      return done(NewStringThing(interp, message.Text(), ln));
    }
    if (Is(name, "RunPin")) return act([&] { zv::RunPin(doc, m, 0); });
    // The weights normalised across the joints, the parent taking up the
    // difference; the number of vertices changed, -1 without a hierarchy.
    if (Is(name, "CheckGeoHWeights")) return done(Num(interp, NormalizeGeoHMeshWeights(doc, m, false), ln));
    if (Is(name, "ClearPins")) return act([&] {
        zv::DeleteMeshPins(doc, m, -1);
        zv::SetMeshPinShot(doc, m, -1);
        zv::SetMeshPinFrame(doc, m, -1);
      });
  }
  // Mesh files: 1 or 0.
  if (na >= 1 && IsString(args[0])) {
    const std::string file = ValueText(args[0]);
    const char* path = file.c_str();
    // The readers get the address of this copy, so whatever they write there leaves m unchanged.
    int32_t into = m;
    using Reader = bool (*)(SceneDoc&, const char*, int32_t*);
    static const std::pair<const char*, Reader> kReaders[] = {
        {"ReadMesh", zv::ReadMeshFileByType}, {"ReadOBJ", zv::ReadOBJ}, {"ReadQBM", zv::ReadQBM},
        {"ReadLidar", zv::ReadLidar}};
    if (na == 1) {
      for (const auto& [n, read] : kReaders)
        if (Is(name, n)) return done(Num(interp, read(doc, path, &into) ? 1 : 0, ln));
      if (Is(name, "WriteQBM")) return done(Num(interp, zv::WriteQBM(doc, m, path) ? 1 : 0, ln));
      if (Is(name, "VerifyQBM")) return done(Num(interp, zv::VerifyQBM(doc, m, path) ? 1 : 0, ln));
    }
    if (na == 3 && Is(name, "Unwrap") && args[1] && args[2]) {
      // Without texture coordinates there is nothing to lay out, so the result is 0 and the
      // unwrapping is not started.
      if (MeshRow(doc, m).TexCoordCount() <= 0) return done(Num(interp, 0, ln));
      const bool ok = UnwrapGeoHWeights(doc, m, path, RoundInt(args[1]->ToDouble()), RoundInt(args[2]->ToDouble()));
      return done(Num(interp, ok ? 1 : 0, ln));
    }
  }
  // Rays with every detail, and through a tracker.
  Vector origin, dir;
  // The VectorOf calls also fill origin and dir, so they must stay in the condition ahead of the
  // body.
  if ((na == 2 || na == 3) && Is(name, "IntersectDetails") && VectorOf(args[0], origin) && VectorOf(args[1], dir)) {
    // A third argument that is not an object counts as none: cam is -1, just as with two
    // arguments.
    const int32_t cam = na == 3 ? RowOf(args[2], "ZvxObj") : -1;
    Vector normal;
    int32_t face = -1;
    const double t = zv::IntersectMesh(doc, m, f, cam, origin, dir, &normal, &face);
    KdvHold list(NewListThing(interp, ln));
    // A miss gives an empty list, unlike IntersectTracker, which gives null. The value t counts in
    // lengths of dir: from (0, 0, 0) along (0, 0, 2), a t of 3 puts the hit at (0, 0, 6) and
    // "distance" is 3.
    if (t >= 0 && face >= 0) {
      const Vector p = origin + dir * t;
      double w[3] = {};
      const Vector smooth = zv::MeshIntersectDetails(doc, m, face, f, p, w);
      // Without vertex normals the weights are not mixed there: the face's own.
      if (MeshRow(doc, m).NormalCount() <= 0) {
        // The corners are taken in world space at frame f, to match the hit point p. Their order
        // v[0], v[1], v[2] is the order of the three coefficients.
        const MeshFace fc = zv::GetMeshFace(doc, m, face);
        zv::SolveMixingCoefficients(zv::GetMeshVtxWorld(doc, m, fc.v[0], f), zv::GetMeshVtxWorld(doc, m, fc.v[1], f),
                                    zv::GetMeshVtxWorld(doc, m, fc.v[2], f), p, w);
      }
      ListAppend(list, "distance", KdvHold(Num(interp, t, ln)));
      ListAppend(list, "position", KdvHold(new VectorThing(interp, p, ln)));
      // Faces are numbered from 0 inside and from 1 in scripts.
      ListAppend(list, "facetNumber", KdvHold(Num(interp, face + 1, ln)));
      ListAppend(list, "facetNormal", KdvHold(new VectorThing(interp, normal, ln)));
      ListAppend(list, "interpolatedNormal", KdvHold(new VectorThing(interp, smooth, ln)));
      ListAppend(list, "mixingCoefficients", KdvHold(new VectorThing(interp, Vector(w[0], w[1], w[2]), ln)));
    }
    return done(list.Detach());
  }
  if ((na == 1 || na == 2) && Is(name, "IntersectTracker")) {
    const int32_t tk = RowOf(args[0], "ZvxTrk");
    // Something other than a tracker makes the call unrecognised, whereas a tracker without a ray
    // at this frame, or a ray that misses, is a handled call with a null result.
    if (tk < 0) return false;
    const int32_t cam = na == 2 ? RowOf(args[1], "ZvxObj") : -1;
    TrkAxs axs(doc);
    Vector start, ray;
    if (!axs.TrkRay(tk, f, true, start, ray)) return done(nullptr);
    const double t = zv::IntersectMesh(doc, m, f, cam, start, ray, nullptr, nullptr);
    return done(t >= 0 ? new VectorThing(interp, start + ray * t, ln) : nullptr);
  }
  // Links, original numbers, the hierarchy.
  const bool number = na >= 1 && args[0] && args[0]->Kind() == VK_NUMBER;
  // Still 1-based as the script gave it, so the uses below pass n - 1. It is 0 when the first
  // argument is not a number.
  const int32_t n = number ? RoundInt(args[0]->ToDouble()) : 0;
  // With 8 vertices, 1 to 8 pass, while 0 and 9 raise a script error. After a failure the callers
  // still report the call as handled.
  auto vertexOk = [&] {
    if (n >= 1 && n <= nv) return true;
    KdvRuntimeError(interp, ln, "vertex index out of range");
    return false;
  };
  if (na == 1 && Is(name, "ApplyCameraMap")) {
    const int32_t o = RowOf(args[0], "ZvxObj");
    if (o < 0) return false;
    // The map is applied with the root of the given object, not with the object itself.
    zv::ApplyCameraMap(doc, m, GetObjRoot(doc, o), f);
    return done(nullptr);
  }
  if (na == 2 && number && Is(name, "TrkVLink")) {
    const int32_t s = RowOf(args[1], "ZvxShot");
    if (s < 0) return false;
    // The shot's type is tested first: a wrong type means another call, a wrong number an error in
    // this one.
    if (!vertexOk()) return done(nullptr);
    const int32_t tk = zv::TrkVLink(doc, m, s, n - 1);
    return done(tk >= 0 ? ZvxMakeItem(interp, A_TRACKER, tk, ln) : nullptr);
  }
  if (na == 2 && number && Is(name, "AddVLink")) {
    const int32_t tk = RowOf(args[1], "ZvxTrk");
    if (tk < 0) return false;
    if (vertexOk()) zv::SetMeshVLink(doc, m, n - 1, tk);
    return done(nullptr);
  }
  if (na == 2 && number && args[1] && args[1]->Kind() == VK_NUMBER) {
    using Set = void (*)(SceneDoc&, int32_t, int32_t, int32_t);
    using Has = bool (*)(const SceneDoc&, int32_t);
    static const struct {
      const char* name;
      Set set;
      Has has;
    } kSets[] = {{"SetOriginalVertex", zv::SetOriginalVertex, zv::HasOriginalVertexNumbers},
                 {"SetOriginalNormal", zv::SetOriginalNormal, zv::HasOriginalNormalNumbers},
                 {"SetOriginalTexture", zv::SetOriginalTexture, zv::HasOriginalTextureNumbers}};
    for (const auto& s : kSets)
      if (Is(name, s.name)) return act([&] {
          // Both numbers are 1-based, so (3, 10) stores 9 at entry 2. A mesh without numbers of
          // this kind, or a position outside its vertices, is passed over without an error.
          // Normals and textures are also held to the vertex count.
          if (s.has(doc, m) && n >= 1 && n <= nv) s.set(doc, m, n - 1, RoundInt(args[1]->ToDouble()) - 1);
        });
  }
  if (na == 2 && Is(name, "GeoHReplace") && args[1] && args[1]->Kind() == VK_NUMBER) {
    const int32_t other = RowOf(args[0], "ZvxMesh");
    if (other < 0) return false;
    // Replacing a mesh by itself does nothing, but the call counts as handled.
    if (other != m) zv::GeoHReplace(doc, m, other, args[1]->ToDouble());
    return done(nullptr);
  }
  if (na == 1 && number && Is(name, "GeoVertexWeights")) {
    KdvHold list(NewListThing(interp, ln));
    std::vector<int32_t> joints;
    std::vector<float> weights;
    // joints and weights run in parallel, k entries each. Each weight is listed under the name of
    // its joint's object, and a k of 0 gives an empty list.
    const int32_t k = GetVertexJointWeights(doc, m, n - 1, joints, weights);
    for (int32_t i = 0; i < k; ++i) {
      Str jn;
      ZvxRowName(&doc, A_OBJECT, joints[i], OBJ_NAME, jn);
      ListAppend(list, jn.Text(), KdvHold(Num(interp, weights[i], ln)));
    }
    return done(list.Detach());
  }
  return false;
}
