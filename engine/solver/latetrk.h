// Late trackers (the automatic tracker's coverage top-up on footage that is
// not clean) weigh nothing through an automatic solve's seeding and growth,
// so the camera is grown from the trusted tracks alone; after growth each is
// placed from the solved frames and kept only where it fits that camera.
#pragma once

#include <cstdint>

class Crank;

// Places the late trackers of automatic and tripod objects from their solved
// frames, keeps those whose error is within kLateRatio times the median of
// the object's other solved trackers and optimises once with them. Where that
// moves the camera or raises the others' error past a bound, all are dropped
// again and the solve optimised without them. Answers the trackers kept, -1
// when an optimisation failed. Solves without late trackers are untouched.
int32_t AdmitLateTrackers(Crank& crank);
