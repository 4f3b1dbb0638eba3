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
