// Geometry value types: 3-vectors, 2-D points and rigid transforms with the
// Euler-angle conventions. Points are row vectors: p maps to p*R + origin, and
// a*b applies a, then b.
#pragma once

#include <cmath>

class Matrix;

struct Vector {
  double x = 0.0, y = 0.0, z = 0.0;

  Vector() = default;
  constexpr Vector(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  // Component copy from any three consecutive doubles.
  static Vector FromArray(const double* p) { return Vector(p[0], p[1], p[2]); }

  Vector operator+(const Vector& b) const { return Vector(x + b.x, y + b.y, z + b.z); }
  Vector operator-(const Vector& b) const { return Vector(x - b.x, y - b.y, z - b.z); }
  Vector operator-() const { return Vector(-x, -y, -z); }
  Vector operator*(double s) const { return Vector(x * s, y * s, z * s); }
  Vector operator/(double s) const { return Vector(x / s, y / s, z / s); }
  Vector& operator+=(const Vector& b) { x += b.x; y += b.y; z += b.z; return *this; }
  Vector& operator-=(const Vector& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  Vector& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
  bool operator==(const Vector& b) const = default;

  double Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Unit vector; a zero vector stays zero.
  Vector Normalized() const {
    const double len = Length();
    return len > 0.0 ? Vector(x / len, y / len, z / len) : Vector();
  }
};

inline Vector operator*(double s, const Vector& v) { return v * s; }
inline double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector Cross(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// Component-wise product.
inline Vector CompMul(const Vector& a, const Vector& b) { return Vector(a.x * b.x, a.y * b.y, a.z * b.z); }

// Single-precision vector for bulk arrays.
struct FVector {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  FVector() = default;
  constexpr FVector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  explicit FVector(const Vector& v)
      : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z)) {}
  Vector ToVector() const { return Vector(x, y, z); }
  bool operator==(const FVector& b) const = default;
};

// 2-D image position.
struct Point {
  double x = 0.0, y = 0.0;

  Point() = default;
  constexpr Point(double ax, double ay) : x(ax), y(ay) {}
  Point operator+(const Point& b) const { return Point(x + b.x, y + b.y); }
  Point operator-(const Point& b) const { return Point(x - b.x, y - b.y); }
  Point operator*(double s) const { return Point(x * s, y * s); }
  bool operator==(const Point& b) const = default;
};

// Distance of (x, y) from the segment (ax, ay)-(bx, by).
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by);

// Rows: X axis, Y axis, Z axis, origin. Default: identity.
struct Transform {
  double m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

  Vector Row(int i) const { return Vector(m[i][0], m[i][1], m[i][2]); }
  void SetRow(int i, const Vector& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
  Vector Origin() const { return Row(3); }

  void SetIdentity() { *this = Transform(); }
  // Applies this, then b.
  Transform operator*(const Transform& b) const;
  static Transform Inverse(const Transform& a);
  // From a 3x4 matrix in column-vector form: columns X, Y, Z, origin.
  static Transform FromMatrix(const Matrix& mat);

  // Set the rotation of the given angles (radians about X, Y, Z), origin zero.
  void RotFromAnglesXYZ(const Vector& a);
  void RotFromAnglesZYX(const Vector& a);
  void RotFromAnglesZXY(const Vector& a);
  void RotFromAnglesYXZ(const Vector& a);

  bool operator==(const Transform& b) const = default;
};
static_assert(sizeof(Transform) == 12 * sizeof(double), "Transform is 12 doubles");

// p*R + origin.
Vector operator*(const Vector& p, const Transform& t);
// d*R: a direction, origin ignored.
Vector RotateVector(const Vector& d, const Transform& t);

// Angles (radians, about X, Y, Z) of the rotation of t in each order.
Vector AnglesXYZ(const Transform& t);
Vector AnglesZYX(const Transform& t);
Vector AnglesZXY(const Transform& t);
Vector AnglesYXZ(const Transform& t);

// The triple equivalent to a (degrees) closest to the reference r (degrees).
Vector NearestAnglesXYZ(const Vector& a, const Vector& r);
Vector NearestAnglesZYX(const Vector& a, const Vector& r);
Vector NearestAnglesZXY(const Vector& a, const Vector& r);
Vector NearestAnglesYXZ(const Vector& a, const Vector& r);

// Stored order numbers; any other number means ZXY.
enum EulerOrder { EULER_ZXY = 0, EULER_XYZ = 1, EULER_ZYX = 2, EULER_YXZ = 3 };
void RotFromAngles(Transform& t, int order, const Vector& a);
Vector AnglesOf(const Transform& t, int order);
Vector NearestAngles(int order, const Vector& a, const Vector& r);

// Re-orthonormalises the rotation rows keeping the Z axis (world up +Z); origin untouched.
void OrthoKeepZ(Transform& t);
