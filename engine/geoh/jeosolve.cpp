/*
 * Finds the pose of a joint tree at one frame by fitting the free channels of its joints to
 * trackers or to image patches. A JeoSolver gathers the joints that must be solved together, with
 * their ancestors in front as fixed context. Solve then builds reference patterns from key frames,
 * samples the current frame, minimises, and writes poses, errors and keys. Each evaluation goes
 * through FillFom, which poses the joints from x and fills one residual block per solved joint.
 * Children that do not affect their parent get solvers of their own afterwards, so parents are
 * finished first.
 */
#include "geoh/jeosolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_set>

#include "foundation/parallel.h"
#include "geoh/geohnode.h"
#include "geoh/georows.h"
#include "geoh/jeocover.h"
#include "imaging/image.h"
#include "planar/zfilter.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/outline.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/skipframes.h"

using geoh::IsRow;

namespace {

// Null stands for the process-wide pool. A solver reads this once, in its constructor, so an
// exchange affects only solvers made later.
std::atomic<ParallelTaskPool*> gPool{nullptr};

int32_t Workers(ParallelTaskPool* pool) { return std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1); }

// An attribute stored as an int or a double.
double NumberOr(const SceneDoc& doc, int32_t t, int32_t r, int32_t a, double dflt) {
  const int32_t type = doc.GetSafeType(t, r, a);
  return type == DT_DBL ? doc.GetDouble(t, r, a) : type == DT_INT ? doc.GetInt(t, r, a) : dflt;
}

int32_t MeshVertices(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).VertexCount(); }

// Halves to even, as the search rectangles are rounded.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void GrowBox(double box[4], const GeoHNode& n) {
  box[0] = std::min(box[0], n.bounds[0] - n.margin);
  box[1] = std::min(box[1], n.bounds[1] - n.margin);
  box[2] = std::max(box[2], n.bounds[2] + n.margin);
  box[3] = std::max(box[3], n.bounds[3] + n.margin);
}

// The careful pre-filter in both directions; keeps frame coordinates.
std::unique_ptr<ZPImage> Prefilter(const ZPImage* img, const float* k, int32_t h, ParallelTaskPool* pool) {
  if (!img || !k || h < 1) return nullptr;
  // The small-image filter is taken only when both sides are below 32; an image of 20 x 400 goes
  // to the general one.
  if (img->wid < 32 && img->hei < 32) return std::unique_ptr<ZPImage>(ZI2IFilterSmall(img, k, h, k, h));
  return std::unique_ptr<ZPImage>(ZI2IFilter(img, k, h, k, h, pool));
}

// Cuts the box, grown on all sides, to the frame before sampling. Null means there was no image or
// nothing of the box lies inside the frame, and callers have to cope with it.
std::unique_ptr<ZPImage> SampleRect(ImgBuffer* img, int32_t mode, const double box[4], double grow, int32_t W,
                                    int32_t H, ParallelTaskPool* pool) {
  if (!img) return nullptr;
  PlnRect r;
  r.x0 = RoundEven(std::max(0.0, box[0] - grow));
  r.y0 = RoundEven(std::max(0.0, box[1] - grow));
  r.x1 = RoundEven(std::min(static_cast<double>(W), box[2] + grow));
  r.y1 = RoundEven(std::min(static_cast<double>(H), box[3] + grow));
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return nullptr;
  return std::unique_ptr<ZPImage>(ZSampleImage(img, mode, &r, pool));
}

void SetFrameError(SceneDoc& doc, int32_t obj, int32_t frame, float value) {
  if (frame < 0) return;
  // The error list is set up on first use, or when the stored attribute is not a list of floats.
  if (!ObjectRow(doc, obj).List(OBJ_GEOHERR, DT_FLOAT, sizeof value)) InitObjGeoHAttrs(doc, obj, GEOH_GROUP_ERROR);
  ObjectEdit(doc, obj).SetGeoHError(frame, value);
}

}  // namespace

ParallelTaskPool* SetGeoHTrackPool(ParallelTaskPool* pool) { return gPool.exchange(pool); }

// ---------------------------------------------------------------- the solve set

JeoSolver::JeoSolver(GeoHNode* node, int32_t fr, int32_t dir, bool rf)
    : doc(node->doc), frame(fr), direction(dir < 0 ? -1 : 1), refill(rf), pool(gPool.load()) {
  // A joint that affects its parent cannot be solved without it, so the climb goes on until a
  // joint stands alone. That joint, base, heads the subtree to be solved even if the caller named
  // one further down.
  GeoHNode* base = node;
  while (base->parent) {
    if (!GeoHAffectsParent(doc, base->object, frame)) break;
    base->joinsParent = 1;
    base = base->parent;
  }
  // Inserting at the front puts the topmost ancestor at index 0. The ancestors fill the indices
  // below fixedCount and base sits at fixedCount itself. Their counts are zeroed because
  // AddSubtree adds the parent's total to each joint's own.
  for (GeoHNode* a = base->parent; a; a = a->parent) nodes.insert(nodes.begin(), a);
  for (GeoHNode* a : nodes) a->freeCount = 0, a->freeCountTotal = 0;
  fixedCount = static_cast<int32_t>(nodes.size());
  AddSubtree(base);
  totalNodes = static_cast<int32_t>(nodes.size());
  shot = base->shot;
}

JeoSolver::~JeoSolver() {
  if (image) image->Release();
}

// Adds the joint before its children, so a parent always has the lower index, which FillFom needs
// for posing. Each free channel becomes one parameter, with node, channel and limits at the same
// index of four lists. freeCountTotal sums the free channels from base down: 3 on base and 1 on
// its child give 3 and 4. Zero means that no parameter can move the joint.
void JeoSolver::AddSubtree(GeoHNode* n) {
  nodes.push_back(n);
  n->SetupChannels(frame);
  int32_t count = 0;
  for (int32_t c = 0; c < 6; ++c) {
    if (!(n->freeMask & (1 << c))) continue;
    paramNode.push_back(n);
    paramChannel.push_back(c);
    lower.push_back(n->channelMin[c]);
    upper.push_back(n->channelMax[c]);
    ++count;
  }
  n->freeCount = count;
  n->freeCountTotal = (n->parent ? n->parent->freeCountTotal : 0) + count;
  for (auto& c : n->children) {
    c->joinsParent = GeoHAffectsParent(doc, c->object, frame) ? 1 : 0;
    if (c->joinsParent) AddSubtree(c.get());
  }
}

// Block i - fixedCount belongs to nodes[i], the same mapping FillFom uses.
void JeoSolver::BlockCounts(std::vector<int32_t>& counts) {
  counts.clear();
  for (int32_t i = fixedCount; i < totalNodes; ++i) counts.push_back(std::max(nodes[i]->probeCount, 0));
}

// ---------------------------------------------------------------- the frame

int JeoSolver::Solve() {
  if (nodes.empty()) return 1;
  for (GeoHNode* n : nodes) n->poseInvalid = 0, n->fomFailures = 0;
  const int32_t np = static_cast<int32_t>(paramNode.size());
  if (np == 0) return SolveWithoutParameters();
  GeoHNode* base = Base();

  bool matched = false;
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    GeoHNode& nd = *nodes[i];
    // Trackers are prepared first because a joint that has some is not matched against the image.
    // Neither is one without a mesh, or one that no free channel can move.
    nd.PrepareTrackers(frame);
    nd.usesImage = 0;
    if (nd.mesh < 0 || !nd.trackers.empty() || nd.freeCountTotal <= 0) continue;
    const bool inherited = nd.parent && nd.inheritsMesh && IsGeoHMeshValid(doc, nd.object, nd.mesh) &&
                           ObjectRow(doc, nd.object).GeoHVertexCount() > 0;
    // A mesh of its own counts only while at least one vertex is not excluded: with 8 vertices and
    // 8 listed ones nothing is left to match.
    const bool own = !nd.inheritsMesh && ObjectRow(doc, nd.object).DontTrackCount() < MeshVertices(doc, nd.mesh);
    nd.usesImage = inherited || own ? 1 : 0;
    matched = matched || nd.usesImage;
  }
  Init(np);

  // The reference frame: the nearest earlier one in the tracking direction that is not skipped.
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).Int(SHOT_END, -1);
  // Tracking forwards at frame 10 with frame 9 skipped gives 8; tracking backwards starts looking
  // at 11. The search stays inside the shot.
  int32_t ref = -1;
  for (int32_t r = frame - direction; r >= first && r <= last && r >= 0; r -= direction)
    if (!IsSkipFrame(doc, shot, r)) {
      ref = r;
      break;
    }
  // Image matching cannot do without a reference frame. A solve by trackers alone can, and starts
  // from the frame itself.
  if (ref < 0) {
    if (matched) return Fail();
    ref = frame;
  }

  // Three modes remain after this: 0 works on unfiltered images, 2 on filtered patterns only, and
  // 1 minimises with filtered images and then again with unfiltered ones. A stored value such as 5
  // is treated as 1.
  int32_t careful = ObjectRow(doc, base->object).Int(OBJ_GEOHCAREFUL, 0);
  if (careful != 0 && careful != 2) careful = 1;
  const double amount = NumberOr(doc, A_OBJECT, base->object, OBJ_GEOHCAREFILTER, 0.0);

  // The whole chain is posed at the reference frame, since the coverage and the inverse world
  // transforms below have to describe the same frame.
  for (GeoHNode* n : nodes) n->SetupCamera(ref, false), n->ReadPose(ref, false);

  std::unique_ptr<JeoCoverage> coverage;
  int32_t effort = 1;
  if (matched) {
    const bool fine = ObjectRow(doc, base->object).Int(OBJ_GEOHFINE, 0) != 0;
    effort = fine ? SceneRow(doc).Int(SCENE_GEOH_FINE_EFFORT, static_cast<int32_t>(PrefInt(PREF_geoFineDensity, 4)))
                  : SceneRow(doc).Int(SCENE_GEOH_EFFORT, static_cast<int32_t>(PrefInt(PREF_geoDensity, 8)));
    coverage = std::make_unique<JeoCoverage>(pool);
    coverage->Setup(doc, effort, nodes[0]->camera, ref);
    std::vector<Vector> pts;
    for (int32_t i = fixedCount; i < totalNodes; ++i) {
      GeoHNode& nd = *nodes[i];
      if (!nd.usesImage) continue;
      coverage->SurfacePoints(nd.object, pts);
      // Points are kept in the joint's own space so that they move with it whenever a new pose is
      // tried.
      const Transform inv = Transform::Inverse(nd.world);
      nd.probePoints.Resize(static_cast<int32_t>(pts.size()));
      for (size_t k = 0; k < pts.size(); ++k) {
        const Vector p = pts[k] * inv;
        nd.probePoints.a[k] = p.x, nd.probePoints.b[k] = p.y, nd.probePoints.c[k] = p.z;
      }
      nd.probeCount = static_cast<int32_t>(pts.size());
    }
  }

  // A filter amount giving no kernel (below one pixel, negative, not finite) skips the pre-filter.
  std::vector<float> kernel;
  int32_t h = 0;
  if (careful != 0) {
    kernel = ZGaussKernel(amount, &h);
    if (h < 1) careful = 0, kernel.clear(), h = 0;
  }
  // Filtering needs the kernel's half width around each patch on top of the patch's own room. With
  // h = 5 the margin is 17, or 21 for a joint with the spin option. It has to be set before
  // GrowBox reads it below.
  if (careful != 0)
    for (int32_t i = fixedCount; i < totalNodes; ++i)
      if (nodes[i]->usesImage) nodes[i]->margin = h + (ObjectRow(doc, nodes[i]->object).Int(OBJ_GEOHSPINNY, 0) ? 16 : 12);

  JeoRefRequest req;
  req.coverage = coverage.get();
  req.kernel = kernel.empty() ? nullptr : kernel.data();
  req.halfWidth = h;
  req.refFrame = ref;
  req.effort = effort;
  req.careful = careful;
  for (int32_t i = fixedCount; i < totalNodes; ++i)
    if (nodes[i]->usesImage) nodes[i]->ProjectProbes(), GrowBox(req.box, *nodes[i]);
  // This fails when a matched joint has no key frame to take its pattern from.
  if (matched && !BuildReferences(req)) {
    coverage.reset();
    return Fail();
  }

  // Only the cameras move on to the current frame here. The solved joints keep the pose read at
  // the reference frame as their start, while the ancestors read their own pose for this frame
  // further down.
  for (GeoHNode* n : nodes) n->SetupCamera(frame, false);
  for (int32_t i = fixedCount; i < totalNodes; ++i) nodes[i]->ApplyFixedChannels(-1);

  ShotCacheTable& shots = DocShotCacheTable(doc);
  const int32_t W = shot >= 0 ? ShotImageWidth(shots, shot) : 0, H = shot >= 0 ? ShotImageHeight(shots, shot) : 0;
  const int32_t chan = ShotRow(doc, shot).Int(SHOT_GEOHCHAN, 0);
  alphaPolarity = 0;
  if (matched) {
    image = FetchShotFrameAt(shots, shot, frame);
    double box[4] = {0, 0, static_cast<double>(W), static_cast<double>(H)};
    double grow = 0;
    if (!ObjectRow(doc, base->object).Int(OBJ_GEOHUNBOUND, 0)) {
      // An allowance below 0 is taken as 0: an inverted region holds no evidence.
      double over = NumberOr(doc, A_OBJECT, base->object, OBJ_GEOHOVERSCAN, 0.0);
      if (!(over > 0)) over = 0;
      // The allowance is a fraction of the longer side of the projected box. A box of 200 x 100
      // with 0.25 grows by 200 * 0.25 + 2 = 52 pixels on each side, and SampleRect then cuts it to
      // the frame. The negated comparison turns NaN into 0 as well.
      const double E = std::max({req.box[2] - req.box[0], req.box[3] - req.box[1], 0.0});
      std::copy(req.box, req.box + 4, box);
      grow = E * over + 2.0;
    }
    region = SampleRect(image, chan, box, grow, W, H, pool);
    if (image && image->MaskState() == 1) alphaPolarity = ShotRow(doc, shot).Int(SHOT_SETTING116, 0);
  }
  regionInUse = region.get();
  CollectSplineMasks(shot);
  // Without a region the task stays null, which tells the evaluation that there is no image to
  // match.
  if (region) task = std::make_unique<JeoComputeFOMTask>(Workers(pool), region->nchan);

  for (int32_t i = 0; i < fixedCount; ++i) nodes[i]->ReadPose(frame, false);
  for (int32_t i = 0; i < np; ++i) x[i] = paramNode[i]->working[paramChannel[i]];
  int32_t most = 0;
  for (int32_t i = fixedCount; i < totalNodes; ++i) most = std::max(most, nodes[i]->probeCount);
  // Two doubles for each sample of the largest block, the space needed to sum any one of them.
  probeScratch.assign(2 * static_cast<size_t>(most), 0.0);

  // The filtered region is compared with filtered patterns, so both sides of the difference are
  // equally blurred. In mode 1 the unfiltered patterns then replace them and a second minimisation
  // refines the parameters the first one found.
  if (matched && careful != 0) {
    std::unique_ptr<ZPImage> filtered = Prefilter(region.get(), req.kernel, h, pool);
    if (region) regionInUse = filtered.get();
    Minimize();
    regionInUse = region.get();
    if (careful == 1) {
      for (int32_t i = fixedCount; i < totalNodes; ++i)
        if (nodes[i]->usesImage) nodes[i]->refPatterns = std::move(nodes[i]->altPatterns), nodes[i]->altPatterns.clear();
      Minimize();
    }
  } else {
    Minimize();
  }
  // The parameters left are applied by one more evaluation, whose value is the frame's.
  Fill(sets[0]);
  const double fom = FomValue(sets[0]);

  // An image error is a percentage per channel: a value of 0.06 over three channels gives 2.0. A
  // tracker value is a mean square in units of half the image width: 0.000001 at width 1920 gives
  // 0.001 * 0.5 * 1920 = 0.96 pixels.
  const double err = matched ? fom * 100.0 / (chan == 0 ? 3.0 : 1.0) : std::sqrt(fom) * 0.5 * base->imageWidth;
  SetFrameError(doc, base->object, frame, static_cast<float>(err));
  UpdateGeoHError(doc, base->object);
  int32_t failures = 0;
  for (int32_t i = fixedCount; i < totalNodes; ++i) failures += nodes[i]->fomFailures;
  task.reset();
  regionInUse = nullptr;
  region.reset();
  if (image) image->Release(), image = nullptr;

  // The joints were solved as one, so base carries the whole error and the joined ones below it
  // get zero.
  for (int32_t i = fixedCount + 1; i < totalNodes; ++i) {
    SetFrameError(doc, nodes[i]->object, frame, 0.0f);
    ObjectEdit(doc, nodes[i]->object).SetSceneError(0.0);
  }
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    GeoHNode& nd = *nodes[i];
    nd.WritePose(frame, refill);
    nd.UpdateTrackerKeys(frame);
    for (const GeoHTrackerRef& t : nd.trackers) {
      // Only trackers without a solved position receive one, copied from their seed; existing
      // solutions are left alone.
      if (TrackerRow(doc, t.tracker).SolvedState() != 0) continue;
      TrackerEdit(doc, t.tracker).SetSolvedPos(TrackerRow(doc, t.tracker).SeedPos());
      TrackerEdit(doc, t.tracker).SetSolvedState(1);
    }
  }
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    const int32_t every = ObjectRow(doc, nodes[i]->object).Int(OBJ_GEOHKEYEVERY, 0);
    // With an interval of 10 and the previous key at 20, frame 30 gets no key and frame 31 does.
    // When there is no previous key the answer is -1, which counts here like a key at frame -1. An
    // interval of 0 turns this off.
    if (every != 0 && std::abs(frame - PrevKeyFrame(nodes[i]->object)) > every) KeyNode(nodes[i]);
  }
  coverage.reset();
  // Detached children come last because their solvers read the poses written above. A failure
  // lowers only the answer; what was written for this frame stays.
  const int r = base->SolveDetachedChildren(frame, direction, refill);
  return r == 1 && failures == 0 ? 1 : 0;
}

// With no free channel there is nothing to search, but the fixed channels still have to be
// applied, written and passed on to the detached children.
int JeoSolver::SolveWithoutParameters() {
  for (GeoHNode* n : nodes) n->SetupCamera(frame, false), n->ReadPose(frame, false);
  for (int32_t i = fixedCount; i < totalNodes; ++i) nodes[i]->ApplyFixedChannels(1);
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    nodes[i]->PrepareTrackers(frame);
    ObjectEdit(doc, nodes[i]->object).SetSceneError(0.0);
  }
  for (int32_t i = fixedCount; i < totalNodes; ++i) nodes[i]->WritePose(frame, refill), nodes[i]->UpdateTrackerKeys(frame);
  return Base()->SolveDetachedChildren(frame, direction, refill);
}

// The joints may still be posed at the reference frame, so the ancestors are brought back to the
// current one before base is reset against them. Detached children are not solved in this case.
int JeoSolver::Fail() {
  for (int32_t i = 0; i < fixedCount; ++i) nodes[i]->SetupCamera(frame, false), nodes[i]->ReadPose(frame, false);
  Base()->ResetToChannels(frame, refill);
  Base()->poseInvalid = 0;
  return 0;
}

// ---------------------------------------------------------------- reference patterns

bool JeoSolver::BuildReferences(const JeoRefRequest& req) {
  std::vector<int32_t> key(nodes.size(), -1);
  std::vector<GeoHNode*> users;
  // All keys are looked up before a node is posed anew, so a failure here leaves the poses as they
  // were.
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    if (!nodes[i]->usesImage) continue;
    key[i] = PrevKeyFrame(nodes[i]->object);
    if (key[i] < 0) return false;
  }
  ShotCacheTable& shots = DocShotCacheTable(doc);
  const int32_t W = ShotImageWidth(shots, shot), H = ShotImageHeight(shots, shot);
  const int32_t chan = ShotRow(doc, shot).Int(SHOT_GEOHCHAN, 0);
  std::vector<uint8_t> done(nodes.size(), 0);
  int32_t lastUsed = req.refFrame;
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    if (!nodes[i]->usesImage || done[i]) continue;
    const int32_t e = key[i];
    std::vector<int32_t> group;
    for (int32_t j = i; j < totalNodes; ++j)
      if (nodes[j]->usesImage && key[j] == e) group.push_back(j);
    std::unique_ptr<JeoCoverage> own;
    double box[4] = {1e30, 1e30, -1e30, -1e30};
    // Solve has already projected the probes at the reference frame, and other groups project only
    // their own joints, so the box can be reused even when the poses must be read again.
    if (e == req.refFrame) {
      std::copy(req.box, req.box + 4, box);
      if (lastUsed != e)
        for (GeoHNode* n : nodes) n->SetupCamera(e, false), n->ReadPose(e, false);
    } else {
      for (GeoHNode* n : nodes) n->SetupCamera(e, false), n->ReadPose(e, false);
      for (int32_t j : group) nodes[j]->ProjectProbes(), GrowBox(box, *nodes[j]);
      // The probes were chosen as visible at the reference frame. At another key frame some may be
      // hidden, and a pattern taken there would show a different surface.
      own = std::make_unique<JeoCoverage>(pool);
      own->Setup(doc, req.effort, nodes[0]->camera, e);
      for (int32_t j : group) nodes[j]->CullHiddenProbes(*own);
    }
    ImgBuffer* img = FetchShotFrameAt(shots, shot, e);
    std::unique_ptr<ZPImage> sampled = SampleRect(img, chan, box, 2.0, W, H, pool);
    // If the box misses the frame, the group gets no patterns, yet the function still succeeds.
    if (sampled) {
      for (int32_t j : group) {
        GeoHNode& nd = *nodes[j];
        nd.refCamera = nd.cameraPose * Transform::Inverse(nd.world);
        // Mode 1 builds unfiltered patterns first and sets them aside in altPatterns for its
        // second pass. Mode 2 skips them, and mode 0 stops after them.
        if (req.careful != 2) nd.BuildRefPatterns(sampled.get(), pool);
      }
      if (req.careful != 0) {
        std::unique_ptr<ZPImage> filtered = Prefilter(sampled.get(), req.kernel, req.halfWidth, pool);
        for (int32_t j : group) {
          GeoHNode& nd = *nodes[j];
          if (req.careful == 1) nd.altPatterns = std::move(nd.refPatterns), nd.refPatterns.clear();
          nd.BuildRefPatterns(filtered.get(), pool);
        }
      }
    }
    if (img) img->Release();
    for (int32_t j : group) done[j] = 1;
    lastUsed = e;
  }
  if (lastUsed != req.refFrame)
    for (GeoHNode* n : nodes) n->SetupCamera(req.refFrame, false), n->ReadPose(req.refFrame, false);
  return true;
}

// ---------------------------------------------------------------- evaluation

void JeoSolver::FillFom(FomSet& set) {
  for (int32_t i = 0; i < n; ++i) paramNode[i]->working[paramChannel[i]] = x[i];
  for (int32_t i = fixedCount; i < totalNodes; ++i) nodes[i]->PoseFromChannels(false);
  set.MarkStale();
  const JeoFomContext ctx{task.get(), regionInUse, pool};
  for (int32_t i = fixedCount; i < totalNodes; ++i) {
    GeoHNode& nd = *nodes[i];
    nd.ProjectProbes();
    if (nd.usesImage && !nd.refPatterns.empty()) MaskProbes(nd);
    if (static_cast<size_t>(i - fixedCount) < set.blocks.size()) nd.EvaluateFom(ctx, *set.blocks[i - fixedCount]);
  }
}

// Drops probes that fall on masked parts of the current frame by setting their c entry to 0, the
// mark that also makes this loop pass over them.
void JeoSolver::MaskProbes(GeoHNode& nd) const {
  const bool alpha = image && (alphaPolarity == 1 || alphaPolarity == 2);
  if (splineMasks.empty() && !alpha) return;
  const int32_t W = image ? image->Wid() : 0, H = image ? image->Hei() : 0;
  const int32_t count = std::min<int32_t>(nd.probeCount, static_cast<int32_t>(nd.refPatterns.size()));
  for (int32_t j = 0; j < count; ++j) {
    if (nd.probeImage.c[j] == 0.0 || !nd.refPatterns[j]) continue;
    const double u = nd.probeImage.a[j], v = nd.probeImage.b[j];
    const double row = std::nearbyint(v);
    bool out = false;
    for (const auto& rows : splineMasks) {
      if (!(row >= 0 && row < static_cast<double>(rows.size()))) continue;
      const std::vector<double>& xs = rows[static_cast<size_t>(row)];
      // Crossings are taken in pairs as spans, ends included. With 10, 20, 40, 50 a probe at 15 is
      // dropped and one at 30 is kept. A last crossing without a partner is ignored.
      for (size_t m = 0; m + 1 < xs.size() && !out; m += 2) out = u >= xs[m] && u <= xs[m + 1];
      if (out) break;
    }
    if (!out && alpha) {
      const double cx = std::nearbyint(u);
      // A probe outside the image has no alpha to read and is kept. Polarity 1 drops values below
      // 128, polarity 2 those from 128 up.
      if (cx >= 0 && cx < W && row >= 0 && row < H) {
        uint8_t b = 0;
        image->GetMaskRow(static_cast<int>(cx), static_cast<int>(row), 1, &b);
        out = alphaPolarity == 1 ? b < 128 : b >= 128;
      }
    }
    if (out) nd.probeImage.c[j] = 0.0;
  }
}

// The masks depend on the frame but not on the pose, so they are gathered once per solve and
// reused by each evaluation. Splines tied to an object, ignored or disabled ones do not count.
void JeoSolver::CollectSplineMasks(int32_t s) {
  splineMasks.clear();
  const int32_t count = doc.GetSafeCount(A_SPLINE);
  int32_t W = -1, H = 0;
  double aspect = 1;
  for (int32_t sp = 0; sp < count; ++sp) {
    if (!IsRow(doc, A_SPLINE, sp) || TableRow(doc, A_SPLINE, sp).Int(SPLINE_SHOT, -1) != s) continue;
    if (TableRow(doc, A_SPLINE, sp).Int(SPLINE_OBJ, -1) >= 0 || TableRow(doc, A_SPLINE, sp).Int(SPLINE_IGNORE, 0) != 0) continue;
    if (!IsSplineEnabled(doc, sp, frame)) continue;
    // The image size is looked up only once a spline qualifies.
    if (W < 0) {
      ShotCacheTable& shots = DocShotCacheTable(doc);
      W = ShotImageWidth(shots, s), H = ShotImageHeight(shots, s);
      aspect = ShotRow(doc, s).Aspect(1.0);
    }
    SplineOutline outline;
    EvalSplineOutline(outline, doc, sp, frame, 0.001);
    if (outline.points.size() >= 3 && W > 0 && H > 0) splineMasks.push_back(outline.RowCrossings(W, H, aspect));
    FreeSplineShape(outline);
  }
}

// ---------------------------------------------------------------- key frames

int32_t JeoSolver::PrevKeyFrame(int32_t object) const {
  const int32_t count = ObjectRow(doc, object).ListCount(OBJ_GEOHKEYS);
  int32_t at = 0;
  const int32_t i = FindGeoHKeyFrame(doc, object, frame, &at);
  if (direction > 0) {
    const int32_t k = (i >= 0 ? i : at) - 1;
    return k >= 0 && k < count ? doc.GetInt(A_OBJECT, object, OBJ_GEOHKEYS, k) : -1;
  }
  const int32_t k = i >= 0 ? i + 1 : at;
  return k >= 0 && k < count ? doc.GetInt(A_OBJECT, object, OBJ_GEOHKEYS, k) : -1;
}

// Keys the joint and everything solved together with it, so that their keys stay on common frames.
// Detached children decide for themselves in their own solve.
void JeoSolver::KeyNode(GeoHNode* nd) {
  SetGeoHKeyFrame(doc, nd->object, frame, true);
  for (int32_t c = 0; c < 6; ++c)
    if (!IsGeoHChannelLocked(doc, nd->object, c, frame)) KeyGeoHChannel(doc, nd->object, c, frame, nd->working[c]);
  for (auto& c : nd->children)
    if (c->joinsParent) KeyNode(c.get());
}

// ---------------------------------------------------------------- entry points

int SolveGeoHSubtree(GeoHNode* node, int32_t frame, int32_t direction, bool refill) {
  JeoSolver s(node, frame, direction, refill);
  return s.Solve();
}

// A joined child has already been solved with this joint, so the search only passes through it to
// find detached ones further down. The solve of a detached child handles the levels below it. One
// failure does not stop the siblings.
int32_t GeoHNode::SolveDetachedChildren(int32_t frame, int32_t direction, bool refill) {
  int32_t ok = 1;
  for (auto& c : children) {
    const int32_t r = c->joinsParent ? c->SolveDetachedChildren(frame, direction, refill)
                                     : SolveGeoHSubtree(c.get(), frame, direction, refill);
    if (r != 1) ok = 0;
  }
  return ok;
}

int GeoHTrackFrame(SceneDoc& doc, int32_t obj, int32_t frame, int32_t direction, bool refill) {
  if (!IsGeoHObj(doc, obj) || IsGeoHObjectLocked(doc, obj)) return 0;
  // The value -99 asks for the document's own direction; otherwise any non-zero value means
  // backwards.
  const bool backwards = direction == -99 ? GeoHBackward(doc) : direction != 0;
  std::unique_ptr<GeoHNode> root;
  GeoHNode* node = BuildGeoHierarchy(doc, obj, root);
  if (!node) return 0;
  int r = 0;
  {
    // The block ends the solver's life before the mesh caches of the nodes it points to are
    // dropped.
    JeoSolver s(node, frame, backwards ? -1 : 1, refill);
    r = s.Solve();
  }
  node->DropMeshCaches();
  return r;
}

int32_t GeoHTrackAll(SceneDoc& doc, int32_t frame, int32_t direction) {
  const bool backwards = GeoHBackward(doc);
  // A request for the direction opposite to the document's does nothing and reports no failures.
  if (direction != -99 && (direction != 0) != backwards) return 0;
  const int32_t shot = doc.activeShot;
  auto eligible = [&](int32_t o) {
    return IsRow(doc, A_OBJECT, o) && ObjectRow(doc, o).Shot() == shot && IsGeoHObj(doc, o) &&
           !IsGeoHObjectLocked(doc, o);
  };
  std::vector<int32_t> targets;
  const int32_t count = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < count; ++o) {
    if (!eligible(o)) continue;
    const int32_t p = GetGeoHParent(doc, o);
    if (p >= 0 && eligible(p)) continue;  // reached through its parent
    // Climbs to the joint that will head the solve, so two branches that lead to the same head
    // give one target. The met set ends the climb if the parent links form a loop.
    int32_t t = o;
    std::unordered_set<int32_t> met{o};
    for (int32_t q = GetGeoHParent(doc, t); q >= 0 && GeoHAffectsParent(doc, t, frame) && met.insert(q).second;
         q = GetGeoHParent(doc, t))
      t = q;
    bool listed = false;
    for (int32_t l : targets) listed = listed || l == t || IsGeoHAncestor(doc, t, l);
    if (!listed) targets.push_back(t);
  }
  int32_t failed = 0;
  for (int32_t t : targets)
    if (GeoHTrackFrame(doc, t, frame, backwards ? 1 : 0, true) == 0) ++failed;
  return failed;
}
