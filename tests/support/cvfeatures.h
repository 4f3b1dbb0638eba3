// OpenCV peers of feature detection, in their own translation unit (OpenCV's
// CPU_* names clash with foundation/cpufeat.h).
#pragma once

#include <cstdint>
#include <vector>

namespace cvfeat {

struct Pt {
  float x, y;
};

// cv::sepFilter2D on CV_16U with the given float kernels (anchor at the centre,
// border replicated); out is w * h.
void SepFilter16(const uint16_t* px, int w, int h, int stride, const std::vector<float>& kx,
                 const std::vector<float>& ky, std::vector<uint16_t>& out);
// cv::GaussianBlur on CV_16U with sigma and a kernel of 2 * ceil(3 sigma) + 1 taps.
void GaussianBlur16(const uint16_t* px, int w, int h, int stride, double sigma, std::vector<uint16_t>& out);
// cv::goodFeaturesToTrack on the 8-bit image (high bytes), refined by
// cv::cornerSubPix; at most maxCount corners.
std::vector<Pt> GoodFeatures(const uint16_t* px, int w, int h, int stride, int maxCount, double minDistance,
                             bool subPixel);
// cv::FAST on the 8-bit image, strongest maxCount keypoints.
std::vector<Pt> Fast(const uint16_t* px, int w, int h, int stride, int maxCount, int threshold);

// cv::filter2D of a float image (rows of w floats) with a float kernel (kh rows
// of kw), anchor at the centre, border replicated; out is w * h.
void Filter2DFloat(const float* px, int w, int h, const std::vector<float>& kernel, int kw, int kh,
                   std::vector<float>& out);
// cv::findChessboardCorners on an 8-bit grey image (rows of w bytes), refined
// by cv::cornerSubPix (11 x 11 window); false when the board is not found.
bool ChessboardCorners(const uint8_t* px, int w, int h, int cols, int rows, std::vector<Pt>& corners);

// cv::calibrateCamera of views of a flat grid (object points z = 0, image
// points in pixels) with the radial terms k1, k2, k3; answers its RMS error.
double CalibrateFlatGrid(const std::vector<std::vector<Pt>>& grid, const std::vector<std::vector<Pt>>& image, int w,
                         int h);

}  // namespace cvfeat
