#include "lens/lenssolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>

#include "numeric/xform.h"

QyLensSolver::QyLensSolver() = default;
QyLensSolver::~QyLensSolver() = default;

void QyLensSolver::Preserve() {
  const double v[12] = {uvCenter[0], uvCenter[1], tilt[0], tilt[1], lensfov, lensradius,
                        quadratic,   cubic,       quartic, anarot,  anavsqz, anavradadj};
  for (int i = 0; i < 12; ++i) saved[i] = v[i];
}

void QyLensSolver::Rollback() {
  double* v[12] = {&uvCenter[0], &uvCenter[1], &tilt[0], &tilt[1], &lensfov, &lensradius,
                   &quadratic,   &cubic,       &quartic, &anarot,  &anavsqz, &anavradadj};
  for (int i = 0; i < 12; ++i) *v[i] = saved[i];
}

double QyLensSolver::ErrorRms() { return 0.0; }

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
  for (int j = 0; j < 3; ++j) r[j] = d[0] * aim[j] + d[1] * aim[3 + j] + d[2] * aim[6 + j];
  double fg[2];
  int32_t flag = 0;
  model->ProjectPoint(fg, r, &flag);
  if (tiltOn) {
    const double s = 1.0 / (fg[0] * tilt[0] + 1.0 + fg[1] * tilt[1]);
    fg[0] *= s;
    fg[1] *= s;
  }
  out[0] = fg[0] + uvCenter[0];
  out[1] = fg[1] + uvCenter[1];
  return flag != 0;
}

bool QyLensSolver::ImageToRay(double x, double y, double dir[3]) const {
  if (!model) return false;
  double b = x - uvCenter[0], d = y - uvCenter[1];
  if (tiltOn) {
    const double e = 1.0 / (1.0 - b * tilt[0] - d * tilt[1]);
    b *= e;
    d *= e;
  }
  double q[3];
  model->Undistort2D(q, b, d);
  for (int i = 0; i < 3; ++i) dir[i] = aim[3 * i] * q[0] + aim[3 * i + 1] * q[1] + aim[3 * i + 2] * q[2];
  return true;
}

// ---- script interface ----------------------------------------------------

namespace {
constexpr double kToDeg = 57.29577951308232;
constexpr double kToRad = 0.017453292519943295;

// Nearest integer, halves to even; not-a-number is 0 and the rest is held to int32.
int32_t RoundInt(double v) {
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t TruncInt(double v) { return RoundInt(std::trunc(v)); }

// Minimises the error over two solver values.
class PairFit : public VarMet {
 public:
  PairFit(QyLensSolver& s, double* a, double* b, double bound) : s_(s), a_(a), b_(b), bound_(bound) {}
  double LowerBound(int) override { return -bound_; }
  double UpperBound(int) override { return bound_; }
  int DerivKind(int) override { return 2; }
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
  s.ErrorRms();
}
}  // namespace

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

void QyLensSolver::UpdateCenter() { RunPairFit(*this, &uvCenter[0], &uvCenter[1], 1.0); }
void QyLensSolver::UpdateTilt() { RunPairFit(*this, &tilt[0], &tilt[1], 0.1); }

double QyLensSolver::TrueFov() const {
  double a[2] = {-1.0, 0.0}, b[2] = {1.0, 0.0};
  if (lensradius < 1.0) {
    a[0] = std::max(uvCenter[0] - lensradius, -1.0);
    b[0] = std::min(uvCenter[0] + lensradius, 1.0);
    a[1] = b[1] = uvCenter[1];
  }
  double da[3], db[3];
  if (!ImageToRay(a[0], a[1], da) || !ImageToRay(b[0], b[1], db)) return 0.0;
  const double dot = da[0] * db[0] + da[1] * db[1] + da[2] * db[2];
  return std::acos(std::clamp(dot, -1.0, 1.0)) * kToDeg;
}

KdvRef QyLensSolver::MeshValue(KdvInterp*, int32_t) { return KdvRef(); }

KdvRef QyLensSolver::GetAttr(KdvInterp* interp, const char* name, int32_t line) {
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
  if (n == "mesh") return mesh < 0 ? KdvRef() : MeshValue(interp, line);
  if (n == "trueFOV") return num(TrueFov());
  return KdvRef();
}

int32_t QyLensSolver::SetAttr(const char* name, const KdvThing* value) {
  if (!value || !name) return 0;
  const std::string_view n(name);
  double px = 0.0, py = 0.0;
  if (value->GetPoint(px, py)) {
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
  const double v = value->Number();
  struct Plain {
    const char* name;
    double* field;
    double scale;
  };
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
    anavradadj = std::fabs(v) * v;
  } else if (n == "outfov") {
    outfov = v * kToRad;
    focal = 1.0 / std::tan(outfov / 2.0);
  } else {
    return 0;
  }
  return 1;
}

bool QyLensSolver::CallMore(KdvInterp*, const char*, KdvThing* const*, int32_t, int32_t, KdvRef&) {
  return false;
}

KdvRef QyLensSolver::CallMethod(KdvInterp* interp, const char* name, KdvThing* const* args,
                                int32_t argc, int32_t line) {
  const std::string_view n(name ? name : "");
  auto arg = [&](int32_t i) { return args[i] ? args[i]->Number() : 0.0; };
  if (n == "SetLensType" && argc == 2) {
    SetLensType(RoundInt(arg(0)), RoundInt(arg(1)));
    return KdvRef();
  }
  // Measuring or fitting maps points, which needs a lens model.
  if (!model && argc == 0 && (n == "RMSErr" || n == "UpdateCenter" || n == "UpdateTilt")) {
    KdvRuntimeError(interp, line, "No lens type: call SetLensType first");
    return KdvRef();
  }
  if (n == "RMSErr" && argc == 0) return NewDoubleThing(interp, ErrorRms(), line);
  if (argc == 0) {
    if (n == "UpdateLens") return UpdateLens(), KdvRef();
    if (n == "UpdateCenter") return UpdateCenter(), KdvRef();
    if (n == "UpdateTilt") return UpdateTilt(), KdvRef();
    if (n == "Preserve") return Preserve(), KdvRef();
    if (n == "Rollback") return Rollback(), KdvRef();
  }
  KdvRef result;
  if (CallMore(interp, name, args, argc, line, result)) return result;
  KdvRuntimeError(interp, line, "Call, but not a function, or no member functions");
  return KdvRef();
}
