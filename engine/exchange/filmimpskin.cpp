// FBX skin import: a skin's clusters become a geometric-hierarchy rig over
// the imported objects, with the mesh under the rig's root, pivots from the
// bind poses and per-vertex weights normalised over the bones.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/filmimp.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

using namespace zv::fbx;

namespace {

// Turns an FBX skin into a rig over objects that the job has already imported. FbxImportSkin runs
// the whole sequence: it matches clusters to objects, picks one root, cuts unlinked objects out of
// the hierarchy, then writes bind pivots, weights and optional pose keys. The steps share
// job.clusterObjects, where entry j is the object of skin cluster j, or -1 for an ignored cluster.
// The later passes rely on that list and the skin's own cluster list staying in step, index for
// index. The job's object and mesh nodes must be filled in before the import starts.
constexpr double kRadToDeg = 57.29577951308232;

// A null node returns at once, so it cannot match an empty slot in the table.
int32_t ObjectOfNode(const FbxImportJob& job, const FbxNode* node) {
  if (!node) return -1;
  for (int32_t i = 0; i < job.objectNodes.Count(); ++i)
    if (job.objectNodes[i] == node) return i;
  return -1;
}

FbxNode* NodeOfObject(const FbxImportJob& job, int32_t o) {
  return o >= 0 && o < job.objectNodes.Count() ? job.objectNodes[o] : nullptr;
}

// The column type is tested before the id is read, so rows that hold no id are passed over. Gives
// -1 when no mesh matches.
int32_t MeshOfRuid(const SceneDoc& doc, int64_t ruid) {
  for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m)
    if (MeshRow(doc, m).Type(MESH_RUID) == DT_LONGID && MeshRow(doc, m).Ruid() == ruid) return m;
  return -1;
}

bool Contains(const Tab<int32_t>& t, int32_t v) {
  for (int32_t i = 0; i < t.Count(); ++i)
    if (t[i] == v) return true;
  return false;
}

// Two clusters may link to the same object; the lowest index then stands for it.
int32_t FirstClusterOf(const FbxImportJob& job, int32_t o) {
  for (int32_t k = 0; k < job.clusterObjects.Count(); ++k)
    if (job.clusterObjects[k] == o) return k;
  return -1;
}

}  // namespace

// Counts the roots in the subtree under o, children first, so the deepest object that holds them
// all is the one that sets result. The caller must pass result as -1 and at least one root: with
// none, the first leaf would match 0 == 0.
int32_t FindRigCommonAncestor(FbxImportJob& job, int32_t o, const std::vector<int32_t>& roots, int32_t& result) {
  SceneDoc& doc = *job.document;
  int32_t count = 0;
  for (int32_t c : GeoHChildren(doc, o)) {
    count += FindRigCommonAncestor(job, c, roots, result);
    // Once a descendant has set result, its ancestors return here and cannot overwrite it.
    if (result >= 0) return count;
  }
  for (int32_t r : roots) count += r == o;
  if (count == int32_t(roots.size())) result = o;
  return count;
}

// Works from the leaves up and returns true when o itself was taken out. Links of ignored clusters
// count as bones here too, because the test reads the skin and not clusterObjects.
bool PruneRigNonBones(FbxImportJob& job, int32_t o, FbxSkin* skin) {
  SceneDoc& doc = *job.document;
  std::vector<int32_t> children;
  // A pruned child hands its own children to o, so the child list is read again until a pass
  // removes nothing. On leaving, children is therefore up to date.
  for (;;) {
    children = GeoHChildren(doc, o);
    if (children.empty()) break;
    bool pruned = false;
    for (int32_t c : children) pruned |= PruneRigNonBones(job, c, skin);
    if (!pruned) break;
  }
  const FbxNode* node = NodeOfObject(job, o);
  for (int k = 0; k < skin->GetClusterCount(); ++k)
    if (node && skin->GetCluster(k)->GetLink() == node) return false;
  const int32_t parent = GetGeoHParent(doc, o);
  // An object without a parent stays, as there is nothing to hand its children to.
  if (parent < 0) return false;
  for (int32_t c : children) SetGeoHParent(doc, c, parent);
  SetGeoHParent(doc, o, -1);
  ObjectEdit(doc, o).SetName(("Delete_" + ObjectRow(doc, o).Name()).c_str());
  return true;
}

// Poses the rig from the objects' own motion: what remains of the world transform after the
// pivot's world transform is removed goes into the six joint channels.
void FbxKeyRigAtFrame(FbxImportJob& job, int32_t frame) {
  SceneDoc& doc = *job.document;
  for (int32_t k = 0; k < job.clusterObjects.Count(); ++k) {
    const int32_t o = job.clusterObjects[k];
    // Skips ignored clusters and keys an object once, even if several clusters link to it.
    if (o < 0 || FirstClusterOf(job, o) != k) continue;
    KeyedTransform world;
    GetObjTransform(doc, o, frame, world, 2);
    double ch[6];
    GeoHJointChannels(world.xf * Transform::Inverse(GetGeoHPivotWorld(doc, o, frame)), ch);
    for (int32_t c = 0; c < 6; ++c) KeyGeoHChannel(doc, o, c, frame, ch[c]);
  }
}

void FbxImportSkin(FbxImportJob& job, FbxNode* node, int32_t meshRow, FbxSkin* skin) {
  SceneDoc& doc = *job.document;
  job.Log(0, "Processing skin for %s\n", node->GetName());
  if (skin->GetSkinningType() != FbxSkin::eLinear)
    job.Error("*** Skinning type is NOT linear, only linear is supported. It will be processed as linear.\n");
  // The row is looked up through the node; meshRow is not used.
  int32_t row = -1;
  for (int32_t m = 0; m < job.meshNodes.Count() && row < 0; ++m)
    if (job.meshNodes[m] == node) row = m;
  (void)meshRow;
  if (row < 0) {
    job.Error("*** Mesh not found, internal issue, skin dropped\n");
    return;
  }
  // orig(v): the control point of each vertex.
  const int32_t V = MeshRow(doc, row).Type(MESH_VTX) == DT_LIS
                        ? MeshRow(doc, row).AnyList(MESH_VTX)->Count()
                        : 0;
  std::vector<int32_t> orig(static_cast<size_t>(V));
  int32_t P = V;
  const ListHdr* ol = MeshRow(doc, row).Type(MESH_ORIGVTX) == DT_LIS
                          ? MeshRow(doc, row).AnyList(MESH_ORIGVTX)
                          : nullptr;
  // The list counts only if it has one entry per vertex. P becomes the highest entry plus one:
  // entries 0, 1, 1, 2 give P = 3 for four vertices. Otherwise vertices and control points are
  // numbered alike.
  if (ol && ol->Count() == V) {
    P = 0;
    const int32_t* d = static_cast<const int32_t*>(ol->Data());
    for (int32_t v = 0; v < V; ++v) orig[size_t(v)] = d[v], P = std::max(P, d[v] + 1);
  } else {
    for (int32_t v = 0; v < V; ++v) orig[size_t(v)] = v;
  }

  int32_t n = skin->GetClusterCount();
  job.Log(0, "\t%d clusters(bones) affecting this skin\n", n);
  job.clusterObjects.Clear();
  // The list is filled with -1 first, so a cluster skipped below keeps its place.
  for (int32_t j = 0; j < n; ++j) job.clusterObjects.Append(-1);
  for (int32_t j = 0; j < n; ++j) {
    FbxNode* link = skin->GetCluster(j)->GetLink();
    const char* linkName = link ? link->GetName() : "";
    job.Log(2, "   cluster %d object %s\n", j + 1, linkName);
    const int32_t o = ObjectOfNode(job, link);
    if (o < 0) {
      job.Error("*** Cluster %d: can't find linked object, cluster ignored\n", j + 1);
      continue;
    }
    // An object whose stored mesh id still leads to a valid rig is left alone; a stale id does not
    // block it.
    const int32_t r = doc.GetSafeType(A_OBJECT, o, OBJ_GEOHMESH) == DT_LONGID
                          ? MeshOfRuid(doc, ObjectRow(doc, o).LongId(OBJ_GEOHMESH))
                          : -1;
    if (r >= 0 && IsGeoHMeshValid(doc, o, r)) {
      job.Error("*** Cluster %d: object %s already part of a different rig, dropped from this one.\n", j + 1,
                linkName);
      continue;
    }
    job.clusterObjects[j] = o;
    ObjectEdit(doc, o).SetSolveMode(SOLVE_GEOHTRACK);
    SetGeoHMesh(doc, o, row);
  }

  std::vector<int32_t> roots;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t o = job.clusterObjects[j];
    if (o < 0) continue;
    const int32_t p = GetGeoHParent(doc, o);
    // The p >= 0 test has to come first: ignored clusters put -1 in the list, so a parentless
    // object would otherwise seem to have a parent in it.
    if (p >= 0 && Contains(job.clusterObjects, p)) continue;
    job.Log(2, "Rootlike cluster %d - %s\n", j + 1, skin->GetCluster(j)->GetLink()->GetName());
    roots.push_back(o);
  }
  int32_t root = -1;
  if (roots.empty()) {
    job.Error("*** No root jeob/cluster for skin? Stopping skin setup\n");
    return;
  }
  if (roots.size() == 1) {
    root = roots[0];
  } else {
    job.Log(2, "More than one apparent root jeob/cluster for skin, looking for common ancestor\n");
    int32_t top = roots[0];
    // Climbs from the first root to the top of its tree. The guard ends the walk after as many
    // steps as there are objects, even if the parent chain loops.
    for (int32_t guard = 0, p; guard < TableRows(doc, A_OBJECT) && (p = GetGeoHParent(doc, top)) >= 0; ++guard)
      top = p;
    FindRigCommonAncestor(job, top, roots, root);
    if (root < 0 || !NodeOfObject(job, root)) {
      job.Error("*** No common root jeob/cluster for skin? Stopping skin setup\n");
      return;
    }
    // The common ancestor gets a cluster of its own without control points, so that it has a bind
    // pose and survives the pruning below.
    FbxCluster* added = FbxCluster::Create(job.scene, "");
    added->SetLinkMode(FbxCluster::eTotalOne);
    added->SetLink(NodeOfObject(job, root));
    added->SetTransformLinkMatrix(NodeOfObject(job, root)->EvaluateGlobalTransform(job.TimeOf(job.firstFrame)));
    const Transform mt = MeshRow(doc, row).Xform();
    // Takes the mesh transform back to file axes and units: radians become degrees, and the
    // translation is divided by importScale.
    const Transform m = job.toInternal * mt * job.toFile;
    const Vector a = AnglesXYZ(m);
    const Vector t = m.Origin();
    FbxAMatrix bind;
    bind.SetR(FbxVector4(a.x * kRadToDeg, a.y * kRadToDeg, a.z * kRadToDeg));
    bind.SetT(FbxVector4(t.x / job.importScale, t.y / job.importScale, t.z / job.importScale));
    added->SetTransformMatrix(bind);
    skin->AddCluster(added);
    // The skin, the object list and n grow together, which keeps the indices matched.
    job.clusterObjects.Append(root);
    ++n;
  }
  job.Log(0, "'%s' is the root\n", NodeOfObject(job, root) ? NodeOfObject(job, root)->GetName() : "");
  // Must follow the adding of the root's cluster, and come before the pivots, which are taken
  // relative to the parents left after pruning.
  PruneRigNonBones(job, root, skin);

  job.Log(2, "   Reparenting the mesh\n");
  // If the ancestor was already a bone, this finds its original cluster and not the added one, so
  // the file's bind matrices are used.
  const int32_t k = FirstClusterOf(job, root);
  if (k < 0) {
    job.Error("*** Couldn't re-find the root\n");
    return;
  }
  FbxAMatrix fm;
  Transform mb, rb;
  FbxConvertMatrix(job, skin->GetCluster(k)->GetTransformMatrix(fm), 0, mb, nullptr);
  FbxConvertMatrix(job, skin->GetCluster(k)->GetTransformLinkMatrix(fm), 0, rb, nullptr);
  zv::SetMeshParent(doc, row, root);
  if (MeshRow(doc, row).Locked()) {
    ComplainLocked();
  } else {
    // The mesh's bind pose relative to the root's. Without rotation, a mesh at x = 5 and a root at
    // x = 2 give 3.
    const Transform rel = mb * Transform::Inverse(rb);
    MeshEdit(doc, row).SetTransform(rel);
  }
  // Set after the transform, since the test above refuses a locked mesh.
  MeshEdit(doc, row).SetLocked(true);

  for (int32_t l = 0; l < n; ++l) {
    const int32_t o = job.clusterObjects[l];
    if (o < 0) continue;
    FbxNode* link = skin->GetCluster(l)->GetLink();
    Transform b;
    FbxConvertMatrix(job, skin->GetCluster(l)->GetTransformLinkMatrix(fm), 0, b, nullptr);
    const int32_t p = GetGeoHParent(doc, o);
    if (p < 0) {
      if (o != root)
        job.Error("*** Couldn't find parent object for %s, isn't the root, will have a bad pivot.\n",
                  link->GetName());
      continue;
    }
    int32_t g = -1;
    // The parent's cluster is found by its link, so a parent whose cluster was ignored still
    // supplies a bind pose.
    for (int32_t q = 0; q < n && g < 0; ++q)
      if (NodeOfObject(job, p) && skin->GetCluster(q)->GetLink() == NodeOfObject(job, p)) g = q;
    if (g >= 0) {
      Transform pb;
      FbxConvertMatrix(job, skin->GetCluster(g)->GetTransformLinkMatrix(fm), 0, pb, nullptr);
      // The pivot is the bone's bind pose relative to its parent's: x = 7 under a parent at x = 4
      // gives 3.
      SetGeoHPivot(doc, o, b * Transform::Inverse(pb));
    } else if (o == root) {
      if (ObjectRow(doc, o).Int(OBJ_GEOHLOCK, 0))
        ComplainLocked();
      else
        ObjectEdit(doc, o).SetPivot(b);
    } else {
      job.Error("*** Couldn't find parent cluster for %s, will have a bad pivot.\n", link->GetName());
    }
  }

  // Weights: W and F, n rows of V; the scratch has one entry per control point.
  std::vector<float> W(size_t(n) * size_t(V), 0.f), weight(static_cast<size_t>(P));
  // Both tables are indexed h * V + v, cluster by cluster, so one cluster's row can be passed on
  // as a plain array.
  std::vector<uint8_t> F(size_t(n) * size_t(V), 0), flag(static_cast<size_t>(P));
  int32_t outside = 0;
  for (int32_t h = 0; h < n; ++h) {
    if (job.clusterObjects[h] < 0) continue;
    FbxCluster* c = skin->GetCluster(h);
    switch (c->GetLinkMode()) {
      case FbxCluster::eAdditive:
        job.Error("*** Cluster %d: Link mode is eAdditive, which cannot be supported. Cluster will be ignored.\n",
                  h + 1);
        continue;
      // Both modes are handled alike, because the weights are brought to a sum of one below.
      case FbxCluster::eNormalize:
      case FbxCluster::eTotalOne: break;
      default: job.Error("*** Cluster %d: Link mode is unknown. Cluster ignored\n", h + 1); continue;
    }
    // The scratch is shared by the clusters and must be cleared, or entries of the previous one
    // would leak in.
    std::fill(flag.begin(), flag.end(), uint8_t(0));
    std::fill(weight.begin(), weight.end(), 0.f);
    const int* idx = c->GetControlPointIndices();
    const double* wt = c->GetControlPointWeights();
    for (int i = 0; i < c->GetControlPointIndicesCount(); ++i) {
      if (idx[i] < 0 || idx[i] >= P) {
        ++outside;
        continue;
      }
      flag[size_t(idx[i])] = 1;
      weight[size_t(idx[i])] = float(wt[i]);
    }
    for (int32_t v = 0; v < V; ++v) {
      // Vertices made from the same control point all receive its weight.
      const int32_t cp = orig[size_t(v)];
      if (cp < 0 || cp >= P) continue;
      F[size_t(h) * size_t(V) + size_t(v)] = flag[size_t(cp)];
      W[size_t(h) * size_t(V) + size_t(v)] = weight[size_t(cp)];
    }
  }
  int32_t badVertices = 0;
  // Counted apart from the cluster loop, so a vertex is reported once and not once per cluster.
  for (int32_t v = 0; v < V; ++v) badVertices += orig[size_t(v)] < 0 || orig[size_t(v)] >= P;
  if (outside) job.Error("*** %d cluster entries name control points outside the mesh, skipped\n", outside);
  if (badVertices) job.Error("*** %d vertices have no control point, skipped\n", badVertices);
  for (int32_t v = 0; v < V; ++v) {
    float sum = 0;
    for (int32_t h = 0; h < n; ++h) {
      float& w = W[size_t(h) * size_t(V) + size_t(v)];
      if (!F[size_t(h) * size_t(V) + size_t(v)]) w = 0;
      sum += w;
    }
    if (sum != 0) {
      // Weights of 0.5 and 0.25 sum to 0.75 and become about 0.667 and 0.333.
      const float inv = 1.f / sum;
      for (int32_t h = 0; h < n; ++h) W[size_t(h) * size_t(V) + size_t(v)] *= inv;
    } else {
      // A vertex that no bone holds goes wholly to the root's cluster k.
      W[size_t(k) * size_t(V) + size_t(v)] = 1;
    }
    for (int32_t h = 0; h < n; ++h)
      F[size_t(h) * size_t(V) + size_t(v)] = W[size_t(h) * size_t(V) + size_t(v)] > 0;
  }
  for (int32_t h = 0; h < n; ++h) {
    const int32_t o = job.clusterObjects[h];
    // The root gets no weight table; the mesh is parented to it, and its share shows as what the
    // other bones leave over.
    if (o < 0 || o == root) continue;
    InitGeoHWeights(doc, o, row, F.data() + size_t(h) * size_t(V), W.data() + size_t(h) * size_t(V));
  }
  for (int32_t h = 0; h < n; ++h)
    if (job.clusterObjects[h] >= 0) ObjectEdit(doc, job.clusterObjects[h]).SetColor(NextGeoHColor());

  switch (job.rigKeyMode) {
    case 0: break;
    case 1: FbxKeyRigAtFrame(job, job.firstFrame); break;
    case 2: FbxKeyRigAtFrame(job, job.lastFrame); break;
    case 3: FbxKeyRigAtFrame(job, job.rigKeyFrame); break;
    // Both ends are included: frames 10 to 12 set keys at 10, 11 and 12.
    case 4:
      for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f) FbxKeyRigAtFrame(job, f);
      break;
    default: job.Error("*** Rig key mode %d unknown, no pose keys set\n", job.rigKeyMode); break;
  }
  ReparentGeoHKeepWorld(doc, root, job.firstFrame, -1, -1);
}
