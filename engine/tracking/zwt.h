// The solve of a zero-weighted tracker: its 3-D position from its 2-D track
// and the already solved path, field of view and lens of its camera, for
// perspective, 360-degree and stereo shots, near or far, with axis locks and
// links. The solve is an operation of a phase: it reads through the phase's
// queries and writes through it. PassThruPhase reads and writes the scene.
#pragma once

#include <cstdint>

#include "lens/lensparms.h"
#include "numeric/xform.h"
#include "scene/doc.h"

class TrkAxs;

// A view of the scene that the solve reads and writes. The base class reads
// the document; other phase kinds override the queries and inherit the solves.
class Phase {
 public:
  explicit Phase(SceneDoc& doc) : doc(doc) {}
  virtual ~Phase() = default;
  Phase(const Phase&) = delete;
  Phase& operator=(const Phase&) = delete;

  SceneDoc& doc;

  // ---- queries ----
  virtual int32_t ShotFirst(int32_t shot);
  virtual int32_t ShotLast(int32_t shot);
  virtual double ShotAspect(int32_t shot);
  virtual bool ShotIs360(int32_t shot);
  virtual int32_t ObjParent(int32_t o);
  virtual int32_t ObjShot(int32_t o);
  virtual double ObjWorldSize(int32_t o);
  // Whether the object has a solved or a seed path.
  virtual bool ObjHasPath(int32_t o);
  // The object's pose at n (object to world); false when not valid there.
  virtual bool ObjXform(int32_t o, int32_t n, Transform& out);
  virtual double CamFov(int32_t c, int32_t n);
  virtual void CamLens(int32_t c, int32_t n, SolverLensParms& rec);
  virtual bool CamLensVaries(int32_t c);
  virtual double CamAnaDist(int32_t c, int32_t n);
  virtual bool CamAnaDistAnimated(int32_t c);
  // The stored flags of tracker t at n and its position (offset applied);
  // frames from TrkFrameCount on hold nothing.
  virtual uint32_t TrkRecord(int32_t t, int32_t n, Point& pos);
  virtual int32_t TrkFrameCount(int32_t t);
  virtual double TrkWeight(int32_t t, int32_t n);
  virtual bool TrkWeightAnimated(int32_t t);
  virtual int32_t TrkObj(int32_t t);
  virtual int32_t TrkCount();
  virtual int32_t TrkInt(int32_t t, int32_t attr, int32_t dflt);
  virtual Vector TrkVector(int32_t t, int32_t attr);
  // The tracker on the other eye of a stereo pair, or -1.
  virtual int32_t TrkOpposite(int32_t t);

  // ---- writes ----
  // The solved position and state with the error; gotFar is written only
  // when solved.
  virtual void WriteTrkSolve(int32_t t, const Vector& p, int32_t solved, double err, int32_t gotFar);

  // ---- the solves ----
  void SolveZWT(int32_t t);
  void SolveZWT360(int32_t t);
  // partner -1: looked up.
  void SolveZWTStereo(int32_t t, int32_t partner);
};

// The phase over the document itself. Writes are made under the tracker
// layer's lock, the one lock of every scene write from a worker; callers
// must not hold it.
class PassThruPhase : public Phase {
 public:
  explicit PassThruPhase(SceneDoc& doc) : Phase(doc) {}
  void WriteTrkSolve(int32_t t, const Vector& p, int32_t solved, double err, int32_t gotFar) override;
};

// Re-solves zero-weighted tracker t on the scene while the document's
// automatic re-solve is on. Any thread; the caller holds no scene lock.
void RunTrkZWT(TrkAxs& axs, int32_t t);

// Recomputes every zero-weighted tracker of object o and, when o is a root,
// of the objects below it. On the parallel-for pool when there are workers.
void UpdateObjZWTs(TrkAxs& axs, int32_t o);
