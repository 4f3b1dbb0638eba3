// Projection mappers: where a 3-D scene position lands in a 2-D view, for
// drawing, picking and texture code that does not know the kind of view.
//
// The camera-based kinds share one model: the camera's pose at a frame, its
// field of view and aspect, an optional anamorphic distance, the camera's lens
// engine, and an equirectangular mode for 360-degree shots. Cameras look along
// their -Z axis; normalised coordinates run from -1 to 1 across the image and
// pixel centres sit at integers.
#pragma once

#include <cstdint>
#include <memory>

#include "numeric/xform.h"
#include "lens/lenseng.h"

class SceneDoc;

// A pixel; continuous coordinates round to the nearest integer, ties to even.
struct Pixel {
  int32_t x = 0, y = 0;
  bool operator==(const Pixel&) const = default;
};

// Frame argument of Prepare meaning the document's current frame.
constexpr int32_t MAP3D_CURRENT_FRAME = static_cast<int32_t>(0xDEADBEEFu);

class Map3D {
 public:
  virtual ~Map3D() = default;

  // Sets the mapper up for a camera at a frame. xform maps the caller's
  // coordinates into the world. A negative camera means the kind's default;
  // the camera carrying the object given is written back.
  virtual void Prepare(const Transform& xform, int32_t frame, int32_t& camera) = 0;
  // World point to pixel; inFront (optional) receives whether it lies in front
  // of the camera. True when in front and the lens could map it; the pixel is
  // written either way.
  virtual bool Project(const Vector& p, Pixel& px, bool* inFront = nullptr) = 0;
  // A direction (a point at infinity) to pixel; same result rule.
  virtual bool ProjectDir(const Vector& d, Pixel& px) = 0;
  virtual Vector WorldToCam(const Vector& p) = 0;
  virtual Vector WorldToCamDir(const Vector& d) = 0;
  // A camera-space point to pixel.
  virtual bool CamToPixel(const Vector& c, Pixel& px) = 0;
  virtual bool IsCameraMap() const = 0;
  virtual bool Is360() const = 0;
  virtual int32_t Width360() const { return 0; }
  virtual int32_t Height360() const { return 0; }
  // The image size that pixels refer to.
  virtual int32_t ImageWidth() const { return 0; }
  virtual int32_t ImageHeight() const { return 0; }
  // Display scale and offset.
  virtual double ScaleX() const { return 1.0; }
  virtual double ScaleY() const { return 1.0; }
  virtual double OffsetX() const { return 0.0; }
  virtual double OffsetY() const { return 0.0; }
  virtual double NearClip() const { return 1.0; }
  virtual int32_t CameraIndex() const { return -1; }
};

// What the mappers need of other parts of the program. The base class is the
// headless form.
class Map3DHooks {
 public:
  virtual ~Map3DHooks() = default;
  // The document's current frame. Headless: the document's own field.
  virtual int32_t CurrentFrame(const SceneDoc& doc);
  // Image size of a shot in pixels. Headless: the shot's recorded image size,
  // 1920 by 1080 where none is recorded.
  virtual int32_t ShotImageWidth(const SceneDoc& doc, int32_t shot);
  virtual int32_t ShotImageHeight(const SceneDoc& doc, int32_t shot);
};

// Installs the hooks (null restores the headless default); returns the previous ones.
Map3DHooks* SetMap3DHooks(Map3DHooks* hooks);
Map3DHooks& CurrentMap3DHooks();

// The state the camera-based kinds share. A mapper keeps the hooks it was
// made with (the short forms bind the installed ones).
class Map3DCamera : public Map3D {
 public:
  explicit Map3DCamera(SceneDoc* doc);
  Map3DCamera(SceneDoc* doc, Map3DHooks& hooks) : doc_(doc), hooks_(&hooks) {}

  void Prepare(const Transform& xform, int32_t frame, int32_t& camera) override;
  bool Project(const Vector& p, Pixel& px, bool* inFront = nullptr) override;
  bool ProjectDir(const Vector& d, Pixel& px) override;
  Vector WorldToCam(const Vector& p) override { return p * worldToCam_; }
  Vector WorldToCamDir(const Vector& d) override { return RotateVector(d, worldToCam_); }
  bool CamToPixel(const Vector& c, Pixel& px) override;
  bool IsCameraMap() const override { return true; }
  bool Is360() const override { return is360_ != 0; }
  int32_t Width360() const override { return width360_; }
  int32_t Height360() const override { return height360_; }

  // Normalised coordinates (-1..1 across the image) with the lens and
  // in-front rules of Project; in 360 mode longitude/pi and -latitude/(pi/2).
  bool ProjectNdc(const Vector& p, Point& ndc, bool* inFront = nullptr);

  const SolverLensEng* Engine() const { return engin_.get(); }
  double FocalScale() const { return focalScale_; }
  double Aspect() const { return aspect_; }
  double AnaDist() const { return anaDist_; }
  const Transform& Combined() const { return combined_; }
  // The caller's coordinates (Prepare's xform) to camera space.
  const Transform& WorldToCamera() const { return worldToCam_; }
  const Transform& Projection() const { return projection_; }

 protected:
  // The camera a negative camera argument of Prepare stands for.
  virtual int32_t DefaultCamera() const = 0;
  // Image coordinates (pixel centres at integers) to the kind's pixels; false
  // when the kind has no pixels.
  virtual bool ToPixel(double u, double v, Pixel& px) const = 0;
  // The document, null when the mapper has none (an internal error in Prepare).
  SceneDoc* Doc() const { return doc_; }
  void Set360(int32_t flag, int32_t width, int32_t height) {
    is360_ = flag;
    width360_ = width;
    height360_ = height;
  }

 private:
  // Normalised coordinates of a projective point; the lens step included.
  bool PerspectiveNdc(const Vector& c, bool useAna, Point& ndc, bool& inFront) const;
  bool PixelOf(const Point& ndc, Pixel& px) const;
  bool Pixel360(const Vector& c, Pixel& px) const;

  SceneDoc* doc_ = nullptr;
  Map3DHooks* hooks_;
  Transform combined_;
  Transform worldToCam_;
  Transform projection_;
  std::unique_ptr<SolverLensEng> engin_;
  double focalScale_ = 0.0;
  double aspect_ = 1.0;
  double anaDist_ = 0.0;
  int32_t is360_ = 0;
  int32_t width360_ = 0, height360_ = 0;
};

// The engine-side state of a camera view that its mapper reads: the document
// shown, its camera (object row), pan (window pixels), zoom (window pixels per
// image pixel) and image size.
struct CamViewState {
  SceneDoc* doc = nullptr;
  int32_t camera = -1;
  double panX = 0.0, panY = 0.0;
  double zoomX = 1.0, zoomY = 1.0;
  int32_t imageWidth = 0, imageHeight = 0;
};

// A camera view window: pixels with the view's zoom and pan applied. The view
// state must outlive the mapper.
class Map3DCamView : public Map3DCamera {
 public:
  explicit Map3DCamView(const CamViewState& view) : Map3DCamera(view.doc), view_(&view) {}
  Map3DCamView(const CamViewState& view, Map3DHooks& hooks) : Map3DCamera(view.doc, hooks), view_(&view) {}

  int32_t ImageWidth() const override { return view_->imageWidth; }
  int32_t ImageHeight() const override { return view_->imageHeight; }
  double ScaleX() const override { return view_->zoomX; }
  double ScaleY() const override { return view_->zoomY; }
  double OffsetX() const override { return view_->panX; }
  double OffsetY() const override { return view_->panY; }
  // The scene's near-clip distance for the camera's world size.
  double NearClip() const override;
  int32_t CameraIndex() const override { return view_->camera; }

 protected:
  // For kinds without a window.
  explicit Map3DCamView(SceneDoc* doc) : Map3DCamera(doc) {}
  int32_t DefaultCamera() const override { return view_ ? view_->camera : -1; }
  bool ToPixel(double u, double v, Pixel& px) const override;

 private:
  const CamViewState* view_ = nullptr;
};

// The shot's own image pixels, no window; the scale is reported, not applied.
class Map3DShotView : public Map3DCamView {
 public:
  Map3DShotView(SceneDoc& doc, int32_t camera, double scale);

  int32_t ImageWidth() const override { return imageWidth_; }
  int32_t ImageHeight() const override { return imageHeight_; }
  double ScaleX() const override { return scale_; }
  double ScaleY() const override { return scale_; }
  double OffsetX() const override { return 0.0; }
  double OffsetY() const override { return 0.0; }
  double NearClip() const override;
  int32_t CameraIndex() const override { return camera_; }
  int32_t Shot() const { return shot_; }

 protected:
  int32_t DefaultCamera() const override { return camera_; }
  bool ToPixel(double u, double v, Pixel& px) const override;

 private:
  int32_t camera_ = -1;
  int32_t shot_ = -1;
  double scale_ = 1.0;
  int32_t imageWidth_ = 0, imageHeight_ = 0;
};

// Normalised image coordinates only (ProjectNdc): asking it for pixels is an
// internal error.
class Map3DUV : public Map3DCamera {
 public:
  explicit Map3DUV(SceneDoc& doc) : Map3DCamera(&doc) {}

  bool Project(const Vector& p, Pixel& px, bool* inFront = nullptr) override;
  bool ProjectDir(const Vector& d, Pixel& px) override;
  bool CamToPixel(const Vector& c, Pixel& px) override;

 protected:
  // The document's active object.
  int32_t DefaultCamera() const override;
  bool ToPixel(double u, double v, Pixel& px) const override;
};

// What an orthographic viewport's mapper reads: its view transform (world to
// view axes), the world point at the client centre, pixels per world unit and
// the client size.
struct ViewportMapState {
  Transform view;
  double centerX = 0.0, centerY = 0.0;
  double scale = 1.0;
  int32_t width = 0, height = 0;
};

// An orthographic viewport: every point projects, in front or behind; there
// is no camera space. The state must outlive the mapper.
class Map3DVpt : public Map3D {
 public:
  explicit Map3DVpt(const ViewportMapState& viewport) : viewport_(&viewport) {}

  // Keeps xform (object to world); frame and camera are ignored.
  void Prepare(const Transform& xform, int32_t frame, int32_t& camera) override;
  bool Project(const Vector& p, Pixel& px, bool* inFront = nullptr) override;
  bool ProjectDir(const Vector& d, Pixel& px) override;
  Vector WorldToCam(const Vector&) override { return Vector(); }
  Vector WorldToCamDir(const Vector&) override { return Vector(); }
  // Never projects: pixel (0, 0).
  bool CamToPixel(const Vector& c, Pixel& px) override;
  bool IsCameraMap() const override { return false; }
  bool Is360() const override { return false; }
  const ViewportMapState& State() const { return *viewport_; }

 private:
  Pixel ViewPixel(const Vector& world) const;

  const ViewportMapState* viewport_;
  Transform xform_;
};

// The unit camera-space direction of a normalised point (u, v) of a 360-degree
// image: u = 0 straight ahead (-Z), u = -1 and 1 straight behind, v = -1 straight up.
Vector Equirect360Direction(double u, double v);

// Rounds to the nearest integer, ties to even; beyond the 32-bit range (and
// for NaN) the nearest end of it (NaN: the lowest).
int32_t RoundPixel(double v);
