// A generator of textured image sequences with known motion, for tracking
// tests and accuracy reports. The texture is a field of coloured Gaussian
// blobs, evaluated exactly at every frame, so a point of frame 0 has a known
// position in every later frame. Frames come as 16-bit RGB buffers, as image
// objects, or as a numbered 16-bit TIFF sequence that a shot cache opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shots/shotcache.h"

class ImgBuffer;

struct SeqParams {
  int32_t width = 160;
  int32_t height = 120;
  int32_t frames = 8;
  uint32_t seed = 1;
  // Texture: blob spacing and blob radius (sigma) in frame-0 pixels.
  double spacing = 7.0;
  double blobSigma = 2.0;
  double contrast = 0.35;  // blob amplitude around the grey background
  // Motion about the image centre. Translation and rotation accumulate their
  // per-frame rates; with a swing period the rates reverse every `swing`
  // frames (a back-and-forth sweep).
  double tx0 = 0.0, ty0 = 0.0;  // shift at frame 0, pixels
  double dtx = 0.0, dty = 0.0;  // shift per frame, pixels
  double rotDeg = 0.0;          // degrees per frame
  double scaleRate = 0.0;       // relative scale change per frame (0.015 = 1.5 %)
  // Perspective per frame, before the similarity: a point (dx, dy) from the
  // centre goes to (dx, dy) / (1 + px dx + py dy), px and py accumulating
  // these rates (1/pixel) like the others; blobs shrink by the local scale.
  double perspX = 0.0, perspY = 0.0;
  // A plane turning about the horizontal axis through the centre, seen by a
  // pinhole of focal length `focal` pixels: frame-0 offset (dx, dy) goes to
  // (dx, dy cos t) / (1 + dy sin t / focal), t accumulating tiltDeg per frame
  // (the rectangle's own perspective image; applied before perspX, perspY).
  double tiltDeg = 0.0;
  double focal = 1000.0;
  int32_t swing = 0;            // 0: never reverse
  // Image degradations.
  double blur = 0.0;         // Gaussian blur sigma in image pixels (exact for blobs)
  double noise = 0.0;        // noise sigma as a fraction of full scale
  double gain0 = 1.0, gain1 = 1.0;      // gain ramp, first to last frame
  double offset0 = 0.0, offset1 = 0.0;  // offset ramp, first to last frame
  // An occluder: a flat disc moving in a straight line from (x0, y0) at frame
  // occStart to (x1, y1) at frame occEnd; absent outside those frames.
  bool occluder = false;
  double occRadius = 10.0;
  double occX0 = 0, occY0 = 0, occX1 = 0, occY1 = 0;
  int32_t occStart = 0, occEnd = 0;
  double occLevel = 0.15;
};

class SeqGen {
 public:
  explicit SeqGen(const SeqParams& setup);

  const SeqParams& Setup() const { return spec_; }
  // Position at frame f (pixel centres: column x covers x - 0.5 .. x + 0.5) of
  // the texture point that lies at (x0, y0) in frame 0.
  void Map(int32_t f, double x0, double y0, double& x, double& y) const;
  // Inverse of Map: the frame-0 position of a frame-f pixel position.
  void Unmap(int32_t f, double x, double y, double& x0, double& y0) const;
  // The perspective's scale at the frame-0 point (x0, y0) in frame f (1 without).
  double LocalScale(int32_t f, double x0, double y0) const;
  // The similarity of frame f: shift (tx, ty), angle (radians) and scale.
  void Motion(int32_t f, double& tx, double& ty, double& angle, double& scale) const;
  // True when the occluder covers (x, y) of frame f, grown by margin pixels.
  bool Covered(int32_t f, double x, double y, double margin = 0.0) const;
  // Gain and offset of frame f.
  double Gain(int32_t f) const;
  double Offset(int32_t f) const;

  // Frame f as interleaved RGB in 0..1 (width * height * 3, before noise and
  // quantisation) and as 16-bit RGB (noise, gain and offset applied).
  std::vector<double> RenderLinear(int32_t f) const;
  std::vector<uint16_t> Render16(int32_t f) const;
  // Frame f as a new 16-bit image (reference count 1).
  ImgBuffer* Image(int32_t f) const;

  // Writes frames 0 .. frames - 1 as dir/<stem>0000.tif, ...; returns the
  // first file's path ("" on a write error).
  std::string WriteTiffs(const std::string& dir, const char* stem = "seq") const;
  // Writes one 16-bit RGB TIFF; false on error.
  static bool WriteTiff16(const std::string& path, int32_t w, int32_t h, const uint16_t* rgb);

  // Shot files for a sequence whose first file is name (frames 0 .. n - 1).
  static ShotFiles Files(const std::string& name, int32_t frames, int64_t stamp = 1);

 private:
  // The tilt after a accumulated frames, on an offset from the centre, and back.
  void Tilt(double a, double& dx, double& dy) const;
  void Untilt(double a, double& dx, double& dy) const;
  struct Blob {
    double x, y, sigma;
    double amp[3];
  };
  SeqParams spec_;
  std::vector<Blob> blobs_;
};

// A shot cache table on one generated sequence written into dir: shot 0.
std::unique_ptr<ShotCacheTable> OpenSeqShot(const SeqGen& gen, const std::string& dir);
