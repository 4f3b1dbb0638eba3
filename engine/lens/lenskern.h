// The mapping operations of each lens model, installed by SolverLensEng::SelectKernels.
#pragma once

#include "lens/lenseng.h"

Point ClassicDistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point ClassicUndistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* ClassicDeriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt, Matrix& dParm);

Point Radial4Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point Radial4Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* Radial4Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt, Matrix& dParm);
Point StdRadial4Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point StdRadial4Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* StdRadial4Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt,
                             Matrix& dParm);
Point RadialSquashDistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point RadialSquashUndistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* RadialSquashDeriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt,
                               Matrix& dParm);
Point Anamorphic6Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point Anamorphic6Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* Anamorphic6Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt,
                              Matrix& dParm);
Point StdAnamorphic6Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point StdAnamorphic6Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* StdAnamorphic6Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt,
                                 Matrix& dParm);
Point Merged6Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point Merged6Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* Merged6Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt, Matrix& dParm);
Point StdMerged6Distort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point StdMerged6Undistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* StdMerged6Deriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt,
                             Matrix& dParm);
Point FisheyeDistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
Point FisheyeUndistort(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* FisheyeDeriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt, Matrix& dParm);

// Batch forms of the closed maps and the fisheye's inverse: the same results
// as the single-point operations, point by point.
void Radial4DistortMany(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double F);
void StdRadial4UndistortMany(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double F);
// One model's single-point operation over a batch, inlined into the loop
// (instantiated for the closed forms and the fisheye's inverse).
template <LensDistortFn One>
void LensMany(const SolverLensEng& e, const Point* in, Point* out, int32_t* valid, size_t n, double F);

// A squared radius in the reduced coordinates of models 2 to 8 below which the
// factors and the Jacobian are positive (from the coefficients' magnitudes, a
// Bernstein test over a square, or model 4's radial first zero), so points
// there need no path test; 0 otherwise.
double BranchSafeRadius2(const SolverLensEng& e);

// The largest angle of a fisheye's centre branch: where Q(a) or (a Q(a))'
// first stops being positive, or its angle function stops rising.
double FisheyeFoldAngle(const SolverLensParms& p);

// For a lens whose parameters are not finite: the point unchanged, never valid.
Point InvalidMap(const SolverLensEng& e, Point& out, const Point& in, double F, int32_t* valid);
const Point* InvalidDeriv(const SolverLensEng& e, const Point& in, Point& out, double F, Matrix& dPt, Matrix& dParm);
