/*
 * Maps between normalised source-image points and viewing directions, and builds the lens fits,
 * framing searches, grid mesh and script interface on that mapping. The forward path turns a
 * direction by the aim, projects it through the model, applies the tilt and adds the centre; the
 * reverse path undoes these steps in the opposite order. A model has to be chosen through
 * SetLensType before the mappings can answer. The fits write trial values straight into the
 * solver's fields, and the aimed framing searches move the shared output aim, so both change state
 * that later calls read.
 */
#include "lens/lenssolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>

#include "numeric/xform.h"

QyLensSolver::QyLensSolver() = default;
QyLensSolver::~QyLensSolver() = default;

// Stores the values in a fixed order that Rollback reads back by index, so a value added or moved
// in one list has to change in the other as well. Aim, focal, lenstype and tiltOn are not part of
// the snapshot, and a second call overwrites the first.
void QyLensSolver::Preserve() {
  const double v[12] = {uvCenter[0], uvCenter[1], tilt[0], tilt[1], lensfov, lensradius,
                        quadratic,   cubic,       quartic, anarot,  anavsqz, anavradadj};
  for (int i = 0; i < 12; ++i) saved[i] = v[i];
}

// Before any Preserve this gives the defaults of saved: lensradius, anavsqz and anavradadj become
// 1 and the rest 0.
void QyLensSolver::Rollback() {
  double* v[12] = {&uvCenter[0], &uvCenter[1], &tilt[0], &tilt[1], &lensfov, &lensradius,
                   &quadratic,   &cubic,       &quartic, &anarot,  &anavsqz, &anavradadj};
  for (int i = 0; i < 12; ++i) *v[i] = saved[i];
}

// With this base version a pair fit sees a constant cost of 0 and has nothing to improve.
double QyLensSolver::ErrorRms() { return 0.0; }

// The old model is destroyed before the new one is built, so pointers into it do not survive the
// call. An unknown type still overwrites lenstype while model stays empty, so test model, not
// lenstype, to learn whether points can be mapped.
bool QyLensSolver::SetLensType(int32_t lensType, int32_t distoType) {
  model.reset();
  lenstype = lensType;
  switch (lensType) {
    case 1: model = std::make_unique<QyLinearLens>(this, distoType); break;
    case 2: model = std::make_unique<QyInvLinearLens>(this, distoType); break;
    case 3: model = std::make_unique<QyAnamorphicLens>(this, distoType); break;
    case 4: model = std::make_unique<QyFisheyeLens>(this, distoType); break;
    case 5: model = std::make_unique<QyEquiSolidLens>(this, distoType); break;
    case 6: model = std::make_unique<QyOrthoLens>(this, distoType); break;
    case 7: model = std::make_unique<QyStereographicLens>(this, distoType); break;
    default: return false;
  }
  return true;
}

bool QyLensSolver::RayToImage(const double d[3], double out[2]) const {
  if (!model) return false;
  double r[3];
  // This multiplies by the transpose of the matrix that ImageToRay uses. The aim is a rotation, so
  // its transpose is its inverse and the two methods undo each other.
  for (int j = 0; j < 3; ++j) r[j] = d[0] * aim[j] + d[1] * aim[3 + j] + d[2] * aim[6 + j];
  int32_t flag = 0;
  LensRayToImage(r, out, &flag);
  return flag != 0;
}

void QyLensSolver::LensRayToImage(const double q[3], double out[2], int32_t* flag) const {
  double fg[2];
  model->ProjectPoint(fg, q, flag);
  if (tiltOn) {
    // Perspective divide for the tilt. With fg (0.5, 0) and tilt (0.1, 0) the divisor is 1.05 and
    // x becomes about 0.476; ImageToLensRay divides that by 1 - 0.0476 and gets 0.5 again.
    const double s = 1.0 / (fg[0] * tilt[0] + 1.0 + fg[1] * tilt[1]);
    fg[0] *= s;
    fg[1] *= s;
  }
  // The centre is added last, so the tilt acts about the lens centre and not about the middle of
  // the image.
  out[0] = fg[0] + uvCenter[0];
  out[1] = fg[1] + uvCenter[1];
}

void QyLensSolver::ImageToLensRay(double x, double y, double q[3]) const {
  double b = x - uvCenter[0], d = y - uvCenter[1];
  if (tiltOn) {
    // The signs are negative because b and d are already divided values: from b = f / (1 + f t)
    // follows f = b / (1 - b t).
    const double e = 1.0 / (1.0 - b * tilt[0] - d * tilt[1]);
    b *= e;
    d *= e;
  }
  model->Undistort2D(q, b, d);
}

bool QyLensSolver::ImageToRay(double x, double y, double dir[3]) const {
  if (!model) return false;
  double q[3];
  ImageToLensRay(x, y, q);
  for (int i = 0; i < 3; ++i) dir[i] = aim[3 * i] * q[0] + aim[3 * i + 1] * q[1] + aim[3 * i + 2] * q[2];
  return true;
}

// ---- script interface ----------------------------------------------------

int32_t QyRoundInt(double v) {
  // Converting not-a-number or an out-of-range double to int32 is undefined in C++, so those cases
  // are settled before the cast.
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

namespace {
constexpr double kToDeg = 57.29577951308232;
constexpr double kToRad = 0.017453292519943295;

int32_t RoundInt(double v) { return QyRoundInt(v); }

// Dropping the fraction first makes 2.9 give 2 and -2.9 give -2, where RoundInt alone gives 3 and
// -3.
int32_t TruncInt(double v) { return RoundInt(std::trunc(v)); }

// Minimises the error over two solver values.
class PairFit : public VarMet {
 public:
  // The two pointers have to refer to values that s.ErrorRms reads, or the trials would not affect
  // the cost.
  PairFit(QyLensSolver& s, double* a, double* b, double bound) : s_(s), a_(a), b_(b), bound_(bound) {}
  double LowerBound(int) override { return -bound_; }
  double UpperBound(int) override { return bound_; }
  int DerivKind(int) override { return 2; }
  // Each trial goes into the solver before the error is measured, so after a minimisation the
  // fields hold whatever was tried last.
  double Evaluate() override {
    *a_ = p[0];
    *b_ = p[1];
    return s_.ErrorRms();
  }

 private:
  QyLensSolver& s_;
  double *a_, *b_;
  double bound_;
};

void RunPairFit(QyLensSolver& s, double* a, double* b, double bound) {
  PairFit fit(s, a, b, bound);
  fit.Init(2);
  fit.p[0] = *a;
  fit.p[1] = *b;
  fit.Minimize();
  *a = fit.p[0];
  *b = fit.p[1];
  // The last trial need not be the best one. Measuring again after the copy back leaves anything
  // an override of ErrorRms stores in step with the final values.
  s.ErrorRms();
}
}  // namespace

// outaim and aim are two forms of the same state. Writing outaim directly would leave the mappings
// on the old rotation.
void QyLensSolver::SetAim(double x, double y) {
  outaim[0] = x;
  outaim[1] = y;
  Transform t;
  t.RotFromAnglesZXY(Vector(x, y, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) aim[3 * i + j] = t.m[i][j];
}

void QyLensSolver::UpdateLens() {
  if (!model) return;
  model->GetParams();
  model->Minimize();
  iter = model->iter;
  model->Evaluate();
}

// The bounds lie around zero, not around the current value: 1 is half the width of the normalised
// image, while the tilt may move only 0.1 either way.
void QyLensSolver::UpdateCenter() { RunPairFit(*this, &uvCenter[0], &uvCenter[1], 1.0); }
void QyLensSolver::UpdateTilt() { RunPairFit(*this, &tilt[0], &tilt[1], 0.1); }

double QyLensSolver::TrueFov() const {
  double a[2] = {-1.0, 0.0}, b[2] = {1.0, 0.0};
  // A radius below 1 narrows the span to the lens circle, cut at the image edges: centre 0.2 and
  // radius 0.9 give -0.7 and 1.0.
  if (lensradius < 1.0) {
    a[0] = std::max(uvCenter[0] - lensradius, -1.0);
    b[0] = std::min(uvCenter[0] + lensradius, 1.0);
    a[1] = b[1] = uvCenter[1];
  }
  double da[3], db[3];
  if (!ImageToRay(a[0], a[1], da) || !ImageToRay(b[0], b[1], db)) return 0.0;
  const double dot = da[0] * db[0] + da[1] * db[1] + da[2] * db[2];
  // The clamp keeps a dot product that rounding has pushed just past 1 from turning acos into
  // not-a-number.
  return std::acos(std::clamp(dot, -1.0, 1.0)) * kToDeg;
}

KdvHold QyLensSolver::MeshValue(KdvInterp* interp, int32_t line) {
  return sceneSide ? sceneSide->MeshValue(*this, interp, line) : KdvHold();
}

KdvHold QyLensSolver::GetAttr(KdvInterp* interp, const char* name, int32_t line) {
  const std::string_view n(name ? name : "");
  auto num = [&](double v) { return NewDoubleThing(interp, v, line); };
  if (n == "lenstype") return num(lenstype);
  if (n == "distotype") return num(model ? model->distoType : 0);
  if (n == "iter") return num(iter);
  if (n == "doLens") return num(doLens);
  if (n == "alpha") return num(alpha);
  if (n == "refFrame") return num(refFrame);
  if (n == "lensfov") return num(lensfov * kToDeg);
  if (n == "lensradius") return num(lensradius);
  if (n == "quadratic") return num(quadratic);
  if (n == "cubic") return num(cubic);
  if (n == "quartic") return num(quartic);
  if (n == "anamode") return num(anamode);
  if (n == "anarot") return num(anarot * kToDeg);
  if (n == "anavsqz") return num(anavsqz);
  // Undoes the signed square that SetAttr stores: -0.25 reads back as -0.5.
  if (n == "anavradadj")
    return num(anavradadj >= 0.0 ? std::sqrt(anavradadj) : -std::sqrt(-anavradadj));
  if (n == "outfov") return num(outfov * kToDeg);
  if (n == "outaspect") return num(outaspect);
  if (n == "fixedadj") return num(fixedadj);
  if (n == "maxoutfov") return num(maxoutfov * kToDeg);
  if (n == "padcomp") return num(padcomp);
  if (n == "overrangeOK") return num(overrangeOK);
  if (n == "uvCenter") return NewPointThing(interp, uvCenter[0], uvCenter[1], line);
  if (n == "tilt") return NewPointThing(interp, tilt[0], tilt[1], line);
  if (n == "outaim") return NewPointThing(interp, outaim[0], outaim[1], line);
  if (n == "mesh") return mesh < 0 ? KdvHold() : MeshValue(interp, line);
  if (n == "trueFOV") return num(TrueFov());
  return KdvHold();
}

// The kind of value decides first: a point can only reach uvCenter, tilt or outaim, and a Double
// only the scalar names. Names such as lenstype, mesh and trueFOV are in neither group and so stay
// read-only.
int32_t QyLensSolver::SetAttr(const char* name, KdvRef* value) {
  if (!value || !name) return 0;
  const std::string_view n(name);
  double px = 0.0, py = 0.0;
  if (KdvPointOf(value, px, py)) {
    if (n == "uvCenter") {
      uvCenter[0] = px;
      uvCenter[1] = py;
    } else if (n == "tilt") {
      tilt[0] = px;
      tilt[1] = py;
      tiltOn = 1;
    } else if (n == "outaim") {
      SetAim(px, py);
    } else {
      return 0;
    }
    return 1;
  }
  if (std::string_view(value->TypeName()) != "Double") return 0;
  const double v = value->ToDouble();
  struct Plain {
    const char* name;
    double* field;
    double scale;
  };
  // Fields that need no more than a factor. Entries with kToRad are given in degrees, so a lensfov
  // of 90 is stored as about 1.5708; GetAttr applies the opposite factor and has to change
  // together with this table.
  const Plain plain[] = {{"alpha", &alpha, 1.0},          {"lensfov", &lensfov, kToRad},
                         {"lensradius", &lensradius, 1.0}, {"quadratic", &quadratic, 1.0},
                         {"cubic", &cubic, 1.0},           {"quartic", &quartic, 1.0},
                         {"anarot", &anarot, kToRad},      {"anavsqz", &anavsqz, 1.0},
                         {"outaspect", &outaspect, 1.0},   {"fixedadj", &fixedadj, 1.0},
                         {"maxoutfov", &maxoutfov, kToRad}, {"padcomp", &padcomp, 1.0}};
  for (const Plain& p : plain)
    if (n == p.name) {
      *p.field = v * p.scale;
      return 1;
    }
  if (n == "iter") {
    iter = TruncInt(v);
  } else if (n == "anamode") {
    anamode = TruncInt(v);
  } else if (n == "doLens") {
    doLens = RoundInt(v);
  } else if (n == "refFrame") {
    refFrame = RoundInt(v);
  } else if (n == "overrangeOK") {
    overrangeOK = RoundInt(v);
  } else if (n == "anavradadj") {
    // Keeps the sign that a plain square would lose: 0.5 is stored as 0.25 and -0.5 as -0.25.
    anavradadj = std::fabs(v) * v;
  } else if (n == "outfov") {
    outfov = v * kToRad;
    // The output mappings read focal and not outfov, so it has to follow every change. At 60
    // degrees it is 1 / tan(30 degrees), about 1.732.
    focal = 1.0 / std::tan(outfov / 2.0);
  } else {
    return 0;
  }
  return 1;
}

bool QyLensSolver::CallMore(KdvInterp*, const char*, KdvRef* const*, int32_t, int32_t, KdvHold&) {
  return false;
}

// Tries the names known here, then CallMore, then the scene side, and reports the unknown call
// only when all of them decline. A known name with another argument count is not refused at once;
// it falls through to the later stages.
KdvHold QyLensSolver::CallMethod(KdvInterp* interp, const char* name, KdvRef* const* args,
                                int32_t argc, int32_t line) {
  const std::string_view n(name ? name : "");
  auto arg = [&](int32_t i) { return args[i] ? args[i]->ToDouble() : 0.0; };
  if (n == "SetLensType" && argc == 2) {
    SetLensType(RoundInt(arg(0)), RoundInt(arg(1)));
    return KdvHold();
  }
  // Measuring or fitting maps points, which needs a lens model.
  if (!model && argc == 0 && (n == "RMSErr" || n == "UpdateCenter" || n == "UpdateTilt")) {
    KdvRuntimeError(interp, line, "No lens type: call SetLensType first");
    return KdvHold();
  }
  if (n == "RMSErr" && argc == 0) return NewDoubleThing(interp, ErrorRms(), line);
  if (argc == 0) {
    const struct {
      const char* name;
      double (QyLensSolver::*fn)();
    } framing[] = {{"MaxInscribe", &QyLensSolver::MaxInscribe},
                   {"MaxAimedInscribe", &QyLensSolver::MaxAimedInscribe},
                   {"MinBounding", &QyLensSolver::MinBounding},
                   {"MinAimedBounding", &QyLensSolver::MinAimedBounding}};
    const struct {
      const char* name;
      double (QyLensSolver::*fn)() const;
    } scale[] = {{"Quantum", &QyLensSolver::Quantum},
                 {"RezRat", &QyLensSolver::RezRat},
                 {"HPlate", &QyLensSolver::HPlate}};
    for (const auto& f : framing)
      if (n == f.name) {
        // Leaving the loop lets the shared check below report the missing model for the framing
        // and scale names alike.
        if (!model) break;
        return NewDoubleThing(interp, (this->*f.fn)(), line);
      }
    for (const auto& f : scale)
      if (n == f.name) {
        if (!model) break;
        return NewDoubleThing(interp, (this->*f.fn)(), line);
      }
    if (!model) {
      for (const char* m : {"MaxInscribe", "MaxAimedInscribe", "MinBounding", "MinAimedBounding",
                            "Quantum", "RezRat", "HPlate"})
        if (n == m) {
          KdvRuntimeError(interp, line, "No lens type: call SetLensType first");
          return KdvHold();
        }
    }
    if (n == "UpdateLens") return UpdateLens(), KdvHold();
    if (n == "UpdateCenter") return UpdateCenter(), KdvHold();
    if (n == "UpdateTilt") return UpdateTilt(), KdvHold();
    if (n == "Preserve") return Preserve(), KdvHold();
    if (n == "Rollback") return Rollback(), KdvHold();
  }
  KdvHold result;
  if (CallMore(interp, name, args, argc, line, result)) return result;
  if (sceneSide && sceneSide->Call(*this, interp, name, args, argc, line, result)) return result;
  KdvRuntimeError(interp, line, "Call, but not a function, or no member functions");
  return KdvHold();
}

// ---- output framing ------------------------------------------------------

namespace {
constexpr double kFrameStep = 0.017453292519943295;     // 1 degree
constexpr double kFrameStop = 1.7453292519943296e-6;    // 0.0001 degree
constexpr double kAimStop = 0.00017453292519943296;     // 0.01 degree
// 0.1 degree, a tiny view from which the inscribed search grows.
constexpr double kInscribeStart = 0.0017453292519943296;
// 179 degrees, just short of 180, where 1 / tan(fov / 2) would reach 0.
constexpr double kBoundStart = 3.12413936106985;

void UnitOf(double d[3], double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  d[0] = x / n;
  d[1] = y / n;
  d[2] = z / n;
}
}  // namespace

bool QyLensSolver::RaySeesSource(const double dir[3]) const {
  double p[2];
  RayToImage(dir, p);
  // The negated form also rejects not-a-number coordinates, for which both comparisons are false.
  if (!(std::fabs(p[0]) <= 1.0 && std::fabs(p[1]) <= 1.0)) return false;
  return !outline || outline->Usable(p[0], p[1], aspect);
}

// Tests sample points on the border of the output frame, not its interior. On a plane at distance
// 1 the half width is 1 / k and the half height 1 / a: at 90 degrees, with fixedadj 1 and
// outaspect 16/9, these are 1 and 0.5625.
bool QyLensSolver::FovFitsSource(double fov) const {
  const double k = 1.0 / std::tan(fov / 2.0);
  const double a = fixedadj * outaspect * k;
  double d[3];
  for (int i = 0; i <= 50; ++i) {
    const double x = (2.0 * i / 50.0 - 1.0) / k;
    UnitOf(d, x, 1.0 / a, -1.0);
    if (!RaySeesSource(d)) return false;
    UnitOf(d, x, -1.0 / a, -1.0);
    if (!RaySeesSource(d)) return false;
  }
  for (int i = 0; i <= 30; ++i) {
    const double y = (2.0 * i / 30.0 - 1.0) * -1.0 / a;
    UnitOf(d, -1.0 / k, y, -1.0);
    if (!RaySeesSource(d)) return false;
    UnitOf(d, 1.0 / k, y, -1.0);
    if (!RaySeesSource(d)) return false;
  }
  return true;
}

// Walks upwards in steps of 1 degree and halves the step whenever the wider view no longer fits.
// It ends at maxoutfov or after 14 halvings, when the step drops below kFrameStop. The starting
// view itself is not tested here.
double QyLensSolver::GrowInscribedFov(double x) const {
  double step = kFrameStep;
  while (x < maxoutfov && step >= kFrameStop) {
    if (FovFitsSource(x + step))
      x += step;
    else
      step *= 0.5;
  }
  return x;
}

bool QyLensSolver::TryAimInscribe(double& fov, double dx, double dy) {
  const double old[2] = {outaim[0], outaim[1]};
  // The aim has to move before the test, because FovFitsSource reads it through RayToImage.
  SetAim(outaim[0] + dx, outaim[1] + dy);
  if (!FovFitsSource(fov)) {
    SetAim(old[0], old[1]);
    return false;
  }
  const double g = GrowInscribedFov(fov);
  if (g > fov) {
    fov = g;
    return true;
  }
  return false;
}

int32_t QyLensSolver::OutlineInsideFov(double fov) const {
  if (!outline) return -1;
  const double k = 1.0 / std::tan(fov / 2.0);
  const double per = outline->Perimeter();
  // Sampling grows with outline length and image width: a perimeter of 4, aspect 1.5 and 2000
  // pixels give 600 samples.
  double nd = std::nearbyint(per * aspect * imageWidth / 20.0);
  if (!(nd > 0.0)) return 1;
  nd = std::min(nd, 1e6);  // a damaged outline is not sampled forever
  const int32_t n = static_cast<int32_t>(nd);
  const double step = per / n;
  const double A = fixedadj * outaspect;
  for (int32_t i = 0; i < n; ++i) {
    double u, v, d[3];
    outline->PointAtDistance(i * step, u, v);
    // Outline points carry x multiplied by the aspect; invAspect brings them back to the
    // normalised units of ImageToRay.
    ImageToRay(u * invAspect, v, d);
    // A direction at or behind the viewing plane has no perspective position, so the answer is
    // undecided and not a plain no.
    if (!(d[2] < 0.0)) return -1;
    const double g = -k / d[2];
    // Both coordinates are scaled so that the frame's edges lie at 1. At 90 degrees k is 1, so a
    // direction along (0.5, 0, -1) lands at 0.5 and one along (1.2, 0, -1) is outside.
    if (std::fabs(g * d[0]) > 1.0 || std::fabs(-d[1] * A * g) > 1.0) return 0;
  }
  return 1;
}

// The mirror of GrowInscribedFov: it narrows the view while the outline stays inside, and halves
// the step when the outline sticks out or the view would reach zero. An undecided sample ends the
// search with -1.
double QyLensSolver::ShrinkBoundingFov(double x) const {
  double step = kFrameStep;
  while (step >= kFrameStop) {
    const double b = x - step;
    if (!(b > 0.0)) {
      step *= 0.5;
      continue;
    }
    const int32_t r = OutlineInsideFov(b);
    if (r == -1) return -1.0;
    if (r == 0)
      step *= 0.5;
    else
      x = b;
  }
  return x;
}

bool QyLensSolver::TryAimBound(double& fov, double dx, double dy) {
  const double old[2] = {outaim[0], outaim[1]};
  SetAim(outaim[0] + dx, outaim[1] + dy);
  const int32_t r = OutlineInsideFov(fov);
  if (r == -1) return false;
  if (r == 0) {
    SetAim(old[0], old[1]);
    return false;
  }
  const double g = ShrinkBoundingFov(fov);
  // The sign is checked first because the -1 marker would otherwise pass as the smallest view.
  if (g >= 0.0 && g < fov) {
    fov = g;
    return true;
  }
  return false;
}

double QyLensSolver::MaxInscribe() { return GrowInscribedFov(kInscribeStart) * kToDeg; }

// Tries the four neighbouring aims in turn and starts over with the same step as soon as one
// improves the view. Only when all four fail is the step halved, from 1 degree until it is below
// 0.01. The aim that was reached stays set in the solver.
double QyLensSolver::MaxAimedInscribe() {
  double fov = GrowInscribedFov(kInscribeStart);
  for (double step = kFrameStep; step >= kAimStop;) {
    if (!TryAimInscribe(fov, step, 0) && !TryAimInscribe(fov, -step, 0) &&
        !TryAimInscribe(fov, 0, step) && !TryAimInscribe(fov, 0, -step))
      step *= 0.5;
  }
  return fov * kToDeg;
}

double QyLensSolver::MinBounding() { return ShrinkBoundingFov(kBoundStart) * kToDeg; }

double QyLensSolver::MinAimedBounding() {
  double fov = ShrinkBoundingFov(kBoundStart);
  // The same value MinBounding gives after an undecided search: the -1 marker converted to
  // degrees.
  if (fov < 0.0) return -kToDeg;
  for (double step = kFrameStep; step >= kAimStop;) {
    if (!TryAimBound(fov, step, 0) && !TryAimBound(fov, -step, 0) && !TryAimBound(fov, 0, step) &&
        !TryAimBound(fov, 0, -step))
      step *= 0.5;
  }
  return fov * kToDeg;
}

double QyLensSolver::Quantum() const {
  double d[3];
  // The normalised image is 2 wide, so 2 / imageWidth is one pixel: 0.001 at 2000 pixels.
  if (!ImageToRay(uvCenter[0] + 2.0 / imageWidth, uvCenter[1], d) || d[2] == 0.0) return 0.0;
  return std::hypot(d[0] / d[2], d[1] / d[2]);
}

double QyLensSolver::RezRat() const {
  double d1[3], d2[3];
  if (!ImageToRay(uvCenter[0], uvCenter[1], d1) ||
      !ImageToRay(uvCenter[0] + 2.0 / imageWidth, uvCenter[1], d2))
    return 0.0;
  auto X = [&](const double* d) { return (-1.0 / d[2]) * d[0] * focal; };
  auto Y = [&](const double* d) { return (-1.0 / d[2]) * d[1] * focal * outaspect * -1.0; };
  // invAspect brings the vertical difference into the units of x. The final factor turns
  // normalised units into pixels, so a step of 2 / imageWidth in the output gives 1.
  const double dx = X(d2) - X(d1), dy = (Y(d2) - Y(d1)) * invAspect;
  return std::sqrt(dx * dx + dy * dy) * 0.5 * imageWidth;
}

double QyLensSolver::HPlate() const {
  double a[3], b[3];
  if (!ImageToRay(-1.0, 0.0, a) || !ImageToRay(1.0, 0.0, b)) return 0.0;
  const double xa = (-1.0 / a[2]) * a[0] * focal, xb = (-1.0 / b[2]) * b[0] * focal;
  // Half the distance between the projected ends of the middle row: 1 when they land on -1 and 1,
  // exactly filling the output width.
  return (xb - xa) * 0.5;
}

// ---- grid mesh and output mapping -----------------------------------------

bool QyLensSolver::GridMeshFaces(int32_t nu, int32_t nv, std::vector<int32_t>& faces) {
  faces.clear();
  // The product is taken in 64 bits, since two large int32 counts could overflow and slip under
  // the limit.
  if (nu < 2 || nv < 2 || static_cast<int64_t>(nu) * nv > (1 << 26)) return false;
  auto v = [nu](int32_t c, int32_t r) { return r * nu + c; };
  for (int32_t r = 0; r + 1 < nv; ++r)
    for (int32_t c = 0; c + 1 < nu; ++c) {
      // Both triangles share the diagonal and the same winding. With nu 3 the first cell gives 1,
      // 0, 3 and 3, 4, 1.
      faces.insert(faces.end(), {v(c + 1, r), v(c, r), v(c, r + 1)});
      faces.insert(faces.end(), {v(c, r + 1), v(c + 1, r + 1), v(c + 1, r)});
    }
  return true;
}

bool QyLensSolver::GridMeshVertices(int32_t nu, int32_t nv, std::vector<double>& dirs,
                                    std::vector<double>& normals, std::vector<double>& texc) const {
  dirs.clear();
  normals.clear();
  texc.clear();
  if (!model || nu < 2 || nv < 2 || static_cast<int64_t>(nu) * nv > (1 << 26)) return false;
  for (int32_t r = 0; r < nv; ++r)
    for (int32_t c = 0; c < nu; ++c) {
      // Vertices are written row by row, matching the index r * nu + c in GridMeshFaces. The
      // divisors need at least two columns and rows.
      const double fu = static_cast<double>(c) / (nu - 1), fv = static_cast<double>(r) / (nv - 1);
      double d[3];
      ImageToRay(fu * 2 - 1, fv * 2 - 1, d);
      dirs.insert(dirs.end(), {d[0], d[1], d[2]});
      normals.insert(normals.end(), {-d[0], -d[1], -d[2]});
      // The texture's second coordinate runs against the rows: row 0 gets 1 and the last row 0.
      texc.insert(texc.end(), {fu, 1 - fv});
    }
  return true;
}

bool QyLensSolver::MapToOutput(double x, double y, bool vr, double out[2]) const {
  double d[3];
  if (!ImageToRay(x, y, d)) return false;
  if (vr) {
    const double pi = 3.141592653589793;
    // Longitude 0 looks along negative z and lands in the middle. The direction (1, 0, 0) has
    // longitude pi / 2 and maps to (0.5, 0).
    const double lon = std::atan2(d[0], -d[2]);
    const double lat = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
    out[0] = ((lon + pi) * 0.15915494309189535) * 2 - 1;
    out[1] = ((pi / 2 - lat) * 0.3183098861837907) * 2 - 1;
    return true;
  }
  if (!(d[2] < 0.0)) return false;
  out[0] = -d[0] * focal / d[2];
  // d[2] is negative here, so a direction with positive y gets a negative output y, as in the
  // 360-degree branch.
  out[1] = d[1] * focal * outaspect / d[2];
  return true;
}
