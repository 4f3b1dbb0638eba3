// The colour stages of the preprocessor: the 3-D colour map, and the colour
// adjustment (levels with gamma, exposure, hue and saturation). Both work row
// by row, over the worker pool when the run allows it, in place on an owned
// image that they cover whole, else into a new image (released input unless
// retained, which is then cleared).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"

class ColorMap;
class ImgBuffer;

// Where a colour stage writes: the image itself at (x0, y0), or a new image
// of the region's size at (0, 0).
struct ColorStageIo {
  ImgBuffer* in = nullptr;
  ImgBuffer* out = nullptr;
  int32_t rect[4] = {0, 0, 0, 0};  // the region of the input
  int32_t inPlace = 0;
};

class ColorMap3DTask final : public ParallelTask {
 public:
  ColorMap3DTask(const ColorMap& map, const ColorStageIo& io, int32_t workers);
  void Run(int first, int count, int worker) override;

 private:
  const ColorMap& map_;
  const ColorStageIo& io_;
  int32_t w_;
  std::vector<uint16_t> row16_;
  std::vector<float> rowF_;
  std::vector<uint8_t> mask_;
};

// The map applied over region (x0, y0, x1, y1) of the image.
ImgBuffer* ApplyColorMap3D(const ColorMap& map, int32_t parallel, ImgBuffer* img, int32_t& retained,
                           const int32_t region[4]);

class FixColorTask final : public ParallelTask {
 public:
  FixColorTask(double black, double mid, double white, double exposure, double saturation, double hueDeg);
  // Builds the tables for the image's depth and the row buffers of the workers.
  void Prepare(const ColorStageIo& io, int32_t workers);
  void Run(int first, int count, int worker) override;
  // Hue and saturation of one pixel (0..1 scale), in place.
  void HueSat(double rgb[3]) const;
  // True when the task changes nothing.
  bool Neutral() const { return !levelsOn && gain == 1 && !hueSatOn; }

  double black = 0, mid = 0.5, white = 1;
  float blackF = 0;
  double gamma = 1;
  float gammaF = 1;
  float invRange = 1;
  double gain = 1;
  float gainF = 1;
  double saturation = 1, cosHue = 1, sinHue = 0;
  int32_t levelsOn = 0, exposureOn = 0, hueSatOn = 0;

 private:
  const ColorStageIo* io_ = nullptr;
  int32_t w_ = 0;
  std::vector<uint8_t> row8_;
  std::vector<uint16_t> row16_;
  std::vector<float> rowF_;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> table8_;
  // Shared with other tasks of the same settings (read only).
  std::shared_ptr<const std::vector<uint16_t>> table16_;
  // 16-bit levels or exposure alone between two 16-bit blocks: the table
  // applied to the stored samples, no row copies.
  const uint16_t* inBlock_ = nullptr;
  uint16_t* outBlock_ = nullptr;
  int64_t inStride_ = 0, outStride_ = 0;
  bool stream_ = false;  // a new output too large for the caches
};

// Levels (black, mid, white, in 0..1), exposure in half-stops, saturation gain
// and hue in degrees, over the image's valid rectangle. Levels with white at or
// below black, or a mid level outside (black, white), are left off.
ImgBuffer* FixColor(int32_t parallel, ImgBuffer* img, int32_t& retained, double black, double mid, double white,
                    double exposure, double saturation, double hue);
