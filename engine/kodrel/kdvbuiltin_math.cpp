// Maths, points, vectors and transforms, the date, message boxes, the spline
// interpolator and the integer list.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/rrand48.h"
#include "foundation/uihooks.h"
#include "kodrel/builtin.h"
#include "kodrel/kdvnodes.h"
#include "numeric/cuspline.h"

namespace {

constexpr double kToRadians = 0.017453292519943295;
constexpr double kToDegrees = 57.29577951308232;

bool IsKind(KdvRef* v, int32_t k) { return v && v->Kind() == k; }
KdvRef* Num(KdvInterp* in, double v, int32_t line) { return NewDoubleThing(in, v, line); }

// The program-wide generator behind "random".
RRand48& ProgramRandom() {
  static RRand48 r(0);
  return r;
}

KdvRef* Xform(KdvInterp* in, const double (&rows)[4][3], int32_t line) {
  Transform t;
  std::memcpy(t.m, rows, sizeof t.m);
  return new TransformThing(in, t, line);
}

}  // namespace

void MathLibThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "MathLib %d", mode); }

KdvRef* MathLibThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  const int32_t n = args.Count();
  if (mode == 14) {
    if (n != 0) {
      interp->RunTimeError("bad math call argument count", line);
      return nullptr;
    }
    return Num(interp, ProgramRandom().Next() * 4.656612873077393e-10, line);
  }
  if (n < 1 || !args[0]) {
    interp->RunTimeError("bad math call argument count", line);
    return nullptr;
  }
  const double x = args[0]->ToDouble();
  const double y = n == 2 && args[1] ? args[1]->ToDouble() : 0.0;
  double r = 0;
  switch (mode) {
    case 0: r = std::fabs(x); break;
    case 1: r = std::sqrt(x); break;
    case 2: r = std::sin(x * kToRadians); break;
    case 3: r = std::cos(x * kToRadians); break;
    case 4: r = std::tan(x * kToRadians); break;
    case 5:
      if (n == 2)
        r = std::atan2(x, y) * kToDegrees;
      else if (n == 1)
        r = std::atan(x) * kToDegrees;
      else
        interp->RunTimeError("atan needs 1 or 2 args", line);
      break;
    case 6: r = std::log(x); break;
    case 7: r = std::exp(x); break;
    case 8:
      if (n != 2) interp->RunTimeError("pow needs exactly 2 args", line);
      r = std::pow(x, y);
      break;
    case 9: r = std::floor(x); break;
    case 10: r = std::ceil(x); break;
    case 11: r = KdvInt32(x); break;
    case 12:
      if (n != 2) interp->RunTimeError("fmin needs exactly 2 args", line);
      r = std::fmin(x, y);
      break;
    case 13:
      if (n != 2) interp->RunTimeError("fmax needs exactly 2 args", line);
      r = std::fmax(x, y);
      break;
    default: return nullptr;
  }
  return Num(interp, r, line);
}

KdvRef* DateTimeThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 1 || !args[0]) return nullptr;
  char fmt[1024];
  args[0]->TextInto(fmt, sizeof fmt);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char out[1024];
  // A format whose text does not fit gives the empty string.
  if (std::strftime(out, sizeof out, fmt, &tm) == 0) out[0] = 0;
  return NewStringThing(interp, out, line);
}

void MessageThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Message %d", mode); }

KdvRef* MessageThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 1 || !args[0]) return nullptr;
  Str text;
  args[0]->GetText(text);
  if (mode == 0) {
    UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_INFO);
    return nullptr;
  }
  const int32_t a = UiMessageBox("Zentrovue", text.Text(), UIB_YESNOCANCEL | UII_QUESTION);
  return NewStringThing(interp, a == UIA_YES ? "yes" : a == UIA_NO ? "no" : "cancel", line);
}

KdvRef* MakePointThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 2 || !IsKind(args[0], VK_NUMBER) || !IsKind(args[1], VK_NUMBER)) return nullptr;
  return NewPointThing(interp, args[0]->ToDouble(), args[1]->ToDouble(), line);
}

KdvRef* MakeVectorThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 3) return nullptr;
  double v[3];
  for (int32_t i = 0; i < 3; ++i) {
    if (!IsKind(args[i], VK_NUMBER)) return nullptr;
    v[i] = args[i]->ToDouble();
  }
  return NewVectorThing(interp, v, line);
}

KdvRef* MakeTransformThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  double rows[4][3] = {};
  if (args.Count() == 4) {
    for (int32_t i = 0; i < 4; ++i) {
      if (!IsKind(args[i], VK_VECTOR)) return nullptr;
      args[i]->GetVector(rows[i]);
    }
    return Xform(interp, rows, line);
  }
  if (args.Count() == 1 && IsKind(args[0], VK_NUMBER)) {
    const double s = args[0]->ToDouble();
    rows[0][0] = rows[1][1] = rows[2][2] = s;
    return Xform(interp, rows, line);
  }
  // One vector, or anything else: no value.
  return nullptr;
}

KdvRef* IdentityMapThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 1 || !IsKind(args[0], VK_NUMBER)) return nullptr;
  const int32_t n = KdvInt32(args[0]->ToDouble());
  return new ZvxIntListThing(interp, nullptr, n > 0 ? n : 0, 0, line);
}

void SpecialTransformThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "SpecialTransform"); }

KdvRef* SpecialTransformThing::Call(const char* name, Tab<KdvRef*>& args, int32_t line) {
  const int32_t which = mode >= 0 && mode < 6 ? mode : 0;
  const bool wantsVector = which == 3;
  if (args.Count() != 1 || !IsKind(args[0], wantsVector ? VK_VECTOR : VK_NUMBER)) return KdvRef::Call(name, args, line);
  double r[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  if (which == 3) {
    args[0]->GetVector(r[3]);
    return Xform(interp, r, line);
  }
  const double v = args[0]->ToDouble();
  if (which <= 2) {
    const double a = v * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
    if (which == 0) {
      r[1][1] = c, r[1][2] = s, r[2][1] = -s, r[2][2] = c;
    } else if (which == 1) {
      r[0][0] = c, r[0][2] = -s, r[2][0] = s, r[2][2] = c;
    } else {
      r[0][0] = c, r[0][1] = s, r[1][0] = -s, r[1][1] = c;
    }
    return Xform(interp, r, line);
  }
  Transform toInternal, toUser;
  const int32_t m = KdvInt32(v);
  if (m < -1 || m > 2) return nullptr;
  if (CurrentKdvHost().AxisXforms(interp->doc, m, &toInternal, &toUser) < 0) return nullptr;
  return new TransformThing(interp, which == 4 ? toUser : toInternal, line);
}

KdvRef* NewSplineInterpolatorThing::Call(const char*, Tab<KdvRef*>&, int32_t line) {
  return new SplineInterpolatorThing(interp, line);
}

// ---- integer list

ZvxIntListThing::ZvxIntListThing(KdvInterp* in, const int32_t* values, int32_t n, int32_t offset, int32_t ln)
    : KdvRef(in, ln), n_(n > 0 ? n : 0) {
  v_ = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n_ > 0 ? n_ : 1)));
  if (!v_) throw std::bad_alloc();
  for (int32_t i = 0; i < n_; ++i) v_[i] = values ? values[i] + offset : i + 1;
}
ZvxIntListThing::~ZvxIntListThing() { std::free(v_); }
KdvRef* ZvxIntListThing::Clone() { return new ZvxIntListThing(interp, v_, n_, 0, line); }
void ZvxIntListThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ZvxIntList %p", static_cast<void*>(v_)); }

double ZvxIntListThing::Compare(KdvRef* other) {
  auto* o = dynamic_cast<ZvxIntListThing*>(other);
  if (!o) return 1;
  return static_cast<double>(o->v_ - v_);
}

KdvRef* ZvxIntListThing::GetElem(int32_t index, int32_t ln) {
  if (index < 1 || index > n_) {
    interp->RunTimeError("object index out of range", ln);
    return nullptr;
  }
  elem_ = KdvHold(Num(interp, v_[index - 1], ln));
  return elem_.Get();
}

// ---- spline interpolator

KdvRef* SplineInterpolatorThing::Clone() {
  auto* c = new SplineInterpolatorThing(interp, line);
  for (int32_t i = 0; i < x_.Count(); ++i) c->Add(x_[i], y_[i]);
  return c;
}

void SplineInterpolatorThing::Describe(char* b) {
  std::snprintf(b, kDescribeSize, "SplineInterpolator %p", static_cast<void*>(this));
}

double SplineInterpolatorThing::Compare(KdvRef* other) {
  auto* o = dynamic_cast<SplineInterpolatorThing*>(other);
  if (!o) return 1;
  return static_cast<double>(o - this);
}

KdvRef* SplineInterpolatorThing::GetElem(int32_t index, int32_t ln) {
  if (index < 1 || index > x_.Count()) {
    interp->RunTimeError("point index out of range", ln);
    return nullptr;
  }
  elem_ = KdvHold(NewPointThing(interp, x_[index - 1], y_[index - 1], ln));
  return elem_.Get();
}

void SplineInterpolatorThing::Add(double x, double y) {
  x_.Append(x);
  y_.Append(y);
  prepared_ = false;
}

void SplineInterpolatorThing::Prepare() {
  const int32_t n = x_.Count();
  y2_.SetCount(n);
  CuSplineSetup(x_.Data(), y_.Data(), n, y2_.Data());
  prepared_ = true;
}

double SplineInterpolatorThing::Interpolate(double x) {
  const int32_t n = x_.Count();
  if (n == 0) return 0;
  if (!prepared_) Prepare();
  return CuSplineEval(x_.Data(), y_.Data(), y2_.Data(), n, x);
}

double SplineInterpolatorThing::Invert(double y) {
  const int32_t n = x_.Count();
  if (n == 0) return 0;
  if (!prepared_) Prepare();
  const bool down = y_[0] > y_[n - 1];
  if (down ? y >= y_[0] : y <= y_[0]) return x_[0];
  if (down ? y <= y_[n - 1] : y >= y_[n - 1]) return x_[n - 1];
  // A knot at the value, or the interval whose ends enclose it.
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (y_[mid] == y) return x_[mid];
    if (down ? y_[mid] > y : y_[mid] < y)
      lo = mid;
    else
      hi = mid;
  }
  // Ridders' method on g = s (S - y), negative at the interval's start.
  const double s = down ? -1.0 : 1.0;
  auto g = [&](double x) { return s * (CuSplineEval(x_.Data(), y_.Data(), y2_.Data(), n, x) - y); };
  double xl = x_[lo], xh = x_[hi], gl = g(xl), gh = g(xh);
  const double tol = (x_[hi] - x_[lo]) * 1e-10;
  double answer = xl - (xh - xl), xm = xl;
  for (int32_t pass = 0; pass < 50; ++pass) {
    xm = 0.5 * (xl + xh);
    const double gm = g(xm), r = std::sqrt(gm * gm - gl * gh);
    if (r == 0) return xm;
    const double xnew = xm + (xm - xl) * (gl >= gh ? 1.0 : -1.0) * gm / r;
    if (std::fabs(xnew - answer) < tol) return answer;
    answer = xnew;
    const double gnew = g(xnew);
    if (gnew == 0) return xnew;
    if (xnew > xm) {
      if (gnew < 0)
        xl = xnew, gl = gnew;
      else if (gm < 0)
        xl = xm, gl = gm, xh = xnew, gh = gnew;
      else
        xh = xm, gh = gm;
    } else {
      if (gm < 0)
        xl = xm, gl = gm;
      else if (gnew < 0)
        xl = xnew, gl = gnew, xh = xm, gh = gm;
      else
        xh = xnew, gh = gnew;
    }
    if (xh - xl < tol) break;
  }
  return xm;
}

bool SplineInterpolatorThing::KnotsIncrease() const {
  for (int32_t i = 1; i < x_.Count(); ++i)
    if (!(x_[i] > x_[i - 1])) return false;
  return true;
}

KdvRef* SplineInterpolatorThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  const int32_t n = args.Count();
  if (std::strcmp(name, "Add") == 0 && n == 2 && args[0] && args[1]) {
    Add(args[0]->ToDouble(), args[1]->ToDouble());
    return nullptr;
  }
  const bool interpolate = std::strcmp(name, "Interpolate") == 0, invert = std::strcmp(name, "Invert") == 0;
  if ((interpolate || invert) && n == 1 && args[0]) {
    // Equal or falling x would give the evaluator empty intervals.
    if (!KnotsIncrease()) {
      interp->RunTimeError("spline knots must have strictly increasing x", ln);
      return nullptr;
    }
    const double v = args[0]->ToDouble();
    return Num(interp, interpolate ? Interpolate(v) : Invert(v), ln);
  }
  return KdvRef::Call(name, args, ln);
}
