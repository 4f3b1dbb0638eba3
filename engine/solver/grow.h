// Growth of a seeded solution over the whole shot: frames next to the solved
// span, trackers that enough solved frames see, and tracker links, each step
// followed by a full optimisation, in three passes of falling strictness.
// Runs on the solve's thread; the stop word is polled between steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SolveRun;

// 1 when growth finished, 0 when it stopped (stop word or a failed
// optimisation); what was solved stays in the records.
int32_t GrowSolution(SolveRun& c);

// Sorted runs of frames (each the previous plus step), written as " a-b" or
// ", n" with the shot's first-frame number added; appended to out.
void FormatFrameRanges(std::vector<int32_t> frames, int32_t step, int32_t first, std::string& out);

// Whether observations faster than BlurGateSpeedPx() pixels a frame (nFast of
// them, fastRms pixels off their solved points) are off so much more than the
// rest (nSlow, slowRms) that blur is taken to smear them along their motion.
bool BlurGateHolds(int32_t nFast, double fastRms, int32_t nSlow, double slowRms);
double BlurGateSpeedPx();

// A blurred pattern is found where it lies on average over the open shutter,
// from t0 to t1 (frames about the frame's time): for image velocity v and
// acceleration a (a frame's units), v m1 + a m2 / 2 off its place at the
// frame's time, m1 and m2 the window's mean t and t^2 (a centred half-frame
// shutter: a / 96).
struct ShutterMean {
  double m1 = 0.0, m2 = 0.0;
  // False for an empty window.
  bool Set(double t0, double t1);
  // The offset of the place at f from three places a frame apart around c
  // (a at c - 1, b at c, z at c + 1), dt = f - c.
  double Offset(double a, double b, double z, double dt) const {
    const double acc = z - 2.0 * b + a, vel = 0.5 * (z - a) + dt * acc;
    return vel * m1 + 0.5 * acc * m2;
  }
  // The frame of a track nearest f with places on both sides (f itself, or
  // one in), -1 for none; on(g) tells whether the track has a place at g.
  template <class On>
  static int32_t Centre(int32_t f, On&& on) {
    return on(f - 1) && on(f + 1) ? f : on(f + 1) && on(f + 2) ? f + 1 : on(f - 1) && on(f - 2) ? f - 1 : -1;
  }
};
