// The play state a frame step of the tracking takes from its caller.
#pragma once

// A tracking panel is open, and playback runs backwards.
struct TrackStep {
  bool trackingOn = false;
  bool backwards = false;
};
