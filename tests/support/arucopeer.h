// OpenCV's ArUco detector with its AprilTag dictionaries, behind plain types
// (OpenCV's headers stay out of the test files).
#pragma once

#include <cstdint>
#include <vector>

namespace arucopeer {

struct Marker {
  int id;
  double corners[4][2];  // pixels, whole numbers at pixel centres
};

// True when the tests were built with the peer.
bool Available();
// Markers of the dictionary "16h5", "25h9" or "36h11" in a grey picture,
// corners refined to sub-pixel accuracy.
std::vector<Marker> Detect(const uint8_t* grey, int w, int h, int stride, const char* dictionary);

}  // namespace arucopeer
