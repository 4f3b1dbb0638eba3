// OpenCV as the peer of the tracker colour measure: a centre-weighted mean
// colour and the projection of a world point, behind plain types (OpenCV's
// headers and the engine's processor-feature names cannot meet in one file).
#pragma once

namespace cvcolor {

#if ZV_HAVE_OPENCV
inline bool Available() { return true; }
// The mean of the pixels of the inclusive box x0..x1, y0..y1 of an RGB float
// image (w x h, rows packed), weighted by max(0, cos(r pi / 2)) with r the
// distance from the box centre in units of half the box size plus one pixel.
bool WeightedMean(const float* rgb, int w, int h, int x0, int y0, int x1, int y1, double out[3]);
// cv::projectPoints of one point with rotation matrix R (row-major), translation
// t, focal lengths and principal point, without distortion.
bool Project(const double R[9], const double t[3], double fx, double fy, double cx, double cy, double X,
             double Y, double Z, double& x, double& y);
#else
inline bool Available() { return false; }
inline bool WeightedMean(const float*, int, int, int, int, int, int, double*) { return false; }
inline bool Project(const double*, const double*, double, double, double, double, double, double, double,
                    double&, double&) {
  return false;
}
#endif

}  // namespace cvcolor
