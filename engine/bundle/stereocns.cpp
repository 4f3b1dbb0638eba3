// Stereo terms of the bundle: the six values of each camera pair held to
// their targets or shared unknowns, moving objects seen by both eyes tied to
// one world pose, and the two eyes' fields of view kept identical.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/poseform.h"
#include "bundle/stereogeom.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"

namespace {

// Answers null for a row outside the table (a partner of -1 too) and for an empty slot, so callers
// test the result before use.
CrankObj* Rec(Crank& c, int32_t row) {
  return row >= 0 && row < static_cast<int32_t>(c.obj.size()) ? c.obj[row].get() : nullptr;
}

bool Valid(const CrankObj& o, int32_t f) {
  return f >= 0 && f < static_cast<int32_t>(o.camValid.size()) && o.camValid[f];
}

// dR/d(rotation variable k) of the stored rotation at frame f, for k = 0..2.
// The rotated partials of a world-held object come turned into its camera's
// frame; they are turned back here.
void RotationDerivs(const CrankObj& o, int32_t f, double dR[3][3][3]) {
  // Set only for an object held in the world whose camera has a record; otherwise the partials are
  // used as they come.
  const double* RK = o.is_object == OBJ_IN_WLD && o.cam && o.cam->camRec ? o.cam->camRec->Rot(f) : nullptr;
  for (int j = 0; j < 3; ++j) {
    double e[3] = {0, 0, 0}, out[9];
    // Feeding unit vector j to RotatedPartials yields the derivatives of column j of the rotation,
    // so three calls give the full matrices. Entry out[3 * r + k] is row r by variable k.
    e[j] = 1.0;
    o.RotatedPartials(f, e, out);
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 3; ++r) {
        double v = out[3 * r + k];
        // Multiplies by the transpose of the camera's rotation, which is its inverse, and so
        // undoes the turn into the camera's frame.
        if (RK) v = RK[r] * out[k] + RK[3 + r] * out[3 + k] + RK[6 + r] * out[6 + k];
        dR[k][r][j] = v;
      }
  }
}

// A missing lens or a value outside 0..3 counts as 0.
int32_t Dominance(const CrankObj& left) {
  const int32_t d = left.cam ? left.cam->stereoDominance : 0;
  return d < 0 || d > 3 ? 0 : d;
}

// The order here is the channel number used by the modes, weights, flag bits and Jacobian rows, so
// it cannot change on its own.
void Values(const StereoGeometry& g, double v[6]) {
  v[0] = g.iod, v[1] = g.direction, v[2] = g.elevation, v[3] = g.vergence, v[4] = g.tilt, v[5] = g.roll;
}

// One stereo residual of channel i at frame f: the target, the unknown's
// column and derivative, and the weight. False when the channel has no term.
struct StereoRow {
  int32_t row = 0, k = -1;
  double target = 0.0, a = 0.0, h = 0.0;
};

// An empty list means weight 1, but a frame past the end of a filled list weighs 0 and its term
// drops out.
double WeightOf(const CrankLens& L, int32_t i, int32_t f) {
  const std::vector<double>& w = L.stereoWei[i];
  return w.empty() ? 1.0 : (f < static_cast<int32_t>(w.size()) ? w[f] : 0.0);
}

double ValueOf(const CrankLens& L, int32_t i, int32_t f) {
  const std::vector<double>& v = L.stereoVal[i];
  return f < static_cast<int32_t>(v.size()) ? v[f] : 0.0;
}

// The rows of the pair at frame f, in the order the terms are added.
int32_t PairRows(const CrankLens& L, bool tripod, int32_t f, StereoRow rows[8]) {
  int32_t n = 0;
  const double scale = L.stereoScale > 0.0 ? L.stereoScale : 1.0;
  const uint16_t bits = f < static_cast<int32_t>(L.stereoFlags.size()) ? L.stereoFlags[f] : 0;
  for (int32_t i = 0; i < 6; ++i) {
    // Channels 0 to 2 depend on the cameras' positions, which a tripod pair does not solve for.
    if (tripod && i < 3) continue;
    StereoRow r;
    r.row = i;
    // Distance is weighed relative to scale, so that a pair's size in scene units does not change
    // its pull. With scale 4, weight 1 and a miss of 0.2, the weighted residual is 0.05.
    r.h = WeightOf(L, i, f) / (i == 0 ? scale : 1.0);
    switch (L.stereoMode[i]) {
      case STEREO_KNOWN:
        r.target = ValueOf(L, i, f);
        break;
      case STEREO_FIXED:
        r.target = L.stereoFixed[i];
        r.k = L.stereoUnkCol[i];
        // The unknown of channel 0 is counted in units of scale. With scale 4 and weight 1, h is
        // 0.25 and a is -4, so the weighted derivative is -1, the same as for an angle channel of
        // weight 1.
        r.a = i == 0 ? -scale : -1.0;
        break;
      case STEREO_VARYING:
        // A varying channel is held only on frames whose flag word has its bit set: channel 3
        // needs bit 0x08.
        if (!(bits & (1u << i))) continue;
        r.target = ValueOf(L, i, f);
        break;
      default:
        continue;
    }
    rows[n++] = r;
  }
  // On top of the channel's own row, a frame inside a span ties its distance to the unknown shared
  // by that span. A negative index means the frame is in none.
  if (!tripod && f < static_cast<int32_t>(L.spanOf64.size()) && L.spanOf64[f] >= 0) {
    const StereoSpan& sp = L.varySpans64[static_cast<size_t>(L.spanOf64[f])];
    StereoRow r;
    r.row = 0, r.target = sp.value, r.k = sp.col, r.a = -scale, r.h = WeightOf(L, 0, f) / scale;
    rows[n++] = r;
  }
  // There is no tripod test here, because channel 3 depends on the rotations alone.
  if (f < static_cast<int32_t>(L.spanOf128.size()) && L.spanOf128[f] >= 0) {
    const StereoSpan& sp = L.varySpans128[static_cast<size_t>(L.spanOf128[f])];
    StereoRow r;
    r.row = 3, r.target = sp.value, r.k = sp.col, r.a = -1.0, r.h = WeightOf(L, 3, f);
    rows[n++] = r;
  }
  return n;
}

// One tripod camera is enough to reduce the whole pair to its rotation terms.
bool PairTripod(const CrankObj& left, const CrankObj& right) { return left.isTripod || right.isTripod; }

// Per-worker sums of the L columns.
struct StereoAccum {
  std::vector<double> diag, rhs;
  int32_t count = 0;
};

}  // namespace

// Writes the pair's six values and their derivatives by the dominant (Jd) and the other (Js)
// camera's variables; columns 0 to 2 are rotation, 3 to 5 position. The answer tells whether this
// record is the dominant one, and the caller needs it to match each matrix to its camera. The
// chain runs in two steps: values by M and q, then M and q by the pose variables.
bool CrankObj::StereoJacobians(const CrankObj& partner, int32_t i, StereoGeometry& out, double Jd[6][6],
                               double Js[6][6]) const {
  const int32_t dom = Dominance(*this);
  const bool leftDominant = StereoSideSign(dom) < 0;
  const CrankObj& d = leftDominant ? *this : partner;
  const CrankObj& s = leftDominant ? partner : *this;
  double Rd[3][3], Rs[3][3], M[3][3], q[3];
  d.GetRot(i, Rd);
  s.GetRot(i, Rs);
  const Vector Dv = s.Pos(i) - d.Pos(i);
  const double D[3] = {Dv.x, Dv.y, Dv.z};
  for (int a = 0; a < 3; ++a) {
    // q is the offset to the other camera seen in the dominant camera's frame, and column b of M
    // is the other camera's axis b in that frame. The six values depend on the two poses only
    // through these.
    q[a] = Rd[a][0] * D[0] + Rd[a][1] * D[1] + Rd[a][2] * D[2];
    for (int b = 0; b < 3; ++b) M[a][b] = Rd[a][0] * Rs[b][0] + Rd[a][1] * Rs[b][1] + Rd[a][2] * Rs[b][2];
  }
  StereoFromRelative(dom, M, q, out);
  const double sg = StereoSideSign(dom), c = StereoCentring(dom);

  // Derivatives of the six values by the elements of M (dM) and of q (dq).
  double dM[6][3][3] = {}, dq[6][3] = {};
  // The slopes are those of arctangents: vergence of M[0][2] over M[2][2], tilt of M[1][2] over
  // the length of those two. When that length is 0 the angles have no slope, and the zeros left in
  // place avoid a division by zero.
  const double v2 = M[0][2] * M[0][2] + M[2][2] * M[2][2];
  if (v2 > 0.0) {
    dM[3][0][2] = -sg * M[2][2] / v2;
    dM[3][2][2] = sg * M[0][2] / v2;
    const double sig = std::sqrt(v2), t2 = v2 + M[1][2] * M[1][2];
    dM[4][1][2] = -sig / t2;
    dM[4][0][2] = M[1][2] / t2 * M[0][2] / sig;
    dM[4][2][2] = M[1][2] / t2 * M[2][2] / sig;
  }
  const double r2 = M[1][0] * M[1][0] + M[1][1] * M[1][1];
  if (r2 > 0.0) {
    dM[5][1][0] = M[1][1] / r2;
    dM[5][1][1] = -M[1][0] / r2;
  }
  // The distance is the length of q, direction and elevation its angles. Cameras at the same point
  // give no slopes at all, and an offset straight along the y axis gives a slope for the distance
  // only.
  const double q2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2], rho2 = q[0] * q[0] + q[2] * q[2];
  if (q2 > 0.0) {
    const double n = std::sqrt(q2);
    for (int a = 0; a < 3; ++a) dq[0][a] = q[a] / n;
    if (rho2 > 0.0) {
      const double rho = std::sqrt(rho2);
      dq[1][0] = -sg * q[2] / rho2;
      dq[1][2] = sg * q[0] / rho2;
      dq[2][0] = -q[0] * q[1] / (q2 * rho);
      dq[2][1] = rho / q2;
      dq[2][2] = -q[1] * q[2] / (q2 * rho);
    }
  }
  // Centred dominance: the direction loses half the vergence.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) dM[1][a][b] -= c * dM[3][a][b] / 2;

  // Variations of M and q by each pose variable of either camera.
  double dRd[3][3][3], dRs[3][3][3];
  RotationDerivs(d, i, dRd);
  RotationDerivs(s, i, dRs);
  // Each variable moves one camera, so the product rule leaves a single term for each matrix.
  // Turning the other camera does not change q, which is why qS stays zero for k below 3.
  for (int k = 0; k < 6; ++k) {
    double mD[3][3] = {}, qD[3] = {}, mS[3][3] = {}, qS[3] = {};
    if (k < 3) {
      for (int a = 0; a < 3; ++a) {
        qD[a] = dRd[k][a][0] * D[0] + dRd[k][a][1] * D[1] + dRd[k][a][2] * D[2];
        for (int b = 0; b < 3; ++b) {
          mD[a][b] = dRd[k][a][0] * Rs[b][0] + dRd[k][a][1] * Rs[b][1] + dRd[k][a][2] * Rs[b][2];
          mS[a][b] = Rd[a][0] * dRs[k][b][0] + Rd[a][1] * dRs[k][b][1] + Rd[a][2] * dRs[k][b][2];
        }
      }
    } else {
      for (int a = 0; a < 3; ++a) {
        // Position variables are counted in units of the camera's own wldSize, so a step of 0.01
        // with wldSize 100 moves it by 1. The dominant camera's sign is negative because D is the
        // other position minus its own.
        qD[a] = -Rd[a][k - 3] * d.wldSize;
        qS[a] = Rd[a][k - 3] * s.wldSize;
      }
    }
    for (int v = 0; v < 6; ++v) {
      double jd = 0.0, js = 0.0;
      for (int a = 0; a < 3; ++a) {
        jd += dq[v][a] * qD[a];
        js += dq[v][a] * qS[a];
        for (int b = 0; b < 3; ++b) {
          jd += dM[v][a][b] * mD[a][b];
          js += dM[v][a][b] * mS[a][b];
        }
      }
      Jd[v][k] = jd;
      Js[v][k] = js;
    }
  }
  return leftDominant;
}

// Clearing a column keeps these terms from pulling on a variable that is locked. Locks count only
// while constrain is set and the matching lock list is filled, but anglePath holds the third
// rotation variable in either case.
void Crank::ZeroLockedColumns(const CrankObj& o, int32_t f, double J[6][6]) const {
  int32_t bits = 0;
  if (constrain && f < static_cast<int32_t>(o.pathZap.size())) {
    if (!o.pathLock.empty()) bits |= o.pathZap[f] & 0x07;
    if (!o.rotateLock.empty()) bits |= o.pathZap[f] & 0x38;
  }
  if (o.anglePath) bits |= 0x20;
  // The lock word has position in bits 0 to 2 and rotation in bits 3 to 5, while the columns run
  // rotation first. A word of 0x09 with both lists filled therefore clears column 3 (0x01) and
  // column 0 (0x08).
  static const int32_t kBit[6] = {0x08, 0x10, 0x20, 0x01, 0x02, 0x04};
  for (int k = 0; k < 6; ++k)
    if (bits & kBit[k])
      for (int v = 0; v < 6; ++v) J[v][k] = 0.0;
}

// Adds one weighted row to the normal equations: B takes the products among pose columns, G those
// with the residual, F those with the shared unknown. Here e is target minus value, so G grows
// with a plus sign.
void Crank::AccumStereoRow(int32_t block, const double* jdRow, int32_t bd, const double* jsRow, int32_t bs, double a,
                           int32_t k, double e, double h, bool rotOnly, double* diag, double* rhs) {
  // Tripod cameras contribute only their three rotation columns; writing six would run into
  // columns that belong to something else.
  const int n = rotOnly ? 3 : 6;
  double jd[6], js[6];
  for (int x = 0; x < n; ++x) jd[x] = h * jdRow[x], js[x] = h * jsRow[x];
  const double u = h * a, r = h * e;
  const StridedBlock& B = blkB[block];
  const StridedBlock& G = blkG[block];
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      B(bd + x, bd + y) += jd[x] * jd[y];
      B(bd + x, bs + y) += jd[x] * js[y];
      B(bs + x, bd + y) += js[x] * jd[y];
      B(bs + x, bs + y) += js[x] * js[y];
    }
    G(bd + x, 0) += jd[x] * r;
    G(bs + x, 0) += js[x] * r;
  }
  if (k < 0) return;
  const StridedBlock& F = blkF[block];
  for (int x = 0; x < n; ++x) {
    // F counts its columns from colL, whereas diag and rhs are indexed by the full column number
    // k.
    F(bd + x, k - colL) += jd[x] * u;
    F(bs + x, k - colL) += js[x] * u;
  }
  // A row has at most one shared unknown, so it never produces a product between two different
  // ones, and a diagonal is all that must be collected.
  diag[k] += u * u;
  rhs[k] += u * r;
}

// Adds the terms of one frame of a camera pair. It is entered from the left eye only, so that the
// pair is not counted twice, and both eyes must be valid at the frame.
void Crank::AddStereoPairTerms(CrankObj& left, int32_t f, double* diag, double* rhs) {
  if (left.stereo != CRSTEREO_LEFT || !left.stereoLinked || left.is_object != POSE_CAMERA || !left.cam) return;
  CrankObj* pp = Rec(*this, left.partner);
  if (!pp || !Valid(left, f) || !Valid(*pp, f)) return;
  CrankObj& right = *pp;
  const CrankLens& L = *left.cam;
  if (!L.hasStereoGeom) return;
  StereoGeometry g;
  double Jd[6][6], Js[6][6];
  const bool leftDominant = left.StereoJacobians(right, f, g, Jd, Js);
  const CrankObj& d = leftDominant ? left : right;
  const CrankObj& s = leftDominant ? right : left;
  ZeroLockedColumns(d, f, Jd);
  ZeroLockedColumns(s, f, Js);
  const int32_t block = left.oBlk[f];
  // The products between the two cameras are written into a single B block, so both must have
  // their columns in the same one; otherwise the frame adds nothing.
  if (block < 0 || d.oBlk[f] != block || s.oBlk[f] != block || d.oCol[f] < 0 || s.oCol[f] < 0) return;
  const bool tripod = PairTripod(left, right);
  double v[6];
  Values(g, v);
  StereoRow rows[8];
  const int32_t n = PairRows(L, tripod, f, rows);
  for (int32_t t = 0; t < n; ++t) {
    const StereoRow& r = rows[t];
    AccumStereoRow(block, Jd[r.row], d.oCol[f], Js[r.row], s.oCol[f], r.a, r.k, r.target - v[r.row], r.h, tripod,
                   diag, rhs);
  }
}

// Adds to the caller's sums and does not clear them. Each row gives the square of h * (target -
// value) and its squared weight, with no derivatives needed.
void Crank::StereoPairError(CrankObj& left, double* err, double* wsum) {
  if (left.stereo != CRSTEREO_LEFT || !left.cam || !left.cam->hasStereoGeom) return;
  CrankObj* pp = Rec(*this, left.partner);
  if (!pp) return;
  const CrankLens& L = *left.cam;
  const bool tripod = PairTripod(left, *pp);
  const int32_t nf = std::min(left.nframe, pp->nframe);
  for (int32_t f = 0; f < nf; ++f) {
    if (!Valid(left, f) || !Valid(*pp, f)) continue;
    StereoGeometry g;
    left.StereoGeometryAt(*pp, f, g);
    double v[6];
    Values(g, v);
    StereoRow rows[8];
    const int32_t n = PairRows(L, tripod, f, rows);
    for (int32_t t = 0; t < n; ++t) {
      const double e = rows[t].h * (rows[t].target - v[rows[t].row]);
      *err += e * e;
      *wsum += rows[t].h * rows[t].h;
    }
  }
}

// ---------------------------------------------------------------- object pairs

namespace {

// World position and rotation (rows of the world pose) of a moving object
// record at f, with their derivatives by its own and its camera's variables:
// dp[k] and dR[k] for the object's (k 0..5) and camera's (k 6..11) variables.
struct WorldPose {
  double p[3], R[3][3];
  double dp[12][3], dR[12][3][3];
};

// The stored matrix of a camera already has the pose rows as its rows; an object's is the
// transpose, so it is flipped here.
void PoseRows(const CrankObj& o, int32_t f, double R[3][3]) {
  double S[3][3];
  o.GetRot(f, S);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) R[a][b] = o.is_object == POSE_CAMERA ? S[a][b] : S[b][a];
}

// Slots 0 to 5 of the derivatives belong to the object and 6 to 11 to its camera. Both arrays are
// cleared first because the branches fill only the slots that apply.
void WorldOf(const CrankObj& o, const CrankObj* cam, int32_t f, WorldPose& w) {
  std::fill(&w.dp[0][0], &w.dp[0][0] + 36, 0.0);
  std::fill(&w.dR[0][0][0], &w.dR[0][0][0] + 108, 0.0);
  double Ro[3][3], dRo[3][3][3];
  PoseRows(o, f, Ro);
  RotationDerivs(o, f, dRo);  // of the stored matrix; the pose rows are its transpose
  const Vector po = o.Pos(f);
  const double P[3] = {po.x, po.y, po.z};
  // An object held in the world, or one passed without a camera, does not move with a camera, so
  // slots 6 to 11 stay zero.
  const bool inWorld = o.is_object == OBJ_IN_WLD || !cam;
  if (inWorld) {
    for (int a = 0; a < 3; ++a) {
      w.p[a] = P[a];
      w.dp[3 + a][a] = o.wldSize;
      for (int b = 0; b < 3; ++b) {
        w.R[a][b] = Ro[a][b];
        for (int k = 0; k < 3; ++k) w.dR[k][a][b] = dRo[k][b][a];
      }
    }
    return;
  }
  // Held relative to its camera: world rows = Ro * Rc, position = P Rc + Pc.
  double Rc[3][3], dRc[3][3][3];
  cam->GetRot(f, Rc);
  RotationDerivs(*cam, f, dRc);
  const Vector pc = cam->Pos(f);
  const double C[3] = {pc.x, pc.y, pc.z};
  for (int b = 0; b < 3; ++b) {
    w.p[b] = C[b];
    for (int a = 0; a < 3; ++a) w.p[b] += P[a] * Rc[a][b];
    for (int a = 0; a < 3; ++a) w.dp[3 + a][b] = Rc[a][b] * o.wldSize;
    for (int k = 0; k < 3; ++k) {
      double s = 0.0;
      // Turning the camera swings the object around it, so the object's position depends on the
      // camera's rotation as well as on its place.
      for (int a = 0; a < 3; ++a) s += P[a] * dRc[k][a][b];
      w.dp[6 + k][b] = s;
    }
    w.dp[9 + b][b] = cam->wldSize;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double s = 0.0;
      for (int m = 0; m < 3; ++m) s += Ro[a][m] * Rc[m][b];
      w.R[a][b] = s;
      for (int k = 0; k < 3; ++k) {
        double so = 0.0, sc = 0.0;
        for (int m = 0; m < 3; ++m) so += dRo[k][m][a] * Rc[m][b], sc += Ro[a][m] * dRc[k][m][b];
        w.dR[k][a][b] = so;
        w.dR[6 + k][a][b] = sc;
      }
    }
}

// On true, right is set and lc and rc may still be null; on false the outputs may not have been
// written and must not be read.
bool PairRecords(Crank& c, CrankObj& left, int32_t f, CrankObj*& right, CrankObj*& lc, CrankObj*& rc) {
  if (left.stereo != CRSTEREO_LEFT || !left.stereoLinked || left.is_object == POSE_CAMERA) return false;
  right = Rec(c, left.partner);
  if (!right) return false;
  lc = left.cam ? left.cam->camRec : nullptr;
  rc = right->cam ? right->cam->camRec : nullptr;
  if (!Valid(left, f) || !Valid(*right, f)) return false;
  // A camera that takes part in the solve must have a valid pose at the frame, while a disabled
  // one is not asked for it.
  for (CrankObj* k : {lc, rc})
    if (k && k->mode != SOLVE_DISABLED && !Valid(*k, f)) return false;
  return true;
}

// Scaling by the largest world size involved makes a position gap comparable with the unitless
// rotation elements. With sizes 100 and 50 the weight is 0.01, and a gap of 2 counts as 0.02.
double PairWeight(const CrankObj& l, const CrankObj& r, const CrankObj* lc, const CrankObj* rc) {
  double m = std::max(l.wldSize, r.wldSize);
  if (lc) m = std::max(m, lc->wldSize);
  if (rc) m = std::max(m, rc->wldSize);
  return m > 0.0 ? 1.0 / m : 1.0;
}

}  // namespace

void Crank::AddObjectPairTerms(CrankObj& left, int32_t f) {
  CrankObj *right, *lc, *rc;
  if (!PairRecords(*this, left, f, right, lc, rc)) return;
  const int32_t block = left.oBlk[f];
  if (block < 0) return;
  WorldPose wl, wr;
  // Passing null for a world-held object leaves its camera out of the derivatives and the sums,
  // though PairWeight still takes that camera's size into account.
  const CrankObj* lcam = left.is_object == OBJ_IN_WLD ? nullptr : lc;
  const CrankObj* rcam = right->is_object == OBJ_IN_WLD ? nullptr : rc;
  WorldOf(left, lcam, f, wl);
  WorldOf(*right, rcam, f, wr);
  const double w = PairWeight(left, *right, lc, rc);
  // Records: left object, left camera, right object, right camera; each with
  // 12 residual rows (3 positions, 9 rotation elements) by its 6 variables.
  const CrankObj* recs[4] = {&left, lcam, right, rcam};
  double J[4][12][6] = {};
  double res[12];
  for (int b = 0; b < 3; ++b) res[b] = w * (wl.p[b] - wr.p[b]);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) res[3 + 3 * a + b] = wl.R[a][b] - wr.R[a][b];
  for (int side = 0; side < 2; ++side) {
    const WorldPose& wp = side == 0 ? wl : wr;
    // The residual is left minus right, so the right side's derivatives enter with a minus sign.
    const double sgn = side == 0 ? 1.0 : -1.0;
    for (int part = 0; part < 2; ++part) {
      double (*Jr)[6] = J[2 * side + part];
      for (int k = 0; k < 6; ++k) {
        const int src = part == 0 ? k : 6 + k;
        for (int b = 0; b < 3; ++b) Jr[b][k] = sgn * w * wp.dp[src][b];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) Jr[3 + 3 * a + b][k] = sgn * wp.dR[src][a][b];
      }
      if (recs[2 * side + part]) {
        // ZeroLockedColumns works on six rows and these matrices have twelve, so a matrix of ones
        // is passed through it. A column that comes back as 0 marks a locked variable.
        double Z[6][6];
        for (int k = 0; k < 6; ++k)
          for (int v = 0; v < 6; ++v) Z[v][k] = 1.0;
        ZeroLockedColumns(*recs[2 * side + part], f, Z);
        for (int k = 0; k < 6; ++k)
          if (Z[0][k] == 0.0)
            for (int r = 0; r < 12; ++r) Jr[r][k] = 0.0;
      }
    }
  }
  // Accumulate J_a^T J_b and J_a^T (-res) for the records in this block.
  const StridedBlock& B = blkB[block];
  const StridedBlock& G = blkG[block];
  for (int x = 0; x < 4; ++x) {
    const CrankObj* a = recs[x];
    // A record without columns in this block is left out as a variable, but its pose still counts
    // in the residual, so the others are pulled towards it as it stands.
    if (!a || f >= static_cast<int32_t>(a->oBlk.size()) || a->oBlk[f] != block || a->oCol[f] < 0) continue;
    const int na = a->isTripod ? 3 : 6, ca = a->oCol[f];
    for (int y = 0; y < 4; ++y) {
      const CrankObj* b = recs[y];
      if (!b || f >= static_cast<int32_t>(b->oBlk.size()) || b->oBlk[f] != block || b->oCol[f] < 0) continue;
      const int nb = b->isTripod ? 3 : 6, cb = b->oCol[f];
      for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) {
          double s = 0.0;
          for (int r = 0; r < 12; ++r) s += J[x][r][i] * J[y][r][j];
          B(ca + i, cb + j) += s;
        }
    }
    for (int i = 0; i < na; ++i) {
      double s = 0.0;
      // The minus sign is there because res is the current difference, not the target minus value
      // used for the camera terms.
      for (int r = 0; r < 12; ++r) s -= J[x][r][i] * res[r];
      G(ca + i, 0) += s;
    }
  }
}

// Compares finished world poses and needs no derivatives. A frame adds 12 to the weight sum, one
// for each of the 3 position and 9 rotation residuals.
void Crank::ObjectPairError(CrankObj& left, double* err, double* wsum) {
  CrankObj* right = Rec(*this, left.partner);
  if (!right) return;
  const int32_t nf = std::min(left.nframe, right->nframe);
  for (int32_t f = 0; f < nf; ++f) {
    CrankObj *r, *lc, *rc;
    if (!PairRecords(*this, left, f, r, lc, rc)) continue;
    const Transform a = left.GetFramePose(f), b = r->GetFramePose(f);
    const double w = PairWeight(left, *r, lc, rc);
    const Vector d = (a.Origin() - b.Origin()) * w;
    *err += d.x * d.x + d.y * d.y + d.z * d.z;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double e = a.m[i][j] - b.m[i][j];
        *err += e * e;
      }
    *wsum += 12.0;
  }
}

// ---------------------------------------------------------------- identical fields of view

namespace {

// Here whole holds each lens's full column number for its whole-shot variable, or -1 if it has
// none. With single set, one residual stands for the whole shot.
struct FovTerm {
  CrankLens* cam[2];
  int32_t whole[2];
  bool single;
};

// Starts from the left lens only, and needs the constraint active and a partner index within the
// table.
bool FovPair(Crank& c, CrankLens& L, FovTerm& t) {
  if (L.stereo != CRSTEREO_LEFT || !L.identiActive || L.partnerLens < 0 || L.partnerLens >= c.nlens) return false;
  CrankLens& P = *c.lens[L.partnerLens];
  t.cam[0] = &L, t.cam[1] = &P;
  for (int s = 0; s < 2; ++s)
    t.whole[s] = t.cam[s]->lensCol >= 0 && t.cam[s]->fovCol >= 0 ? t.cam[s]->lensCol + t.cam[s]->fovCol : -1;
  t.single = !L.isZoom && L.nLensValid != 0 && !P.isZoom && P.nLensValid != 0;
  return true;
}

// A frame counts when it lies within both lenses and each zoom lens has a valid value there; a
// lens that does not zoom has no per-frame test.
bool FovFrame(const FovTerm& t, int32_t f) {
  for (int s = 0; s < 2; ++s) {
    const CrankLens& C = *t.cam[s];
    if (f >= C.nframe) return false;
    if (C.isZoom && !C.lensValid[f]) return false;
  }
  return true;
}

int32_t FovFrames(const FovTerm& t) {
  int32_t n = 0;
  for (int32_t f = 0; f < std::min(t.cam[0]->nframe, t.cam[1]->nframe); ++f) n += FovFrame(t, f);
  return n;
}

// Derivative of camera s's field-of-view factor at f by its whole-shot (jw)
// and per-frame (jg, column g in block k) variables.
void FovDerivs(const FovTerm& t, int s, int32_t f, double w, double* jw, double* jg, int32_t* g, int32_t* k) {
  const CrankLens& C = *t.cam[s];
  const double sgn = s == 0 ? 1.0 : -1.0;
  // A frame with a non-zero knownWeight gets zero derivatives for this camera, so only the other
  // one can move to close the gap.
  const bool known = f < static_cast<int32_t>(C.knownWeight.size()) && C.knownWeight[f] != 0.0;
  *jw = t.whole[s] >= 0 && !known ? sgn * w * C.invTanHalfFov[f] : 0.0;
  *g = -1, *k = -1, *jg = 0.0;
  if (C.isZoom && f < static_cast<int32_t>(C.fovBlk.size()) && C.fovBlk[f] >= 0) {
    *k = C.fovBlk[f], *g = C.fovFrameCol[f];
    *jg = known ? 0.0 : sgn * w * C.fovScale;
  }
}

}  // namespace

// Runs on one thread before the blocks are shared out, so it can write straight to matD, rhsD and
// the blocks.
void Crank::AddIdentFovTerms() {
  for (auto& lp : lens) {
    FovTerm t;
    if (!lp || !FovPair(*this, *lp, t)) continue;
    const CrankLens &L = *t.cam[0], &P = *t.cam[1];
    const double W = L.identiWeight;
    if (t.single) {
      const int32_t a = t.whole[0], b = t.whole[1];
      if (a < 0 || b < 0) continue;
      // The one residual is W * (P.fovScale - L.fovScale). With W 1, L at 2.0 and P at 2.2, v is
      // 0.2, which pushes L up and P down by the same amount.
      const double w2 = W * W, v = w2 * (P.fovScale - L.fovScale);
      matD(a, a) += w2, matD(b, b) += w2, matD(a, b) -= w2, matD(b, a) -= w2;
      rhsD[a] += v, rhsD[b] -= v;
      continue;
    }
    const int32_t n = FovFrames(t);
    if (n == 0) continue;
    // Dividing by the root of the frame count keeps the total weight independent of the shot's
    // length. With W 0.6 and 9 frames, w is 0.2, and 9 * 0.04 gives 0.36, which is W squared.
    const double w = W / std::sqrt(double(n));
    for (int32_t f = 0; f < std::min(L.nframe, P.nframe); ++f) {
      if (!FovFrame(t, f)) continue;
      const double v = w * (P.fovScale * P.invTanHalfFov[f] - L.fovScale * L.invTanHalfFov[f]);
      double jw[2], jg[2];
      int32_t g[2], k[2];
      for (int s = 0; s < 2; ++s) FovDerivs(t, s, f, w, &jw[s], &jg[s], &g[s], &k[s]);
      // Each pass adds the rows of side s, and the products with side o appear again when the
      // roles swap, which keeps the matrix symmetric.
      for (int s = 0; s < 2; ++s) {
        const int o = 1 - s;
        if (t.whole[s] >= 0 && jw[s] != 0.0) {
          const int32_t cw = t.whole[s];
          matD(cw, cw) += jw[s] * jw[s];
          if (t.whole[o] >= 0) matD(cw, t.whole[o]) += jw[s] * jw[o];
          rhsD[cw] += jw[s] * v;
        }
        if (g[s] >= 0 && jg[s] != 0.0) {
          const StridedBlock& B = blkB[k[s]];
          B(g[s], g[s]) += jg[s] * jg[s];
          // B couples only columns of one block, so the product of the two frame variables is
          // added only when they share it.
          if (g[o] >= 0 && k[o] == k[s]) B(g[s], g[o]) += jg[s] * jg[o];
          if (t.whole[o] >= 0) blkF[k[s]](g[s], t.whole[o] - colL) += jg[s] * jw[o];
          if (t.whole[s] >= 0) blkF[k[s]](g[s], t.whole[s] - colL) += jg[s] * jw[s];
          blkG[k[s]](g[s], 0) += jg[s] * v;
        }
      }
    }
  }
}

// Uses the same residuals and weights as AddIdentFovTerms. Either way a pair adds W squared to the
// weight sum, up to rounding.
void Crank::IdentFovError(double* err, double* wsum) {
  for (auto& lp : lens) {
    FovTerm t;
    if (!lp || !FovPair(*this, *lp, t)) continue;
    const CrankLens &L = *t.cam[0], &P = *t.cam[1];
    const double W = L.identiWeight;
    if (t.single) {
      if (t.whole[0] < 0 || t.whole[1] < 0) continue;
      const double e = W * (P.fovScale - L.fovScale);
      *err += e * e;
      *wsum += W * W;
      continue;
    }
    const int32_t n = FovFrames(t);
    if (n == 0) continue;
    const double w = W / std::sqrt(double(n));
    for (int32_t f = 0; f < std::min(L.nframe, P.nframe); ++f) {
      if (!FovFrame(t, f)) continue;
      const double v = w * (P.fovScale * P.invTanHalfFov[f] - L.fovScale * L.invTanHalfFov[f]);
      *err += v * v;
      *wsum += w * w;
    }
  }
}

// ---------------------------------------------------------------- assembly

namespace {

// Sums per fixed share of the blocks, merged in share order.
class StereoCnsTask : public ShareTask {
 public:
  // One slot for each share, filled by RunShare on first use; the shares must therefore be
  // numbered below workerSlots.
  explicit StereoCnsTask(Crank& c) : c_(c), accum_(static_cast<size_t>(std::max(1, c.workerSlots))) {}

  // A block belongs to one share, so its B, F and G need no lock. The shared columns are reached
  // from many blocks, which is why each share sums them in arrays of its own.
  void RunShare(int share, int first, int count, int) override {
    std::unique_ptr<StereoAccum>& a = accum_[static_cast<size_t>(share)];
    if (!a) {
      a.reset(new StereoAccum());
      a->diag.assign(static_cast<size_t>(c_.tBcol), 0.0);
      a->rhs.assign(static_cast<size_t>(c_.tBcol), 0.0);
    }
    for (int b = first; b < first + count; ++b) Block(b, a->diag.data(), a->rhs.data());
    ++a->count;
  }

  void Block(int32_t b, double* diag, double* rhs) {
    for (int64_t m : c_.blkMembers[static_cast<size_t>(b)]) {
      // A member packs the frame in the upper 32 bits and the object row in the lower 32:
      // 21474836482 is frame 5, row 2.
      const int32_t f = static_cast<int32_t>(m >> 32), row = static_cast<int32_t>(m & 0xffffffff);
      CrankObj* o = Rec(c_, row);
      if (!o || o->stereo != CRSTEREO_LEFT || !o->stereoLinked) continue;
      if (o->is_object != POSE_CAMERA)
        c_.AddObjectPairTerms(*o, f);
      else
        c_.AddStereoPairTerms(*o, f, diag, rhs);
    }
  }

  // Must run after all shares are done. Adding in share order rather than in order of completion
  // keeps the rounding of the sums repeatable.
  void MergeInto() {
    for (auto& a : accum_) {
      if (!a) continue;
      for (int32_t k = 0; k < c_.tBcol; ++k) {
        c_.matD(k, k) += a->diag[k];
        c_.rhsD[k] += a->rhs[k];
      }
    }
  }

 private:
  Crank& c_;
  std::vector<std::unique_ptr<StereoAccum>> accum_;
};

}  // namespace

void Crank::AddStereoConstraints() {
  bool any = false;
  for (auto& op : obj) any = any || (op && op->stereo == CRSTEREO_LEFT);
  if (!any) return;
  AddIdentFovTerms();
  // The field-of-view terms may need only the shared columns, so they are added even when there
  // are no blocks.
  if (nblk <= 0) return;
  StereoCnsTask task(*this);
  if (pool && workerSlots > 0) {
    RunShares(pool, task, 0, nblk, workerSlots);
    task.MergeInto();
    return;
  }
  // Without a pool rhsD can be written directly, but the diagonal of matD is not a plain array, so
  // it is collected here and added afterwards.
  std::vector<double> diag(static_cast<size_t>(tBcol), 0.0);
  for (int32_t b = 0; b < nblk; ++b) task.Block(b, diag.data(), rhsD.data);
  for (int32_t k = 0; k < tBcol; ++k) matD(k, k) += diag[k];
}

// ---------------------------------------------------------------- set-up

void CrankLens::SetupStereo(const StereoScene& stereoScene, const ObjectScene& objects) {
  if (stereo != CRSTEREO_LEFT) return;
  stereoDominance = stereoScene.GetStereoDominance(shot);
  stereoObjs.clear();
  stereoPartners.clear();
  for (CrankObj* o : objs)
    if (o && o->stereo == CRSTEREO_LEFT && o->partner >= 0) {
      stereoObjs.push_back(o->objIdx);
      stereoPartners.push_back(o->partner);
    }
  // The partner lists are already cleared and stay empty when no left-eye object has a partner.
  if (stereoObjs.empty()) return;
  identiWeight = DecibelWeight(objects.GetObjIdentiWeight(camObj));
  bool asIs = true, varying = false;
  for (int32_t n = 0; n < 6; ++n) {
    stereoMode[n] = stereoScene.GetStereoMode(n, shot);
    asIs = asIs && stereoMode[n] == STEREO_ASIS;
    varying = varying || stereoMode[n] == STEREO_VARYING;
  }
  // With all channels left as they are and no field-of-view weight, there is nothing to hold. A
  // weight alone is enough to go on, and PairRows then adds no channel rows.
  if (asIs && identiWeight == 0.0) return;
  hasStereoGeom = 1;
  stereoFlags.clear();
  stereoFlagsAll = 0;
  if (varying) {
    stereoFlags.assign(static_cast<size_t>(nframe), 0);
    for (int32_t f = 0; f < nframe; ++f) {
      // The loop index counts the lens's own frames, and frames[f] gives the shot frame the scene
      // is asked for.
      stereoFlags[f] = static_cast<uint16_t>(stereoScene.GetStereoAxisLock(shot, frames[f]));
      stereoFlagsAll = static_cast<uint16_t>(stereoFlagsAll | stereoFlags[f]);
    }
    varySpans64.clear();
    varySpans128.clear();
    spanOf64 = StereoSpans(0x40, varySpans64);
    spanOf128 = StereoSpans(0x80, varySpans128);
  }
  for (int32_t n = 0; n < 6; ++n) {
    stereoVal[n].clear();
    stereoWei[n].clear();
    // A fixed channel has no per-frame targets, as its value is a shared unknown, but like the
    // others that are held it has per-frame weights.
    if (stereoMode[n] == STEREO_KNOWN || stereoMode[n] == STEREO_VARYING) {
      stereoVal[n].resize(static_cast<size_t>(nframe));
      for (int32_t f = 0; f < nframe; ++f) stereoVal[n][f] = stereoScene.StereoValueAt(n, shot, frames[f]);
    }
    if (stereoMode[n] != STEREO_ASIS) {
      stereoWei[n].resize(static_cast<size_t>(nframe));
      for (int32_t f = 0; f < nframe; ++f) stereoWei[n][f] = DecibelWeight(stereoScene.StereoWeightAt(n, shot, frames[f]));
    }
  }
  iodLockTo = stereoVal[0];
  // The scale is the largest held distance. For a varying channel only frames with flag bit 0
  // count, so 6.2, 6.5 and 9.0 with the last one unflagged give 6.5. Without a positive one it is
  // 1, which keeps PairRows from dividing by zero.
  double top = 0.0;
  for (int32_t f = 0; f < static_cast<int32_t>(stereoVal[0].size()); ++f)
    if (stereoMode[0] == STEREO_KNOWN || (f < static_cast<int32_t>(stereoFlags.size()) && (stereoFlags[f] & 1)))
      top = std::max(top, stereoVal[0][f]);
  stereoScale = top > 0.0 ? top : 1.0;
}
