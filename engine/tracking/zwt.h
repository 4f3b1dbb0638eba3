// The solve of a zero-weighted tracker: its 3-D position from its 2-D track
// and the already solved path, field of view and lens of its camera, for
// perspective, 360-degree and stereo shots, near or far, with axis locks and
// links. The solves read only through a phase's queries and write through its
// setters, so they work alike on the regular scene and inside the phase graph.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "bundle/solvescene.h"

class SceneDoc;
class TrkAxs;

// The groups a zero-weighted solve reads, and the tracker setters it writes.
struct ZwtScene {
  ZwtScene(SolveScene& s)  // NOLINT(google-explicit-constructor): any scene has them
      : shots(s), stereo(s), objects(s), paths(s), lenses(s), trackers(s), trackerStore(s) {}
  const ShotScene& shots;
  const StereoScene& stereo;
  const ObjectScene& objects;
  const PathScene& paths;
  const LensScene& lenses;
  const TrackerScene& trackers;
  TrackerStore& trackerStore;
};

// Solves zero-weighted tracker t on the phase: the perspective solve, or the
// 360-degree or stereo one when the shot or a partner tracker asks for it.
// Writes the solved position, state, error and far flag together, under
// writeLock when given: over a document, its tracker layer's lock (the one
// lock of every scene write from a worker; callers must not hold it).
void SolveZWTracker(const ZwtScene& scene, int32_t t, std::mutex* writeLock = nullptr);
void SolveZWTracker360(const ZwtScene& scene, int32_t t, std::mutex* writeLock = nullptr);
// opposite -1: looked up.
void SolveZWTrackerStereo(const ZwtScene& scene, int32_t t, int32_t opposite, std::mutex* writeLock = nullptr);

// The tracker on the stereo partner object linked to t (in either direction)
// with its link in force, or -1.
int32_t PhaseTrkOpposite(const TrackerScene& trackers, const StereoScene& stereo, const ObjectScene& objects, int32_t t);

// Re-solves zero-weighted tracker t on the scene (the phase the edit hooks
// make over it) while the automatic re-solve (axs.enable_zwt_calc) is on.
// Any thread; the caller holds no scene lock.
void RunTrkZWT(TrkAxs& axs, int32_t t);

// Turns the automatic re-solve on for its lifetime, for work that re-solves
// on the user's explicit demand; the switch comes back after.
class ZwtCalcOn {
 public:
  explicit ZwtCalcOn(TrkAxs& axs);
  ~ZwtCalcOn();
  ZwtCalcOn(const ZwtCalcOn&) = delete;
  ZwtCalcOn& operator=(const ZwtCalcOn&) = delete;

 private:
  TrkAxs& axs_;
};

// Recomputes every zero-weighted tracker of object o and, when o is a root,
// of the objects below it. On the parallel-for pool when there are workers.
void UpdateObjZWTs(TrkAxs& axs, int32_t o);
