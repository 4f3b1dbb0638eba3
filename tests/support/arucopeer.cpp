/*
 * Runs OpenCV's AprilTag detection on a caller's grey buffer and copies ids and corners into plain
 * structs; without ZV_HAVE_ARUCO both functions become stubs, so an empty list means "nothing
 * found" only when Available answers true.
 */
#include "support/arucopeer.h"

#include <cstring>

#ifdef ZV_HAVE_ARUCO
#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>
#endif

namespace arucopeer {

#ifdef ZV_HAVE_ARUCO
bool Available() { return true; }

std::vector<Marker> Detect(const uint8_t* grey, int w, int h, int stride, const char* dictionary) {
  // The default: any name other than the two compared below selects 36h11.
  int dict = cv::aruco::DICT_APRILTAG_36h11;
  if (!std::strcmp(dictionary, "16h5")) dict = cv::aruco::DICT_APRILTAG_16h5;
  if (!std::strcmp(dictionary, "25h9")) dict = cv::aruco::DICT_APRILTAG_25h9;
  // Wraps the caller's rows without copying; the cast is needed only because the constructor takes
  // a non-const pointer.
  const cv::Mat img(h, w, CV_8UC1, const_cast<uint8_t*>(grey), static_cast<size_t>(stride));
  auto params = cv::aruco::DetectorParameters::create();
  params->cornerRefinementMethod = cv::aruco::CORNER_REFINE_SUBPIX;
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<int> ids;
  cv::setNumThreads(0);  // sequential: its worker threads are not instrumented
  cv::aruco::detectMarkers(img, cv::aruco::getPredefinedDictionary(dict), corners, ids, params);
  std::vector<Marker> out;
  for (size_t i = 0; i < ids.size(); i++) {
    Marker m{ids[i], {}};
    for (int k = 0; k < 4; k++) m.corners[k][0] = corners[i][k].x, m.corners[k][1] = corners[i][k].y;
    out.push_back(m);
  }
  return out;
}
#else
bool Available() { return false; }
std::vector<Marker> Detect(const uint8_t*, int, int, int, const char*) { return {}; }
#endif

}  // namespace arucopeer
