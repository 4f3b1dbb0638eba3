/*
 * Fills float images whose red and green channels say where each pixel lies in another image. A
 * Fill function packs its arguments into a task, RunRows spreads the rows over workers, and the
 * task clears a row before mapping its pixels. Each pixel goes from its centre to a viewing ray
 * and from there to a target position, both in normalised coordinates from -1 to 1 with -1 at the
 * top. Pixels that cannot be mapped keep the cleared colour and mask 0.
 */
#include "lens/solvermaps.h"

#include <cmath>

#include "lens/lenssolver.h"
#include "numeric/vec3.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Normalised coordinates of a pixel centre.
void PixelCentre(const SolverMapPixels& m, int32_t col, int32_t row, double& x, double& y) {
  // With width 4, columns 0 and 3 give -0.75 and 0.75; the half pixel samples centres, not edges.
  x = (col + 0.5) * 2 / m.width - 1;
  y = (row + 0.5) * 2 / m.height - 1;
}

// A NaN fails the comparisons, so it is rejected too unless overrangeOK is set.
bool InRange(const QyLensSolver& s, double e, double f) {
  return s.overrangeOK || (std::fabs(e) <= 1 && std::fabs(f) <= 1);
}

void Put(SolverMapPixels& m, int32_t col, int32_t row, double red, double green) {
  float* p = m.rgb + row * m.rowFloats + 3 * static_cast<int64_t>(col);
  p[0] = static_cast<float>(red);
  p[1] = static_cast<float>(green);
  p[2] = 0.0f;
  m.mask[row * m.maskRowBytes + col] = 255;
}

void ClearRow(SolverMapPixels& m, int32_t row) {
  float* p = m.rgb + row * m.rowFloats;
  for (int64_t i = 0; i < 3 * static_cast<int64_t>(m.width); ++i) p[i] = 1.0f;
  uint8_t* k = m.mask + row * m.maskRowBytes;
  for (int32_t i = 0; i < m.width; ++i) k[i] = 0;
}

}  // namespace

int32_t VRMapPixel(const QyLensSolver& s, int32_t col, int32_t row, SolverMapPixels& image, int32_t direction) {
  double x, y, e, f;
  PixelCentre(image, col, row, x, y);
  bool ok;
  if (direction == 0) {
    // The centre (0, 0) becomes the ray (0, 0, -1), and the top edge, y = -1, gives latitude -90
    // degrees and so the ray straight up.
    const double lat = (y + 1) * kPi / 2 - kPi / 2, lon = (x + 1) * kPi - kPi;
    const double d[3] = {std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat)};
    double p[2] = {0.0, 0.0};
    ok = s.RayToImage(d, p);
    e = p[0];
    f = p[1];
  } else {
    double d[3] = {0.0, 0.0, -1.0};
    s.ImageToRay(x, y, d);
    // Inverse of the branch above: the angles are scaled by 1/(2 pi) and 1/pi, so the forward ray
    // gives (0, 0) and the ray straight up gives f = -1.
    e = ((std::atan2(d[0], -d[2]) + kPi) * 0.15915494309189535) * 2 - 1;
    f = ((kPi / 2 - std::atan2(d[1], std::sqrt(d[2] * d[2] + d[0] * d[0]))) * 0.3183098861837907) * 2 - 1;
    ok = true;
  }
  if (!ok || !InRange(s, e, f)) return 0;
  Put(image, col, row, e * 0.5 + 0.5, 0.5 - f * 0.5);
  return 1;
}

int32_t LinMapPixel(const QyLensSolver& s, int32_t col, int32_t row, SolverMapPixels& image, int32_t direction,
                    int32_t otherW, int32_t otherH) {
  double x, y, e = 0.0, f = 0.0;
  PixelCentre(image, col, row, x, y);
  bool ok;
  if (direction != 0) {
    double d[3] = {0.0, 0.0, -1.0};
    s.ImageToRay(x, y, d);
    // Only rays with negative z meet the plane z = -1; the test also keeps the divisions below
    // away from zero.
    ok = d[2] < 0;
    if (ok) {
      e = (-1 / d[2]) * d[0] * s.focal;
      f = (-1 / d[2]) * d[1] * s.focal * s.outaspect * -1;
    }
  } else {
    const Vector u = Vec3Unit(Vector(x / s.focal, -y / (s.focal * s.outaspect), -1));
    const double d[3] = {u.x, u.y, u.z};
    double p[2] = {0.0, 0.0};
    ok = s.RayToImage(d, p);
    e = p[0];
    f = p[1];
  }
  if (!ok || !InRange(s, e, f)) return 0;
  const double w = otherW, h = otherH;
  // The half-pixel terms cancel: for w = 1920 and e = 0 this is (960 - 0.5 + 0.5) / 1920 = 0.5.
  // Both sizes must be non-zero.
  const double red = (((e + 1) * 0.5 * w - 0.5) + 0.5) / w;
  const double green = 1 - (((f + 1) * 0.5 * h - 0.5) + 0.5) / h;
  Put(image, col, row, red, green);
  return 1;
}

// Writes just the rows it is given and reads the solver through a const pointer, so calls on
// separate row ranges need no lock.
void QyLensSolverSaveVRTask::Run(int first, int count, int) {
  for (int r = first; r < first + count; ++r) {
    ClearRow(*image, r);
    for (int32_t c = 0; c < mapWidth; ++c) VRMapPixel(*solver, c, r, *image, direction);
  }
}

void QyLensSolverSaveLinTask::Run(int first, int count, int) {
  for (int r = first; r < first + count; ++r) {
    ClearRow(*image, r);
    for (int32_t c = 0; c < mapWidth; ++c) LinMapPixel(*solver, c, r, *image, direction, otherW, otherH);
  }
}

namespace {
void RunRows(ParallelTask& task, int32_t rows, ParallelTaskPool* pool) {
  if (pool)
    pool->Run(task, 0, rows, 4);
  else
    RunParallel(task, 0, rows, 4);
}
}  // namespace

void FillVRMap(const QyLensSolver& s, SolverMapPixels& image, int32_t direction, ParallelTaskPool* pool) {
  QyLensSolverSaveVRTask task;
  task.solver = &s;
  task.mapWidth = image.width;
  task.image = &image;
  task.direction = direction;
  RunRows(task, image.height, pool);
}

void FillLinMap(const QyLensSolver& s, SolverMapPixels& image, int32_t direction, int32_t otherW, int32_t otherH,
                ParallelTaskPool* pool) {
  QyLensSolverSaveLinTask task;
  task.solver = &s;
  task.mapWidth = image.width;
  task.image = &image;
  task.direction = direction;
  task.otherW = otherW;
  task.otherH = otherH;
  RunRows(task, image.height, pool);
}
