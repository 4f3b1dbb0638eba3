// The time warp of a ViewShift run: the output range and, for each output
// frame in increasing order, the source frame to render it from. The simple
// kinds follow a formula; the searching kinds follow the camera paths.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/tab.h"
#include "numeric/xform.h"
#include "scene/vssettings.h"

class SceneDoc;

class VSTimeWarp {
 public:
  virtual ~VSTimeWarp() = default;
  // The common set-up: both objects, their cameras and shots, the source and
  // output ranges and aspects. False, with every range at -1, when either
  // object is missing.
  virtual bool Setup(SceneDoc& doc, const VSSettings& settings);
  virtual int32_t FirstFrame() { return outFirst; }
  virtual int32_t LastFrame() { return outLast; }
  // Called for the output frames in increasing order, once each.
  virtual int32_t MapFrame(int32_t f) = 0;
  // Whether the run keys each chosen source frame into the phase's frame control.
  virtual bool KeysFrameControl() { return false; }

  SceneDoc* doc = nullptr;
  const VSSettings* settings = nullptr;
  int32_t srcObject = -1, srcCamera = -1, srcShot = -1, srcFirst = -1, srcLast = -1;
  double srcAspect = 1;
  int32_t viewObject = -1, viewCamera = -1, viewShot = -1, outFirst = -1, outLast = -1;
  double viewAspect = 1;

 protected:
  bool ready_ = false;
  int32_t Clamp(int64_t f) const;
};

// Output frame f renders from clamp(f).
class VSTimeWarpSame final : public VSTimeWarp {
 public:
  int32_t MapFrame(int32_t f) override;
};
// The source range from its start, frame for frame.
class VSTimeWarp1to1 final : public VSTimeWarp {
 public:
  int32_t MapFrame(int32_t f) override;
};
// The source range stretched over the output range.
class VSTimeWarpScaled final : public VSTimeWarp {
 public:
  int32_t MapFrame(int32_t f) override;
};
// The frame control, whatever the output frame.
class VSTimeWarpAbs final : public VSTimeWarp {
 public:
  int32_t MapFrame(int32_t f) override;
};
// The output frame moved by the frame control.
class VSTimeWarpRel final : public VSTimeWarp {
 public:
  int32_t MapFrame(int32_t f) override;
};

// The source frame nearest the viewing camera, then moved along the source
// path until the source camera is the distance away.
class VSTimeWarpDistance final : public VSTimeWarp {
 public:
  bool Setup(SceneDoc& doc, const VSSettings& settings) override;
  int32_t MapFrame(int32_t f) override;
  bool KeysFrameControl() override { return true; }

  std::vector<Vector> viewPositions, srcPositions;
  int32_t current = -1;
};

// The source frame whose camera sees most nearly what the viewing camera sees.
class VSTimeWarpSameDirection final : public VSTimeWarp {
 public:
  bool Setup(SceneDoc& doc, const VSSettings& settings) override;
  int32_t MapFrame(int32_t f) override;
  bool KeysFrameControl() override { return true; }
  // The spread, around the viewing image's centre, of a grid over source
  // image i placed one unit before the source camera and projected into
  // output frame j's camera; 1e6 for each grid point behind that camera.
  double Cost(int32_t i, int32_t j) const;

  std::vector<Transform> viewXforms, srcXforms;
  std::vector<double> viewFovs, srcFovs;
  int32_t current = -1;
};

// The spread, around the viewing image's centre, of a grid over the source
// image (camera pose src, field of view srcFov, aspect a) placed one unit
// before the source camera and projected into the viewing camera (view,
// viewFov, aspect b); 1e6 for each grid point behind the viewing camera.
double DirectionCost(const Transform& src, double srcFov, const Transform& view, double viewFov, double a, double b);

// The warp of a time mode (-1..7), or null for a mode without one.
std::unique_ptr<VSTimeWarp> NewTimeWarp(int32_t timeMode);

// The camera's position, pose (camera to world) and field of view at a frame,
// as the searching warps read them: solved where valid, else the seed.
Vector WarpCameraPosition(const SceneDoc& doc, int32_t camera, int32_t frame);
Transform WarpCameraPose(const SceneDoc& doc, int32_t camera, int32_t frame);
double WarpCameraFov(const SceneDoc& doc, int32_t camera, int32_t frame);
// Appends the poses and fields of view of the frames first..last.
void WarpCameraTables(const SceneDoc& doc, int32_t camera, int32_t first, int32_t last, std::vector<Transform>& poses,
                      std::vector<double>& fovs);

// The contour edges of a mesh as the camera (toCamera: world to camera) sees
// it at the frame, with its open border edges and the edges shared by three
// or more faces: the distinct points the edges use, in the camera frame, and
// two point numbers per edge, the smaller first. Edges a face marks as not
// real are left out, and so are faces naming vertices the mesh lacks.
void MeshContourEdges(SceneDoc& doc, const Transform& toCamera, int32_t mesh, int32_t frame, Tab<FVector>& points,
                      Tab<int32_t>& pairs);
