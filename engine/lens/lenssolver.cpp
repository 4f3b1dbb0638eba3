#include "lens/lenssolver.h"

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
