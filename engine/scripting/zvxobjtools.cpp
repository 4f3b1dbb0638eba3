/*
 * Connects the script tool hooks to the matte, hierarchy and weighting operations. A true return
 * says the tool is available; how the operation itself went travels separately in the result or
 * reason argument.
 */
#include "scripting/zvxobjtools.h"

#include "geoh/geohautoweight.h"
#include "geoh/geohexpand.h"
#include "geoh/geohmap.h"
#include "geoh/geohops.h"
#include "geoh/geohunwrap.h"
#include "geoh/jeoreroot.h"
#include "geoh/jeosolve.h"
#include "roto/rotoalpha.h"
#include "scripting/zvxobjcall.h"

namespace {

// The script methods testing a point against the object's roto matte,
// tracking a hierarchy at a frame, reading a weight map, softening weights and
// writing the unwrap image.
class ScriptObjectTools final : public ZvxObjToolHooks {
 public:
  int32_t PointInObjectMatte(SceneDoc& doc, int32_t o, int32_t frame, const Point& p) override {
    return PointOwnedByObject(doc, o, frame, p) ? 1 : 0;
  }
  bool GeoHTrackFrame(SceneDoc& doc, int32_t o, int32_t frame, int32_t recalc, int32_t& result) override {
    // The leading :: is needed because inside the class the bare name finds this override instead
    // of the free function.
    result = ::GeoHTrackFrame(doc, o, frame, -99, recalc != 0);
    return true;
  }
  bool ReadGeoHWeightImage(SceneDoc& doc, int32_t o, std::string& reason) override {
    reason = GeoReadVertexWeights(doc, o);
    return true;
  }
  bool ExpandGeoHWeights(SceneDoc& doc, int32_t o, double distance) override {
    ::ExpandGeoHWeights(doc, o, distance);
    return true;
  }
  bool WriteMeshUnwrapImage(SceneDoc& doc, int32_t o, const char* path, int32_t w, int32_t h, int32_t& result) override {
    result = UnwrapGeoHWeights(doc, GetGeoHMesh(doc, o), path, w, h) ? 1 : 0;
    return true;
  }
  bool ClosestBoneWeights(SceneDoc& doc, int32_t o, int32_t rings) override {
    const int32_t mesh = GetGeoHMesh(doc, o);
    // A negative mesh row skips the weighting, yet the call still returns true because the tool
    // exists.
    if (mesh >= 0) JAWeighter(doc, mesh, rings).Run();
    return true;
  }
  bool RerootGeoH(SceneDoc& doc, int32_t o, int32_t& result) override {
    result = ReRootGeoH(doc, o);
    return true;
  }
};

}  // namespace

ZvxObjToolHooks& ObjectToolForm() {
  // Built on the first call and kept until the program ends, so callers hold a reference and must
  // not delete it.
  static ScriptObjectTools form;
  return form;
}
