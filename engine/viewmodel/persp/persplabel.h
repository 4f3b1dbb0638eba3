// The perspective view's overlays in window pixels and the locked camera's
// image-plane marks: the view label's text, the note boxes and their
// placement, the flash rings, the tracker name labels, the lines between
// linked trackers and the trackers' 2-D positions on the image plane. The
// window measures text and draws; everything placed is worked out here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "prefs/colors.h"

class Perspect;
class SceneDoc;
class SolverLensEng;

constexpr uint32_t PERSP_VIEW_NOTES = 0x400000;
constexpr uint32_t PERSP_TRK_ALL_NAMES = 0x1, PERSP_TRK_SUP_NAMES = 0x2, PERSP_TRK_SEL_NAMES = 0x4;

// The label's text, line by line; false when nothing is drawn (the first eye
// of a locked stereo frame). colour receives the colour index of the text.
bool PerspViewLabelText(const Perspect& v, std::string& out, int32_t* colour = nullptr);

// A measured text box (left, top, right, bottom of the font's measure).
struct PerspTextBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// One note box in window pixels (y down) with its anchor corner mark (a
// line strip of three points).
struct PerspNoteBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool growLeft = false, growUp = false;
  Point corner[3];
  // The pen of the text: x, and the top of the text box.
  double textX = 0, textTop = 0;
};
// The box of a note anchored at (ax, ay) whose text measures m; u is 1, or 2
// on a high-DPI view.
PerspNoteBox PerspNoteLayout(int32_t ax, int32_t ay, const PerspTextBox& m, int32_t u, int32_t width, int32_t height);

// A note shown at a frame: its row, text, anchor and colour (0x00BBGGRR, or
// -1 for the preference colour).
struct PerspNoteShown {
  int32_t row = -1;
  std::string text;
  int32_t ax = 0, ay = 0;
  int32_t colour = -1;
};
// The notes the view shows at frame, in row order (a free view shows only
// notes for every camera); empty without "Show Notes".
std::vector<PerspNoteShown> PerspVisibleNotes(const Perspect& v, int32_t frame);

// The ring around a flashed tracker at (x, y): 31 pairs of (x, y) vertices
// of a triangle strip from radius 17.5 to 22.5 pixels.
void PerspFlashRing(double x, double y, std::vector<float>& out);
// Window pixels of the flashed trackers with a solved position in front of
// the camera at frame.
std::vector<Point> PerspFlashPoints(Perspect& v, int32_t frame);

// A tracker's name label: the point it hangs from, its colour index (or -1
// with rgb set) and its text.
struct PerspTrackerName {
  int32_t row = -1;
  double x = 0, y = 0;
  int32_t colourIndex = -1;
  int32_t rgb = 0;
  std::string name;
};
// The name labels at frame; none unless one of the name switches is on.
std::vector<PerspTrackerName> PerspTrackerNames(Perspect& v, int32_t frame);

// The lens engine of the locked camera at frame (an undistorted engine when
// free); aspect receives the locked shot's aspect (1 when free or unusable).
void PerspLockedLens(const Perspect& v, int32_t frame, SolverLensEng& eng, double& aspect);

// Segments (pairs of world points, x y z a vertex) between linked trackers.
void PerspLinkLines(Perspect& v, int32_t frame, std::vector<float>& out);
// Every 2-D mark of the locked view into markVerts / markItems. linked marks
// the trackers linked to the selection (by row, as TrkAxs::MarkLinkedTrk
// fills it for the scene as it is now); null looks them up.
void PerspBuild2DMarks(Perspect& v, int32_t frame, const std::vector<uint8_t>* linked = nullptr);
