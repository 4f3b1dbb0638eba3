// Picking in the camera view: which scene item lies under a client point, in
// the view's fixed order (own trackers, other objects' trackers and seeds,
// checklines on the Lens panel, lights, extra points, object markers and
// meshes, curves and flexes of the root object), and the hover texts: the
// tooltip over a note, a tracker, a planar part, a spline or a blip trail,
// and the one-line description of the selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "scene/map3d.h"
#include "viewmodel/camera/camtrk.h"

class SceneDoc;
class Thing;

// Panels the picking consults (the document's current panel).
constexpr int32_t CAMPICK_LENS_PANEL = 3;
constexpr int32_t CAMPICK_ROTO_PANEL = 8;

// Help topics of the view's tooltip.
constexpr int32_t CAMTIP_TOPIC = 73;
constexpr int32_t CAMTIP_TOPIC_AUTO = 87;  // a tracker made from blips
constexpr int32_t CAMTIP_TOPIC_SUPERVISED = 86;

// Planar part codes.
enum : int32_t {
  PLN_PART_SEARCH = 0x100,
  PLN_PART_SEARCH_CORNER = 0x200,
  PLN_PART_CORNER = 0x800,
  PLN_PART_CENTRE = 0x1000,
  PLN_PART_SPLINE = 0x2000,
  PLN_PART_SPLINE_CP = 0x4000,
  PLN_PART_APEX = 0x8000,
  PLN_PART_ROTATE = 0x10000,
  PLN_PART_SEARCH_ROTATE = 0x20000,
};

// The hit tests of the overlays whose drawing lives elsewhere (checklines,
// lights, object markers, meshes, curves, flexes, planar parts, splines and
// blips). The base class is the form used until each arrives: nothing is
// ever under the point.
class CamPickHooks {
 public:
  virtual ~CamPickHooks() = default;
  // Checkline hit code of the object (4 * line, + 1 first end, + 2 second
  // end), -1 for none.
  virtual int32_t PickCheckLine(SceneDoc& doc, int32_t object, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                                int32_t y) {
    return (void)doc, (void)object, (void)mapper, (void)highDpi, (void)x, (void)y, -1;
  }
  // 0xFFFF for the light itself, a ray index, or -1.
  virtual int32_t PickLight(SceneDoc& doc, int32_t light, Map3DCamView& mapper, int32_t highDpi, int32_t x,
                            int32_t y) {
    return (void)doc, (void)light, (void)mapper, (void)highDpi, (void)x, (void)y, -1;
  }
  virtual bool PickObjectMarker(SceneDoc& doc, int32_t object, Map3DCamView& mapper, int32_t frame, int32_t x,
                                int32_t y) {
    return (void)doc, (void)object, (void)mapper, (void)frame, (void)x, (void)y, false;
  }
  // The mesh row under the point, -1 for none.
  virtual int32_t HitTestMeshes(SceneDoc& doc, Map3DCamView& mapper, int32_t frame, int32_t x, int32_t y) {
    return (void)doc, (void)mapper, (void)frame, (void)x, (void)y, -1;
  }
  // A new curve or flex item of the root object, or null.
  virtual Thing* PickCurve(SceneDoc& doc, int32_t root, Map3DCamView& mapper, int32_t highDpi, int32_t frame,
                           int32_t x, int32_t y) {
    return (void)doc, (void)root, (void)mapper, (void)highDpi, (void)frame, (void)x, (void)y, nullptr;
  }
  virtual Thing* PickFlex(SceneDoc& doc, Map3DCamView& mapper, int32_t highDpi, int32_t frame, int32_t x, int32_t y) {
    return (void)doc, (void)mapper, (void)highDpi, (void)frame, (void)x, (void)y, nullptr;
  }
  // The planar part code under the point (0 none) in the view, with the
  // corner or control-point index and the in-plane mask's ordinal.
  virtual int32_t PickPlanarPart(SceneDoc& doc, const CamTrkView& view, int32_t tracker, Map3DCamView& mapper,
                                 int32_t frame, int32_t x, int32_t y, int32_t& index, int32_t& spline) {
    return (void)doc, (void)view, (void)tracker, (void)mapper, (void)frame, (void)x, (void)y, index = -1,
           spline = -1, 0;
  }
  // The roto spline under the point (-1 none) and its part: 0 origin, 1
  // scale and rotate handle, 2 + n control point n, -1 the outline.
  virtual int32_t PickSpline(SceneDoc& doc, int32_t shot, Map3DCamView& mapper, int32_t highDpi, int32_t frame,
                             int32_t x, int32_t y, int32_t& part) {
    return (void)doc, (void)shot, (void)mapper, (void)highDpi, (void)frame, (void)x, (void)y, part = -1, -1;
  }
  // The trail length of the blip under the point, -1 for none (or a frame
  // without a blip list).
  virtual int32_t BlipTrailAt(SceneDoc& doc, int32_t shot, int32_t frame, Map3DCamView& mapper, int32_t highDpi,
                              int32_t x, int32_t y) {
    return (void)doc, (void)shot, (void)frame, (void)mapper, (void)highDpi, (void)x, (void)y, -1;
  }
};

// Installs the hooks (null restores the base form); returns the previous ones.
CamPickHooks* SetCamPickHooks(CamPickHooks* hooks);
CamPickHooks& CurrentCamPickHooks();

// What a pick needs of the view: its tracker side (object, geometry, flags,
// selection marks), the selected trackers it shows first, and its DPI shift.
struct CamPickView {
  CamTrkView trk;
  std::vector<int32_t> shownSel;
  int32_t highDpi = 0;
};

// The extra point under the client point (-1 none): shown points only, near
// either diagonal of the cross drawn at the projection.
int32_t CamPickExtraPoint(SceneDoc& doc, Map3DCamView& mapper, int32_t highDpi, int32_t x, int32_t y);

// The first item under the point at frame f (mapper prepared for f with an
// identity transform), or null; the caller deletes it.
Thing* CamPick(SceneDoc& doc, const CamPickView& view, Map3DCamView& mapper, int32_t f, int32_t x, int32_t y);

// ---- hover texts

// "NoteN, frames A to B, camera": the note's shot found by identity; a note
// naming no existing shot reads "all cameras" with the frame numbers of
// viewShot (the active shot when the view has none).
std::string CamNoteTip(SceneDoc& doc, int32_t note, int32_t viewShot);
// A planar tracker's part as the tooltip names it (index: the corner 0-3 or
// the control point; spline: the planar spline's index).
std::string CamPlanarPartTip(const std::string& name, int32_t code, int32_t index, int32_t spline);
// A roto spline's part: "%s Origin", "%s Scale/Rotate", "%s Point %d", and
// the owner: " (Garbage)" or " (object)".
std::string CamSplineTip(SceneDoc& doc, int32_t spline, int32_t part);

struct CamHoverInputs {
  CamPickView view;
  int32_t frame = 0;
  int32_t x = 0, y = 0;
  int32_t note = -1;  // the note box under the point, -1 none
  bool trackerPanelOpen = false;
};
// The tooltip over the point after the bars and their tips: false for none.
// topic receives the help topic (73, or 86 and 87 over trackers).
bool CamHoverText(SceneDoc& doc, const CamHoverInputs& in, Map3DCamView& mapper, std::string& out, int32_t& topic);

// The selection in one line: the current item's name; two selected
// trackers with 3-D positions and their distance; or the counts.
void DescribeSelection(SceneDoc& doc, Str& out);
