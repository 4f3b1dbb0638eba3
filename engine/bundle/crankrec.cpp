// Tracker and object records of a solve: construction, weights, hold
// segments, path and distance locks, pose access, save and restore.
#include <algorithm>
#include <cmath>

#include "bundle/crank.h"
#include "foundation/crash.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

// Turns scene trackers and objects into the records a solve works on, and keeps each object's
// path. The CrankObj constructor sets frames, weights and mode first, then builds its CrankTrk
// records, which read those fields back through owner, and then adds path locks, distance locks
// and hold segments. Per-frame data sits in parallel arrays indexed by position in frames, and a
// key weight of zero means the tracker does not count on that frame. Afterwards the pose
// accessors, ApplyPathLocks and the save and restore pair work on the same arrays.
bool ModeIgnored(int32_t mode) { return mode == SOLVE_DISABLED || mode == SOLVE_MOCAP || mode == SOLVE_GEOHTRACK; }

// ---------------------------------------------------------------- CrankTrk

CrankTrk::CrankTrk(const TrackerScene& trackers, const ObjectScene& objects, CrankObj* own, int32_t row)
    : owner(own), objIdx(own->objIdx), trkRow(row) {
  Crank* crank = owner->crank;
  // The slot is a plain back pointer without ownership. The CrankObj destructor empties it again,
  // but only while it still holds this tracker.
  if (row >= 0 && row < static_cast<int32_t>(crank->trk.size())) crank->trk[row] = this;
  name = trackers.TrkName(row);
  farExempt = trackers.IsTrkSupervised(row) ? 1 : 0;
  isFar = trackers.GetTrkWantFar(row) ? 1 : 0;
  isSeed = trackers.IsTrkSeed(row) ? 1 : 0;
  polar = trackers.GetTrkPolar(row);
  trkLockAsked = static_cast<uint8_t>(trackers.GetTrkAxLock(row) & 0xf);

  // A far tracker counts as a direction, so its point is pushed out to the world size: with
  // wldSize 100, (0, 3, 4) becomes (0, 60, 80).
  auto place = [&](const Vector& p) { return isFar ? p.Normalized() * owner->wldSize : p; };
  Vector seed;
  trkPos = seedPos = place(trackers.GetTrkSeed(seed, row));
  // Bit 3 of the lock request resets only seedPos; trkPos keeps the scene's seed.
  if (trkLockAsked & 8) seedPos = Vector();

  int32_t lk = -1;
  trackers.GetTrkLink(lk, row);
  const bool linked = lk >= 0 && lk < trackers.TrkCount() && lk != row;
  const int32_t lkObj = linked ? trackers.TrkObj(lk) : -1;
  const bool otherObj = linked && lkObj != objIdx;
  // A link to a tracker of another object asks for all three axes (bits 0 to 2) and replaces
  // whatever the scene requested, bit 3 included.
  if (otherObj) trkLockAsked = 7;
  // A disabled object is not solved here, so its tracker can serve as a fixed target: the solved
  // position is preferred, then the seed. With neither there is nothing to lock to, and the
  // request is dropped.
  if (linked && lkObj >= 0 && objects.GetObjSolveMode(lkObj) == SOLVE_DISABLED) {
    bool have = true;
    Vector p;
    if (trackers.GetTrkIsSolved(lk))
      trackers.GetTrkSolved(p, lk);
    else if (trackers.IsTrkSeed(lk))
      trackers.GetTrkSeed(p, lk);
    else
      have = false;
    if (have) {
      trkPos = seedPos = place(p);
      trkLockAsked = 7;
      if (crank->constrainAsked || owner->mode == SOLVE_INDIRECT) solvable = 1;
    } else {
      trkLockAsked = 0;
    }
  }
  // The request becomes a real lock only when constraints are asked for and the tracker is pegged.
  // A linked tracker qualifies only in indirect mode and across objects.
  if (crank->constrainAsked && trackers.IsTrkPegged(row) && (!linked || (otherObj && owner->mode == SOLVE_INDIRECT)))
    trkLock = trkLockAsked;

  nkeys = owner->nframe;
  keys.assign(nkeys, TrkKey());
  std::vector<double> rawW(nkeys, 0.0);
  const bool animated = trackers.IsTrkWeightKeyed(row);
  // A weight without keys is read once, at the first frame, and reused for the whole range.
  const double w0 = nkeys > 0 ? trackers.GetTrkWeight(row, owner->frames[0]) : 0.0;
  for (int32_t i = 0; i < nkeys; ++i) {
    TrkFrameRec rec;
    if (!(trackers.GetTrkFrame(row, owner->frames[i], rec) & TRKREC_VALID)) continue;
    // Negative weights count as zero. rawW holds the weight before objWeight, because
    // ApplyGapRamps multiplies that factor in again itself.
    const double W = std::max(0.0, animated ? trackers.GetTrkWeight(row, owner->frames[i]) : w0);
    rawW[i] = W;
    keys[i] = TrkKey{static_cast<float>(rec.pos.x), static_cast<float>(rec.pos.y), static_cast<float>(W * owner->objWeight)};
  }
  if (owner->transit > 0) ApplyGapRamps(rawW);
  CountKeys();
  const CrankLens* cam = owner->cam;
  if (cam && cam->rollingShutter != 0.0 && !cam->rollingShutterSolved) CorrectRollingShutter(cam->rollingShutter);
  if (nValid > 0 && (owner->mode == SOLVE_AUTO || owner->mode == SOLVE_TRIPOD) && trackers.IsTrkLate(row)) {
    // Late trackers keep their weights in lateW and go to zero here, so the recount below leaves
    // nValid at 0 and the frame range at -1.
    for (TrkKey& k : keys) lateW.push_back(k.w), k.w = 0.0f;
    CountKeys();
  }
}

// Has to run again after any step that sets weights to zero or back. lastFrame is inclusive, and
// both ends are -1 when no key has weight.
void CrankTrk::CountKeys() {
  nValid = 0, firstFrame = lastFrame = -1;
  for (int32_t i = 0; i < nkeys; ++i) {
    if (keys[i].w == 0.0f) continue;
    ++nValid;
    if (firstFrame < 0) firstFrame = i;
    lastFrame = i;
  }
}

// Fades weights in after a gap and out before one, so that a tracker does not enter or leave at
// full strength. With transit 3 and unit weights, a four-frame run between two gaps gets 0.25,
// 0.5, 0.75, 1 from the first pass and ends as 0.25, 0.5, 0.5, 0.25.
void CrankTrk::ApplyGapRamps(const std::vector<double>& rawW) {
  const int32_t T = owner->transit;
  const double c = owner->objWeight / (T + 1);
  // Starting at T means that a track already valid on the first frame is not faded there; only a
  // gap inside the range resets the counter. The backward pass does the same for the last frame.
  int32_t counter = T;
  for (int32_t i = 0; i < nkeys; ++i) {
    if (keys[i].w == 0.0f) {
      counter = 0;
    } else if (counter < T) {
      ++counter;
      keys[i].w = static_cast<float>(counter * c * rawW[i]);
    }
  }
  counter = T;
  for (int32_t i = nkeys - 1; i >= 0; --i) {
    if (keys[i].w == 0.0f) {
      counter = 0;
    } else if (counter < T) {
      ++counter;
      // Computed from rawW and not from the faded key, so the two ramps do not multiply; the
      // smaller one wins.
      const float w = static_cast<float>(counter * c * rawW[i]);
      if (w < keys[i].w) keys[i].w = w;
    }
  }
}

void CrankTrk::CorrectRollingShutter(double r) {
  // Neighbours must be read from the uncorrected keys, since the loop overwrites keys as it goes.
  const std::vector<TrkKey> orig = keys;
  for (int32_t i = 0; i < nkeys; ++i) {
    if (orig[i].w == 0.0f) continue;
    const bool prev = i > 0 && orig[i - 1].w != 0.0f;
    const bool next = i + 1 < nkeys && orig[i + 1].w != 0.0f;
    const double u = orig[i].u, v = orig[i].v;
    double du = 0.0, dv = 0.0;
    auto back = [&] { du = u - orig[i - 1].u; dv = v - orig[i - 1].v; };
    auto fwd = [&] { du = orig[i + 1].u - u; dv = orig[i + 1].v - v; };
    // The image speed comes from the previous frame in the negative half of v and from the next
    // frame in the other half, with the opposite neighbour as fallback. With no valid neighbour
    // the speed stays zero and the key is unchanged.
    if (v < 0.0) {
      if (prev) back(); else if (next) fwd();
    } else {
      if (next) fwd(); else if (prev) back();
    }
    const double denom = dv * r / 2.0 + 1.0;
    if (std::fabs(denom) < 1e-6) continue;  // image speed cancels the sweep: left as tracked
    const double m = 1.0 / denom;
    // The shift grows with the distance from v = 0. For r = 0.4, v = 0.5, du = 0.2 and dv = 0, s
    // is 0.1 and u moves back by 0.02.
    const double s = v * r / 2.0;
    keys[i].u = static_cast<float>(u - du * m * s);
    keys[i].v = static_cast<float>(v - dv * m * s);
  }
}

// Copies the source's keys up to and including frame a and leaves the rest at the default. The
// filler shares trkRow with its source but is not entered in crank->trk, so the slot still points
// at the source.
std::unique_ptr<CrankTrk> CrankTrk::MakeFiller(const CrankTrk& src, int32_t a) {
  std::unique_ptr<CrankTrk> f(new CrankTrk());
  f->owner = src.owner;
  f->objIdx = src.objIdx;
  f->trkRow = src.trkRow;
  f->trkDropped = src.trkDropped;
  f->farExempt = src.farExempt;
  f->trkPos = src.trkPos;
  f->trkPosSaved = src.trkPosSaved;
  f->seedPos = src.seedPos;
  f->nkeys = src.nkeys;
  f->solvable = src.solvable;
  f->isFar = src.isFar;
  f->name = src.name + "Filler";
  f->isFiller = 1;
  f->keys.assign(f->nkeys, TrkKey());
  for (int32_t i = 0; i <= a && i < src.nkeys; ++i) {
    f->keys[i] = src.keys[i];
    if (src.keys[i].w > 0.0f) ++f->nValid;
  }
  f->bestFrame = 0;
  // The range is set to 0..a outright and not taken from the weights as CountKeys would do.
  f->firstFrame = 0;
  f->lastFrame = a;
  return f;
}

// ---------------------------------------------------------------- HoldSegment

int32_t HoldSegment::AveragePosition() {
  CrankObj& o = *owner;
  if (o.trks.empty()) return 0;
  Vector sum;
  int32_t n = 0;
  for (int32_t i = first; i < end; ++i)
    if (o.camValid[i] && o.cam->lensValid[i]) {
      sum += o.Pos(i);
      ++n;
    }
  // Stored before the early return, because LayoutHolds gives no columns to a segment whose count
  // is zero.
  count = n;
  if (n == 0) return 0;
  mean = sum / n;
  // Every frame that went into the mean gets it back, so the whole segment shares one position.
  for (int32_t i = first; i < end; ++i)
    if (o.camValid[i] && o.cam->lensValid[i]) o.SetPos(i, mean);
  return n;
}

// Takes near trackers out of the held frames, with a ramp at each end that borders free frames.
// For first 10, end 30, transit 3 and 40 frames, frames 10 to 12 are scaled by 0.75, 0.5, 0.25,
// frames 27 to 29 by 0.25, 0.5, 0.75, and 13 to 26 become zero. Far trackers keep their weights.
void HoldSegment::ApplyWeights() {
  CrankObj& o = *owner;
  const int32_t F = first, E = end, T = o.transit, n = o.nframe;
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    if (t.isFar) continue;
    auto w = [&](int32_t j) -> float& { return t.keys[j].w; };
    int32_t D = 0;
    // A segment that starts at frame 0 has no free frames before it, so D stays 0 and zeroing
    // begins at once.
    if (F > 0) {
      D = std::min(F + T, n);
      if (F < D && w(F) != 0.0f && w(D - 1) != 0.0f)
        for (int32_t j = F; j < D; ++j) w(j) = static_cast<float>(w(j) * double(D - j) / (D - F + 1));
    }
    int32_t G = E;
    if (E < n) {
      G = std::max(E - T, 0);
      if (G < E && w(G) != 0.0f && w(E - 1) != 0.0f)
        for (int32_t j = G; j < E; ++j) w(j) = static_cast<float>(w(j) * double(j - G + 1) / (E - G + 1));
    }
    for (int32_t j = D; j < G; ++j)
      if (w(j) != 0.0f) {
        w(j) = 0.0f;
        // nValid is kept in step by hand, as the constructor sums it into nPts afterwards.
        --t.nValid;
      }
  }
}

// ---------------------------------------------------------------- CrankObj

CrankObj::CrankObj(const ObjectScene& objects, const StereoScene& pairs, const PathScene& paths, const TrackerScene& trackers, Crank* cr,
                   int32_t row, int32_t lIdx, CrankLens* camera)
    : crank(cr), objIdx(row), leadObj(row), lensIdx(lIdx), cam(camera) {
  text = objects.ObjName(row);
  // A camera is the object that is its own parent.
  const bool isCamera = objects.ObjParent(row) == row;
  if (isCamera && cam) cam->camRec = this;
  is_object = isCamera ? POSE_CAMERA : OBJ_IN_CAM;
  pairs.StereoPartnerObject(partner, row);
  const int32_t st = pairs.GetShotStereo(objects.ObjShot(row));
  stereo = (partner >= 0 && (st == CRSTEREO_LEFT || st == CRSTEREO_RIGHT)) ? st : 0;
  if (!isCamera && partner >= 0) {
    int32_t dom = -1;
    pairs.StereoDominantObject(dom, row);
    // Locks of a moving object in a stereo pair are read from the dominant object; a camera keeps
    // its own row as leadObj.
    if (dom >= 0) leadObj = dom;
  }
  wldSize = wldSizeAsked = objects.GetObjWorldSize(row);
  objWeight = objects.GetObjWeight(row);
  mode = modeAsked = objects.GetObjSolveMode(row);
  ignore = ignoreAsked = ModeIgnored(mode) ? 1 : 0;
  isTripod = (mode == SOLVE_TRIPOD || mode == SOLVE_REFINE_TRIPOD) ? 1 : 0;
  noFarConvert = objects.GetObjNoFarConvert(row);
  transit = std::max(0, objects.GetObjTransit(row));
  independent = objects.ObjIndependent(row) || (partner >= 0 && objects.ObjIndependent(partner)) ? 1 : 0;
  glitchMode = objects.ObjGlitchMode(row);
  if (glitchMode == 1 && (mode == SOLVE_REFINE || mode == SOLVE_REFINE_TRIPOD)) glitchMode = 0;
  nframe = cam ? cam->nframe : 0;
  frames = cam ? cam->frames.data() : nullptr;
  if (nframe > 0) paths.GetObjTransform(row, frames[0], seedPose0, PATH_SEED);
  pathRot.assign(9 * static_cast<size_t>(nframe), 0.0);
  pathPos.assign(3 * static_cast<size_t>(nframe), 0.0);
  pathRotSaved = pathRot;
  pathPosSaved = pathPos;
  camValid.assign(nframe, 0);
  oBlk.assign(nframe, 0);
  oCol.assign(nframe, 0);
  // Coordinate-constraint accumulators are cleared by the constraint code when it lands.

  if (!ModeIgnored(mode)) {
    for (int32_t t : objects.ObjTrackers(row)) {
      if (t < 0 || t >= trackers.TrkCount() || trackers.GetTrkIsZWT(t)) continue;
      // The CrankTrk constructor reads mode, frames, nframe, transit, objWeight, wldSize and cam
      // from this object, so all of them must be set before this point.
      trks.emplace_back(new CrankTrk(trackers, objects, this, t));
    }
    active = 1;
    // Orders by the middle of the frame range, using first + last to avoid halving. Ranges 0..10
    // and 4..6 tie at 10, and the earlier start goes first; trackers without keys sum to -2 and
    // lead the list.
    std::stable_sort(trks.begin(), trks.end(), [](const auto& a, const auto& b) {
      const int32_t sa = a->firstFrame + a->lastFrame, sb = b->firstFrame + b->lastFrame;
      return sa != sb ? sa < sb : a->firstFrame < b->firstFrame;
    });
  }
  ntrks = static_cast<int32_t>(trks.size());

  SetUpPathLocks(objects, paths);
  SetUpDistanceLocks(objects);

  if (objects.ObjAxisLockSummary(leadObj) & LOCK_NOSEED) {
    noSeedFrame.assign(nframe, 0);
    for (int32_t i = 0; i < nframe; ++i) noSeedFrame[i] = (objects.GetObjAxisLock(leadObj, frames[i]) & LOCK_NOSEED) ? 1 : 0;
  }

  if (!isTripod && (objects.ObjAxisLockSummary(row) & LOCK_HOLD)) {
    holdFrame.assign(nframe, 0);
    holdIndex.assign(nframe, -1);
    holdCol.assign(nframe, -1);
    for (int32_t i = 0; i < nframe; ++i) holdFrame[i] = (objects.GetObjAxisLock(row, frames[i]) & LOCK_HOLD) ? 1 : 0;
    // Each run of held frames becomes one half-open segment: flags 0 1 1 0 1 give [1, 3) and [4,
    // 5), with holdIndex -1 0 0 -1 1.
    for (int32_t i = 0; i < nframe;) {
      if (!holdFrame[i]) {
        ++i;
        continue;
      }
      auto seg = std::make_unique<HoldSegment>();
      seg->owner = this;
      seg->first = i;
      while (i < nframe && holdFrame[i]) holdIndex[i++] = static_cast<int32_t>(holds.size());
      seg->end = i;
      holds.push_back(std::move(seg));
    }
    // Must precede the nPts sum below, since it can take away the last usable keys.
    for (auto& h : holds) h->ApplyWeights();
  }

  nPts = 0;
  for (auto& t : trks) nPts += t->nValid;
  if (nPts == 0 && !ignore) {
    crank->Printf("%s: *** No usable trackers, please fix or set its solving mode to Disabled", text.c_str());
    ignore = ignoreAsked = 1;
    mode = modeAsked = SOLVE_DISABLED;
  }
}

CrankObj::~CrankObj() {
  if (!crank) return;
  // The identity test matters because another record may have taken over the row since.
  for (auto& t : trks)
    if (t->trkRow >= 0 && t->trkRow < static_cast<int32_t>(crank->trk.size()) && crank->trk[t->trkRow] == t.get())
      crank->trk[t->trkRow] = nullptr;
}

void CrankObj::GetRot(int32_t i, double R[3][3]) const {
  const double* r = Rot(i);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) R[a][b] = r[3 * a + b];
}

void CrankObj::SetRot(int32_t i, const double R[3][3]) {
  double* r = Rot(i);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) r[3 * a + b] = R[a][b];
}

void CrankObj::SetPos(int32_t i, const Vector& p) {
  double* d = &pathPos[3 * static_cast<size_t>(i)];
  d[0] = p.x;
  d[1] = p.y;
  d[2] = p.z;
}

// Does not check that pathAngles is allocated. Callers test HasAngles or, in ApplyPathLocks, rely
// on rotateLock being allocated together with it.
void CrankObj::SetAngles(int32_t i, const Vector& a) {
  double* d = &pathAngles[3 * static_cast<size_t>(i)];
  d[0] = a.x;
  d[1] = a.y;
  d[2] = a.z;
}

void CrankObj::RefreshAngles(int32_t i) {
  if (!HasAngles()) return;
  double R[3][3];
  GetRot(i, R);
  SetAngles(i, AnglesFromRot(R, is_object));
}

// The only change to camValid that also moves nCamValid, which LayoutObjects takes as the active
// frame count. Writing the flag directly would let the two drift apart.
void CrankObj::SetCamValid(int32_t i, bool valid) {
  if (static_cast<bool>(camValid[i]) == valid) return;
  camValid[i] = valid ? 1 : 0;
  nCamValid += valid ? 1 : -1;
}

// Cameras store the rotation as rows and objects as columns. A camera-relative object is
// multiplied by the camera's pose for the same frame to reach world space; the recursion ends
// there, as a camera takes the first return.
Transform CrankObj::GetFramePose(int32_t i) const {
  double R[3][3];
  GetRot(i, R);
  if (is_object == POSE_CAMERA) return PoseFromRows(R, Pos(i));
  const Transform own = PoseFromColumns(R, Pos(i));
  if (is_object == OBJ_IN_WLD || !cam || !cam->camRec) return own;
  return own * cam->camRec->GetFramePose(i);
}

void CrankObj::SetFramePose(int32_t i, const Transform& t) {
  double R[3][3];
  if (is_object == POSE_CAMERA) {
    RowsFromPose(t, R);
    SetRot(i, R);
    SetPos(i, t.Origin());
  } else {
    Transform u = t;
    // Undoes the product in GetFramePose with the camera's current pose, so when both change, the
    // camera has to be set first.
    if (is_object == OBJ_IN_CAM && cam && cam->camRec) u = t * Transform::Inverse(cam->camRec->GetFramePose(i));
    ColumnsFromPose(u, R);
    SetRot(i, R);
    SetPos(i, u.Origin());
  }
  RefreshAngles(i);
}

void CrankObj::SaveSolution() {
  pathRotSaved = pathRot;
  pathPosSaved = pathPos;
  if (HasAngles()) pathAnglesSaved = pathAngles;
  for (auto& t : trks) t->trkPosSaved = t->trkPos;
  for (auto& h : holds) h->meanSaved = h->mean;
}

void CrankObj::RestoreSolution() {
  pathRot = pathRotSaved;
  pathPos = pathPosSaved;
  if (HasAngles() && pathAnglesSaved.size() == pathAngles.size()) pathAngles = pathAnglesSaved;
  for (auto& t : trks) t->trkPos = t->trkPosSaved;
  for (auto& h : holds) h->mean = h->meanSaved;
}

// Gives the frame range covered by the trackers that have weight at frame i. At frame 20, trackers
// spanning 5..25 and 18..40 give 5..40; with none, both ends are i.
void CrankObj::TrackerSpanAt(int32_t i, int32_t* first, int32_t* last) const {
  int32_t f = i, l = i;
  for (const auto& t : trks)
    if (i >= 0 && i < t->nkeys && t->keys[i].w != 0.0f) {
      f = std::min(f, t->firstFrame);
      l = std::max(l, t->lastFrame);
    }
  *first = f;
  *last = l;
}

void CrankObj::SetUpPathLocks(const ObjectScene& objects, const PathScene& paths) {
  const int32_t a = objects.ObjAxisLockSummary(leadObj);
  // For a tripod the mask drops the low three bits, which ApplyPathLocks treats as the position
  // channels.
  const int32_t b = a & (isTripod ? 0x38038 : 0x3f03f);
  if (b == 0) return;
  if (is_object != POSE_CAMERA) {
    // A locked object is handled in world space, so it also takes over the camera's world size.
    is_object = OBJ_IN_WLD;
    if (cam && cam->camRec) wldSize = cam->camRec->wldSize;
  }
  pathIsLocked.assign(nframe, 0);
  pathZap.assign(nframe, 0);
  for (auto& w : pathWeight) w.assign(nframe, 0.0);
  if (b & LOCK_POS) pathLock.assign(3 * static_cast<size_t>(nframe), 0.0);
  if (a & LOCK_ROT) {
    rotateLock.assign(3 * static_cast<size_t>(nframe), 0.0);
    pathAngles.assign(3 * static_cast<size_t>(nframe), 0.0);
    pathAnglesSaved = pathAngles;
  }
  for (int k = 0; k < 6; ++k)
    if (b & (1 << k))
      objects.GetObjSoftWeightSeries(k, leadObj, frames, nframe, pathWeight[k].data());
  for (int32_t i = 0; i < nframe; ++i) {
    const int32_t d = objects.GetObjAxisLock(leadObj, frames[i]) & 0xfff;
    HexKey key;
    // Without a seed path key there is no value to lock to, so the frame stays unlocked even if
    // its flags are set.
    if (!paths.GetObjPathKey(leadObj, frames[i], key, PATH_SEED)) continue;
    const Vector pos = HexKeyPos(key), ang = HexKeyAngles(key);
    pathIsLocked[i] = static_cast<uint8_t>(d & 0xff);
    int32_t zap = d & 0xff;
    // pathZap keeps only the hard channels: lock bits 0x07 with a soft weight on channel 1 leave
    // 0x05.
    for (int k = 0; k < 6; ++k)
      if (pathWeight[k][i] != 0.0) zap &= ~(1 << k);
    pathZap[i] = static_cast<uint8_t>(zap);
    if (!pathLock.empty()) {
      pathLock[3 * i] = pos.x;
      pathLock[3 * i + 1] = pos.y;
      pathLock[3 * i + 2] = pos.z;
    }
    if (!rotateLock.empty()) {
      rotateLock[3 * i] = ang.x;
      rotateLock[3 * i + 1] = ang.y;
      rotateLock[3 * i + 2] = ang.z;
    }
  }
}

void CrankObj::SetUpDistanceLocks(const ObjectScene& objects) {
  if (!(objects.ObjAxisLockSummary(leadObj) & LOCK_DIST)) return;
  distLocked.assign(nframe, 0);
  distValue.assign(nframe, 0.0);
  distWeight.assign(nframe, 0.0);
  objects.GetObjSoftWeightSeries(SOFT_DISTANCE, leadObj, frames, nframe, distWeight.data());
  objects.GetObjDistCnsSeries(leadObj, frames, nframe, distValue.data());
  bool anyHard = false;
  for (int32_t i = 0; i < nframe; ++i) {
    if (objects.GetObjAxisLock(leadObj, frames[i]) & LOCK_DIST) {
      // A zero weight marks a hard distance lock; any other weight leaves it soft, with distLocked
      // at 0.
      if (distWeight[i] == 0.0) {
        distLocked[i] = 1;
        anyHard = true;
      }
    } else {
      distWeight[i] = distValue[i] = 0.0;
    }
  }
  // An empty distLocked stands for no hard lock on any frame, while soft values and weights stay
  // in their own arrays.
  if (!anyHard) distLocked.clear();
}

// Writes the locked channels back into the path, for one frame or, with a negative index, for all
// of them. Frames without a valid pose are passed over.
void CrankObj::ApplyPathLocks(int32_t frameIdx) {
  if (!HasPathLocks()) return;
  const int32_t lo = frameIdx < 0 ? 0 : frameIdx, hi = frameIdx < 0 ? nframe : frameIdx + 1;
  for (int32_t i = lo; i < hi; ++i) {
    if (!camValid[i] || !pathIsLocked[i]) continue;
    const int32_t bits = pathIsLocked[i];
    if (!pathLock.empty()) {
      double* p = &pathPos[3 * static_cast<size_t>(i)];
      for (int k = 0; k < 3; ++k)
        if (bits & (1 << k)) p[k] = pathLock[3 * i + k];
    }
    if (!rotateLock.empty()) {
      double R[3][3];
      GetRot(i, R);
      // Rotation locks act on single angles, so the matrix is split into angles, the locked ones
      // are replaced, and the matrix is rebuilt. The angle array is updated too, to match it.
      Vector a = AnglesFromRot(R, is_object);
      if (bits & 0x08) a.x = rotateLock[3 * i];
      if (bits & 0x10) a.y = rotateLock[3 * i + 1];
      if (bits & 0x20) a.z = rotateLock[3 * i + 2];
      SetAngles(i, a);
      RotFromAngles(a, is_object, R);
      SetRot(i, R);
    }
  }
}

void CrankObj::ZeroThirdAngle() {
  if (!anglePath) return;
  for (int32_t i = 0; i < nframe; ++i) {
    if (!camValid[i]) continue;
    double R[3][3];
    GetRot(i, R);
    Vector a = AnglesFromRot(R, is_object);
    a.z = 0.0;
    RotFromAngles(a, is_object, R);
    SetRot(i, R);
    if (HasAngles()) SetAngles(i, a);
  }
}

void CrankObj::PrepareAngleForm() {
  anglePath = 1;
  if (is_object != POSE_CAMERA) {
    // Only the frame of reference is switched; poses already stored are not converted here.
    is_object = OBJ_IN_WLD;
    if (cam && cam->camRec) wldSize = cam->camRec->wldSize;
  }
  // This form and SetUpPathLocks exclude each other: an object that has path lock arrays must not
  // get here.
  ZV_ASSERT(pathIsLocked.empty() && pathZap.empty() && pathWeight[0].empty());
  ZV_ASSERT(pathLock.empty() && rotateLock.empty());
  if (!HasAngles()) {
    pathAngles.assign(3 * static_cast<size_t>(nframe), 0.0);
    pathAnglesSaved = pathAngles;
  }
}
