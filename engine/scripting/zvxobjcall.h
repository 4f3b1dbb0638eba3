// The methods scripts call on a camera or moving object: paths and field of
// view, clones, transforms, coordinate placement, tracker tools, the lens
// solvers, advanced lens parameters, hierarchy weights and anamorphic
// compensation. Each converts its arguments and hands the work to the scene
// operation it names, inside the run's undo group.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/xform.h"

class SceneDoc;

// What the methods need of roto splines and hierarchy tracking. The base is
// the headless form until those exist: no spline decides, and the tracking
// tools answer that they are not available (the method gives null and
// changes nothing).
class ZvxObjToolHooks {
 public:
  virtual ~ZvxObjToolHooks() = default;
  // Whether the normalised point belongs to the object at the frame by its
  // shot's splines or alpha. Headless: 0.
  virtual int32_t PointInObjectMatte(SceneDoc& doc, int32_t o, int32_t frame, const Point& p) {
    return (void)doc, (void)o, (void)frame, (void)p, 0;
  }
  // Reads the vertex weights from the object's weight image; false when not available.
  virtual bool ReadGeoHWeightImage(SceneDoc& doc, int32_t o, std::string& reason) {
    return (void)doc, (void)o, (void)reason, false;
  }
  virtual bool ExpandGeoHWeights(SceneDoc& doc, int32_t o, double distance) {
    return (void)doc, (void)o, (void)distance, false;
  }
  virtual bool GeoHTrackFrame(SceneDoc& doc, int32_t o, int32_t frame, int32_t recalc, int32_t& result) {
    return (void)doc, (void)o, (void)frame, (void)recalc, (void)result, false;
  }
  virtual bool InitGeoHWeights(SceneDoc& doc, int32_t o) { return (void)doc, (void)o, false; }
  virtual bool WriteMeshUnwrapImage(SceneDoc& doc, int32_t o, const char* path, int32_t w, int32_t h,
                                    int32_t& result) {
    return (void)doc, (void)o, (void)path, (void)w, (void)h, (void)result, false;
  }
  virtual bool ClosestBoneWeights(SceneDoc& doc, int32_t o, int32_t n) { return (void)doc, (void)o, (void)n, false; }
  virtual bool RerootGeoH(SceneDoc& doc, int32_t o, int32_t& result) {
    return (void)doc, (void)o, (void)result, false;
  }
};
ZvxObjToolHooks* SetZvxObjToolHooks(ZvxObjToolHooks* hooks);
ZvxObjToolHooks& CurrentZvxObjToolHooks();

// The root-mean-square of the object's non-negative per-frame hierarchy
// errors over its shot's range, stored as the object's scene error.
void UpdateGeoHTotalError(SceneDoc& doc, int32_t o);
// Vertex weights (vertex k 0-based): the weight read as scripts see it, and
// the weight set with w clamped to 0..1 (0 removes the vertex); start makes
// an empty weight list start at the first place.
double GeoHVertexWeight(const SceneDoc& doc, int32_t o, int32_t k);
void SetGeoHVertexWeight(SceneDoc& doc, int32_t o, int32_t k, double w, bool start);
