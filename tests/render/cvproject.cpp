// OpenCV's projectPoints behind a plain interface (its headers clash with the
// processor-feature names of the engine).
#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>

#include <vector>

void CvProjectPoints(const double* xyz, int n, double fx, double fy, double cx, double cy, double k1, double* uv) {
  std::vector<cv::Point3d> obj;
  for (int i = 0; i < n; ++i) obj.emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  const cv::Matx33d K(fx, 0, cx, 0, fy, cy, 0, 0, 1);
  const std::vector<double> dist = {k1, 0, 0, 0, 0};
  std::vector<cv::Point2d> img;
  cv::projectPoints(obj, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, img);
  for (int i = 0; i < n; ++i) {
    uv[2 * i] = img[i].x;
    uv[2 * i + 1] = img[i].y;
  }
}
#endif
