// Linearisation of one tracker observation: the projection of a tracker into a
// perspective or 360-degree camera, its derivatives by the tracker position,
// the object pose, the pose of the camera of a world-held moving object and
// the lens's main parameter, and the addition of a weighted observation into
// a frame block and the reduced normal equations. The functions work on plain
// pose data (row-major 3x3 rotations, 3-vectors) so the pass and the tests can
// call them alike; they allocate nothing.
#pragma once

#include <cstdint>

#include "bundle/poseform.h"
#include "numeric/strided.h"

class Matrix;
class PartiaLens;
class SolverLensEng;


// d(R v)/d(theta_k) in column k of out (row-major 3x3).
//  - angles null: the incremental form, column k = e_k x (R v);
//  - a camera's angles (a0, a1, a2): R = Rz(-a2) Rx(-a0) Ry(-a1) Rx(-90 deg);
//  - a world-held object's angles: R_o = Rz(a1) Rx(a0) Ry(a2).
// RK (optional) multiplies the result from the left: the camera's rotation
// for a world-held object.
void RotationPartials(int32_t isObject, const double R[9], const double* angles, const double* RK,
                      const double v[3], double out[9]);
// The rotation of the angles for the kind (camera: world to camera; world-held
// object: object to world).
void RotationFromAngles(int32_t isObject, const double ang[3], double R[9]);

// One observation's geometry.
struct ObsGeometry {
  int32_t isObject = POSE_CAMERA;
  const double* R = nullptr;    // object's pathRot[f]
  const double* T = nullptr;    // object's pathPos[f]
  const double* ang = nullptr;  // object's pathAngles[f] or null
  const double* RK = nullptr;   // camera record's pathRot[f] (world-held object)
  const double* CK = nullptr;   // camera record's pathPos[f]
  const double* angK = nullptr;  // camera record's pathAngles[f] or null
  double X[3] = {0, 0, 0};      // trkPos
  int32_t isFar = 0;
  double s = 1.0;       // wldSize
  double F = 1.0;       // focal factor at the frame
  double a = 1.0;       // shotAspectRaw
  int32_t hasMain = 0;  // the camera has a main parameter
  double m = 0.0;       // its value at the frame
  int32_t n = 6;        // pose width of the object (3: tripod)
  int32_t nK = 0;       // pose width of the camera record; 0: no camera block
  int32_t trkMask = 0, posMask = 0, rotMask = 0;  // bits 0-2, 0-2, 3-5
  int32_t posMaskK = 0, rotMaskK = 0;
};

// Undistorted projection and its derivatives. Rows: u, then v. Tracker
// columns are by position / wldSize; pose columns rotation first, then
// position / wldSize.
struct ObsJacobian {
  // Filled by the projection: the pose columns up to the widths used.
  double x = 0, y = 0;  // undistorted image point
  double Jt[2][3];
  double Jo[2][6];
  double Jk[2][6];
  double Jm[2];  // main parameter
};

// Fills jac; returns 0 (nothing written that may be used) when the point is
// at or behind the image plane.
int32_t ProjectObservation(const ObsGeometry& g, ObsJacobian& jac);

// The 360-degree direction of a key (u, v) and the tangent basis at it; a zero
// vector stays zero instead of being divided.
void VRKeyDirection(double u, double v, double d[3]);
void VRTangentBasis(const double d[3], double e1[3], double e2[3]);
// Squared tangent error of predicted direction p against observed unit d; 1
// when p points behind.
double VRDirectionError(const double p[3], const double d[3]);
// The camera-space ray of the tracker, unscaled.
void VRRay(const ObsGeometry& g, double p[3]);

// Tangent residual and derivatives of a 360-degree observation of direction
// d. Returns 0 for a ray of zero length. jac.x, jac.y receive the residual.
int32_t VRObservationJacobian(const ObsGeometry& g, const double d[3], ObsJacobian& jac);

// Lens part of one observation, given the undistorted (x', y') in jac.
struct LensDeriv {
  double out[2] = {0, 0};
  double J[4] = {1, 0, 0, 1};
};
// Through a Classic calculator: writes shot lens columns L (2 rows at ldL) and
// the per-frame FOV pair P.
void LensThroughCalculator(const PartiaLens& pl, int32_t f, const ObsJacobian& jac, LensDeriv& ld, double* L,
                           int64_t ldL, double P[2]);
// Through the lens engine: dPa receives the 2 x N advanced-parameter block;
// dPt and dPa are the caller's scratch (sized here once). Returns 0 when the
// engine has no derivative operation.
int32_t LensThroughEngine(const SolverLensEng& eng, double F, const ObsJacobian& jac, LensDeriv& ld, Matrix& dPt,
                          Matrix& dPa);
// Derivative of the engine's mapping by F with the point held (0 for Classic,
// whose mapping uses F only through the point); by central difference.
void EngineFocalPartial(const SolverLensEng& eng, double x, double y, double F, double d[2]);
// Multiplies every column of the three pose and tracker blocks by J.
void ApplyLensJacobian(const double J[4], ObsJacobian& jac, int32_t n, int32_t nK);

// Rolling-shutter correction of an observation (u, v) with image velocity
// (du, dv) and shutter value rs: the correction to subtract from the residual
// and its derivative by rs. The factor 1 + h dv is kept away from zero.
void RollingShutterTerm(double v, double du, double dv, double rs, double corr[2], double dRs[2]);

// One group of an observation's Jacobian: 2 rows of n columns at stride ld,
// placed at column col (frame groups: offset inside the block; L groups:
// global column).
struct ObsGroup {
  const double* J = nullptr;
  int32_t n = 0;
  int32_t ld = 0;
  int32_t col = 0;
};

// Where an observation goes: the block's B (nvar x nvar), E (nvar x band), F
// (nvar x tLcol) and G (nvar x 1), and either the worker's accumulators or
// matD/rhsD.
struct AccumTarget {
  StridedBlock B, E, F, G;
  int32_t blkFirstCol = 0;
  int32_t colL = 0;
  // With accumulators (scratch): L-L (tLcol x tLcol), rhs (tBcol x 1),
  // tracker diagonal (3 x colL), tracker-L (colL x tLcol).
  int32_t scratch = 0;
  StridedBlock LL, rhs, trkDiag, trkL;
  // Without: the reduced matrix and right-hand side.
  StridedBlock matD, rhsD;
};

// Adds J^T J and J^T r of one observation: frame groups into B, E, F and G,
// the tracker block (2x3 at column tcol, tcol < 0: none) and the L groups into
// the reduced system. Only the upper tracker-L coupling is written.
void AccumulateObservation(const AccumTarget& t, const ObsGroup* groups, int32_t ngroups, const double* Jt,
                           int32_t tcol, const ObsGroup* lgroups, int32_t nlgroups, const double r[2]);

// The common observation in one pass, with the sums of the general one: a
// camera's pose of six without angles, no camera record, no main parameter
// (else -1, nothing written), through a calculator lens whose nL columns (LJ,
// two rows at max(nL, 1), zeroed) are placed at lensCol (< 0: none), weighted
// by (w0, w1) and accumulated at pose column poseCol and tracker column tcol.
// 0 (nothing accumulated) when the point is at or behind the image plane.
int32_t CommonObservation(const ObsGeometry& g, const PartiaLens& pl, int32_t f, double u, double v, double w0,
                          double w1, double* LJ, int32_t nL, int32_t lensCol, const AccumTarget& t, int32_t tcol,
                          int32_t poseCol);

// What differs from key to key among a frame's common observations.
struct CommonKey {
  double X[3] = {0, 0, 0};  // trkPos
  int32_t isFar = 0, trkMask = 0;
  int32_t tcol = -1;
  double u = 0, v = 0, w0 = 1, w1 = 1;
};
// CommonObservation for each of n keys in order at the frame of g (its X,
// isFar and trkMask taken from the key): the same sums, bit for bit, the
// projections and the lens worked in lanes of keys where the processor has
// them. LJ: two rows at max(nL, 1). Returns the keys left out at or behind the
// image plane, or -1 (nothing written) when g is not the common form.
int32_t CommonObservations(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                           double* LJ, int32_t nL, int32_t lensCol, const AccumTarget& t, int32_t poseCol);
// The error sums' terms of n keys at the frame of g, of the common form
// without a main parameter, the keys' weights in w0: e[i] = rv^2 ia2 + ru^2
// for the weighted residual (ru, rv) through the lens (mode 1) and w[i] = w0^2,
// each as the error sums form it, in lanes; false (nothing written) where the
// processor has none.
bool CommonErrors(const ObsGeometry& g, const PartiaLens& pl, int32_t f, const CommonKey* keys, int32_t n,
                  double ia2, double* e, double* w);

