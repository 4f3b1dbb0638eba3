/*
 * Holds an FBX scene in memory and computes transforms, animation values, camera lenses, mesh
 * edges and file paths from it. An object made with a scene is owned by that scene's object list;
 * one made without a scene is taken in when it is connected to something that has one. Objects
 * refer to each other through raw pointers in paired source and destination lists, so links are
 * made and cut through the connect and disconnect calls. Typed property members are handles to
 * named records stored in the object, and animation curves hang off those records by layer.
 * Evaluating a node reads its properties at a time, lets curves replace the stored numbers, and
 * composes the results up the parent chain. The time mode, the fixed clock and the manager are
 * shared by the whole process.
 */
#include "fbx/fbxscene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace zv::fbx {

// ---------------------------------------------------------------- matrices

namespace {
// Radians in one degree: multiply by it to go from degrees to radians, divide to go back. Angles
// in this code's interfaces are in degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Math form (column vectors) of a stored matrix: M[r][c] = m[c][r].
using M4 = std::array<std::array<double, 4>, 4>;
// Transposes, because the stored form keeps the translation in row 3 while the math form keeps it
// in column 3. Formulas can then be written right to left, with the rightmost factor acting first.
M4 ToMath(const FbxAMatrix& a) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[size_t(i)][size_t(j)] = a.m[j][i];
  return r;
}
FbxAMatrix FromMath(const M4& r) {
  FbxAMatrix a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a.m[j][i] = r[size_t(i)][size_t(j)];
  return a;
}
// Plain product in math form: the result applies b to a point first and a second. Translate times
// Scale therefore scales, then moves.
M4 Mul(const M4& a, const M4& b) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[size_t(i)][size_t(k)] * b[size_t(k)][size_t(j)];
      r[size_t(i)][size_t(j)] = s;
    }
  return r;
}
// Counterclockwise rotation about one axis, with 0, 1 and 2 for X, Y and Z. Taking the other two
// axes in cyclic order gives the right signs for all three: for axis 2 they are 0 and 1, so 90
// degrees takes +X to +Y.
M4 RotAxis(int axis, double deg) {
  M4 r{};
  for (int i = 0; i < 4; ++i) r[size_t(i)][size_t(i)] = 1;
  const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  r[size_t(a)][size_t(a)] = c;
  r[size_t(a)][size_t(b)] = -s;
  r[size_t(b)][size_t(a)] = s;
  r[size_t(b)][size_t(b)] = c;
  return r;
}
}  // namespace

void FbxAMatrix::SetIdentity() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

// Builds one matrix per axis and multiplies them so that the first named axis stands rightmost.
// For eEulerXZY the product is y * (z * x): x turns the point, then z, then y. An order not listed
// in the switch falls to the default, which is X, then Y, then Z.
FbxAMatrix FbxRotationMatrix(const FbxVector4& d, EFbxRotationOrder order) {
  const M4 x = RotAxis(0, d[0]), y = RotAxis(1, d[1]), z = RotAxis(2, d[2]);
  M4 r;
  switch (order) {  // the first named axis turns first
    case eEulerXZY: r = Mul(y, Mul(z, x)); break;
    case eEulerYZX: r = Mul(x, Mul(z, y)); break;
    case eEulerYXZ: r = Mul(z, Mul(x, y)); break;
    case eEulerZXY: r = Mul(y, Mul(x, z)); break;
    case eEulerZYX: r = Mul(x, Mul(y, z)); break;
    default: r = Mul(z, Mul(y, x)); break;
  }
  return FromMath(r);
}

FbxVector4 FbxAMatrix::GetT() const { return FbxVector4(m[3][0], m[3][1], m[3][2], 1.0); }

// Each stored row is the image of one local axis, so its length is that axis's scale. The lengths
// alone lose the sign; the determinant shows whether the matrix mirrors.
FbxVector4 FbxAMatrix::GetS() const {
  FbxVector4 s;
  for (int r = 0; r < 3; ++r) s[r] = std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
  s[3] = 1.0;
  // A mirrored matrix gets a negative x scale.
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // The determinant can't tell which axis was flipped, so the sign goes to x by convention. A
  // matrix built with scale (1, -1, 1) reads back as (-1, 1, 1), and GetR divides by the same
  // signed scale so that the two still describe one matrix together.
  if (det < 0) s[0] = -s[0];
  return s;
}

// Recovers X, Y, Z Euler angles in degrees, for the order in which X turns first. This is the
// inverse of what SetTRS builds, so other rotation orders don't come back as the angles they were
// made from. A row with zero scale has no direction left and is read as zeros.
FbxVector4 FbxAMatrix::GetR() const {
  const FbxVector4 s = GetS();
  // Rotation in math form, scale removed: column c of the math form is row c stored.
  double R[3][3];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) R[r][c] = s[c] != 0 ? m[c][r] / s[c] : 0.0;
  // R = Rz * Ry * Rx.
  double x, y, z;
  // In Rz * Ry * Rx the entry at row 2, column 0 is -sin(y), so y comes from one entry and x and z
  // from ratios that share the factor cos(y).
  const double sy = -R[2][0];
  // Near y = 90 degrees cos(y) vanishes, and x and z turn about the same axis, so just their
  // combination is defined. z is fixed at 0 and x takes the whole turn. The tolerance also keeps
  // asin away from arguments that rounding has pushed past 1.
  if (sy >= 1.0 - 1e-12) {
    y = 90.0;
    x = std::atan2(R[0][1], R[1][1]) / kDeg;
    z = 0.0;
  } else if (sy <= -1.0 + 1e-12) {
    y = -90.0;
    x = std::atan2(-R[0][1], R[1][1]) / kDeg;
    z = 0.0;
  } else {
    y = std::asin(sy) / kDeg;
    x = std::atan2(R[2][1], R[2][2]) / kDeg;
    z = std::atan2(R[1][0], R[0][0]) / kDeg;
  }
  return FbxVector4(x, y, z, 0.0);
}

void FbxAMatrix::SetT(const FbxVector4& t) {
  m[3][0] = t[0];
  m[3][1] = t[1];
  m[3][2] = t[2];
  m[3][3] = 1.0;
}

// Takes the matrix apart and rebuilds it with one part replaced. The arguments are computed before
// SetTRS writes to m, so reading and writing the same matrix is fine here. Shear does not survive
// the round trip, since translation, rotation and scale can't express it.
void FbxAMatrix::SetR(const FbxVector4& r) { SetTRS(GetT(), r, GetS()); }
void FbxAMatrix::SetS(const FbxVector4& s) { SetTRS(GetT(), GetR(), s); }

// Scales row i by s[i], which in math form is rotation * scale: the scale acts along the local
// axes before the turn. The last column is reset as well, so nothing of the old matrix remains.
void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) {
  const FbxAMatrix rot = FbxRotationMatrix(r, eEulerXYZ);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = rot.m[i][j] * s[i];
    m[i][3] = 0.0;
  }
  SetT(t);
}

// Goes through the math form, so a * b applies b first. That is why a global transform is written
// parent * local.
FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& b) const { return FromMath(Mul(ToMath(*this), ToMath(b))); }

// Exact comparison with no tolerance: matrices that reach the same transform by different
// arithmetic may compare unequal.
bool FbxAMatrix::operator==(const FbxAMatrix& b) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != b.m[i][j]) return false;
  return true;
}

// Treats p as a row vector times the stored matrix. p[3] weighs the translation: with 1 the point
// is moved, with 0 just turned and scaled. GetT returns 1 there, so its result can be passed in
// directly.
FbxVector4 FbxAMatrix::MultT(const FbxVector4& p) const {
  FbxVector4 r;
  for (int c = 0; c < 4; ++c) r[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + p[3] * m[3][c];
  return r;
}

FbxAMatrix FbxAMatrix::Inverse() const {
  // Gauss-Jordan on the stored form.
  double a[4][8];
  // The left half starts as the matrix and the right half as the identity. Row operations that
  // turn the left half into the identity turn the right half into the inverse.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[i][j] : (j - 4 == i ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c) {
    // Picks the largest remaining entry of the column as the pivot. This avoids dividing by a zero
    // on the diagonal of a matrix that can still be inverted, and keeps rounding errors small.
    int piv = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    // With no usable pivot the matrix is singular, and the caller gets a default-constructed
    // matrix, with no separate sign of failure.
    if (std::fabs(a[piv][c]) < 1e-300) return FbxAMatrix();
    if (piv != c)
      for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[piv][j]);
    // Copied first because the loop overwrites a[c][c]; dividing by the live entry would leave the
    // columns after it divided by 1. The factor f below is copied for the same reason.
    const double d = a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] /= d;
    for (int r = 0; r < 4; ++r)
      if (r != c) {
        const double f = a[r][c];
        for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
      }
  }
  FbxAMatrix out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = a[i][j + 4];
  return out;
}

// ---------------------------------------------------------------- time

namespace {
// Process-wide time settings, not tied to any scene. gTimeMode never holds eDefaultMode, because
// SetGlobalTimeMode replaces it; GetFrameRate relies on that when it resolves the default.
FbxTime::EMode gTimeMode = FbxTime::eFrames30;
double gCustomRate = 30.0;
int gTimeCode = 127;

// Frames per second, indexed by EMode, so the order has to follow the enum. The fractions over
// 1001 are the NTSC rates: 30000 / 1001 is about 29.97.
const double kRates[FbxTime::eModesCount] = {30.0, 120.0, 100.0, 60.0, 50.0, 48.0, 30.0, 30.0,
                                             30000.0 / 1001.0, 30000.0 / 1001.0, 25.0, 24.0, 1000.0,
                                             24000.0 / 1001.0, -1.0, 96.0, 72.0, 60000.0 / 1001.0,
                                             120000.0 / 1001.0};
}  // namespace

// Resolves the default mode to the global one first, since the global one may itself be eCustom.
// Modes outside the table give 30, so callers can divide by a fixed rate.
double FbxTime::GetFrameRate(EMode mode) {
  if (mode == eDefaultMode) mode = gTimeMode;
  if (mode == eCustom) return gCustomRate;
  if (mode < 0 || mode >= eModesCount) return 30.0;
  return kRates[mode];
}

void FbxTime::SetGlobalTimeMode(EMode mode, double frameRate) {
  gTimeMode = mode == eDefaultMode ? eFrames30 : mode;
  // A custom mode without a positive rate keeps the custom rate set before, which is 30 at start.
  // This keeps zero and negative rates out of the frame conversions.
  if (mode == eCustom && frameRate > 0) gCustomRate = frameRate;
}
FbxTime::EMode FbxTime::GetGlobalTimeMode() { return gTimeMode; }
void FbxTime::SetTimeCodeDefinition(int v) { gTimeCode = v; }
int FbxTime::GetTimeCodeDefinition() { return gTimeCode; }

// Returns the first mode in table order within the given precision, not the nearest one. 30
// matches slot 6 although slot 7 holds the same rate, and a wide precision can make 29.97 match 30
// before the search reaches 30000 / 1001. eDefaultMode means that no mode matched.
FbxTime::EMode FbxTime::ConvertFrameRateToTimeMode(double rate, double precision) {
  for (int k = 1; k < eModesCount; ++k)
    if (k != eCustom && std::fabs(kRates[k] - rate) <= precision) return EMode(k);
  return eDefaultMode;
}

void FbxTime::SetFrame(int64_t frame, EMode mode) {
  const double rate = GetFrameRate(mode);
  // Rounds to the nearest tick, because frames at the rates over 1001 need not fall on whole
  // ticks. GetFrameCount allows for this rounding.
  mTime = int64_t(std::llround(double(frame) * double(kOneSecond) / rate));
}

int64_t FbxTime::GetFrameCount(EMode mode) const {
  const double rate = GetFrameRate(mode);
  // The small addition makes up for SetFrame's rounding: a tick that lands just under a frame
  // boundary would otherwise count as the frame before. floor also keeps negative times
  // consistent, so half a frame before zero is frame -1, not 0.
  return int64_t(std::floor(double(mTime) * rate / double(kOneSecond) + 1e-6));
}

// ---------------------------------------------------------------- properties

bool FbxProperty::Set(double v) {
  if (!mData) return false;
  // Keeps the number of components, at least one, and clears those after the first: a three-number
  // property set to 5 becomes 5, 0, 0. The vector overloads replace the whole list, and its length
  // with it.
  mData->num.assign(std::max<size_t>(1, mData->num.size()), 0.0);
  mData->num[0] = v;
  return true;
}
bool FbxProperty::Set(const FbxDouble2& v) {
  if (!mData) return false;
  mData->num = {v[0], v[1]};
  return true;
}
bool FbxProperty::Set(const FbxDouble3& v) {
  if (!mData) return false;
  mData->num = {v[0], v[1], v[2]};
  return true;
}
bool FbxProperty::Set(const FbxDouble4& v) {
  if (!mData) return false;
  mData->num = {v[0], v[1], v[2], v[3]};
  return true;
}
bool FbxProperty::Set(const char* s) {
  if (!mData) return false;
  // Null is stored as empty text. The numbers are left as they were; isText marks the record as a
  // text value.
  mData->text = s ? s : "";
  mData->isText = true;
  return true;
}
// Components the record doesn't have keep the value that a default-constructed FbxDouble3 gives
// them, so a shorter list can be read this way.
FbxDouble3 FbxProperty::GetDouble3() const {
  FbxDouble3 r;
  if (mData)
    for (size_t k = 0; k < 3 && k < mData->num.size(); ++k) r[int(k)] = mData->num[k];
  return r;
}
FbxDouble4 FbxProperty::GetDouble4() const {
  FbxDouble4 r;
  if (mData)
    for (size_t k = 0; k < 4 && k < mData->num.size(); ++k) r[int(k)] = mData->num[k];
  return r;
}

// A duplicate adds nothing but still reports success. The list holds plain pointers and the source
// object gets no link back, which is why FbxScene::DestroyObject has to search the properties of
// all the scene's objects.
bool FbxProperty::ConnectSrcObject(FbxObject* obj) {
  if (!mData || !obj) return false;
  if (std::find(mData->srcObjects.begin(), mData->srcObjects.end(), obj) == mData->srcObjects.end())
    mData->srcObjects.push_back(obj);
  return true;
}
FbxObject* FbxProperty::GetSrcObject(int k) const {
  return mData && k >= 0 && k < int(mData->srcObjects.size()) ? mData->srcObjects[size_t(k)] : nullptr;
}
bool FbxProperty::DisconnectAllSrcObject() {
  if (!mData) return false;
  mData->srcObjects.clear();
  return true;
}

// Finds the curve node that animates this property on one layer, and makes it on request. There is
// at most one per layer, since the search comes first. Creation needs an owner that belongs to a
// scene, because the new node is owned by that scene.
FbxAnimCurveNode* FbxProperty::GetCurveNode(FbxAnimLayer* layer, bool create) {
  if (!mData || !layer) return nullptr;
  for (FbxAnimCurveNode* n : mData->curveNodes)
    if (n->layer == layer) return n;
  if (!create || !mOwner || !mOwner->GetScene()) return nullptr;
  const std::string& nm = mData->name;
  // The three local transform properties get one-letter node names; others use their own name.
  const char* shortName = nm == "Lcl Translation" ? "T" : nm == "Lcl Rotation" ? "R" : nm == "Lcl Scaling" ? "S" : nm.c_str();
  FbxAnimCurveNode* n = FbxAnimCurveNode::Create(mOwner->GetScene(), shortName);
  // Three or more numbers give three channels named X, Y and Z; fewer give a single channel named
  // after the property. GetCurve and EvaluateValue3 depend on these names.
  const size_t count = mData->num.size() >= 3 ? 3 : 1;
  for (size_t k = 0; k < count; ++k) {
    FbxAnimCurveNode::Channel c;
    c.name = count == 3 ? std::string(1, char('X' + k)) : nm;
    c.value = k < mData->num.size() ? mData->num[k] : 0.0;
    n->channels.push_back(c);
  }
  // The node is tied in from both sides: it knows its layer and target property, and both the
  // layer and the property list it. The next call for this layer finds it through the property's
  // list.
  n->layer = layer;
  n->target = mOwner;
  n->targetProperty = nm;
  layer->curveNodes.push_back(n);
  mData->curveNodes.push_back(n);
  return n;
}

// Returns the curve of one channel. Without a channel name it answers just for single-channel
// nodes, so asking for translation without X, Y or Z gives null. A name that differs from the
// property's own also gives null.
FbxAnimCurve* FbxProperty::GetCurve(FbxAnimLayer* layer, const char* name, const char* channel, bool create) {
  if (!mData || (name && mData->name != name)) return nullptr;
  FbxAnimCurveNode* n = GetCurveNode(layer, create);
  if (!n) return nullptr;
  for (FbxAnimCurveNode::Channel& c : n->channels) {
    const bool match = channel ? c.name == channel : n->channels.size() == 1;
    if (!match) continue;
    if (!c.curve && create) {
      c.curve = FbxAnimCurve::Create(mOwner->GetScene(), "");
      // The new curve starts from the channel's stored value, so it evaluates to that value until
      // it gets keys.
      c.curve->defaultValue = c.value;
    }
    return c.curve;
  }
  return nullptr;
}

double FbxProperty::EvaluateValue(FbxTime t) const { return EvaluateValue3(t)[0]; }

// Starts from the stored numbers and replaces the components that have a curve with keys. A
// translation with keys on Y alone keeps its stored X and Z.
FbxDouble3 FbxProperty::EvaluateValue3(FbxTime t) const {
  FbxDouble3 v = GetDouble3();
  if (!mData || !mOwner || !mOwner->GetScene() || mData->curveNodes.empty()) return v;
  const FbxAnimStack* stack = mOwner->GetScene()->GetCurrentAnimationStack();
  // Just the first layer of the current stack is evaluated; layers are not blended. With no stack
  // or no layer, the property's first curve node is used whatever its layer.
  const FbxAnimLayer* layer = stack ? stack->GetMember(0) : nullptr;
  for (const FbxAnimCurveNode* n : mData->curveNodes) {
    if (layer && n->layer != layer) continue;
    for (size_t k = 0; k < n->channels.size(); ++k) {
      const std::string& c = n->channels[k].name;
      // Known channel names choose the component; other names fall back to their position, so the
      // single channel of a scalar property writes component 0, the one EvaluateValue returns.
      const int at = c == "X" ? 0 : c == "Y" ? 1 : c == "Z" ? 2 : int(k);
      if (at < 3 && n->channels[k].curve && n->channels[k].curve->KeyGetCount() > 0)
        v[at] = n->channels[k].curve->Evaluate(t);
    }
    break;
  }
  return v;
}

// ---------------------------------------------------------------- objects

FbxObject::FbxObject(FbxScene* scene, const char* name) : mName(name ? name : ""), mScene(scene) {
  if (scene) {
    mId = scene->NextId();
    scene->mObjects.emplace_back(this);
  }
}

FbxObject::~FbxObject() = default;

// The handle points at the record itself, not at a slot in mProps. Records are allocated one by
// one, so handles kept in members stay valid while further properties are added. A name that isn't
// found gives an invalid handle whose setters return false.
FbxProperty FbxObject::FindProperty(const char* name, bool caseSensitive) const {
  for (const auto& p : mProps)
    if (caseSensitive ? p->name == name : strcasecmp(p->name.c_str(), name) == 0)
      return FbxProperty(const_cast<FbxObject*>(this), p.get());
  return FbxProperty();
}

// If the name exists, the present record is returned unchanged and the given type and default are
// ignored. A derived class that wants another default for an inherited property therefore has to
// call Set on it.
FbxProperty FbxObject::AddProperty(const char* name, const char* type, const char* label, const char* flags,
                                   std::vector<double> num) {
  FbxProperty p = FindProperty(name);
  if (p.IsValid()) return p;
  auto d = std::make_unique<FbxPropData>();
  d->name = name;
  d->type = type;
  d->label = label;
  d->flags = flags;
  d->num = std::move(num);
  mProps.push_back(std::move(d));
  return FbxProperty(this, mProps.back().get());
}

// Unlike AddProperty, this overwrites the text of a property that already exists.
FbxProperty FbxObject::AddTextProperty(const char* name, const char* type, const char* value) {
  FbxProperty p = AddProperty(name, type, "", "", {});
  p.Data()->isText = true;
  p.Data()->text = value ? value : "";
  return p;
}

// Links obj as a source of this object and records the way back in obj's destination list; both
// lists have to change together. An object that has no scene yet is first adopted into this one's.
// Connecting twice succeeds without adding a second link.
bool FbxObject::ConnectSrcObject(FbxObject* obj) {
  if (!obj || obj == this) return false;
  if (!obj->mScene && mScene) mScene->Adopt(obj);
  if (std::find(mSrc.begin(), mSrc.end(), obj) != mSrc.end()) return true;
  mSrc.push_back(obj);
  obj->mDst.push_back(this);
  return true;
}

bool FbxObject::DisconnectSrcObject(FbxObject* obj) {
  auto it = std::find(mSrc.begin(), mSrc.end(), obj);
  if (it == mSrc.end()) return false;
  mSrc.erase(it);
  obj->mDst.erase(std::remove(obj->mDst.begin(), obj->mDst.end(), this), obj->mDst.end());
  return true;
}

// A scene deletes itself and with it what it owns. For another object the scene drops the links
// and deletes it, so the pointer must not be used after this call. An object without a scene is
// left as it is.
void FbxObject::Destroy(bool) {
  if (FbxScene* self = dynamic_cast<FbxScene*>(this)) {
    delete self;
    return;
  }
  if (mScene) mScene->DestroyObject(this);
}

// ---------------------------------------------------------------- animation

FbxAnimCurve* FbxAnimCurve::Create(FbxScene* scene, const char* name) { return new FbxAnimCurve(scene, name); }

// Restores the time order that KeyAdd and Evaluate need for their binary searches. KeySet may
// change a key's time without moving it, so this has to follow such edits. Keys with equal times
// keep their relative order.
void FbxAnimCurve::KeyModifyEnd() {
  std::stable_sort(mKeys.begin(), mKeys.end(), [](const FbxAnimCurveKey& a, const FbxAnimCurveKey& b) { return a.time < b.time; });
}

// Returns the index of the key at this time and adds one if there is none. An insertion shifts the
// indices of all later keys, so indices saved earlier may no longer fit.
int FbxAnimCurve::KeyAdd(FbxTime time, int* last) {
  auto it = std::lower_bound(mKeys.begin(), mKeys.end(), time, [](const FbxAnimCurveKey& k, FbxTime t) { return k.time < t; });
  int index = int(it - mKeys.begin());
  if (it == mKeys.end() || !(it->time == time)) {
    FbxAnimCurveKey k;
    k.time = time;
    // The new key is sampled from the curve as it stands, so the curve still passes through its
    // old value at this time. Sampling has to come before the insertion.
    k.value = mKeys.empty() ? SafeFloat(defaultValue) : Evaluate(time);
    mKeys.insert(it, k);
  }
  if (last) *last = index;
  return index;
}

// Overwrites a key in place; an index out of range is ignored. Interpolation, tangent and weight
// modes use separate bits of one flags word. data holds the right slope of this key, the left
// slope of the next key, then the two weights.
void FbxAnimCurve::KeySet(int index, FbxTime time, float value, FbxAnimCurveDef::EInterpolationType interpolation,
                          FbxAnimCurveDef::ETangentMode tangentMode, float data0, float data1,
                          FbxAnimCurveDef::EWeightedMode weightedMode, float weight0, float weight1, float, float) {
  if (index < 0 || index >= KeyGetCount()) return;
  FbxAnimCurveKey& k = mKeys[size_t(index)];
  k.time = time;
  k.value = value;
  k.flags = int(interpolation) | int(tangentMode) | int(weightedMode);
  k.data[0] = data0;
  k.data[1] = data1;
  k.data[2] = weight0;
  k.data[3] = weight1;
}

// Tests constant, then linear, and treats a key with neither bit as cubic. The index is not
// checked, so k must be a valid key.
FbxAnimCurveDef::EInterpolationType FbxAnimCurve::KeyGetInterpolation(int k) const {
  const int f = mKeys[size_t(k)].flags;
  if (f & FbxAnimCurveDef::eInterpolationConstant) return FbxAnimCurveDef::eInterpolationConstant;
  if (f & FbxAnimCurveDef::eInterpolationLinear) return FbxAnimCurveDef::eInterpolationLinear;
  return FbxAnimCurveDef::eInterpolationCubic;
}

// Outside the keyed range the first or last value holds. Inside it, the mode of the earlier key
// decides the shape of the whole segment. The keys have to be sorted by time.
float FbxAnimCurve::Evaluate(FbxTime time) const {
  if (mKeys.empty()) return SafeFloat(defaultValue);
  if (!(mKeys.front().time < time)) return mKeys.front().value;
  if (!(time < mKeys.back().time)) return mKeys.back().value;
  // Finds the first key later than the time. The two tests above guarantee that a key exists on
  // each side, so both *it and it - 1 are valid.
  auto it = std::upper_bound(mKeys.begin(), mKeys.end(), time, [](FbxTime t, const FbxAnimCurveKey& k) { return t < k.time; });
  const FbxAnimCurveKey& b = *it;
  const FbxAnimCurveKey& a = *(it - 1);
  const double span = double(b.time.Get() - a.time.Get());
  // Position within the segment, from 0 up to but not including 1. With keys at 0 s and 2 s, a
  // time of 0.5 s gives 0.25, and values 0 and 10 then give 2.5 in linear mode.
  const double u = span > 0 ? double(time.Get() - a.time.Get()) / span : 0.0;
  const int ia = int(&a - mKeys.data());
  switch (KeyGetInterpolation(ia)) {
    case FbxAnimCurveDef::eInterpolationConstant: return a.value;
    case FbxAnimCurveDef::eInterpolationLinear: return SafeFloat(a.value + (double(b.value) - a.value) * u);
    default: {
      // Hermite from the right slope of a and the left slope of b (values per second).
      const double dt = span / double(FbxTime::kOneSecond);
      const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
      const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
      return SafeFloat(h00 * a.value + h10 * dt * a.data[0] + h01 * b.value + h11 * dt * a.data[1]);
    }
  }
}

FbxAnimCurveNode* FbxAnimCurveNode::Create(FbxScene* scene, const char* name) { return new FbxAnimCurveNode(scene, name); }
FbxAnimCurve* FbxAnimCurveNode::GetCurve(int channel, int) const {
  return channel >= 0 && channel < int(channels.size()) ? channels[size_t(channel)].curve : nullptr;
}
FbxAnimLayer* FbxAnimLayer::Create(FbxScene* scene, const char* name) { return new FbxAnimLayer(scene, name); }

// Time spans live in properties as tick counts held in doubles. A double holds whole numbers
// exactly up to 2^53, so longer tick counts may round.
FbxAnimStack::FbxAnimStack(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  AddProperty("LocalStart", "KTime", "Time", "", {0});
  AddProperty("LocalStop", "KTime", "Time", "", {0});
  AddProperty("ReferenceStart", "KTime", "Time", "", {0});
  AddProperty("ReferenceStop", "KTime", "Time", "", {0});
}
FbxAnimStack* FbxAnimStack::Create(FbxScene* scene, const char* name) { return new FbxAnimStack(scene, name); }
bool FbxAnimStack::AddMember(FbxAnimLayer* layer) {
  if (!layer) return false;
  if (std::find(layers.begin(), layers.end(), layer) == layers.end()) layers.push_back(layer);
  return true;
}
void FbxAnimStack::SetLocalTimeSpan(const FbxTimeSpan& s) {
  FindProperty("LocalStart").Set(double(s.start.Get()));
  FindProperty("LocalStop").Set(double(s.stop.Get()));
}
FbxTimeSpan FbxAnimStack::GetLocalTimeSpan() const {
  return FbxTimeSpan(FbxTime(SafeInt(FindProperty("LocalStart").GetDouble())), FbxTime(SafeInt(FindProperty("LocalStop").GetDouble())));
}
void FbxAnimStack::SetReferenceTimeSpan(const FbxTimeSpan& s) {
  FindProperty("ReferenceStart").Set(double(s.start.Get()));
  FindProperty("ReferenceStop").Set(double(s.stop.Get()));
}
FbxTimeSpan FbxAnimStack::GetReferenceTimeSpan() const {
  return FbxTimeSpan(FbxTime(SafeInt(FindProperty("ReferenceStart").GetDouble())),
                     FbxTime(SafeInt(FindProperty("ReferenceStop").GetDouble())));
}

// ---------------------------------------------------------------- attributes

FbxNodeAttribute::FbxNodeAttribute(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  Color = AddProperty("Color", "ColorRGB", "Color", "", {0.8, 0.8, 0.8});
}
// Finds the k-th node that uses this attribute by walking the destination list and skipping
// destinations that aren't nodes. k is counted down on nodes alone; when it runs out of them the
// result is null.
FbxNode* FbxNodeAttribute::GetNode(int k) const {
  for (FbxObject* o : mDst)
    if (FbxNode* n = dynamic_cast<FbxNode*>(o))
      if (k-- == 0) return n;
  return nullptr;
}

FbxNull::FbxNull(FbxScene* scene, const char* name) : FbxNodeAttribute(scene, name) {
  AddProperty("Size", "double", "Number", "", {100.0});
  AddProperty("Look", "enum", "", "", {1});
}
FbxNull* FbxNull::Create(FbxScene* scene, const char* name) { return new FbxNull(scene, name); }

FbxMarker::FbxMarker(FbxScene* scene, const char* name) : FbxNodeAttribute(scene, name) {
  Look = AddProperty("Look", "enum", "", "", {1});
  Size = AddProperty("Size", "double", "Number", "", {100.0});
  ShowLabel = AddProperty("ShowLabel", "bool", "", "", {0});
}
FbxMarker* FbxMarker::Create(FbxScene* scene, const char* name) { return new FbxMarker(scene, name); }

FbxSkeleton::FbxSkeleton(FbxScene* scene, const char* name) : FbxNodeAttribute(scene, name) {
  Size = AddProperty("Size", "double", "Number", "", {100.0});
  LimbLength = AddProperty("LimbLength", "double", "Number", "H", {1.0});
}
FbxSkeleton* FbxSkeleton::Create(FbxScene* scene, const char* name) { return new FbxSkeleton(scene, name); }
bool FbxSkeleton::SetLimbNodeColor(const FbxColor& c) { return Color.Set(c); }

FbxTypedAttribute::FbxTypedAttribute(FbxScene* scene, const char* name, EType type, const char* subClass)
    : FbxNodeAttribute(scene, name), mType(type), mSub(subClass ? subClass : "") {}
FbxTypedAttribute* FbxTypedAttribute::Create(FbxScene* scene, const char* name, EType type, const char* subClass) {
  return new FbxTypedAttribute(scene, name, type, subClass);
}
// Exact, case-sensitive lookup; names not in the table give eNull.
FbxNodeAttribute::EType FbxTypedAttribute::TypeOfSubClass(const std::string& subClass) {
  static const struct {
    const char* name;
    EType type;
  } kTypes[] = {{"Nurbs", eNurbs},
                {"NurbsSurface", eNurbsSurface},
                {"NurbsCurve", eNurbsCurve},
                {"TrimNurbsSurface", eTrimNurbsSurface},
                {"Patch", ePatch},
                {"Boundary", eBoundary},
                {"Shape", eShape},
                {"SubDiv", eSubDiv},
                {"CachedEffect", eCachedEffect},
                {"LodGroup", eLODGroup},
                {"CameraSwitcher", eCameraSwitcher},
                {"OpticalReference", eOpticalReference},
                {"OpticalMarker", eOpticalMarker}};
  for (const auto& t : kTypes)
    if (subClass == t.name) return t.type;
  return eNull;
}

FbxLight::FbxLight(FbxScene* scene, const char* name) : FbxNodeAttribute(scene, name) {
  // The base constructor has already made Color with its grey default, and AddProperty would
  // return that record unchanged, so white has to be set explicitly.
  Color.Set(FbxDouble3(1, 1, 1));
  LightType = AddProperty("LightType", "enum", "", "", {0});
  CastLight = AddProperty("CastLightOnObject", "bool", "", "", {1});
  CastShadows = AddProperty("CastShadows", "bool", "", "", {0});
  Intensity = AddProperty("Intensity", "Number", "", "A", {100.0});
}
FbxLight* FbxLight::Create(FbxScene* scene, const char* name) { return new FbxLight(scene, name); }

FbxCamera::FbxCamera(FbxScene* scene, const char* name) : FbxNodeAttribute(scene, name) {
  FieldOfView = AddProperty("FieldOfView", "FieldOfView", "", "A", {40.0});
  FieldOfViewX = AddProperty("FieldOfViewX", "FieldOfViewX", "", "A", {1.0});
  FieldOfViewY = AddProperty("FieldOfViewY", "FieldOfViewY", "", "A", {1.0});
  FocalLength = AddProperty("FocalLength", "Number", "", "A", {34.89327621672628});
  FilmWidth = AddProperty("FilmWidth", "double", "Number", "", {0.816});
  FilmHeight = AddProperty("FilmHeight", "double", "Number", "", {0.612});
  FilmAspectRatio = AddProperty("FilmAspectRatio", "double", "Number", "", {0.816 / 0.612});
  AspectWidth = AddProperty("AspectWidth", "double", "Number", "", {320});
  AspectHeight = AddProperty("AspectHeight", "double", "Number", "", {200});
  AspectRatioMode = AddProperty("AspectRatioMode", "enum", "", "", {0});
  PixelAspectRatio = AddProperty("PixelAspectRatio", "double", "Number", "", {1.0});
  ApertureMode = AddProperty("ApertureMode", "enum", "", "", {2});
  ApertureFormat = AddProperty("ApertureFormat", "enum", "", "", {2});
  FitImage = AddProperty("FitImage", "bool", "", "", {0});
  LockMode = AddProperty("LockMode", "bool", "", "", {0});
  NearPlane = AddProperty("NearPlane", "double", "Number", "", {10.0});
  FarPlane = AddProperty("FarPlane", "double", "Number", "", {4000.0});
  AutoComputeClipPanes = AddProperty("AutoComputeClipPanes", "bool", "", "", {0});
  BackPlaneDistance = AddProperty("BackPlaneDistance", "Number", "", "A", {100.0});
  BackPlaneDistanceMode = AddProperty("BackPlaneDistanceMode", "enum", "", "", {1});
  ShowBackplate = AddProperty("ShowBackplate", "bool", "", "", {0});
  BackgroundTexture = AddProperty("Background Texture", "object", "", "", {});
  // Has to come last: it reads the aperture mode and film size through the handles bound above,
  // and replaces either the focal length or the field of view given as a default.
  SyncLens();
}
FbxCamera* FbxCamera::Create(FbxScene* scene, const char* name) { return new FbxCamera(scene, name); }

void FbxCamera::SetAspect(EAspectRatioMode mode, double width, double height) {
  AspectRatioMode.Set(int(mode));
  AspectWidth.Set(width);
  AspectHeight.Set(height);
}

// The aspect ratio follows the film size, except when the height isn't positive, where the old
// ratio stays to avoid a division by zero. A changed film size also changes the lens relation,
// hence the sync.
void FbxCamera::SetApertureWidth(double inches) {
  FilmWidth.Set(inches);
  if (FilmHeight.GetDouble() > 0) FilmAspectRatio.Set(inches / FilmHeight.GetDouble());
  SyncLens();
}
void FbxCamera::SetApertureHeight(double inches) {
  FilmHeight.Set(inches);
  if (inches > 0) FilmAspectRatio.Set(FilmWidth.GetDouble() / inches);
  SyncLens();
}

// Angle seen through a film of the given size: 2 * atan(film / (2 * focal)), in degrees. Film
// sizes are in inches, and 25.4 turns them into the millimetres of the focal length. eVertical
// measures along the film height, other modes along the width.
double FbxCamera::ComputeFieldOfView(double focal) const {
  const double film = (GetApertureMode() == eVertical ? FilmHeight.GetDouble() : FilmWidth.GetDouble()) * 25.4;
  return focal > 0 ? 2.0 * std::atan(film / (2.0 * focal)) / kDeg : 0.0;
}
// The inverse of ComputeFieldOfView, with the same choice of film side. In eVertical mode a film
// height of 0.612 inches is 15.5448 mm, so 40 degrees gives about 21.35 mm. An angle of zero has
// no finite focal length and returns 0.
double FbxCamera::ComputeFocalLength(double fov) const {
  const double film = (GetApertureMode() == eVertical ? FilmHeight.GetDouble() : FilmWidth.GetDouble()) * 25.4;
  const double t = std::tan(fov * kDeg / 2.0);
  return t > 0 ? film / (2.0 * t) : 0.0;
}

// Field of view and focal length describe the same lens, so one drives the other. In eFocalLength
// mode the focal length is the master; otherwise the field of view is. Setting the dependent one
// by hand lasts until the next sync.
void FbxCamera::SyncLens() {
  if (GetApertureMode() == eFocalLength) FieldOfView.Set(ComputeFieldOfView(FocalLength.GetDouble()));
  else FocalLength.Set(ComputeFocalLength(FieldOfView.GetDouble()));
}

// ---------------------------------------------------------------- layers and geometry

FbxLayerElementNormal* FbxLayerElementNormal::Create(FbxLayerContainer* owner, const char* name) {
  auto* e = new FbxLayerElementNormal;
  e->SetName(name);
  // With an owner the element is handed to its Own call; without one the caller holds the only
  // pointer. The UV and material versions work the same way.
  return owner ? owner->Own(e) : e;
}
FbxLayerElementUV* FbxLayerElementUV::Create(FbxLayerContainer* owner, const char* name) {
  auto* e = new FbxLayerElementUV;
  e->SetName(name);
  return owner ? owner->Own(e) : e;
}
FbxLayerElementMaterial* FbxLayerElementMaterial::Create(FbxLayerContainer* owner, const char* name) {
  auto* e = new FbxLayerElementMaterial;
  e->SetName(name);
  return owner ? owner->Own(e) : e;
}

// Keeps one entry per element type: a second call with the same type replaces the pointer. A null
// leaves an empty entry, which the geometry's UV count and lookup skip.
void FbxLayer::SetUVs(FbxLayerElementUV* e, FbxLayerElement::EType type) {
  for (auto& u : uvs)
    if (u.first == type) { u.second = e; return; }
  uvs.emplace_back(type, e);
}
FbxLayerElementUV* FbxLayer::GetUVs(FbxLayerElement::EType type) const {
  for (const auto& u : uvs)
    if (u.first == type) return u.second;
  return nullptr;
}

int FbxLayerContainer::CreateLayer() {
  // Layers are allocated one by one, so pointers to them stay valid when mLayers grows.
  mLayers.push_back(std::make_unique<FbxLayer>());
  return int(mLayers.size()) - 1;
}

FbxGeometryBase::FbxGeometryBase(FbxScene* scene, const char* name) : FbxLayerContainer(scene, name) {
  BBoxMin = AddProperty("BBoxMin", "Vector3D", "Vector", "", {0, 0, 0});
  BBoxMax = AddProperty("BBoxMax", "Vector3D", "Vector", "", {0, 0, 0});
}

void FbxGeometryBase::ComputeBBox() {
  // Without points the box keeps its former values.
  if (mPoints.empty()) return;
  // Starting from the first point avoids artificial limits, and a single point gives a box of zero
  // size at that point.
  FbxDouble3 lo(mPoints[0][0], mPoints[0][1], mPoints[0][2]), hi = lo;
  for (const FbxVector4& p : mPoints)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  BBoxMin.Set(lo);
  BBoxMax.Set(hi);
}

int FbxGeometryBase::GetElementNormalCount() const {
  int n = 0;
  for (const auto& l : mLayers)
    if (l->GetNormals()) ++n;
  return n;
}
// k counts just the layers that have normals. The order of the tests matters: k is lowered only
// after a layer has matched, so layers without normals don't use up an index.
FbxLayerElementNormal* FbxGeometryBase::GetElementNormal(int k) const {
  for (const auto& l : mLayers)
    if (l->GetNormals() && k-- == 0) return l->GetNormals();
  return nullptr;
}
int FbxGeometryBase::GetElementUVCount(FbxLayerElement::EType type) const {
  int n = 0;
  for (const auto& l : mLayers)
    for (const auto& u : l->uvs)
      if (u.second && (type == FbxLayerElement::eUnknown || u.first == type)) ++n;
  return n;
}
// Uses the same filter as GetElementUVCount, so indices from 0 to the count minus 1 are valid for
// the same type. eUnknown accepts UV sets of all types.
FbxLayerElementUV* FbxGeometryBase::GetElementUV(int k, FbxLayerElement::EType type) const {
  for (const auto& l : mLayers)
    for (const auto& u : l->uvs)
      if (u.second && (type == FbxLayerElement::eUnknown || u.first == type) && k-- == 0) return u.second;
  return nullptr;
}

int FbxGeometry::AddDeformer(FbxDeformer* d) {
  if (!d) return -1;
  mDeformers.push_back(d);
  ConnectSrcObject(d);
  return int(mDeformers.size()) - 1;
}
int FbxGeometry::GetDeformerCount(FbxDeformer::EDeformerType type) const {
  int n = 0;
  for (FbxDeformer* d : mDeformers)
    if (d->GetDeformerType() == type) ++n;
  return n;
}
// With eUnknown, k indexes the whole list and fits the index AddDeformer returned. With a type, k
// counts just the deformers of that type, so the two indices can differ.
FbxDeformer* FbxGeometry::GetDeformer(int k, FbxDeformer::EDeformerType type) const {
  for (FbxDeformer* d : mDeformers)
    if ((type == FbxDeformer::eUnknown || d->GetDeformerType() == type) && k-- == 0) return d;
  return nullptr;
}

FbxMesh::FbxMesh(FbxScene* scene, const char* name) : FbxGeometry(scene, name) {
  CastShadow = AddProperty("Casts Shadows", "bool", "", "", {1});
  ReceiveShadow = AddProperty("Receive Shadows", "bool", "", "", {1});
}
FbxMesh* FbxMesh::Create(FbxScene* scene, const char* name) { return new FbxMesh(scene, name); }
// Makes a mesh that belongs to no scene. It joins one when something in a scene connects to it,
// for example through SetNodeAttribute.
FbxMesh* FbxMesh::Create(FbxManager*, const char* name) { return new FbxMesh(nullptr, name); }

// Polygons are stored as one flat index list plus the offset at which each starts. A triangle
// followed by a quad gives starts 0 and 3 and seven indices. The arguments are not used.
void FbxMesh::BeginPolygon(int, int, int, bool) {
  mStarts.push_back(int(mIndices.size()));
  mOpen = true;
}
void FbxMesh::AddPolygon(int index, int) {
  // Lets a caller add indices without an explicit begin; further ones join the same polygon until
  // EndPolygon.
  if (!mOpen) BeginPolygon();
  mIndices.push_back(index);
}
void FbxMesh::EndPolygon() {
  mOpen = false;
  if (!mStarts.empty() && mStarts.back() == int(mIndices.size())) mStarts.pop_back();  // empty polygon
}
int FbxMesh::GetPolygonSize(int p) const {
  if (p < 0 || p >= int(mStarts.size())) return -1;
  // A polygon ends where the next one starts, and the last one ends with the index list. Starts 0
  // and 3 with seven indices give sizes 3 and 4.
  const int end = p + 1 < int(mStarts.size()) ? mStarts[size_t(p) + 1] : int(mIndices.size());
  return end - mStarts[size_t(p)];
}
int FbxMesh::GetPolygonVertex(int p, int k) const {
  const int n = GetPolygonSize(p);
  if (n < 0 || k < 0 || k >= n) return -1;
  const int v = mIndices[size_t(mStarts[size_t(p)] + k)];
  // Also returns -1 when the stored index has no control point, so a result of 0 or more can index
  // mPoints.
  return v >= 0 && v < int(mPoints.size()) ? v : -1;
}

// Has to be called again after polygons change, since the edges are indices into the
// polygon-vertex list. For triangles 0 1 2 and 2 1 3 the shared side 1-2 starts at positions 1 and
// 3; the result is 0, 1, 2, 4, 5.
void FbxMesh::BuildMeshEdgeArray() {
  // One edge per unordered pair of control points, named by the polygon-vertex
  // index where it first starts.
  mEdges.clear();
  std::vector<std::pair<uint64_t, int>> seen;
  seen.reserve(mIndices.size());
  for (int p = 0; p < GetPolygonCount(); ++p) {
    const int n = GetPolygonSize(p), s = mStarts[size_t(p)];
    for (int k = 0; k < n; ++k) {
      // The modulo closes the polygon, linking its last vertex to the first. Ordering the pair
      // lets neighbours that run along the side in opposite directions produce the same key.
      uint32_t a = uint32_t(mIndices[size_t(s + k)]), b = uint32_t(mIndices[size_t(s + (k + 1) % n)]);
      if (a > b) std::swap(a, b);
      seen.emplace_back((uint64_t(a) << 32) | b, s + k);
    }
  }
  // Brings equal pairs together. Pairs were added in rising position order and the sort is stable,
  // so the first entry of each group is the lowest position.
  std::stable_sort(seen.begin(), seen.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<int> first;
  for (size_t k = 0; k < seen.size(); ++k)
    if (k == 0 || seen[k].first != seen[k - 1].first) first.push_back(seen[k].second);
  // The groups are in order of control points; this puts the edges back in polygon-vertex order.
  std::sort(first.begin(), first.end());
  mEdges = std::move(first);
}

FbxLine::FbxLine(FbxScene* scene, const char* name) : FbxGeometry(scene, name) {
  Renderable = AddProperty("Renderable", "bool", "", "", {0});
}
FbxLine* FbxLine::Create(FbxScene* scene, const char* name) { return new FbxLine(scene, name); }
bool FbxLine::SetPointIndexAt(int pointIndex, int k, bool end) {
  if (k < 0 || k >= int(mIndex.size())) return false;
  // The last point of a line segment is marked by storing -index - 1. The extra 1 lets point 0 be
  // marked too: 0 becomes -1 and 4 becomes -5.
  mIndex[size_t(k)] = end ? -pointIndex - 1 : pointIndex;
  return true;
}

FbxCluster* FbxCluster::Create(FbxScene* scene, const char* name) { return new FbxCluster(scene, name); }
FbxSkin* FbxSkin::Create(FbxScene* scene, const char* name) { return new FbxSkin(scene, name); }
bool FbxSkin::AddCluster(FbxCluster* c) {
  if (!c) return false;
  mClusters.push_back(c);
  ConnectSrcObject(c);
  return true;
}

FbxVertexCacheDeformer::FbxVertexCacheDeformer(FbxScene* scene, const char* name) : FbxDeformer(scene, name) {
  Channel = AddTextProperty("Channel", "KString", "");
  CacheSet = AddTextProperty("CacheSet", "KString", "");
  ChannelType = AddProperty("ChannelType", "enum", "", "", {0});
  Active = AddProperty("Active", "bool", "", "", {0});
}
FbxVertexCacheDeformer* FbxVertexCacheDeformer::Create(FbxScene* scene, const char* name) {
  return new FbxVertexCacheDeformer(scene, name);
}

FbxCache* FbxCache::Create(FbxScene* scene, const char* name) { return new FbxCache(scene, name); }
void FbxCache::SetCacheFileName(const char* relative, const char* absolute) {
  mRelative = relative ? relative : "";
  mAbsolute = absolute ? absolute : "";
}

// ---------------------------------------------------------------- materials

FbxSurfaceMaterial::FbxSurfaceMaterial(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  ShadingModel = AddTextProperty("ShadingModel", "KString", "Lambert");
}
FbxSurfaceLambert::FbxSurfaceLambert(FbxScene* scene, const char* name) : FbxSurfaceMaterial(scene, name) {
  Emissive = AddProperty("EmissiveColor", "Color", "", "A", {0, 0, 0});
  EmissiveFactor = AddProperty("EmissiveFactor", "Number", "", "A", {1});
  Ambient = AddProperty("AmbientColor", "Color", "", "A", {0.2, 0.2, 0.2});
  AmbientFactor = AddProperty("AmbientFactor", "Number", "", "A", {1});
  Diffuse = AddProperty("DiffuseColor", "Color", "", "A", {0.8, 0.8, 0.8});
  DiffuseFactor = AddProperty("DiffuseFactor", "Number", "", "A", {1});
  TransparentColor = AddProperty("TransparentColor", "Color", "", "A", {0, 0, 0});
  TransparencyFactor = AddProperty("TransparencyFactor", "Number", "", "A", {0});
}
FbxSurfaceLambert* FbxSurfaceLambert::Create(FbxScene* scene, const char* name) { return new FbxSurfaceLambert(scene, name); }
FbxSurfacePhong::FbxSurfacePhong(FbxScene* scene, const char* name) : FbxSurfaceLambert(scene, name) {
  // The base constructor has already set the shading model to Lambert, so it is replaced here.
  ShadingModel.Set("Phong");
  Specular = AddProperty("SpecularColor", "Color", "", "A", {0.2, 0.2, 0.2});
  SpecularFactor = AddProperty("SpecularFactor", "Number", "", "A", {1});
  Shininess = AddProperty("ShininessExponent", "Number", "", "A", {20});
}
FbxSurfacePhong* FbxSurfacePhong::Create(FbxScene* scene, const char* name) { return new FbxSurfacePhong(scene, name); }

FbxVideo::FbxVideo(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  ImageSequence = AddProperty("ImageSequence", "bool", "", "", {0});
  ImageSequenceOffset = AddProperty("ImageSequenceOffset", "int", "Integer", "", {0});
  FrameRate = AddProperty("FrameRate", "double", "Number", "", {0});
  LastFrame = AddProperty("LastFrame", "int", "Integer", "", {0});
  StartFrame = AddProperty("StartFrame", "int", "Integer", "", {0});
  StopFrame = AddProperty("StopFrame", "int", "Integer", "", {0});
  PlaySpeed = AddProperty("PlaySpeed", "double", "Number", "", {1});
  FreeRunning = AddProperty("FreeRunning", "bool", "", "", {0});
  Loop = AddProperty("Loop", "bool", "", "", {0});
}
FbxVideo* FbxVideo::Create(FbxScene* scene, const char* name) { return new FbxVideo(scene, name); }
bool FbxVideo::SetFileName(const char* n) {
  // The stored name is normalised by MediaPath, so it may differ from the text passed in.
  mFileName = FbxPathUtils::MediaPath(n);
  return true;
}

FbxTexture::FbxTexture(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  TextureTypeUse = AddProperty("TextureTypeUse", "enum", "", "", {0});
  CurrentTextureBlendMode = AddProperty("CurrentTextureBlendMode", "enum", "", "", {1});
  UVSwap = AddProperty("UVSwap", "bool", "", "", {0});
  Translation = AddProperty("Translation", "Vector", "", "A", {0, 0, 0});
  Scaling = AddProperty("Scaling", "Vector", "", "A", {1, 1, 1});
  Rotation = AddProperty("Rotation", "Vector", "", "A", {0, 0, 0});
  UVSet = AddTextProperty("UVSet", "KString", "default");
  AddProperty("UseMaterial", "bool", "", "", {1});
}
FbxFileTexture* FbxFileTexture::Create(FbxScene* scene, const char* name) { return new FbxFileTexture(scene, name); }
bool FbxFileTexture::SetFileName(const char* n) {
  mFileName = FbxPathUtils::MediaPath(n);
  return true;
}

// ---------------------------------------------------------------- nodes

FbxNode::FbxNode(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  LclTranslation = AddProperty("Lcl Translation", "Lcl Translation", "", "A", {0, 0, 0});
  LclRotation = AddProperty("Lcl Rotation", "Lcl Rotation", "", "A", {0, 0, 0});
  LclScaling = AddProperty("Lcl Scaling", "Lcl Scaling", "", "A", {1, 1, 1});
  RotationOrder = AddProperty("RotationOrder", "enum", "", "", {0});
  RotationActive = AddProperty("RotationActive", "bool", "", "", {0});
  RotationOffset = AddProperty("RotationOffset", "Vector3D", "Vector", "", {0, 0, 0});
  RotationPivot = AddProperty("RotationPivot", "Vector3D", "Vector", "", {0, 0, 0});
  ScalingOffset = AddProperty("ScalingOffset", "Vector3D", "Vector", "", {0, 0, 0});
  ScalingPivot = AddProperty("ScalingPivot", "Vector3D", "Vector", "", {0, 0, 0});
  PreRotation = AddProperty("PreRotation", "Vector3D", "Vector", "", {0, 0, 0});
  PostRotation = AddProperty("PostRotation", "Vector3D", "Vector", "", {0, 0, 0});
  InheritType = AddProperty("InheritType", "enum", "", "", {1});
  GeometricTranslation = AddProperty("GeometricTranslation", "Vector3D", "Vector", "", {0, 0, 0});
  GeometricRotation = AddProperty("GeometricRotation", "Vector3D", "Vector", "", {0, 0, 0});
  GeometricScaling = AddProperty("GeometricScaling", "Vector3D", "Vector", "", {1, 1, 1});
  Visibility = AddProperty("Visibility", "Visibility", "", "A", {1});
  Show = AddProperty("Show", "bool", "", "", {1});
}
FbxNode* FbxNode::Create(FbxScene* scene, const char* name) { return new FbxNode(scene, name); }

const char* FbxNode::FileSubClass() const {
  if (!mAttribute) return "Null";
  switch (mAttribute->GetAttributeType()) {
    case FbxNodeAttribute::eMesh: return "Mesh";
    case FbxNodeAttribute::eCamera: return "Camera";
    case FbxNodeAttribute::eLight: return "Light";
    case FbxNodeAttribute::eMarker: return "Marker";
    case FbxNodeAttribute::eLine: return "Line";
    case FbxNodeAttribute::eSkeleton: return static_cast<FbxSkeleton*>(mAttribute)->FileSubClass();
    default: return "Null";
  }
}

// Moves child under this node, after the existing children. A child that has a parent is taken
// from it first, so a node never stands in two child lists. It returns false for null, for the
// node itself and for one of its ancestors.
bool FbxNode::AddChild(FbxNode* child) {
  if (!child || child == this) return false;
  if (!child->mScene && mScene) mScene->Adopt(child);
  for (FbxNode* a = mParent; a; a = a->mParent)
    if (a == child) return false;  // would make a cycle
  if (child->mParent) child->mParent->RemoveChild(child);
  child->mParent = this;
  mChildren.push_back(child);
  return true;
}

// Just detaches: the child still belongs to its scene and keeps its own children. Null means it
// wasn't a child of this node.
FbxNode* FbxNode::RemoveChild(FbxNode* child) {
  auto it = std::find(mChildren.begin(), mChildren.end(), child);
  if (it == mChildren.end()) return nullptr;
  mChildren.erase(it);
  child->mParent = nullptr;
  return child;
}

int FbxNode::GetChildCount(bool recursive) const {
  if (!recursive) return int(mChildren.size());
  int n = 0;
  // An explicit stack instead of recursion, so deep hierarchies don't use up the call stack. Each
  // visited node adds its children's number, so this node itself isn't counted.
  std::vector<const FbxNode*> todo{this};
  while (!todo.empty()) {
    const FbxNode* x = todo.back();
    todo.pop_back();
    n += int(x->mChildren.size());
    todo.insert(todo.end(), x->mChildren.begin(), x->mChildren.end());
  }
  return n;
}

// Among nodes with the same name, the one nearest to this node wins, and the first in child order
// on the same level. The node itself is not tested, and name must not be null because it is
// compared with a std::string.
FbxNode* FbxNode::FindChild(const char* name, bool recursive) const {
  // Breadth first: direct children before their descendants.
  std::vector<const FbxNode*> level{this};
  while (!level.empty()) {
    std::vector<const FbxNode*> next;
    for (const FbxNode* x : level)
      for (FbxNode* c : x->mChildren) {
        if (c->mName == name) return c;
        next.push_back(c);
      }
    if (!recursive) break;
    level.swap(next);
  }
  return nullptr;
}

// Returns the attribute that was replaced, which stays alive in its scene. The old one has to be
// disconnected so that its GetNode no longer finds this node. Null just removes the attribute.
FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* a) {
  FbxNodeAttribute* old = mAttribute;
  if (old) DisconnectSrcObject(old);
  mAttribute = a;
  if (a) ConnectSrcObject(a);
  return old;
}

// The result is the material's slot on this node. The same material may fill several slots, while
// the object connection exists just once; RemoveAllMaterials copes because a repeated disconnect
// does nothing.
int FbxNode::AddMaterial(FbxSurfaceMaterial* m) {
  if (!m) return -1;
  mMaterials.push_back(m);
  ConnectSrcObject(m);
  return int(mMaterials.size()) - 1;
}
void FbxNode::RemoveAllMaterials() {
  for (FbxSurfaceMaterial* m : mMaterials) DisconnectSrcObject(m);
  mMaterials.clear();
}

namespace {
M4 Translate(const FbxDouble3& t) {
  M4 r{};
  for (int i = 0; i < 4; ++i) r[size_t(i)][size_t(i)] = 1;
  for (int k = 0; k < 3; ++k) r[size_t(k)][3] = t[k];
  return r;
}
M4 Scale(const FbxDouble3& s) {
  M4 r{};
  for (int k = 0; k < 3; ++k) r[size_t(k)][size_t(k)] = s[k];
  r[3][3] = 1;
  return r;
}
FbxDouble3 Neg(const FbxDouble3& v) { return FbxDouble3(-v[0], -v[1], -v[2]); }
M4 Rot(const FbxDouble3& d, EFbxRotationOrder o) { return ToMath(FbxRotationMatrix(FbxVector4(d[0], d[1], d[2]), o)); }
// Transposes the upper 3x3 part, which for a pure rotation is its inverse, cheaper and more exact
// than a general inversion.
M4 Transpose3(const M4& a) {
  M4 r = a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[size_t(i)][size_t(j)] = a[size_t(j)][size_t(i)];
  return r;
}
}  // namespace

FbxVector4 FbxNode::EvaluateLocalTranslation(FbxTime t) const { return FbxVector4(LclTranslation.EvaluateValue3(t)); }
FbxVector4 FbxNode::EvaluateLocalRotation(FbxTime t) const { return FbxVector4(LclRotation.EvaluateValue3(t)); }

// Composes the local matrix from the animated translation, rotation and scaling and from the
// pivots and offsets, which are read as stored values and not animated here. The rightmost factor
// acts on a point first.
FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime t, EPivotSet) const {
  const FbxDouble3 T = LclTranslation.EvaluateValue3(t), R = LclRotation.EvaluateValue3(t), S = LclScaling.EvaluateValue3(t);
  int order = RotationOrder.GetInt();
  // The order comes from a property that can hold any integer, so values outside the enum fall
  // back to XYZ before the cast.
  if (order < 0 || order > eEulerZYX) order = eEulerXYZ;
  const FbxDouble3 Rp = RotationPivot.GetDouble3(), Sp = ScalingPivot.GetDouble3();
  // T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
  const M4 rpost = Transpose3(Rot(PostRotation.GetDouble3(), eEulerXYZ));
  M4 m = Translate(T);
  m = Mul(m, Translate(RotationOffset.GetDouble3()));
  // Rp and its inverse below enclose the rotations, so the pivot point stays in place: with Rp (1,
  // 0, 0) and 90 degrees about Z, the point (1, 0, 0) goes to the origin, turns there and comes
  // back.
  m = Mul(m, Translate(Rp));
  m = Mul(m, Rot(PreRotation.GetDouble3(), eEulerXYZ));
  m = Mul(m, Rot(R, EFbxRotationOrder(order)));
  m = Mul(m, rpost);
  m = Mul(m, Translate(Neg(Rp)));
  m = Mul(m, Translate(ScalingOffset.GetDouble3()));
  // Scaling is enclosed by its own pivot in the same way: with Sp (1, 0, 0) and a scale of 2, x =
  // 1 stays at 1 and x = 2 goes to 3.
  m = Mul(m, Translate(Sp));
  m = Mul(m, Scale(S));
  m = Mul(m, Translate(Neg(Sp)));
  return FromMath(m);
}

// Evaluates the whole parent chain at one time on each call and caches nothing.
FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime t, EPivotSet pivotSet, bool, bool) const {
  // From the top ancestor down, without recursion.
  std::vector<const FbxNode*> chain;
  for (const FbxNode* n = this; n; n = n->mParent) chain.push_back(n);
  FbxAMatrix g = chain.back()->EvaluateLocalTransform(t, pivotSet);
  // The last entry is the top ancestor, already in g, so the loop runs from the one below it down
  // to this node at index 0. Each node applies its own inherit type to the global matrix of its
  // parent.
  for (size_t k = chain.size() - 1; k-- > 0;) g = chain[k]->Inherit(g, chain[k]->EvaluateLocalTransform(t, pivotSet));
  return g;
}

// Combines a parent's global matrix with this node's local one. For types other than the two
// named, a plain product is used, in which an uneven parent scale can shear a rotated child.
FbxAMatrix FbxNode::Inherit(const FbxAMatrix& parent, const FbxAMatrix& local) const {
  const int inherit = InheritType.GetInt();
  if (inherit != eInheritRrSs && inherit != eInheritRrs) return parent * local;
  // Rotation and scale inherited apart: the parent's scale acts after the
  // child's rotation (RrSs), or not at all (Rrs).
  const FbxVector4 ps = parent.GetS(), ls = local.GetS();
  FbxAMatrix pr = parent, lr = local;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Dividing each row by its scale leaves the rotation alone. GetS gives mirrored matrices a
      // negative x scale, so the division takes out the mirroring too. Rows with zero scale become
      // zeros instead of a division by zero.
      pr.m[r][c] = ps[r] != 0 ? parent.m[r][c] / ps[r] : 0.0;
      lr.m[r][c] = ls[r] != 0 ? local.m[r][c] / ls[r] : 0.0;
    }
  pr.SetT(FbxVector4(0, 0, 0));
  lr.SetT(FbxVector4(0, 0, 0));
  const FbxAMatrix rot = pr * lr;
  FbxVector4 s = ls;
  // Scales are combined axis by axis along the child's own axes. A parent scale of 2 and a child
  // scale of 3 give 6 with RrSs and 3 with Rrs.
  if (inherit == eInheritRrSs)
    for (int k = 0; k < 3; ++k) s[k] *= ps[k];
  FbxAMatrix g = rot;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g.m[r][c] = rot.m[r][c] * s[r];
  // The position goes through the full parent matrix in both modes, so the parent's scale still
  // stretches the child's offset even when Rrs keeps it away from the child's size.
  g.SetT(parent.MultT(local.GetT()));
  return g;
}

// ---------------------------------------------------------------- document

const FbxSystemUnit FbxSystemUnit::mm(0.1), FbxSystemUnit::cm(1.0), FbxSystemUnit::dm(10.0),
    FbxSystemUnit::m(100.0), FbxSystemUnit::km(100000.0), FbxSystemUnit::Inch(2.54), FbxSystemUnit::Foot(30.48),
    FbxSystemUnit::Yard(91.44), FbxSystemUnit::Mile(160934.4);

// The defaults describe a Y-up system with unit scale 1, a one-second timeline starting at 0, and
// time mode 11, which is 24 frames per second in the rate table.
FbxGlobalSettings::FbxGlobalSettings(FbxScene* scene) : FbxObject(scene, "GlobalSettings") {
  UpAxis = AddProperty("UpAxis", "int", "Integer", "", {1});
  UpAxisSign = AddProperty("UpAxisSign", "int", "Integer", "", {1});
  FrontAxis = AddProperty("FrontAxis", "int", "Integer", "", {2});
  FrontAxisSign = AddProperty("FrontAxisSign", "int", "Integer", "", {1});
  CoordAxis = AddProperty("CoordAxis", "int", "Integer", "", {0});
  CoordAxisSign = AddProperty("CoordAxisSign", "int", "Integer", "", {1});
  OriginalUpAxis = AddProperty("OriginalUpAxis", "int", "Integer", "", {-1});
  OriginalUpAxisSign = AddProperty("OriginalUpAxisSign", "int", "Integer", "", {1});
  UnitScaleFactor = AddProperty("UnitScaleFactor", "double", "Number", "", {1});
  OriginalUnitScaleFactor = AddProperty("OriginalUnitScaleFactor", "double", "Number", "", {1});
  AmbientColor = AddProperty("AmbientColor", "ColorRGB", "Color", "", {0, 0, 0});
  DefaultCamera = AddTextProperty("DefaultCamera", "KString", "Producer Perspective");
  TimeMode = AddProperty("TimeMode", "enum", "", "", {11});
  TimeProtocol = AddProperty("TimeProtocol", "enum", "", "", {2});
  SnapOnFrameMode = AddProperty("SnapOnFrameMode", "enum", "", "", {0});
  TimeSpanStart = AddProperty("TimeSpanStart", "KTime", "Time", "", {0});
  TimeSpanStop = AddProperty("TimeSpanStop", "KTime", "Time", "", {double(FbxTime::kOneSecond)});
  CustomFrameRate = AddProperty("CustomFrameRate", "double", "Number", "", {-1});
  CurrentTimeMarker = AddProperty("CurrentTimeMarker", "int", "Integer", "", {-1});
}

void FbxGlobalSettings::SetTimelineDefaultTimeSpan(const FbxTimeSpan& s) {
  TimeSpanStart.Set(double(s.start.Get()));
  TimeSpanStop.Set(double(s.stop.Get()));
}
void FbxGlobalSettings::GetTimelineDefaultTimeSpan(FbxTimeSpan& s) const {
  s.Set(FbxTime(SafeInt(TimeSpanStart.GetDouble())), FbxTime(SafeInt(TimeSpanStop.GetDouble())));
}
FbxColor FbxGlobalSettings::GetAmbientColor() const {
  const FbxDouble3 c = AmbientColor.GetDouble3();
  return FbxColor(c[0], c[1], c[2]);
}

FbxDocumentInfo::FbxDocumentInfo(FbxScene* scene, const char* name) : FbxObject(scene, name) {
  Original_ApplicationVendor = AddTextProperty("Original|ApplicationVendor", "KString", "");
  Original_ApplicationName = AddTextProperty("Original|ApplicationName", "KString", "");
  Original_ApplicationVersion = AddTextProperty("Original|ApplicationVersion", "KString", "");
  Original_FileName = AddTextProperty("Original|FileName", "KString", "");
  Original_DateTime_GMT = AddTextProperty("Original|DateTime_GMT", "DateTime", "");
  LastSaved_ApplicationVendor = AddTextProperty("LastSaved|ApplicationVendor", "KString", "");
  LastSaved_ApplicationName = AddTextProperty("LastSaved|ApplicationName", "KString", "");
  LastSaved_ApplicationVersion = AddTextProperty("LastSaved|ApplicationVersion", "KString", "");
  LastSaved_DateTime_GMT = AddTextProperty("LastSaved|DateTime_GMT", "DateTime", "");
}
FbxDocumentInfo* FbxDocumentInfo::Create(FbxScene* scene, const char* name) { return new FbxDocumentInfo(scene, name); }
// Made without a scene, it lives until a scene adopts it through SetDocumentInfo.
FbxDocumentInfo* FbxDocumentInfo::Create(FbxManager*, const char* name) { return new FbxDocumentInfo(nullptr, name); }

namespace {
int64_t gFixedClock = -1;
}
// A value of zero or more replaces the system clock with that many seconds since the Unix epoch,
// which makes written times repeatable; a negative value returns to the system clock.
void FbxDateTime::SetFixedClock(int64_t seconds) { gFixedClock = seconds; }
FbxDateTime FbxDateTime::currentDateTimeGMT() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t secs = gFixedClock >= 0 ? time_t(gFixedClock) : ts.tv_sec;
  tm t{};
  gmtime_r(&secs, &t);
  FbxDateTime d;
  // The C library counts years from 1900 and months from 0, hence the two corrections.
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  d.millisecond = gFixedClock >= 0 ? 0 : int(ts.tv_nsec / 1000000);
  return d;
}
std::string FbxDateTime::toString() const {
  char b[64];
  // Milliseconds follow a colon and are padded to three digits, so 7 is written as 007.
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d:%03d", year, month, day, hour, minute, second, millisecond);
  return b;
}

// The base gets no scene, so the scene never enters its own object list, where it would be deleted
// a second time. mScene has to point to the scene before objects are attached to it: connecting
// looks at it to decide whether to adopt.
FbxScene::FbxScene(FbxManager* mgr, const char* name) : FbxObject(nullptr, name), manager(mgr) {
  mScene = this;
  mId = NextId();
  mRoot = new FbxNode(this, "RootNode");
  mSettings = new FbxGlobalSettings(this);
  ActiveAnimStackName = AddTextProperty("ActiveAnimStackName", "KString", "");
}
FbxScene* FbxScene::Create(FbxManager* manager, const char* name) { return new FbxScene(manager, name); }
FbxScene::~FbxScene() {
  // Info without a scene isn't in mObjects and has to be deleted here. The test must come before
  // the list is cleared, because info that belongs to the scene is destroyed by that.
  if (mInfo && mInfo->GetScene() == nullptr) delete mInfo;
  mObjects.clear();
}

// Takes ownership of an object made without a scene and gives it an id. Objects that already
// belong to a scene, this one or another, are left alone. Since mScene is set before the
// recursion, sources that refer back to each other don't make it endless.
void FbxScene::Adopt(FbxObject* o) {
  if (!o || o->mScene) return;
  o->mScene = this;
  o->mId = NextId();
  mObjects.emplace_back(o);
  // Attributes and materials made with the manager follow their node.
  for (FbxObject* s : o->mSrc) Adopt(s);
}

FbxObject* FbxScene::FindObject(int64_t id) const {
  for (const auto& o : mObjects)
    if (o->mId == id) return o.get();
  return nullptr;
}

// Cuts the links to an object, then deletes it. The root node and the global settings can't be
// destroyed this way. Children of a destroyed node are detached, not deleted: they stay in the
// scene without a parent.
void FbxScene::DestroyObject(FbxObject* o) {
  if (!o || o == mRoot || o == mSettings) return;
  // Iterates over a copy because each disconnect removes an entry from the list being walked. The
  // destinations and children below need the same.
  for (FbxObject* s : std::vector<FbxObject*>(o->mSrc)) o->DisconnectSrcObject(s);
  for (FbxObject* d : std::vector<FbxObject*>(o->mDst)) d->DisconnectSrcObject(o);
  if (FbxNode* n = dynamic_cast<FbxNode*>(o)) {
    if (n->mParent) n->mParent->RemoveChild(n);
    for (FbxNode* c : std::vector<FbxNode*>(n->mChildren)) n->RemoveChild(c);
  }
  // Property connections leave no trace in the source object, so finding them means looking
  // through the properties of all objects. Destroying many objects in a large scene therefore
  // takes time.
  for (const auto& x : mObjects)
    for (const auto& p : x->mProps)
      p->srcObjects.erase(std::remove(p->srcObjects.begin(), p->srcObjects.end(), o), p->srcObjects.end());
  if (o == mInfo) mInfo = nullptr;
  if (o == mCurrentStack) mCurrentStack = nullptr;
  for (auto it = mObjects.begin(); it != mObjects.end(); ++it)
    if (it->get() == o) {
      // Erasing the entry deletes the object and invalidates the iterator, so the function returns
      // at once.
      mObjects.erase(it);
      return;
    }
}

void FbxScene::FillAnimStackNameArray(std::vector<std::string>& names) const {
  names.clear();
  for (const auto& o : mObjects)
    if (auto* s = dynamic_cast<FbxAnimStack*>(o.get())) names.push_back(s->mName);
}

// Prefers the stack set explicitly, then the one whose name matches ActiveAnimStackName, then the
// first in the scene. Null means that the scene has no stacks.
FbxAnimStack* FbxScene::GetCurrentAnimationStack() const {
  if (mCurrentStack) return mCurrentStack;
  const std::string active = ActiveAnimStackName.GetString();
  FbxAnimStack* first = nullptr;
  for (const auto& o : mObjects)
    if (auto* s = dynamic_cast<FbxAnimStack*>(o.get())) {
      if (s->mName == active) return s;
      if (!first) first = s;
    }
  return first;
}

// Looks among the stored takes first and otherwise builds an entry from the animation stack of
// that name. The spans are copied at that moment, so later changes to the stack don't reach an
// entry that already exists.
FbxTakeInfo* FbxScene::GetTakeInfo(const char* name) {
  auto it = takes.find(name ? name : "");
  if (it != takes.end()) return &it->second;
  for (const auto& o : mObjects)
    if (auto* s = dynamic_cast<FbxAnimStack*>(o.get()))
      if (s->mName == name) {
        FbxTakeInfo& t = takes[name];
        t.mName = name;
        t.mLocalTimeSpan = s->GetLocalTimeSpan();
        t.mReferenceTimeSpan = s->GetReferenceTimeSpan();
        return &t;
      }
  return nullptr;
}

// ---------------------------------------------------------------- manager and settings

FbxManager* FbxManager::Create() {
  // One manager for the whole process, made on the first call and never deleted by this code;
  // later calls return the same one.
  static FbxManager* manager = new FbxManager;
  return manager;
}

FbxNode* FbxNode::Create(FbxManager*, const char* name) { return new FbxNode(nullptr, name); }

FbxIOSettings* FbxIOSettings::Create(FbxManager*, const char* name) {
  auto* s = new FbxIOSettings;
  s->mName = name ? name : "";
  return s;
}
// The default is used just when the path was never set; a stored false is returned as false.
bool FbxIOSettings::GetBoolProp(const char* path, bool def) const {
  auto it = mBools.find(path);
  return it == mBools.end() ? def : it->second;
}
std::string FbxIOSettings::GetStringProp(const char* path, const char* def) const {
  auto it = mTexts.find(path);
  return it == mTexts.end() ? std::string(def ? def : "") : it->second;
}

const char* FbxIOPluginRegistry::GetWriterFormatDescription(int k) const {
  switch (k) {
    case 0: return "FBX binary (*.fbx)";
    case 1: return "FBX ascii (*.fbx)";
    // Null marks the end of the formats, so a caller can count up from 0 until it appears.
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- paths

namespace FbxPathUtils {

// Simplifies a path by its text alone, without looking at the disk or following symbolic links.
// /a/./b//../c becomes /a/c. The result has no trailing slash except for the root itself, and an
// empty path becomes a dot.
std::string Clean(const char* path) {
  const std::string p = path ? path : "";
  const bool abs = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string part = p.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!(part == ".." && abs)) {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = abs ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += "/";
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string Resolve(const char* path) {
  std::string p = path ? path : "";
  if (p.empty() || p[0] != '/') {
    char cwd[4096];
    // Relative paths are put under the current directory, so the result depends on when this is
    // called. If that directory can't be read, the path stays relative and is just cleaned.
    if (getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
  }
  return Clean(p.c_str());
}

std::string GetFolderName(const char* path) {
  const std::string p = path ? path : "";
  const size_t s = p.rfind('/');
  if (s == std::string::npos) return "";
  // A file directly under the root has the root as its folder, where cutting at the slash would
  // leave nothing: /a gives /, while a alone gives an empty text.
  return s == 0 ? "/" : p.substr(0, s);
}

std::string GetFileName(const char* path, bool withExtension) {
  const std::string p = path ? path : "";
  const size_t s = p.rfind('/');
  std::string f = s == std::string::npos ? p : p.substr(s + 1);
  if (!withExtension) {
    const size_t d = f.rfind('.');
    // Cuts at the last dot, so a.tar.gz becomes a.tar. A dot in first place belongs to the name,
    // so .cfg is kept whole.
    if (d != std::string::npos && d > 0) f = f.substr(0, d);
  }
  return f;
}

std::string GetExtensionName(const char* path) {
  const std::string f = GetFileName(path, true);
  const size_t d = f.rfind('.');
  return d == std::string::npos ? std::string() : f.substr(d + 1);
}

// Drops the leading parts both paths share, climbs one level for each folder part left and then
// descends to the file: from /a/b to /a/c/d.png gives ../c/d.png. Both paths need the same
// starting point, since the comparison ignores a leading slash.
std::string GetRelativeFilePath(const char* folder, const char* file) {
  const std::string a = Clean(folder), b = Clean(file);
  auto split = [](const std::string& p) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < p.size()) {
      size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      if (j > i) v.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    return v;
  };
  const auto pa = split(a), pb = split(b);
  size_t k = 0;
  while (k < pa.size() && k < pb.size() && pa[k] == pb[k]) ++k;
  std::string out;
  for (size_t j = k; j < pa.size(); ++j) out += "../";
  for (size_t j = k; j < pb.size(); ++j) {
    out += pb[j];
    if (j + 1 < pb.size()) out += "/";
  }
  return out;
}

namespace {
// Recognises a letter, a colon and a slash. Backslashes have to be converted first, and C:a
// without the slash doesn't count.
bool DrivePath(const std::string& p) {
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '/';
}
}  // namespace

// Brings a media path to one form with forward slashes. Drive paths are cleaned behind the drive
// prefix, so C:\tex\..\a.png becomes C:/a.png. They mustn't reach Resolve, which would take them
// as relative and put the current directory in front. An empty path stays empty.
std::string MediaPath(const char* path) {
  std::string p = path ? path : "";
  if (p.empty()) return p;
  std::replace(p.begin(), p.end(), '\\', '/');
  // The bare drive root is handled apart, because Clean would turn the empty rest into a dot.
  if (DrivePath(p)) return p.substr(0, 3) + (p.size() > 3 ? Clean(p.c_str() + 3) : std::string());
  return Resolve(p.c_str());
}

// Gives the file's path as seen from the folder when both lie under the same root, meaning both
// start with a slash or both have the same drive letter in either case. Otherwise no relative path
// exists, and the bare file name is returned.
std::string RelativeMediaPath(const char* folder, const char* file) {
  const std::string f = MediaPath(file), d = MediaPath(folder);
  if (f.empty()) return f;
  const bool sameRoot = f[0] == '/' ? d[0] == '/' : DrivePath(d) && std::tolower(d[0]) == std::tolower(f[0]);
  if (!sameRoot) return GetFileName(f.c_str(), true);
  if (f[0] == '/') return GetRelativeFilePath(d.c_str(), f.c_str());
  // Skips the letter and colon, so both paths start at their slash and a difference in the case of
  // the drive letter doesn't matter.
  return GetRelativeFilePath(d.c_str() + 2, f.c_str() + 2);
}

bool Exist(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool Create(const char* folder) {
  const std::string f = Clean(folder);
  // Creates each level in turn, since mkdir makes just one. For /a/b it tries /a, then /a/b;
  // starting at 1 skips the root slash. Levels that already exist are accepted.
  for (size_t i = 1; i <= f.size(); ++i)
    if (i == f.size() || f[i] == '/') {
      const std::string part = f.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  struct stat st;
  // EEXIST is also reported for a plain file of that name, so the final check makes sure that the
  // path is really a folder.
  return stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace FbxPathUtils

}  // namespace zv::fbx
