// The disjoint time warp of object removal: for each output frame, the source
// frame nearest the viewing camera's match, searched later first (leading) or
// earlier first (following), in which the area to paint over, lifted onto the
// scene's other meshes, meets neither the removal meshes' outlines nor the
// splines that rule pixels out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/tab.h"
#include "numeric/xform.h"
#include "reproject/vstimewarp.h"
#include "reproject/vstrout.h"

class ViewShiftCache;

// An outline of the viewing frame carried onto the meshes behind it: each
// point in the coordinates of the mesh it lies on.
struct VSLiftedOutline {
  int32_t owner = -1;  // the spline row, or the removal mesh row
  std::vector<Vector> points;
  std::vector<int32_t> meshes;
};

using VSLiftList = std::vector<std::unique_ptr<VSLiftedOutline>>;

class VSTWDisjoint final : public VSTimeWarp {
 public:
  // following: search earlier frames first.
  explicit VSTWDisjoint(bool following) : following_(following) {}
  bool Setup(SceneDoc& doc, const VSSettings& settings) override;
  int32_t MapFrame(int32_t f) override;
  bool KeysFrameControl() override { return true; }

  // Whether source index i passes for output frame f (lifts of f built).
  bool IsDisjoint(int32_t f, int32_t i);
  int32_t SourceSplineOutlines(int32_t i, VSOutlineList& out);
  int32_t RemovalOutlines(int32_t i, VSOutlineList& out);
  int32_t LiftViewSplines(int32_t f, double focal, const ViewShiftCache& cache, VSLiftList& out);
  int32_t LiftRemovalOutlines(int32_t f, const ViewShiftCache& cache, VSLiftList& out);
  bool Overlaps(int32_t i, VSOutlineList& outlines, const VSLiftedOutline& lift);
  bool Crosses(int32_t i, VSOutlineList& outlines, const VSLiftedOutline& lift);
  double Cost(int32_t i, int32_t j) const;

  std::vector<Transform> srcXforms, viewXforms;
  std::vector<double> srcFovs, viewFovs;
  Tab<int32_t> removalMeshes, otherMeshes;
  int32_t noTranslation = 0;
  int32_t current = -1;
  VSLiftList viewLifts, removalLifts;

 private:
  // The camera-plane points of lifted points in source index i (front[k]: in front).
  void Project(int32_t i, const VSLiftedOutline& lift, std::vector<Point>& plane, std::vector<uint8_t>& front) const;
  // The lifted point of a camera-frame hit on mesh m of frame f (view index j).
  void AddHit(VSLiftedOutline& lift, const Vector& hit, int32_t m, int32_t f, int32_t j, int32_t& lastMesh,
              Transform& toMesh) const;
  bool following_;
};
