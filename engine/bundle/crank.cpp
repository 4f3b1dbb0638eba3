// The Crank: construction and release, pose forms, loading and writing
// paths, linked objects, stereo dominance and default coordinates.
#include "bundle/crank.h"

#include <cmath>
#include <cstdarg>
#include <set>

#include "foundation/parallel.h"

// Sets up and tears down the state of one solve, and carries camera and object poses between the
// scene's paths and the solver's tables. Construction builds the cameras before the objects that
// hang on them, and resolves stereo pairs and tracker links once all records exist, since both
// refer across objects. Poses come in through the load methods and leave through the write
// methods, which place them by a transform such as the one DefaultCoordinates works out.
// ToSolverForm and ToPathForm switch moving objects between two pose forms and undo each other.
// Object rows index obj, where null marks an object left out.
Crank::Crank(const SceneGroups& groups, SolveControl& controls, std::atomic<int32_t>* stopWord,
             const SolveOptions& opts)
    : scene(groups), control(controls), stop(stopWord), options(opts) {
  timer = std::chrono::steady_clock::now();
  SolverSchedule(*this);
  BuildNiceSizes();
  constrainAsked = constrain = control.GetConstrain();

  ntrk = std::max(0, scene.trackers.TrkCount());
  // The table must have its full size before the first CrankObj is built, because tracker records
  // register themselves in it by row.
  trk.assign(ntrk, nullptr);

  nobj = std::max(0, scene.objects.ObjCount());
  std::vector<int32_t> lensOf(nobj, -1);
  for (int32_t o = 0; o < nobj; ++o)
    if (scene.objects.ObjParent(o) == o) {
      lensOf[o] = nlens++;
      lens.emplace_back(new CrankLens(scene.shots, scene.objects, scene.paths, scene.lenses, this, o));
    }

  obj.resize(nobj);
  for (int32_t o = 0; o < nobj; ++o)
    if (lensOf[o] >= 0)
      obj[o].reset(new CrankObj(scene.objects, scene.stereo, scene.paths, scene.trackers, this, o, lensOf[o], lens[lensOf[o]].get()));
  for (int32_t o = 0; o < nobj; ++o) {
    if (lensOf[o] >= 0) continue;
    const int32_t parent = scene.objects.ObjParent(o);
    // The parent has to be a camera itself: an object hung on another moving object has no lens
    // index to share and is left out too. Its slot in obj stays null, so the rows of the other
    // objects do not shift.
    if (parent < 0 || parent >= nobj || lensOf[parent] < 0) {
      Printf("%s: *** Its camera is missing; left out of this solve", scene.objects.ObjName(o).c_str());
      continue;
    }
    obj[o].reset(new CrankObj(scene.objects, scene.stereo, scene.paths, scene.trackers, this, o, lensOf[parent], lens[lensOf[parent]].get()));
  }

  for (int32_t o = 0; o < nobj; ++o)
    if (obj[o]) obj[o]->cam->objs.push_back(obj[o].get());

  for (auto& op : obj) {
    if (!op) continue;
    CrankObj& o = *op;
    // For weight 1, 200 points and 10 frames this gives 200 / 100 = 2. The zero-frame test avoids
    // the division by zero.
    o.balance = (o.ignore || o.nframe == 0) ? 0.0 : o.objWeight * o.nPts / (double(o.nframe) * o.nframe);
  }

  // The sums run on over the cameras: a camera's value covers the cameras before it.
  double keySum = 0.0, frameSum = 0.0;
  for (auto& l : lens) {
    for (CrankObj* o : l->objs) {
      if (o->ignore || !o->active || o->nframe == 0) continue;
      // Take a first camera with 200 points on 10 frames and a second with 300 on 30, both of
      // weight 1. The first gets 20 / 10 = 2, the second (20 + 10) / (10 + 30) = 0.75.
      keySum += o->nPts * o->objWeight / o->nframe;
      frameSum += o->nframe * o->objWeight;
    }
    l->objBalance = frameSum != 0.0 ? keySum / frameSum : 0.0;
  }

  for (auto& l : lens) {
    bool allIgnored = true;
    for (CrankObj* o : l->objs) allIgnored = allIgnored && o->ignore;
    if (!allIgnored) continue;
    // With nothing to solve under this camera, its lens is frozen at the scene's values. The scale
    // goes to 1 because the focal factors below are stored unscaled: a 90 degree field gives 1 /
    // tan(45) = 1. A frame without a field of view keeps the value it had.
    l->fovMode = FOV_KNOWN;
    l->fovScale = 1.0;
    for (int32_t i = 0; i < l->nframe; ++i) {
      double fov = 0.0;
      if (scene.paths.GetObjFov(l->camObj, l->frames[i], fov)) l->invTanHalfFov[i] = 1.0 / std::tan(fov / 2.0);
    }
    for (int32_t& c : l->calcLens) c = 0;
    l->rollingShutterSolved = 0;
  }

  for (auto& op : obj) {
    if (!op || op->partner < 0 || op->partner >= nobj || !obj[op->partner]) continue;
    // Both eyes' lenses get their stereo side and partner index in this pass, so that the
    // SetupStereo calls after it find the pairing complete. A pair whose other eye was not built
    // is skipped.
    op->cam->stereo = op->stereo;
    op->cam->partnerLens = obj[op->partner]->lensIdx;
  }
  for (auto& l : lens)
    if (l && l->stereo == CRSTEREO_LEFT) l->SetupStereo(scene.stereo, scene.objects);

  for (auto& op : obj) {
    if (!op) continue;
    for (auto& tp : op->trks) {
      CrankTrk& t = *tp;
      int32_t lk = -1;
      scene.trackers.GetTrkLink(lk, t.trkRow);
      // Links resolve through the finished tracker table, hence after all objects are built. A
      // link to itself, to a row out of range or to a tracker outside this solve gives no partner
      // here. A link within one object carries a distance, while one to another object is counted
      // on its target.
      if (lk >= 0 && lk < ntrk && lk != t.trkRow) t.link = trk[lk];
      if (t.link) {
        t.linkObj = t.link->objIdx;
        if (t.linkObj == op->objIdx)
          t.linkDist = scene.trackers.GetTrkDist(t.trkRow);
        else
          ++t.link->nLinkedFrom;
      } else {
        t.linkObj = -1;
      }
    }
  }

  for (auto& op : obj) {
    if (!op || op->mode != SOLVE_INDIRECT) continue;
    // This has to follow the link pass: LinkedObject reads linkObj and caches its answer, so an
    // earlier call would fix a wrong result for the whole run.
    const int32_t k = LinkedObject(op->objIdx);
    if (k >= 0 && obj[k]) op->isTripod = obj[k]->isTripod;
  }

  UsePool(ParallelPool());
}

Crank::~Crank() {
  if (timingFile) std::fclose(timingFile);
  // Objects unregister their trackers; the table goes last.
  obj.clear();
  // The objects hold raw pointers to their cameras and to the cameras' frame lists, so the cameras
  // are released after them.
  lens.clear();
}

void Crank::BuildNiceSizes() {
  worldSizes.clear();
  for (int i = -10; i <= 10; ++i) {
    double p = std::exp(i * std::log(10.0));
    // exp and log leave small rounding errors, so powers from 1 up are snapped to whole numbers,
    // 1000 being exactly 1000. Smaller powers are left alone, since rounding 0.1 would give 0. The
    // list comes out ascending, three sizes to a decade.
    if (p > 0.99 && p < 1.01e12) p = std::rint(p);
    worldSizes.push_back(p);
    worldSizes.push_back(2.0 * p);
    worldSizes.push_back(5.0 * p);
  }
}

void Crank::Printf(const char* fmt, ...) {
  // Formatted into a string as long as the line needs (names can be long).
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up ap, so a second pass over the arguments needs its own copy, taken
  // beforehand.
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string line;
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    line.assign(buf, static_cast<size_t>(n));
  } else if (n > 0) {
    // The returned length leaves out the terminator: a line of 600 characters needs 601 here, and
    // the resize then drops the extra one. A length of exactly 512 also comes this way, as buf
    // could hold only 511 of its characters.
    line.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), fmt, again);
    line.resize(static_cast<size_t>(n));
  }
  va_end(again);
  // The marker *** in the text is what makes a line a warning. It is copied to the summary before
  // the line may be moved into the log.
  if (line.find("***") != std::string::npos) summary.warnings.push_back(line);
  if (logSink)
    logSink(logCtx, line.c_str());
  else
    log.push_back(std::move(line));
}

// ---------------------------------------------------------------- forms

namespace {

using M3 = double[3][3];

// r must not be the same array as a or b, because its elements are written while the inputs are
// still being read. The same holds for MulAtB.
void MulAB(const M3 a, const M3 b, M3 r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void MulAtB(const M3 a, const M3 b, M3 r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[0][i] * b[0][j] + a[1][i] * b[1][j] + a[2][i] * b[2][j];
}

Vector MulAv(const M3 a, const Vector& v) {
  return Vector(a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z, a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z,
                a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z);
}

Vector MulAtv(const M3 a, const Vector& v) {
  return Vector(a[0][0] * v.x + a[1][0] * v.y + a[2][0] * v.z, a[0][1] * v.x + a[1][1] * v.y + a[2][1] * v.z,
                a[0][2] * v.x + a[1][2] * v.y + a[2][2] * v.z);
}

// A single requested frame is visited even if it is not valid, while a negative index visits the
// valid frames alone. An index past the end does nothing.
template <class F>
void ForFrames(CrankObj& o, int32_t frameIdx, F f) {
  if (frameIdx >= 0) {
    if (frameIdx < o.nframe) f(frameIdx);
    return;
  }
  for (int32_t i = 0; i < o.nframe; ++i)
    if (o.camValid[i]) f(i);
}

// Calls f(o, camRec, i, R, t) at the frames ForFrames visits of every object (or
// of objRow), with the frame's rotation and position; the angles follow.
template <class F>
void ForObjectFrames(Crank& c, int32_t objRow, int32_t frameIdx, F f) {
  for (int32_t r = 0; r < c.nobj; ++r) {
    if ((objRow >= 0 && r != objRow) || !c.obj[r]) continue;
    CrankObj& o = *c.obj[r];
    const CrankObj* camRec = o.cam ? o.cam->camRec : nullptr;
    ForFrames(o, frameIdx, [&](int32_t i) {
      double R[3][3];
      o.GetRot(i, R);
      // R and the position are copies, so f may store a new pose and still compute from the old
      // one. The angles are refreshed afterwards because f may have replaced the rotation.
      f(o, camRec, i, R, o.Pos(i));
      o.RefreshAngles(i);
    });
  }
}

}  // namespace

// Turns an object pose relative to the camera into position -R t, and a world pose into rotation
// Rc^T R and position c - Rn t, where Rc and c are the camera's. Cameras keep their poses, so the
// order of objects does not matter. Calling it twice without ToPathForm between converts twice and
// spoils the poses.
void Crank::ToSolverForm(int32_t objRow, int32_t frameIdx) {
  ForObjectFrames(*this, objRow, frameIdx,
                  [](CrankObj& o, const CrankObj* camRec, int32_t i, const M3 R, const Vector& t) {
                    if (o.is_object == OBJ_IN_CAM) {
                      o.SetPos(i, -MulAv(R, t));
                    } else if (o.is_object == OBJ_IN_WLD && camRec) {
                      double Rc[3][3], Rn[3][3];
                      camRec->GetRot(i, Rc);
                      MulAtB(Rc, R, Rn);
                      o.SetPos(i, camRec->Pos(i) - MulAv(Rn, t));
                      o.SetRot(i, Rn);
                    }
                  });
}

// Inverts ToSolverForm: Rc Rc^T R gives R back, and Rn^T (c - (c - Rn t)) gives t. This works as
// long as the object's frame is paired with a camera pose that has not changed in between, or else
// the object moves with the camera.
void Crank::ToPathForm(int32_t objRow, int32_t frameIdx) {
  ForObjectFrames(*this, objRow, frameIdx,
                  [](CrankObj& o, const CrankObj* camRec, int32_t i, const M3 R, const Vector& t) {
                    if (o.is_object == OBJ_IN_CAM) {
                      o.SetPos(i, -MulAtv(R, t));
                    } else if (o.is_object == OBJ_IN_WLD && camRec) {
                      double Rc[3][3], Rn[3][3];
                      camRec->GetRot(i, Rc);
                      MulAB(Rc, R, Rn);
                      o.SetPos(i, MulAtv(R, camRec->Pos(i) - t));
                      o.SetRot(i, Rn);
                    }
                  });
}

// ---------------------------------------------------------------- loading paths

namespace {

// Stores a path sample's position and angles into frame i.
void StoreSample(CrankObj& o, int32_t i, const Vector& pos, const Vector& ang) {
  o.SetPos(i, pos);
  // The angles are passed on as sampled rather than recovered from the matrix, which cannot tell a
  // rotation from the same one plus a full turn.
  if (o.HasAngles()) o.SetAngles(i, ang);
  double R[3][3];
  RotFromAngles(ang, o.is_object, R);
  o.SetRot(i, R);
}

}  // namespace

// Fills trackers, poses and focal factors from the solved path, and returns 0 for a row that is
// not in the solve. Frames without a solved key keep their pose and validity.
int32_t Crank::LoadSolvedPath(int32_t objRow) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return 0;
  CrankObj& o = *obj[objRow];
  auto noSeed = [&](int32_t i) { return !o.noSeedFrame.empty() && o.noSeedFrame[i]; };
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    t.solvable = scene.trackers.GetTrkIsSolved(t.trkRow) ? 1 : 0;
    if (!t.solvable) continue;
    t.isFar = scene.trackers.GetTrkGotFar(t.trkRow) ? 1 : 0;
    Vector p;
    scene.trackers.GetTrkSolved(p, t.trkRow);
    // A far tracker is a direction, so it is placed at the world size: (0, 3, 4) with size 100
    // becomes (0, 60, 80). Locked axes, bits 1, 2 and 4 for x, y and z, then keep the coordinates
    // already held.
    if (t.isFar) p = p.Normalized() * o.wldSize;
    if (!(t.trkLock & 1)) t.trkPos.x = p.x;
    if (!(t.trkLock & 2)) t.trkPos.y = p.y;
    if (!(t.trkLock & 4)) t.trkPos.z = p.z;
    t.bestFrame = -1;
    for (int32_t i = 0; i < t.nkeys && t.bestFrame < 0; ++i)
      if (t.keys[i].w > 0.0f && !noSeed(i)) t.bestFrame = i;
    // One ray fixes a far tracker's direction, and a fully locked point needs no depth. Other
    // points need two views, since a single ray leaves the depth open.
    const int32_t need = (t.isFar || (t.trkLock & 7) == 7) ? 1 : 2;
    if (t.bestFrame < 0 || t.nValid < need) t.solvable = 0;
  }
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (o.is_object == OBJ_IN_CAM) {
      Transform T;
      if (scene.paths.GetObjTransform(objRow, o.frames[i], T, PATH_SOLVED) != SAMPLE_KEY) continue;
      o.SetFramePose(i, T);
    } else {
      HexKey k;
      if (scene.paths.GetObjPathKey(objRow, o.frames[i], k, PATH_SOLVED) != SAMPLE_KEY) continue;
      StoreSample(o, i, HexKeyPos(k), HexKeyAngles(k));
    }
    o.SetCamValid(i, true);
  }
  CrankLens& l = *o.cam;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i] || l.lensValid[i]) continue;
    double v = 0.0;
    // A known value with weight 0 is a hard lock and overrides the scene's field of view. One with
    // a weight is a soft wish, so the solved value is taken instead.
    if (!l.knownInvTan.empty() && l.knownInvTan[i] != 0.0 && l.knownWeight[i] == 0.0) {
      v = l.knownInvTan[i];
    } else {
      double fov = 0.0;
      if (!scene.paths.GetObjFov(l.camObj, l.frames[i], fov)) continue;
      v = 1.0 / std::tan(fov / 2.0);
    }
    // Stored without the common scale, so that the value times fovScale gives the focal factor
    // again: a 90 degree field has v = 1 and is stored as 0.5 when fovScale is 2.
    l.invTanHalfFov[i] = v / l.fovScale;
    l.SetLensValid(i, true);
  }
  // nValid also counts keys on frames barred from seeding, so the usable ones are counted again
  // here. A near tracker with five keys, four of them on barred frames, passes the first test and
  // is dropped now.
  if (!o.noSeedFrame.empty()) {
    for (auto& tp : o.trks) {
      CrankTrk& t = *tp;
      if (!t.solvable) continue;
      int32_t n = 0;
      for (int32_t i = 0; i < t.nkeys; ++i)
        if (t.keys[i].w > 0.0f && !noSeed(i)) ++n;
      if (n < (t.isFar ? 1 : 2)) t.solvable = 0;
    }
  }
  return 1;
}

int32_t Crank::LoadSeedPath(int32_t objRow) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return 1;
  CrankObj& o = *obj[objRow];
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (o.is_object == OBJ_IN_CAM) {
      Transform T;
      // Any nonzero sample status will do for a seed, where LoadSolvedPath insists on a key.
      if (!scene.paths.GetObjTransform(objRow, o.frames[i], T, PATH_SEED)) continue;
      o.SetFramePose(i, T);
    } else {
      HexKey k;
      if (!scene.paths.GetObjPathKey(objRow, o.frames[i], k, PATH_SEED)) continue;
      StoreSample(o, i, HexKeyPos(k), HexKeyAngles(k));
    }
    o.SetCamValid(i, true);
  }
  CrankLens& l = *o.cam;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i] || l.lensValid[i]) continue;
    if (!l.knownInvTan.empty() && l.knownInvTan[i] != 0.0) {
      l.invTanHalfFov[i] = l.knownInvTan[i] / l.fovScale;
      continue;
    }
    double fov = 0.0;
    if (!scene.paths.GetObjFovSeed(l.camObj, l.frames[i], fov)) continue;
    l.invTanHalfFov[i] = (1.0 / std::tan(fov / 2.0)) / l.fovScale;
    l.SetLensValid(i, true);
  }
  return 1;
}

// Copies poses alone: neither frame validity nor the lens is touched, and a frame without a sample
// keeps its pose. Any choice other than PATH_SEED prefers the solved path and falls back to the
// seed.
void Crank::LoadPath(int32_t objRow, int32_t choice) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return;
  CrankObj& o = *obj[objRow];
  const int32_t which = choice == PATH_SEED ? PATH_SEED : PATH_SOLVED_ELSE_SEED;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (o.is_object == OBJ_IN_CAM) {
      Transform T;
      if (scene.paths.GetObjTransform(objRow, o.frames[i], T, which)) o.SetFramePose(i, T);
    } else {
      HexKey k;
      if (scene.paths.GetObjPathKey(objRow, o.frames[i], k, which)) StoreSample(o, i, HexKeyPos(k), HexKeyAngles(k));
    }
  }
}

// ---------------------------------------------------------------- writing paths

void Crank::WriteZeroSample(int32_t objRow, int32_t frame) {
  // The zero pose is tagged SAMPLE_VALID, not SAMPLE_KEY, which is the one status LoadSolvedPath
  // accepts.
  scene.paths.SetObjPathKey(objRow, frame, MakeHexKey(Vector(), Vector(), SAMPLE_VALID, options.newKeyTypes), HEX_SOLVE);
}

void Crank::WriteAngleSample(CrankObj& o, int32_t i, const Vector& pos, Vector* prevAng, int32_t* prevValid) {
  Vector ang = o.Angles(i);
  const int32_t locks = o.HasPathLocks() ? o.pathIsLocked[i] : 0;
  // prevValid is 0 at the start of a path, 1 after an unsolved frame and 2 after a solved one. The
  // adjusted angles become the next reference, so frames have to be written in order.
  UnwrapAngles(*prevAng, *prevValid, ang, 2, locks);
  scene.paths.SetObjPathKey(o.objIdx, o.frames[i], MakeHexKey(pos, ang, SAMPLE_KEY, 63), HEX_SOLVE);
  *prevAng = ang;
  *prevValid = 2;
}

void Crank::WriteCameraPath(int32_t objRow, const Transform& P) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return;
  CrankObj& o = *obj[objRow];
  Vector prevAng;
  int32_t prevValid = 0;
  // A pure shift leaves the rotation alone, so the held angles can be written directly and keep
  // their continuity. With any turn in P the whole pose is multiplied instead.
  const bool angleForm = RotationIsIdentity(P) && o.HasAngles();
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i]) {
      WriteZeroSample(objRow, o.frames[i]);
      prevValid = 1;
    } else if (angleForm) {
      WriteAngleSample(o, i, P.Origin() + o.Pos(i), &prevAng, &prevValid);
    } else {
      scene.paths.SetObjTransform(objRow, o.frames[i], o.GetFramePose(i) * P, SAMPLE_KEY, 63);
    }
  }
}

void Crank::WriteCamRelativePath(int32_t objRow, const Transform& P) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return;
  CrankObj& o = *obj[objRow];
  const Transform Pinv = Transform::Inverse(P);
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i]) {
      WriteZeroSample(objRow, o.frames[i]);
      continue;
    }
    Transform C;
    // The camera's pose is read back from the scene, not from its record, so a camera solved in
    // this run has to be written before its objects.
    scene.paths.GetObjTransform(o.cam->camObj, o.frames[i], C, PATH_SOLVED_ELSE_SEED);
    double R[3][3];
    o.GetRot(i, R);
    scene.paths.SetObjTransform(objRow, o.frames[i], Pinv * PoseFromColumns(R, o.Pos(i)) * C, SAMPLE_KEY, 63);
  }
}

void Crank::WriteWorldPath(int32_t objRow, const Transform& P, const Transform& C) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return;
  CrankObj& o = *obj[objRow];
  const Transform Pinv = Transform::Inverse(P);
  const bool plain = TransformIsIdentity(P) && TransformIsIdentity(C) && o.HasAngles();
  const bool shifted = RotationIsIdentity(P) && RotationIsIdentity(C) && o.HasAngles();
  Vector prevAng;
  int32_t prevValid = 0;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i]) {
      WriteZeroSample(objRow, o.frames[i]);
      prevValid = 1;
      continue;
    }
    double R[3][3];
    o.GetRot(i, R);
    if (plain) {
      WriteAngleSample(o, i, o.Pos(i), &prevAng, &prevValid);
    } else if (shifted) {
      // The same product as in the general branch, worked out for pure shifts. With R the
      // identity, P shifting by (1, 0, 0), C by (0, 2, 0) and the position at (5, 0, 0), it writes
      // (4, 2, 0).
      WriteAngleSample(o, i, MulAv(R, Pinv.Origin()) + o.Pos(i) + C.Origin(), &prevAng, &prevValid);
    } else {
      scene.paths.SetObjTransform(objRow, o.frames[i], Pinv * PoseFromColumns(R, o.Pos(i)) * C, SAMPLE_KEY, 63);
    }
  }
}

// ---------------------------------------------------------------- relations and placement

int32_t Crank::LinkedObject(int32_t objRow) {
  // Gives the row of the one other object this one's trackers link to, -1 for none, -2 for several
  // and -3 when that object has a link result of its own. The answer is cached, -999 meaning not
  // yet computed.
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return -1;
  CrankObj& o = *obj[objRow];
  if (o.linkedObj != -999) return o.linkedObj;
  int32_t cand = -1;
  for (auto& t : o.trks) {
    if (t->linkObj == -1 || t->linkObj == objRow) continue;
    if (cand == -1) {
      cand = t->linkObj;
    } else if (t->linkObj != cand) {
      o.linkedObj = -2;
      return -2;
    }
  }
  // Stored before the recursion so that a loop ends: if A links to B and B to A, the inner call
  // finds A's entry already set, and both finish as -3.
  o.linkedObj = cand;
  if (cand >= 0 && LinkedObject(cand) != -1) o.linkedObj = -3;
  return o.linkedObj;
}

// Returns 1 for the dominant eye, -1 for the other and 0 outside stereo. The setting is kept on
// the left camera, where 0 and 2 favour the left eye, 1 and 3 the right. At its default of -1
// neither eye is dominant.
int32_t Crank::StereoDominance(int32_t objRow) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return 0;
  const CrankObj& o = *obj[objRow];
  if (o.stereo == CRSTEREO_LEFT) {
    const int32_t d = o.cam->stereoDominance;
    return (d == 0 || d == 2) ? 1 : -1;
  }
  if (o.stereo == CRSTEREO_RIGHT) {
    if (o.partner < 0 || o.partner >= nobj || !obj[o.partner]) return -1;
    const int32_t d = obj[o.partner]->cam->stereoDominance;
    return (d == 1 || d == 3) ? 1 : -1;
  }
  return 0;
}

Transform Crank::DefaultCoordinates(int32_t objRow) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return Transform();
  int32_t r = objRow;
  std::set<int32_t> seen;
  for (;;) {
    // A chain that leads back to an object already visited places that object itself.
    if (!seen.insert(r).second) break;
    CrankObj& o = *obj[r];
    // The other eye is followed only when it is dominant itself.
    if (o.partner >= 0 && o.partner < nobj && obj[o.partner] && StereoDominance(r) == -1 &&
        StereoDominance(o.partner) == 1) {
      r = o.partner;
      continue;
    }
    // These modes return the identity, so the object, or one that leads to it by stereo or link,
    // stays where it is.
    if (o.mode == SOLVE_REFINE || o.mode == SOLVE_REFINE_TRIPOD || o.mode == SOLVE_SEED_POINTS ||
        o.mode == SOLVE_FROM_PATH)
      return Transform();
    const int32_t k = LinkedObject(r);
    if (k >= 0 && obj[k] && !seen.count(k)) {
      r = k;
      continue;
    }
    break;
  }
  CrankObj& o = *obj[r];
  Transform P;
  if (o.is_object != POSE_CAMERA) {
    if ((o.defCoord & 4) && !o.trks.empty()) {
      Vector sum;
      int32_t n = 0;
      for (auto& t : o.trks)
        if (t->solvable && !t->isFar) {
          sum += t->trkPos;
          ++n;
        }
      // Moves the mean of the solved near trackers to the origin: points (1, 0, 0) and (3, 0, 0)
      // give a shift of (-2, 0, 0). Far ones are left out because their distance is arbitrary.
      if (n > 0) P.SetRow(3, -(sum / n));
    }
    return P;
  }
  int32_t f = -1;
  for (int32_t i = 0; i < o.nframe && f < 0; ++i)
    if (o.camValid[i]) f = i;
  if (f < 0) return P;
  double R[3][3];
  o.GetRot(f, R);
  if (o.defCoord & 2) {
    double S[3][3], P3[3][3];
    RowsFromPose(o.seedPose0, S);
    if (o.anglePath) {
      Vector ac = AnglesFromRot(R, POSE_CAMERA), as = AnglesFromRot(S, POSE_CAMERA);
      // With angle paths only the y angle is matched to the seed, so P turns the path without
      // tilting it. A solution at 30 degrees and a seed at 50 give a turn by the 20 between.
      ac.x = ac.z = 0.0;
      as.x = as.z = 0.0;
      RotFromAngles(ac, POSE_CAMERA, R);
      RotFromAngles(as, POSE_CAMERA, S);
    }
    // R times R^T S is S, so P takes the first valid frame's rotation to the seed's.
    MulAtB(R, S, P3);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) P.m[a][b] = P3[a][b];
  }
  if (o.isTripod || (o.defCoord & 4)) {
    const Vector t = o.Pos(f);
    // This must follow the rotation, since the shift is measured after P has turned the position.
    // Without a turn, a seed at (0, 10, 0) and a position (0, 0, 5) give (0, 10, -5).
    P.SetRow(3, o.seedPose0.Origin() - RotateVector(t, P));
  }
  return P;
}

int32_t Crank::SoftLockBits(int32_t objRow) {
  if (objRow < 0 || objRow >= nobj || !obj[objRow]) return 0;
  const CrankObj& o = *obj[objRow];
  int32_t bits = 0;
  // A bit counts as soft when it is locked but absent from pathZap on the same frame. The bits are
  // gathered over all frames, so one soft frame is enough to report it.
  for (size_t i = 0; i < o.pathIsLocked.size(); ++i) bits |= o.pathIsLocked[i] & ~o.pathZap[i];
  const CrankLens& l = *o.cam;
  for (size_t i = 0; i < l.knownInvTan.size(); ++i)
    if (l.knownInvTan[i] != 0.0 && l.knownWeight[i] != 0.0) bits |= LOCK_FOV;
  return bits;
}
