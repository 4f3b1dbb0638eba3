// The frame set-up and rendering of a ViewShift output frame. A ViewShifter
// holds everything one frame needs: both cameras (pose, projection, lens), the
// source image, the output image and the projection caches of the viewing
// camera. It is read-only while its tiles render on the worker pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/tab.h"
#include "lens/lenseng.h"
#include "numeric/xform.h"
#include "reproject/vsbuffer.h"
#include "reproject/vscache.h"
#include "reproject/vssample.h"
#include "scene/vssettings.h"

class ImgBuffer;
class Reader;
class SceneDoc;

// Whether name is one of the comma-separated names of list: case-sensitive,
// spaces taken literally (",name," within ",list,"); false for an empty list.
bool NameInList(const std::string& name, const std::string& list);

struct SplineOutline;

// The shown, enabled and not ignored roto splines of an object's shot at a
// frame (those assigned to the object, or the garbage splines, which belong
// to no object), as outlines for inside tests of normalised image positions.
class SplineMatte {
 public:
  SplineMatte() = default;
  ~SplineMatte();
  SplineMatte(const SplineMatte&) = delete;
  SplineMatte& operator=(const SplineMatte&) = delete;

  void Build(SceneDoc& doc, int32_t object, int32_t frame, bool garbage);
  // True when any outline, from the last to the first, claims (x, y): inside
  // its box and winding, flipped for an inverted spline.
  bool Contains(double x, double y) const;

  SceneDoc* doc = nullptr;
  int32_t object = -1, shot = -1, frame = 0, count = 0;
  double aspect = 1;
  std::vector<int32_t> splines, owners;
  std::vector<std::unique_ptr<SplineOutline>> outlines;
};

// A ViewShifter may set up and render frame after frame (as a sequence does):
// each set-up starts the frame afresh but keeps the room of its projection
// cache and face bins.
class ViewShifter {
 public:
  ViewShifter() = default;
  ~ViewShifter();
  ViewShifter(const ViewShifter&) = delete;
  ViewShifter& operator=(const ViewShifter&) = delete;

  // The set-up of a frame from the scene: the source image fetched from the
  // source shot (none in UV-map mode), the output the viewing shot's size.
  // The background reader (an upstream ViewShift output, or none for the
  // viewing shot's own frames) and its first frame serve over-background mode.
  bool Setup(SceneDoc& doc, const VSSettings& s, int32_t srcFrame, int32_t outFrame, Reader* background,
             int32_t backgroundFirst);
  // The set-up of a frame from the scene, with the source image given (none
  // in UV-map mode) and the viewing shot's image size. Problems become
  // messages; false only when the output image cannot be had (message says so).
  bool SetupWith(SceneDoc& doc, const VSSettings& s, int32_t srcFrame, int32_t outFrame, ImgBuffer* sourceImage,
                 int32_t viewWidth, int32_t viewHeight);
  // The whole frame: tiles, edge anti-aliasing, matte adjustment and, over
  // background, compositing (over the given background, else the one of the
  // set-up); the caller takes the image's reference (null when the set-up failed).
  ImgBuffer* Render(ParallelTaskPool* pool = nullptr, ImgBuffer* background = nullptr);
  // The background frame of over-background mode (a counted reference), or null.
  ImgBuffer* FetchBackground();
  void RenderTile(int32_t tile);
  // The sample of output position (x, y) in pixels (centres at whole numbers).
  VSSample Sample(double x, double y) const;

  // The source pixel position of output position (x, y); false when none.
  bool SourcePosition(double x, double y, double& srcx, double& srcy) const;
  // The source positions of the pixels of tile t as the frame finds them
  // (rows of 32 from the tile's corner). face: per pixel the main cache's face
  // whose plane map gave the position, -1 where it was looked up by ray or none.
  void TilePositions(int32_t t, double* srcx, double* srcy, uint8_t* ok, int32_t* face) const;

  SceneDoc* doc = nullptr;
  Reader* backgroundReader = nullptr;
  int32_t backgroundFirst = 0;
  std::string message;
  // Source side.
  int32_t srcFrame = 0, srcObject = -1, srcCamera = -1, srcShot = -1, srcWidth = 0, srcHeight = 0, src360 = 0;
  int32_t srcHasAlpha = 0, filter = 0;
  double srcAspect = 1, srcFocal = 1;
  Transform srcProjection, srcPose, srcWorldToCamera, srcWorldToImage;
  SolverLensEng srcLens;
  ImgBuffer* sourceImage = nullptr;
  // Viewing side.
  int32_t viewFrame = 0, viewObject = -1, viewCamera = -1, viewShot = -1, width = 0, height = 0, view360 = 0;
  int32_t edgeAA = 0;
  double viewAspect = 1, viewFocal = 1, viewFov = 0;
  SolverLensEng viewLens;
  Transform viewPose;
  float gain = 1;
  int32_t overBackground = 0, texture = 0, uvMap = 0, clip = 0;
  double pullIn = 0, pushOut = 0;
  ImgBuffer* output = nullptr;
  int32_t tilesAcross = 0, tilesDown = 0, tileCount = 0;
  int32_t useSourceSplines = 0, useViewSplines = 0, useGarbage = 0;
  std::unique_ptr<SplineMatte> sourceMatte, viewMatte, sourceGarbage, viewGarbage;
  std::string removalNames, ignoredNames;
  std::unique_ptr<ViewShiftCache> removalCache, mainCache;
  PagedTab<int64_t> edges;
  // Per tile, from tileStart[t], the faces whose pixel boxes meet it, with
  // those boxes (a pixel wider, within the frame); empty unless plane mapped.
  struct FaceBin {
    int32_t face, x0, x1, y0, y1, form;  // form: its entry of faceForms
  };
  std::vector<int32_t> tileStart;
  FillBuffer<FaceBin> tileBins;
  // Per binned face its terms in pixel coordinates (x, y, 1), made once a
  // frame: the inverse depth w, the three edge tests times w, 1 / the edges'
  // x terms, the parts of the edges' rounding margins, and the source point
  // times w. flat: a plane through the camera (its pixels go by ray).
  struct FaceForm {
    double w[3], edge[3][3], step[3], edgeBand[3], fromNorm[3], q[3][3];
    int32_t face, flat;
  };
  FillBuffer<FaceForm> faceForms;
  // The source point's z row (camera frame to source image): its 1-norm and
  // its constant, for the plane maps' margins at z = 0.
  double mapZNorm = 0, mapZt = 0;

 private:
  // Drops what the last frame's set-up made (the buffers keep their room).
  void ClearFrame();
  // The gain from the illuminated lights of the two shots (1 without them).
  void IlluminationGain();
  // The source matte and source garbage matte tests.
  bool SourceSideAllows(double srcx, double srcy) const;
  // The source position of a hit of the main cache (viewing camera frame).
  bool SourceOfHit(const Vector& hit, double& srcx, double& srcy) const;
  // For a pinhole view of a linear cache and a pinhole source, each face maps
  // view pixels to source positions by one homography: in pixel coordinates
  // (x, y, 1) the inverse depth along the ray, the three edge tests and the
  // source point are affine forms.
  struct PlaneMap {
    double q[3][3];     // source point (x, y, z) forms; position x / z, y / z
    double zMargin;     // a z within this of 0 is looked up by ray
    int32_t face;
  };
  // The nearest face per pixel of a tile, found by rasterising the plane maps
  // of the faces whose boxes meet it. at: an index into maps; kNone: no face;
  // kRay: near an edge, a depth tie or the camera's plane, so looked up by ray.
  struct TileFaces {
    static constexpr int32_t kNone = -1, kRay = -2;
    int x0 = 0, y0 = 0;
    int32_t at[32 * 32 + 3];  // (three more for four-pixel steps)
    std::vector<PlaneMap> maps;
  };
  // Whether tiles can take their source positions from plane maps.
  bool PlaneMapped() const;
  // The faces of the main cache per tile when plane mapped (else none).
  void BinFaces();
  void RasterTile(int32_t tile, int x0, int y0, int x1, int y1, TileFaces& tf) const;
  // SourcePosition of the pixels x0..x1-1 of row y; ok[i] 0 where none.
  // dirs and hits: room for the row's directions and hits. tf: the tile's
  // faces when plane mapped, else null.
  void SourceRow(int y, int x0, int x1, double* srcx, double* srcy, uint8_t* ok, Vector* dirs, Vector* hits,
                 const TileFaces* tf) const;
  std::unique_ptr<VSSource> source_;
  // BinFaces' own: the binned faces in face order, and each tile's next entry.
  std::vector<FaceBin> binned_;
  FillBuffer<int32_t> binFill_;
  // The last frame's main and removal caches, for the next set-up to reuse.
  std::unique_ptr<ViewShiftCache> spareCaches_[2];
};
