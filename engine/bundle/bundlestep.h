// One bundle-adjustment iteration, the error measure of a solution and the
// pieces of the driver that other code calls on their own.
#pragma once

#include <cstdint>

class Crank;
class CrankObj;

// Assembles, eliminates, solves, checks and applies stepFrac of the update.
// 1: converged (or advanced, or stopped), 0: a step was applied, -1: failure
// with the solution unchanged. May lower stepFrac to 0.9.
int32_t BundleStep(Crank& crank, double& stepFrac);

// Applies the last step's update once more, times factor (the update kept
// as scaled).
void RepeatLastStep(Crank& crank, double factor);

// The driver's step fraction after a step that changed the error by the
// relative amount r (worse: the step was rejected, also for a non-finite
// error); good counts the accepted steps since the last change.
void NextStepFraction(bool worse, double r, double& stepFrac, int32_t& good);

// The net RMS error (image half-widths) over the pool's workers, and the same
// on the calling thread. Both set every tracker's trkRms and trkWeightSum and
// every active object's rmsErr (hpix).
double NetRms(Crank& crank, int32_t weighted);
double NetRmsSerial(Crank& crank, int32_t weighted);
// Per-tracker sums of frames [first, first + count) of a perspective camera's
// object into crank.rmsScratch[share] (2 doubles per tracker: squared error,
// squared weight); an empty table is sized and zeroed first. factor
// multiplies every key weight.
void NetRmsFrames(Crank& crank, int32_t first, int32_t count, int32_t share, CrankObj& o, double factor);

// Constraint terms of one object from the crank's term source (its own,
// AssembleConstraints, without one); err and wsum as ConstraintTermSource::Add.
void AddConstraintTerms(Crank& crank, CrankObj& o, double* err, double* wsum);
// Runaway trackers of 360-degree cameras; none are caught yet.
int32_t VRCatchRunaways(Crank& crank);
