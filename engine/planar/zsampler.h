// Sub-pixel sampling of planar images: the source record over a ZPImage, the kernel
// types and the vector kernels (bilinear and tabled, one to four source planes).
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/plnkern.h"  // InitPlnKernels: the kernel tables, built once at start-up
#include "planar/zpimage.h"

enum : int32_t { SAMPK_BILINEAR = 0, SAMPK_LANCZOS2 = 1, SAMPK_LANCZOS3 = 2, SAMPK_CUBIC = 3 };

// A batch of up to 64 positions in frame pixels (each array padded to 72 floats).
struct ZSampPoints {
  alignas(64) float x[72];
  alignas(64) float y[72];
  int32_t n = 0;
};

struct ZSampSource;
// Samples every position of the batch into out: for sample i, output plane p goes to
// out->data[index + p * out->cstride + i]. Plane 0 is the weight (0 .. 1), the rest
// grey or red, green, blue (2 output planes for 1- or 2-plane sources, else 4).
using ZSampKernel = void (*)(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);

// Does not own the image. Frame pixel (x, y) of plane p lies at
// base + y * rowBytes + x * pixelBytes + p * planeStride floats.
struct ZSampSource {
  const float* base = nullptr;
  int32_t rowBytes = 0;
  int32_t pixelBytes = 4;
  int32_t planeStride = 0;  // floats
  int32_t unused32 = 32;
  int32_t planes = 0;  // 1 grey; 2 mask, grey; 3 red, green, blue; 4 mask, red, green, blue
  ZSampKernel kernel = nullptr;
  ZSampKernel aux = nullptr;  // left empty here
  int32_t fullWid = 0;
  int32_t fullHei = 0;
  float xLo = 0, yLo = 0, xHi = 0, yHi = 0;  // valid region, inclusive
  float white = 1.0f;
  float clip = 1.0f;
  int32_t tapsX = 0, tapsY = 0, offX = 0, offY = 0;
  float phases = 64.0f;
  float entryFloats = 0.0f;
  const float* table = nullptr;
  // The pixels packed for the fused figure of merit (ZPackSampSource, zfomrow.h):
  // pixel (x, y) at packed + ((y - yLo) * packedRow + x - xLo) * 4; empty when not made.
  std::shared_ptr<const float> packed;
  int32_t packedRow = 0;

  // Installs the kernel of the type for this source's plane count.
  void SelectKernel(int type);
};

// A new source over the image (freed by its user with delete); no kernel yet.
ZSampSource* MakeSampSource(const ZPImage* img);

// The eight routines: bilinear and tabled for 1 to 4 source planes. Each runs the
// widest vector path CpuFeatures allows; all paths give the same bits.
void PlnSampleBilinear1(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleBilinear2(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleBilinear3(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleBilinear4(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleTabled1(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleTabled2(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleTabled3(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
void PlnSampleTabled4(const ZSampSource* src, const ZSampPoints* pts, ZPImage* out, int64_t index);
