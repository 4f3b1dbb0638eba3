// The portable half of the camera view: fitting the shot's image into the
// window, the conversions between client, image-pixel and normalised image
// coordinates, the geared relative drag, the saved view state, the point
// pan-to-follow centres, and which image the view shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "numeric/xform.h"
#include "imaging/image.h"
#include "scene/map3d.h"
#include "shots/trkimage.h"

class ImgBuffer;
class SceneDoc;
class VucEntry;

// Id of the camera views' view-configuration entries (the "Floating Camera"
// command); instances 0-3 are layout panes, 4-11 floating windows.
constexpr int32_t CAMVIEW_VUC_ID = IDM_WINDOW_FLOATCAM;
constexpr int32_t CAMVIEW_FIRST_FLOATING = 4;
constexpr int32_t CAMVIEW_LAST_FLOATING = 11;

// Document view-flag bits the camera view reads.
constexpr uint32_t CAMVU_SHOW_MESHES = 0x1;
constexpr uint32_t CAMVU_OFFSCREEN = 0x2;
constexpr uint32_t CAMVU_SHOW_3D_POINTS = 0x4;
constexpr uint32_t CAMVU_SHOW_3D_SEEDS = 0x8;
constexpr uint32_t CAMVU_SHOW_TRACKERS = 0x20;
constexpr uint32_t CAMVU_SHOW_TRAILS = 0x100;
constexpr uint32_t CAMVU_SHOW_IMAGE = 0x200;
constexpr uint32_t CAMVU_ONLY_THIS_OBJECT = 0x400;
constexpr uint32_t CAMVU_SHOW_LENS_GRID = 0x10000;
constexpr uint32_t CAMVU_SHOW_NOTES = 0x400000;
constexpr uint32_t CAMVU_SHOW_SPLINES = 0x800000;
constexpr uint32_t CAMVU_ANY_TRACKER_LAYER = 0x12c;
// Second flag word: only the selected trackers are drawn.
constexpr uint32_t CAMVU_ONLY_SELECTED = 0x800;

// Key-state bits of mouse messages the drag reads.
enum : int32_t { CAMDRAG_SHIFT = 4, CAMDRAG_CONTROL = 8 };

// The view's geometry: zoom and pan as the user set them, and what FitImage
// derives from them, the image size and the client size.
struct CamGeom {
  double zoom = 1.0;            // 1 fits the whole image into the client area
  double panX = 0.0, panY = 0.0;  // client position of the image's left and top edge
  double scaleX = 1.0, scaleY = 1.0;  // client pixels per image pixel
  int32_t visPix[4] = {0, 0, 0, 0};   // first and last visible column and row, x1 and y1 exclusive
  int32_t visRect[4] = {0, 0, 0, 0};  // the client rectangle those pixels cover
  int32_t imgW = 0, imgH = 0;
  int32_t cliW = 0, cliH = 0;
  double dragGain = 1.0;
  Point dragBase;

  // Recomputes the scale for the aspect (display width over height) and the
  // visible pixel range. Without an image size, a client size or a usable
  // aspect the scale stays and nothing is visible. Answers the bottom of visRect.
  int32_t FitImage(int32_t width, int32_t height, double aspect, int32_t clientW, int32_t clientH);
  // Whether the last fit had an image and a client area to show it in.
  bool HasImage() const { return imgW > 0 && imgH > 0 && cliW > 0 && cliH > 0; }

  // Pixel-centre image coordinates of a client point.
  Point ClientToPixel(const Point& c) const;
  // Normalised image coordinates (-1..1 across the image) of an image point.
  Point PixelToNorm(const Point& p) const;
  Point NormToClient(const Point& n) const;
  Point ClientToClientNorm(const Point& c) const;

  // The image point at the client centre as fractions of the image size;
  // (0.5, 0.5) without an image.
  Point CentreFraction() const;
  // Pans so that the image point (fractions of the image size) sits at the
  // client centre; call after FitImage.
  void CentreOn(const Point& fraction);
  // A view zoomed to fit the image or less shows all of it: when the pan
  // left part of the image outside the client area (a stored centre brought
  // into a pane of another shape), the pan returns to the reset placement
  // (0, 0); call after FitImage, then fit again. True when it did.
  bool KeepWholeImage();
  // Shifts the pan so the normalised point lands at the client centre
  // (client size halved by integer division, as pan-to-follow does).
  void PanToNorm(const Point& n);

  // Relative drag: the normalised point under the mouse starts the drag.
  // panToFollow is the document's mode (1 reverses the gear).
  Point DragStart(int32_t x, int32_t y, int32_t panToFollow);
  // The dragged point: the motion since (lastX, lastY) in normalised units
  // times the gain, from dragBase. A change of gear (Ctrl fine, Shift coarse)
  // restarts from the point reached: dragBase, the last position and the gain
  // move on, so the point does not jump.
  Point DragPoint(int32_t x, int32_t y, int32_t keys, bool mirror, int32_t panToFollow, int32_t& lastX,
                  int32_t& lastY);
};

// The gains of the relative drag.
constexpr double CAMDRAG_GAIN = 0.25;
constexpr double CAMDRAG_FINE = static_cast<double>(0.02f);
constexpr double CAMDRAG_COARSE = 2.0;

// ---- saved state

// What a camera view keeps in its view-configuration entry.
struct CamViewSaved {
  uint64_t ruid = 0;
  double zoom = 1.0;
  Point centre{0.5, 0.5};
  double gamma = 1.0;
  double exposure = 0.0;
  uint32_t channel = 0;
  int32_t rotoView = 0;
  double rotoAlpha = 0.5;
  std::string barSettings;
};

// Stores the values; the centre only with an image (hasImage), as the
// toolbar layout.
void SaveCamViewState(VucEntry& e, const CamViewSaved& s, bool hasImage);
// Reads the values present into s; "vu_ruid" alone decides whether anything
// is read (false when it is missing or 0). A zoom that is not finite or not
// positive reads as 1, a centre with a coordinate that is not finite as
// (0.5, 0.5), a gamma that is not finite and positive as 1, an exposure that
// is not finite as 0, a roto alpha outside 0..1 as its default.
bool LoadCamViewState(const VucEntry& e, CamViewSaved& s);

// The object a view restores from its entry: the row whose identity was
// stored, or -1 (nothing stored, or the object is gone) when the view keeps
// its initial object and ignores the other stored values.
int32_t RestoredCamViewObject(const SceneDoc& doc, const VucEntry& e, CamViewSaved& s);

// ---- the image shown

// Where the display bitmap comes from, by the first matching rule.
enum CamImageSource : int32_t {
  CAMSRC_GREEN_MATTE = 0,  // the keying matte
  CAMSRC_ROTO_ALPHA,       // the object's roto alpha rendered
  CAMSRC_ALPHA,            // the frame's alpha
  CAMSRC_GREEN_SCREEN,     // the keyed image
  CAMSRC_FEATURES,         // edges or corners
  CAMSRC_BLUR,             // the blurred grey image of the blip sizes
  CAMSRC_NORMAL,
};

// Camera view types (the scene setting).
enum : int32_t {
  CAMVU_TYPE_NORMAL = 0,
  CAMVU_TYPE_SMALL,
  CAMVU_TYPE_BIG,
  CAMVU_TYPE_ALPHA,
  CAMVU_TYPE_SCREEN,
  CAMVU_TYPE_EDGES,
  CAMVU_TYPE_CORNERS
};

constexpr uint32_t CAMVU_CHANNEL_ALPHA = 5;

struct CamSourceInputs {
  int32_t viewType = 0;
  bool greenDialogOpen = false;
  bool eyedropper = false;
  bool activeShotKeyed = false;  // the active shot has keying enabled
  bool showMatte = false;
  bool rotoView = false;
  uint32_t channel = 0;
};

struct CamSourceChoice {
  CamImageSource source = CAMSRC_NORMAL;
  int32_t viewType = 0;  // after the green-screen promotion
};
CamSourceChoice ChooseCamImageSource(const CamSourceInputs& in);

// How the normal image is converted.
enum CamNormalPath : int32_t {
  CAMNORM_DIB24 = 0,          // the 24-bit display bitmap as it is
  CAMNORM_DIB24_ADJUST,       // then the 8-bit gamma and exposure
  CAMNORM_DIB24_CHANNEL,      // then the channel
  CAMNORM_DIRECT_16,          // from the 16-bit frame with gamma and exposure
  CAMNORM_DIRECT_FLOAT,       // from the half or float frame with gamma and exposure
};
// depth: the shot's processing depth (0 8-bit, 1 16-bit, 2 half, 3 float).
CamNormalPath ChooseCamNormalPath(int32_t depth, double gamma, double exposure, uint32_t channel);

// Row bytes and size of a display bitmap: 24-bit rows padded to 4 bytes,
// 32-bit rows of 4 * width (30 bits or more). False when either side is not
// positive or the size does not fit the address space.
bool DispBitsSize(int32_t width, int32_t height, int32_t bitCount, int64_t& rowBytes, size_t& bytes);

// ---- pan-to-follow

// The normalised point the view centres on, or false when it follows
// nothing: the mean of the selected trackers of obj that yield a position
// (3-D mode 2: solved or seed positions through the mapper; else the tracked
// position, for an unfinished tracker the nearest earlier (forward) or later
// (backward) valid one; a finished tracker without one its solved position).
// With no selected trackers, in 3-D mode only, the current item's point when
// one is given (hasItem) and it projects.
bool PanToFollowPoint(SceneDoc& doc, int32_t obj, int32_t frame, int32_t mode, Map3DCamera& mapper,
                      const Vector* itemWorld, Point& out);
// The world point of the current item that 3-D pan-to-follow follows: a
// moving object's, an extra point's or a mesh's origin at the frame. False
// for any other kind or none.
bool CurrentItemFollowPoint(SceneDoc& doc, int32_t frame, Vector& out);

// ---- the frame

// The display bitmap of a shot frame: the frame's own bitmap rows when it has
// them (the image is held until released), else converted into the view's
// reused buffer.
struct CamFrameDib {
  DibHeader header{};
  uint8_t* pixels = nullptr;
  ImgBuffer* held = nullptr;
};
// False when the frame cannot be shown: no such shot, no image read for the
// frame, or no memory for the bitmap. out then holds nothing.
bool GetCamFrameDib(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, CamFrameDib& out);
void ReleaseCamFrameDib(CamFrameDib& d);
// The frame as a 32-bit bitmap in buf (no reference held); false when the
// shot or its image cannot be had.
bool GetCamFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, DibHeader& header);

// The shot's image size as the frame cache knows it; false (0 x 0) for a
// shot outside the document.
bool CamShotImageSize(SceneDoc& doc, int32_t shot, int32_t& width, int32_t& height);

// The mappers' image sizes from the shot caches, instead of the sizes the
// shot rows record.
class ShotCacheMap3DHooks : public Map3DHooks {
 public:
  int32_t ShotImageWidth(const SceneDoc& doc, int32_t shot) override;
  int32_t ShotImageHeight(const SceneDoc& doc, int32_t shot) override;
};
