// The image stabiliser's camera tracks of a shot: the actual track measured
// from the 2-D trackers (GyroSolve), the smoothed or pegged reference track
// (RefilterShotGyro), the zoom that keeps stabilised frames inside the source
// (AutoScaleShotStab), and moving trackers through the preprocessor's warp.
//
// Track values are (pan, tilt, roll) in radians and stand for the rotation
// RotFromAnglesZXY(tilt, pan, roll). Entry points run on the user-interface
// thread inside the caller's undo group.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/nonlin.h"
#include "numeric/xform.h"

class SceneDoc;
class ShotCacheTable;

namespace gyro {

// The trackers of one frame: index, position (u, v / aspect: both in half
// image widths) and weight.
struct StabFrame {
  double fov = 0;  // horizontal field of view the stabiliser assumes
  double aspect = 1, invAspect = 1;
  int32_t width = 0, height = 0;
  std::vector<int32_t> trackers;
  std::vector<Point> positions;
  std::vector<double> weights;

  // Refills the record for a frame; list is sorted by tracker index.
  void Gather(SceneDoc& doc, ShotCacheTable& shots, int32_t shot, int32_t frame, const std::vector<int32_t>& list);
  // Pan and tilt of the weighted mean direction of the trackers, roll 0.
  Vector MeanAngles(bool vr360) const;
};

// The trackers seen in both of two frames.
struct StabPairs {
  std::vector<int32_t> trackers;
  std::vector<Point> first, second;
  std::vector<double> weights;
  double fovA = 0, fovB = 0, aspect = 1, invAspect = 1;
  int32_t width = 0, height = 0;

  // 1 when both frames hold exactly the same trackers, else 0.
  int Match(const StabFrame& a, const StabFrame& b);
  // The rotation from the first frame to the second in closed form: a
  // first-frame direction times it gives the second-frame direction.
  Transform Rotation() const;
};

// The least-squares rotation between two frames of a 360-degree shot.
class VRAlign : public NonLin {
 public:
  VRAlign(const StabPairs& pairs, int32_t width, int32_t height);
  void Evaluate() override;
  double LowerBound(int) override { return -kLimit; }
  double UpperBound(int) override { return kLimit; }
  int DerivKind(int) override { return 2; }
  // Fits and answers the rotation from the first frame to the second.
  Transform Fit();

  static constexpr double kLimit = 1.0471975511965976;  // 60 degrees

 private:
  std::vector<Vector> d_, s_, t_;
  int32_t width_, height_;
};

// Direction of a normalised 360-degree image point (u, v in -1..1).
Vector VRDirection(double u, double v);

}  // namespace gyro

// (pan, tilt, roll) of a rotation, rescaled first when its first row's length
// is off 1 by more than 1e-10.
Vector AnglesZXYNormalized(const Transform& t);
// Adds running +-2 pi offsets to pan and roll of a[from + 1 .. to] wherever
// the raw value jumps by more than pi, so they grow past +-pi instead.
void UnwrapPanRoll(std::vector<Vector>& a, int32_t from, int32_t to);
// Whether o is an object row of the scene.
bool ObjectExists(const SceneDoc& doc, int32_t o);
// The rotation a track value stands for.
Transform TrackRotation(const Vector& panTiltRoll);
// a x b of the rotation parts, origin zero.
Transform RotProduct(const Transform& a, const Transform& b);

// Computes the shot's actual track from its trackers (the selected ones, else
// the camera's), then its reference track.
void GyroSolve(SceneDoc& doc, int32_t shot);
// Rewrites the stabiliser's field-of-view keys from the camera's field of view.
void ImportShotStabFov(SceneDoc& doc, int32_t shot);

// The reference track's working state.
class StabFilter {
 public:
  StabFilter(SceneDoc& doc, int32_t shot);
  // False when the shot has no actual track.
  bool LoadActual();
  void MakeReference();
  void FilterComponent(int k);
  // Window averages of a series with a frequency per sample or one frequency.
  void FilterVarying(const std::vector<double>& x, const std::vector<double>& freq, std::vector<double>& out) const;
  void FilterSteady(const std::vector<double>& x, double freq, std::vector<double>& out) const;

  SceneDoc& doc;
  int32_t shot;
  int32_t mode = 0, first = 0, last = 0, interlace = 0, freqKeys = 0;
  double rate = 24;
  std::vector<float> freq;  // by frame
  std::vector<Vector> actual, reference;  // by frame, 0 .. last
};

// Window lengths of the two filters for a series of n samples.
int32_t HammingTaps(double rate, double freq, int32_t n);
int32_t BlackmanTaps(double rate, double freq, int32_t n);  // 0: the Hamming window is used

// Recomputes and stores the reference track; nothing without an actual track
// or with an interlace mode outside 0-4.
void RefilterShotGyro(SceneDoc& doc, int32_t shot);
// The zoom (and with mode bit 0x08 the offset) at which the stabilised frames
// stay inside the source images.
void AutoScaleShotStab(SceneDoc& doc, int32_t shot);
// The normalised source point the stabilised view's axis passes through.
Point StabCenterPoint(SceneDoc& doc, int32_t shot, int32_t frame);
// How far the output of a frame reaches outside the source (above 1: it does).
double StabFrameExcess(SceneDoc& doc, int32_t shot, int32_t frame, double box[4]);

// Moves every tracked position and key of the shot's trackers through the
// preprocessor's mapping: flag bit 0x01 processed to source (else source to
// processed), bits 0x02, 0x04, 0x08 the stages.
void ApplyShotWarpToTrackers(SceneDoc& doc, int32_t shot, int32_t flags);
// Copies the camera's advanced lens parameters into the shot's preprocessor
// lens; the two must have the same model (false, nothing changed, otherwise).
bool CopyObjLensToShot(SceneDoc& doc, int32_t shot, int32_t object);
