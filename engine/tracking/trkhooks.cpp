// The tracker layer's forms of the hooks the scene layer calls.
#include "scene/objtab.h"
#include "scene/ptimport.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "tracking/trkaxs.h"
#include "tracking/zwt.h"

void TrackingDocHooks::RebuildTrkCache(SceneDoc& doc) { Trk(doc).RebuildTrkCache(); }
void TrackingDocHooks::MarkTrkSelectionStale(SceneDoc& doc) { Trk(doc).MarkSelectionStale(); }
void TrackingDocHooks::RaiseSelectionChangeCount() { ++SceneChangeCount; }

namespace {

class TrackingObjHooks : public ObjHooks {
 public:
  bool TrkSolvedWorld(const SceneDoc& doc, int32_t tracker, int32_t frame, Vector& out) override {
    // Reading only; the layer is made on first use.
    if (Trk(const_cast<SceneDoc&>(doc)).GetTrkSolvedWorld(tracker, frame, out)) return true;
    // A failed lookup leaves a default vector in out, not a partial result.
    out = Vector();
    return false;
  }
  // The leading :: picks the free function; inside the class the plain name would find this member
  // instead.
  void UpdateObjZWTs(SceneDoc& doc, int32_t o) override { ::UpdateObjZWTs(Trk(doc), o); }
};

class TrackingPointHooks : public PointImportHooks {
 public:
  // Returns -1 if no tracker was made. A null name leaves the new tracker with the name it was
  // created with.
  int32_t NewTracker(SceneDoc& doc, int32_t o, const char* name) override {
    int32_t t = -1;
    Trk(doc).CreateTrk(t, o);
    if (t >= 0 && name) TrackerEdit(doc, t).SetName(name);
    return t;
  }
};

// Static lifetime keeps these objects alive until the program ends, for as long as the scene layer
// may call them.
TrackingDocHooks gDocHooks;
TrackingObjHooks gObjHooks;
TrackingPointHooks gPointHooks;

}  // namespace

TrackingForms TrackingHookForms() { return {gDocHooks, gObjHooks, gPointHooks}; }
