// The transient tree of joints a hierarchy operation works on: one node per
// hierarchy object, built from the scene, posed from channel values or from
// the objects' paths, written back and thrown away. A node owns its
// children; the root owns the lens engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/xform.h"
#include "planar/zpimage.h"

class SceneDoc;
class SolverLensEng;
class ParallelTaskPool;
class JeoCoverage;
struct FomBlock;
struct JeoFomContext;

// Three 64-byte aligned arrays of doubles: sample positions (x, y, z in the
// joint's frame) or projected samples (u, v in pixels, and a validity mask
// whose bits are all 0 or all 1; readers test it against 0.0).
struct ProbeArrays {
  double* a = nullptr;
  double* b = nullptr;
  double* c = nullptr;
  int32_t count = 0, capacity = 0;
  ProbeArrays() = default;
  ~ProbeArrays() { Free(); }
  ProbeArrays(const ProbeArrays&) = delete;
  ProbeArrays& operator=(const ProbeArrays&) = delete;
  // Count n; more room than held drops the contents. Never shrinks.
  void Resize(int32_t n);
  void Free();
};

// A tracker sample of a node: kind 0 the tracker's image position (u, v in
// pixels), 1 its individually solved 3-D position (x, y, z, world). state 0
// tracked before, 1 tracked on the spot while preparing, 2 3-D target read.
struct GeoHTrackerRef {
  int32_t tracker = -1;
  int32_t kind = 0;
  int32_t state = 0;
  double weight = 1.0;
  double u = 0, v = 0;
  double x = 0, y = 0, z = 0;
};

// One vertex's weighted carried position (x, y, z times the weight), its
// weight and its index; lists run in increasing vertex order.
struct GeoHVertexSample {
  double x = 0, y = 0, z = 0;
  double weight = 0;
  int32_t vertex = -1;
};
using GeoHSamples = std::vector<GeoHVertexSample>;

// The union of two sample lists; a vertex in both sums its samples.
void MergeSamplesAdd(const GeoHSamples& a, const GeoHSamples& b, GeoHSamples& out);
// The union where the descendants take their share first and own fills the
// rest up to 1.
void MergeSamplesOver(const GeoHSamples& own, const GeoHSamples& desc, GeoHSamples& out);

class GeoHNode {
 public:
  // Builds the node of obj and its subtree; objects already on the path from
  // the root are left out, so a cycle in a scene file cannot recurse.
  GeoHNode(SceneDoc& doc, int32_t obj, GeoHNode* parent);
  ~GeoHNode();
  GeoHNode(const GeoHNode&) = delete;
  GeoHNode& operator=(const GeoHNode&) = delete;

  // local, meshSpace and world from the working values.
  void PoseFromChannels(bool recursive);
  // world from the object's path sample at the frame (identity and
  // poseInvalid when there is none), local and the working values from it.
  void ReadPose(int32_t frame, bool recursive);
  // world as the object's key sample at the frame; refill re-interpolates.
  void WritePose(int32_t frame, bool refill);
  GeoHNode* FindNode(int32_t obj);
  bool IsSkinning() const;
  void SetupCamera(int32_t frame, bool recursive);
  // freeMask, channelValue and distance at the frame; the key-frame index or -1.
  int32_t SetupChannels(int32_t frame);
  int32_t ApplyFixedChannels(int32_t mode);
  void ResetToChannels(int32_t frame, bool refill);
  void SetLockedTree(int32_t value);
  // Solves the subtrees of the children not solved with this node, each as
  // its own group; 1 only when every one succeeded.
  int32_t SolveDetachedChildren(int32_t frame, int32_t direction, bool refill);
  void DropMeshCaches();
  // The tracker samples at the frame: seeds into probePoints, image positions
  // or 3-D targets into the records (a tracker without data is dropped; an
  // unlocked, enabled one without a position is tracked on the spot first).
  void PrepareTrackers(int32_t frame);
  // After a solve: the trackers tracked on the spot get a key at their
  // projected position and are tracked again from there.
  void UpdateTrackerKeys(int32_t frame);
  // Projects the probeCount samples with world and the camera into probeImage
  // and the bounds of the valid ones (SetupCamera first).
  void ProjectProbes();
  // Invalidates the projected probes whose cell or any of its eight
  // neighbours is not this joint's own surface in the resolved coverage
  // (projected for its camera and frame); answers the object row.
  int32_t CullHiddenProbes(const JeoCoverage& coverage);
  // A new reference pattern per valid projected probe that fits the region
  // (cut from the key frame's image); empty entries elsewhere.
  void BuildRefPatterns(const ZPImage* region, ParallelTaskPool* pool = nullptr);
  // Fills block (pairs and the distance term) for the current pose; the
  // probes are projected for it and the block marked stale.
  void EvaluateFom(const JeoFomContext& ctx, FomBlock& block);
  void TrackerResiduals(FomBlock& block) const;

  // Mesh deformation over count vertices (V: Vector or FVector) of the
  // mesh in its cache's coordinates. Remainder: on the mesh's parent node.
  template <class V> void DeformRemainder(V* points, int32_t count);
  template <class V> void BlendVertices(const V* points, int32_t count, const Transform& rest, GeoHSamples& out);
  // Layered: on the mesh's parent node with flag 2 (its own motion skipped).
  template <class V> void DeformLayered(int32_t flags, V* points, int32_t count);
  // Normalised: on each child of the mesh's parent that drives the mesh.
  template <class V> void AccumulateNormalised(const V* restPoints, V* points, int32_t count, const Transform& rest);
  // The children that drive this node's mesh.
  bool DrivesSameMesh(const GeoHNode& child) const { return child.inheritsMesh && child.mesh == mesh && mesh >= 0; }
  // The joint's weighted vertices when its tables fit the mesh.
  bool WeightedVertices(int32_t count, std::vector<int32_t>& verts, std::vector<float>& weights) const;

  SceneDoc& doc;
  int32_t object = -1;
  int32_t mesh = -1;
  int32_t joinsParent = 0;
  int32_t rotatePatches = 0;
  int32_t inheritsMesh = 0;
  int32_t deformMode = 2;
  int32_t usesImage = 0;
  int32_t freeCount = 0;
  int32_t freeCountTotal = 0;
  GeoHNode* parent = nullptr;
  std::vector<std::unique_ptr<GeoHNode>> children;
  Vector meshScale{1, 1, 1};
  Transform meshTransform;
  Transform pivot;
  int32_t freeMask = 0;
  double channelValue[6] = {};
  double distance = 0;
  double channelMin[6] = {};
  double channelMax[6] = {};
  double working[6] = {};
  int32_t poseInvalid = 0;
  Transform local, meshSpace, world;
  int32_t camera = -1;
  int32_t shot = -1;
  int32_t sampleChannel = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  double worldSize = 0;
  double invWidthSq = 0;
  Transform cameraPose, cameraInverse, projection;
  double projX = 0, projY = 0, projZ = 0;
  double aspect = 1;
  double nearDepth = 0;
  double halfWidth = 0, halfHeight = 0;
  double centreU = 0, centreV = 0;
  SolverLensEng* lens = nullptr;
  double focal = 0;
  int32_t probeCount = 0;
  ProbeArrays probePoints, probeImage;
  // One reference pattern per probe (empty where a probe has none), and the
  // second set the careful solve keeps; the solve of a frame fills them.
  std::vector<std::unique_ptr<ZPImage>> refPatterns, altPatterns;
  double bounds[4] = {};
  int32_t margin = 12;
  int32_t fomFailures = 0;
  std::vector<GeoHTrackerRef> trackers;
  int32_t trackedOnTheSpot = 0;
  Transform refCamera;

 private:
  GeoHNode(SceneDoc& doc, int32_t obj, GeoHNode* parent, std::vector<int32_t>& path);
  void Build(std::vector<int32_t>& path);
  void MeshSpaceFrom();
  std::unique_ptr<SolverLensEng> ownLens_;
};

// The node tree of the hierarchy holding obj, built from its top (the
// climb stops at an object met before); root receives the tree (null when
// none). Answers obj's node, null when there is none.
GeoHNode* BuildGeoHierarchy(SceneDoc& doc, int32_t obj, std::unique_ptr<GeoHNode>& root);
bool IsGeoHObj(const SceneDoc& doc, int32_t obj);
// The key-type word of a new path key of a joint (the default key types).
int32_t GeoHNewKeyTypes();
// Bends the mesh's vertices (count, in its drawing cache's coordinates) by
// its hierarchy at the frame; false when the mesh has no parent object.
bool DeformGeoHMesh(SceneDoc& doc, int32_t mesh, int32_t frame, Vector* points, int32_t count);
bool DeformGeoHMeshF(SceneDoc& doc, int32_t mesh, int32_t frame, FVector* points, int32_t count);
// Whether b is a strict hierarchy ancestor of a.
bool IsGeoHAncestor(const SceneDoc& doc, int32_t a, int32_t b);
