// The planar tracker's access layer: its settings, the corner and search-region
// keys, the tracked corners per frame and the relabelling of corners. Free functions
// over the tracker access layer, tracker first. None opens an undo group; setters of
// a locked tracker change nothing and complain.
//
// Corners: 0 and 1 form the first side, 0 and 2 the second, 3 is opposite 0. Tracked
// corners of 3-D trackers are homogeneous (x w, y w, w).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "tracking/trkaxs.h"

struct PlnBBox;
struct PlnRect;
struct ZPImage;

// TRACKER_PLNFLAGS bits.
enum : int32_t {
  PLN_3D = 1,
  PLN_SCALE = 2,
  PLN_ROTATE = 4,
  PLN_ASPECT = 8,
  PLN_ZOOM = 16,
  PLN_KNOWNFOV = 32,
  PLN_KNOWNASPECT = 64,
};

// ---- type and settings ----
bool IsPlanarTrk(TrkAxs& axs, int32_t t);
void SetPlnFlags(TrkAxs& axs, int32_t t, int32_t flags);
void SetPlnDetail(TrkAxs& axs, int32_t t, int32_t detail);
void SetPlnLighting(TrkAxs& axs, int32_t t, int32_t mode);
void SetPlnCenter(TrkAxs& axs, int32_t t, const Point& st);
void SetPlnRotSearch(TrkAxs& axs, int32_t t, double radians);
void SetPlnSclSearch(TrkAxs& axs, int32_t t, double fraction);
void SetPlnRefFrame(TrkAxs& axs, int32_t t, int32_t frame);
int32_t GetTrkChannel(TrkAxs& axs, int32_t t);
Point GetPlnCenter(TrkAxs& axs, int32_t t);
int32_t GetPlnRefFrame(TrkAxs& axs, int32_t t);

// ---- corner keys (the four channels are keyed together; channel 0 tells) ----
bool IsPlnKeyed(TrkAxs& axs, int32_t t, int32_t n);
// The key at exactly n, (0, 0) when n has none.
Point GetPlnKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n);
void SetPlnKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n, const Point& p);
// flags 0: the key at n; 8: every key but the main frame's; 4: every key from n on.
// The last key is never deleted. 0 when nothing was deleted (or refused), 2 when the
// main frame moved to another key, else 1.
int32_t UnkeyPln(TrkAxs& axs, int32_t t, int32_t n, int32_t flags);
// before: the last key frame <= n, after: the first >= n (-1 when none); true when
// after exists.
bool FindPlnKeyBracket(TrkAxs& axs, int32_t t, int32_t n, int32_t* before, int32_t* after);
// The key frame n is tracked from: forward trackers the key before (else after),
// backward ones the key after (else before); -1 without keys.
int32_t PlnRefKeyFrame(TrkAxs& axs, int32_t t, int32_t n);

// ---- search-region keys ----
bool IsPlnSearchKeyed(TrkAxs& axs, int32_t t, int32_t n);
Point GetPlnSearchKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n);
void SetPlnSearchKey(TrkAxs& axs, int32_t t, int32_t corner, int32_t n, const Point& p);
// Key-curve delete flags: 0 the key at n, 4 from n on, 8 all.
void UnkeyPlnSearch(TrkAxs& axs, int32_t t, int32_t n, int32_t flags);

// ---- tracked corners ----
// The four tracked corners at n ((0, 0, 0) where never tracked), whether they are
// homogeneous, and their image positions (divided by w unless w is 0); any out may
// be null.
void GetPlnCorners(TrkAxs& axs, int32_t t, int32_t n, Vector* corners, bool* is3D, Point* pos);
// No lock test: the per-frame tracker calls it under the access layer's lock.
void SetPlnCorners(TrkAxs& axs, int32_t t, int32_t n, const Vector* corners);
void ClearPlnTrack(TrkAxs& axs, int32_t t);
// The image position of plane point st (bilinear over the corners, homogeneous for
// 3-D trackers, (0, 0) where the blended w is 0).
Point PlnPlanePoint(const Vector* corners, bool is3D, const Point& st);
// Every valid tracked position becomes the image of the reference point at its frame.
void RecenterPlnHist(TrkAxs& axs, int32_t t);

// Relabels the corners of keys, search keys and tracked corners alike: mode 0 new
// (0, 1, 2, 3) = old (2, 0, 3, 1), mode 1 old (1, 3, 0, 2), mode 2 old (1, 0, 3, 2).
// Another mode changes nothing and answers false.
bool SpinPlanar(TrkAxs& axs, int32_t t, int32_t mode);

// ---- in-plane masks: parallel lists of plane points and flag bytes ----
// Flag bits of a point: 1 a sharp corner, 2 the first point of a mask, 4 (on a first
// point) the mask excludes. Lists of unequal length (a damaged file) are read to the
// shorter.
enum : int32_t { PLNMASK_SHARP = 1, PLNMASK_FIRST = 2, PLNMASK_EXCLUDE = 4 };
int32_t PlnMaskCount(TrkAxs& axs, int32_t t);
Point GetPlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i);
int32_t GetPlnMaskFlags(TrkAxs& axs, int32_t t, int32_t i);
// Points of the mask starting at first.
int32_t PlnMaskLength(TrkAxs& axs, int32_t t, int32_t first);
// The ordinal of the mask holding point i, -1 when none.
int32_t PlnMaskOrdinal(TrkAxs& axs, int32_t t, int32_t i);
void SetPlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i, const Point& st);
void SetPlnMaskFlags(TrkAxs& axs, int32_t t, int32_t i, int32_t flags);
// Inserts a point before point i (i = the count appends); false when i is out of
// range or the tracker is locked.
bool InsertPlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i, const Point& st, int32_t flags);
// Deletes point i; a following point of the same mask takes its first-point and
// exclude bits. Answers the point count.
int32_t DeletePlnMaskPoint(TrkAxs& axs, int32_t t, int32_t i);
void DeletePlnMask(TrkAxs& axs, int32_t t, int32_t first);
// Move a whole mask one place in mask order; answer its new first index (the given
// one when nothing moved).
int32_t MovePlnMaskEarlier(TrkAxs& axs, int32_t t, int32_t first);
int32_t MovePlnMaskLater(TrkAxs& axs, int32_t t, int32_t first);
// The current mask: tracker (-1: none) and its first point.
void SetCurPlnMask(TrkAxs& axs, int32_t t, int32_t first);
// The current mask's first point when its tracker is the one selected tracker (which
// goes to t when given); else -1 for both.
int32_t GetCurPlnMask(TrkAxs& axs, int32_t* t);

// ---- stacking ----
struct PlnStackEntry {
  int64_t order;
  int32_t tracker;
};
// The object's planar trackers, front-most (largest order) first.
void ListPlnStack(TrkAxs& axs, int32_t object, std::vector<PlnStackEntry>& out);

// ---- grid lines, moves and the quad's aspect ----
// The grid-line counts from the corners' pixel sizes at n (nothing for other trackers;
// 0 lines for corners that are not finite).
void CalculatePlanarGridCounts(TrkAxs& axs, int32_t t, int32_t n);
// Keys the corners at n (search false) so the reference point lands on target, or the
// search corners around the tracker moved there (search true). False when there is no
// frame to move from, no pose for a 3-D tracker, or the tracker is locked.
bool SetPlanarKey(TrkAxs& axs, int32_t t, int32_t n, const Point& target, bool search = false);
inline bool SetPlanarSearch(TrkAxs& axs, int32_t t, int32_t n, const Point& target) {
  return SetPlanarKey(axs, t, n, target, true);
}
// Width over height in square units (means of opposite sides), 1 when either is 0.
double PlnQuadAspect(const Point* pos, double aspect);
double GetPlnMainAspect(TrkAxs& axs, int32_t t);
double GetPlnAspectAt(TrkAxs& axs, int32_t t, int32_t n);

// ---- field of view, aspect and 3-D pose of 3-D trackers ----
// The field of view (radians) and rectangle aspect a tracker is held to at n: the
// camera's seed field of view with PLN_KNOWNFOV, the tracker's aspect with
// PLN_KNOWNASPECT; away from the main frame a value left 0 comes from the main
// frame's pose. True when either is non-zero; null outs are skipped.
bool GetPlnFovAspect(TrkAxs& axs, int32_t t, int32_t n, double aspect, double* fov, double* rectAspect);
// The rectangle's pose at n: mode 0 in the world, 1 relative to the camera, 2
// relative to the tracker's own object; with its field of view, width and height.
// The size is TRACKER_PLNWIDTH (a height, or minus a width), the solved point's
// distance when the tracker is solved, else the object's world size. False (nothing
// written) without a valid 3-D pose at n.
bool GetPln3DPose(TrkAxs& axs, int32_t t, int32_t n, int32_t mode, Transform* pose, double* fov, double* width,
                  double* height);

// ---- occlusion masks and the rectified patch ----
// Images made here belong to the caller (delete). Masks are one-plane weights, 1 where
// a sample counts; a region mask carries the region's origin and the frame size.

// The tracker's in-plane masks over a w x h plane raster, at its main aspect: from 0
// (or 1 when the first mask excludes), each mask in order raising (include) or
// lowering (exclude) its inside. Null without mask points; box then spans the raster,
// else it holds the raised pixels (the whole raster when the first mask excludes).
ZPImage* RenderPlnMasks(TrkAxs& axs, int32_t t, int32_t w, int32_t h, PlnBBox* box);
// Over the region: 0 where the tracker's plane (cut by its own masks) covers the frame
// at n, 1 elsewhere. Null for an empty region, one its corners miss, or corners that
// are not finite.
ZPImage* RenderPlnCoverage(TrkAxs& axs, int32_t t, int32_t n, const PlnRect& region);
// The coverage of every planar tracker of t's object stacked in front of it and valid
// at n, multiplied together and put on img (a 1- or 3-plane image is replaced by one
// with the weights in front and freed; a weighted one has them multiplied in). img is
// returned unchanged when nothing is in front; with a null img the combined mask (or
// null) is returned.
ZPImage* AddPlnOcclusion(TrkAxs& axs, int32_t t, ZPImage* img, int32_t n, const PlnRect& region);
// Over the region: 0 inside the shot's garbage mattes at n (splines of the shot on no
// object, not ignored, enabled at n), 1 elsewhere. Null when none reaches the region.
ZPImage* RenderRotoOcclusion(SceneDoc& doc, int32_t shot, int32_t n, const PlnRect& region);
// Frame n of the tracker's shot cut over the region (clamped to the frame in place) in
// channel mode, with the tracker's alpha setting applied, the occlusion by trackers
// in front and the shot's garbage mattes as its weights. The frame is released on
// every path. Null without a frame or an image.
// Corners (x, y, w) into twelve doubles.
void CornerArray(const Vector* c, double* out);
// The inclusive whole-pixel box of the corner positions in a W x H frame; false when
// a position is not finite.
bool CornerPixelBox(const Point* pos, int32_t W, int32_t H, PlnBBox* box);
// The corners at n into twelve doubles with their image positions; answers 1 when
// they are homogeneous.
int32_t PlnCornerArray(TrkAxs& axs, int32_t t, int32_t n, double* c, Point* pos);
// The source warped upright through the corners into a new zero-filled w x h patch
// (with a weight plane) over the box, bilinear; null when the box is empty, the warp
// fails or memory runs out.
ZPImage* WarpPlnPatch(const ZPImage* img, const double* corners, int32_t homog, int32_t w, int32_t h,
                      const PlnBBox& box);
ZPImage* CutPlnFrame(TrkAxs& axs, int32_t t, int32_t n, PlnRect* region, int32_t mode);
// The tracker's plane at n warped upright into a w x h image (0 x 0: its natural size)
// with a weight plane in front: the frame's alpha by the tracker's setting and the
// occlusion by trackers in front and garbage mattes; colour, or the tracker's channel.
// With the automatic mask on, its mask at n is multiplied into the weights. The
// in-plane masks are not applied. Null without a frame or an image.
ZPImage* BuildPlnPatch(TrkAxs& axs, int32_t t, int32_t n, int32_t w, int32_t h, bool colour);
// The weighted mean colour of the rectified patch at n with the in-plane masks
// applied, over the patch's white; (0, 0, 0) when no weight remains. False, with (0, 0,
// 0), when no patch can be built.
bool AvgPlnColor(TrkAxs& axs, int32_t t, int32_t n, Vector* rgb);
