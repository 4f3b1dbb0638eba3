// The FBX document model: a scene of objects (nodes, their attributes,
// geometry with layer elements, materials, textures, videos, animation stacks,
// layers, curve nodes and curves, skins and clusters, vertex-cache deformers
// and caches) joined by connections, and the manager, exporter and importer
// that write and read it. Objects belong to their scene and die with it; the
// manager is process-wide. Not thread-safe: one export or import at a time.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fbx/fbxtree.h"

namespace zv::fbx {

using FbxDouble = double;
using FbxString = std::string;

// Plain storage for two doubles, zero when default-made. The index operators do no range check, so
// k must be 0 or 1.
struct FbxDouble2 {
  double v[2] = {0, 0};
  FbxDouble2() = default;
  FbxDouble2(double a, double b) : v{a, b} {}
  double operator[](int k) const { return v[k]; }
  double& operator[](int k) { return v[k]; }
};
// Also the three-component form in which property values are set and read. Index k must be 0 to 2,
// as nothing checks it.
struct FbxDouble3 {
  double v[3] = {0, 0, 0};
  FbxDouble3() = default;
  FbxDouble3(double a, double b, double c) : v{a, b, c} {}
  double operator[](int k) const { return v[k]; }
  double& operator[](int k) { return v[k]; }
};
// Has no special fourth component: it defaults to 0 like the rest, whereas FbxVector4 built from
// three numbers gets w = 1.
struct FbxDouble4 {
  double v[4] = {0, 0, 0, 0};
  FbxDouble4() = default;
  FbxDouble4(double a, double b, double c, double d) : v{a, b, c, d} {}
  double operator[](int k) const { return v[k]; }
  double& operator[](int k) { return v[k]; }
};

struct FbxVector2 {
  double mData[2] = {0, 0};
  FbxVector2() = default;
  FbxVector2(double x, double y) : mData{x, y} {}
  double operator[](int k) const { return mData[k]; }
  double& operator[](int k) { return mData[k]; }
  // Compares exactly, unlike FbxVector4, so two UVs that differ in the last bit count as different
  // and are not merged by code that looks for duplicates with this operator.
  bool operator==(const FbxVector2& o) const { return mData[0] == o.mData[0] && mData[1] == o.mData[1]; }
};

struct FbxVector4 {
  double mData[4] = {0, 0, 0, 0};
  // A default-made vector has w = 0, while one made from x, y and z has w = 1. The two still
  // compare equal when x, y and z match, because operator== skips w.
  FbxVector4() = default;
  FbxVector4(double x, double y, double z, double w = 1.0) : mData{x, y, z, w} {}
  // Explicit, so a property triple does not turn into a vector unnoticed; the conversion adds w =
  // 1.
  explicit FbxVector4(const FbxDouble3& d) : mData{d[0], d[1], d[2], 1.0} {}
  double operator[](int k) const { return mData[k]; }
  double& operator[](int k) { return mData[k]; }
  // Vectors differ when one of the first three components differs by more than 1e-6.
  bool operator==(const FbxVector4& o) const {
    // The fourth component is left out on purpose of the loop bound: (1, 2, 3, 0) equals (1, 2, 3,
    // 1). The tolerance makes equality non-transitive: x values 0, 0.8e-6 and 1.6e-6 match
    // pairwise as neighbours, but the first and last differ. Do not build a hash or a sort order
    // on it.
    for (int k = 0; k < 3; ++k)
      if (std::fabs(mData[k] - o.mData[k]) > 1e-6) return false;
    return true;
  }
  bool operator!=(const FbxVector4& o) const { return !(*this == o); }
};

struct FbxColor {
  // Alpha starts at 1, so a default colour is opaque black and not transparent.
  double mRed = 0, mGreen = 0, mBlue = 0, mAlpha = 1;
  FbxColor() = default;
  FbxColor(double r, double g, double b, double a = 1.0) : mRed(r), mGreen(g), mBlue(b), mAlpha(a) {}
};

// Affine matrix in the file's convention: points are column vectors
// (p' = M p, MultT), a product A * B applies B first; Get(r, c) reads row r of
// the stored form, whose row 3 holds the translation.
class FbxAMatrix {
 public:
  // Has no initialiser of its own; both constructors fill it, through SetIdentity or SetTRS. The
  // stored form is the transpose of the column-vector matrix, so translation sits in m[3][0],
  // m[3][1] and m[3][2], not in the last column.
  double m[4][4];
  FbxAMatrix() { SetIdentity(); }
  FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) { SetTRS(t, r, s); }
  void SetIdentity();
  // Row and column are unchecked and must each be 0 to 3.
  double Get(int r, int c) const { return m[r][c]; }
  // Passes the fourth entry explicitly; with three arguments the w default of 1 would replace the
  // stored value.
  FbxVector4 GetRow(int r) const { return FbxVector4(m[r][0], m[r][1], m[r][2], m[r][3]); }
  // Writes all four entries, the fourth from w. A vector made from three numbers has w = 1, which
  // is right for the translation row 3 but not for rows 0 to 2 of an affine matrix; give w = 0
  // there.
  void SetRow(int r, const FbxVector4& v) { for (int c = 0; c < 4; ++c) m[r][c] = v[c]; }
  FbxVector4 GetT() const;
  FbxVector4 GetR() const;  // Euler angles in degrees, XYZ order
  FbxVector4 GetS() const;
  void SetT(const FbxVector4& t);
  // Has the XYZ order built in. For a node with another rotation order, build the matrix with
  // FbxRotationMatrix instead.
  void SetR(const FbxVector4& r);  // XYZ order, degrees
  void SetS(const FbxVector4& s);
  void SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);
  FbxAMatrix Inverse() const;
  FbxVector4 MultT(const FbxVector4& p) const;
  FbxAMatrix operator*(const FbxAMatrix& b) const;
  bool operator==(const FbxAMatrix& b) const;
};

// The numeric values matter: FbxNode::SetRotationOrder stores the enumerator as a number in the
// RotationOrder property. For example eEulerZYX is stored as 5. Do not reorder or insert entries.
enum EFbxRotationOrder { eEulerXYZ = 0, eEulerXZY, eEulerYZX, eEulerYXZ, eEulerZXY, eEulerZYX, eSphericXYZ };
// Rotation matrix of Euler angles (degrees) applied in the given order.
FbxAMatrix FbxRotationMatrix(const FbxVector4& degrees, EFbxRotationOrder order);

// ---------------------------------------------------------------- time

class FbxTime {
 public:
  // Positions in this list are stored values, since FbxGlobalSettings::SetTimeMode casts the mode
  // to int: eFrames24 is 11 and ePAL is 10. A new mode put in the middle would change the meaning
  // of stored numbers. eModesCount is the number of modes, not a mode.
  enum EMode {
    eDefaultMode, eFrames120, eFrames100, eFrames60, eFrames50, eFrames48, eFrames30, eFrames30Drop,
    eNTSCDropFrame, eNTSCFullFrame, ePAL, eFrames24, eFrames1000, eFilmFullFrame, eCustom, eFrames96,
    eFrames72, eFrames59dot94, eFrames119dot88, eModesCount
  };
  // Ticks in one second. It divides evenly by the common whole rates, so frame times there are
  // exact integers: 1924423250 ticks a frame at 24 per second, 1847446320 at 25 and 1539538600 at
  // 30.
  static constexpr int64_t kOneSecond = 46186158000LL;

  FbxTime() = default;
  // Takes ticks, not seconds or frames; being explicit, it stops a bare integer from passing as a
  // time.
  explicit FbxTime(int64_t t) : mTime(t) {}
  void Set(int64_t t) { mTime = t; }
  int64_t Get() const { return mTime; }
  // Rounds to the nearest tick rather than cutting off, so a value such as 0.1 that has no exact
  // binary form does not land one tick early. 0.5 seconds gives 23093079000. The int64 range holds
  // about 199 million seconds either way, and s must stay within it.
  void SetSecondDouble(double s) { mTime = int64_t(std::llround(s * double(kOneSecond))); }
  // The division is done in double, which holds ticks exactly up to 2^53, about 195000 seconds or
  // 54 hours. Beyond that the conversion rounds.
  double GetSecondDouble() const { return double(mTime) / double(kOneSecond); }
  // Frame in the mode (eDefaultMode: the global mode).
  void SetFrame(int64_t frame, EMode mode = eDefaultMode);
  // Called without a mode, the result depends on the global mode in force at the time of the call,
  // so the same FbxTime can answer different frames before and after SetGlobalTimeMode.
  int64_t GetFrameCount(EMode mode = eDefaultMode) const;
  bool operator<(const FbxTime& o) const { return mTime < o.mTime; }
  // Exact to the tick. Times reached by different arithmetic can be a tick apart and then count as
  // two different times.
  bool operator==(const FbxTime& o) const { return mTime == o.mTime; }

  // The mode is static state shared by every scene in the process. Changing it leaves stored ticks
  // alone but changes what SetFrame and GetFrameCount mean when they get no mode, so set it before
  // converting frames.
  static void SetGlobalTimeMode(EMode mode, double frameRate = 0.0);
  static EMode GetGlobalTimeMode();
  static double GetFrameRate(EMode mode);
  // The first mode whose rate is within precision of rate; eDefaultMode when none is.
  static EMode ConvertFrameRateToTimeMode(double rate, double precision = 1e-8);
  // The time-code definition written as "TCDefinition" (127 until changed).
  static void SetTimeCodeDefinition(int v);
  static int GetTimeCodeDefinition();

 private:
  int64_t mTime = 0;
};

struct FbxTimeSpan {
  // Both ends start at tick 0. Nothing here checks that start comes before stop; the caller has to
  // pass them in order.
  FbxTime start, stop;
  FbxTimeSpan() = default;
  FbxTimeSpan(FbxTime a, FbxTime b) : start(a), stop(b) {}
  void Set(FbxTime a, FbxTime b) { start = a; stop = b; }
  FbxTime GetStart() const { return start; }
  FbxTime GetStop() const { return stop; }
};

struct FbxStatus {
  enum EStatusCode { eSuccess, eFailure, eInsufficientMemory, eInvalidParameter, eIndexOutOfRange, ePasswordError, eInvalidFileVersion, eInvalidFile };
  EStatusCode code = eSuccess;
  std::string message;
  // Replaces the earlier code and text, so only the latest problem is kept.
  void SetCode(EStatusCode c, const std::string& m) { code = c; message = m; }
  void Clear() { code = eSuccess; message.clear(); }
  bool Error() const { return code != eSuccess; }
  // A message wins over the code, and the generic words appear when it is empty. The pointer can
  // lead into the message string, so copy the text before the next SetCode or Clear, or before the
  // owner of the status goes away.
  const char* GetErrorString() const { return message.empty() ? (code == eSuccess ? "Success" : "Failure") : message.c_str(); }
  EStatusCode GetCode() const { return code; }
};

// ---------------------------------------------------------------- objects and properties

class FbxObject;
class FbxScene;
class FbxAnimLayer;
class FbxAnimCurveNode;
class FbxAnimCurve;
class FbxManager;

// A property's stored value: numbers (1 to 4 components) or text.
struct FbxPropData {
  std::string name, type, label, flags;  // type and label as the file writes them ("double", "Number")
  // May be empty, for example for text; the readers of single numbers then answer 0. Integers,
  // flags, enumerators and tick counts are held here as doubles too.
  std::vector<double> num;
  std::string text;
  bool isText = false;
  bool fromFile = false;  // the value was read from a file, not a default
  // Plain pointers that own nothing; the scene owns the objects.
  std::vector<FbxObject*> srcObjects;  // objects connected to this property
  std::vector<FbxAnimCurveNode*> curveNodes;  // curve nodes animating it, on any layer
};

// A light handle: the owner and a pointer to the value kept in the owner's property list. Copying
// a handle does not copy the value, so a Set through one copy shows through the others. A handle
// must not be used after its object is destroyed.
class FbxProperty {
 public:
  FbxProperty() = default;
  FbxProperty(FbxObject* owner, FbxPropData* data) : mOwner(owner), mData(data) {}
  // A default-made handle is invalid. The inline getters tolerate that and answer 0, false or an
  // empty string, so use this test to tell a missing property from one that holds zero.
  bool IsValid() const { return mData != nullptr; }
  const char* GetName() const { return mData ? mData->name.c_str() : ""; }
  FbxObject* GetFbxObject() const { return mOwner; }

  bool Set(double v);
  // Ints go through the double form, which represents each 32-bit value exactly.
  bool Set(int v) { return Set(double(v)); }
  // Stores 1 or 0 and not a separate type. GetBool reverses it by testing for non-zero, so a
  // stored 2 reads as true as well.
  bool Set(bool v) { return Set(v ? 1.0 : 0.0); }
  bool Set(const FbxDouble2& v);
  bool Set(const FbxDouble3& v);
  bool Set(const FbxDouble4& v);
  // Writes three components and drops alpha; opacity needs a property of its own.
  bool Set(const FbxColor& c) { return Set(FbxDouble3(c.mRed, c.mGreen, c.mBlue)); }
  // Needed next to the std::string form: without it a string literal would pick Set(bool), because
  // a pointer converts to bool by a standard conversion, which beats building a std::string.
  bool Set(const char* s);
  bool Set(const std::string& s) { return Set(s.c_str()); }
  // Stores ticks as a double, exact up to 2^53 ticks, about 54 hours on the timeline.
  bool Set(FbxTime t) { return Set(double(t.Get())); }

  // Reads the first component, so on a colour or vector property it gives red or x.
  double GetDouble() const { return mData && !mData->num.empty() ? mData->num[0] : 0.0; }
  // Goes through SafeInt32 because a plain cast of a double outside the int range is undefined in
  // C++, and a property can hold a number of any size.
  int GetInt() const { return SafeInt32(GetDouble()); }
  bool GetBool() const { return GetDouble() != 0.0; }
  FbxDouble3 GetDouble3() const;
  FbxDouble4 GetDouble4() const;
  // Returns the text part alone. A numeric property is not formatted; its text stays empty unless
  // something set it.
  std::string GetString() const { return mData ? mData->text : std::string(); }
  // Has no general body, just the specialisations after the class. Asking for another type, such
  // as float, compiles but fails at link time; add a specialisation for a new type.
  template <class T> T Get() const;

  // Value at time t from the property's curves on the scene's current stack
  // (its first layer), else its static value.
  double EvaluateValue(FbxTime t) const;
  FbxDouble3 EvaluateValue3(FbxTime t) const;

  bool ConnectSrcObject(FbxObject* obj);
  int GetSrcObjectCount() const { return mData ? int(mData->srcObjects.size()) : 0; }
  // Gives the objects plugged into this one property, such as a texture on a colour channel. They
  // are listed apart from the owner's own object-to-object connections.
  FbxObject* GetSrcObject(int k = 0) const;
  bool DisconnectAllSrcObject();

  // A property can have one curve node per layer, so the layer picks which animation is meant.
  // With create left false this is a lookup that does not ask for a new node.
  FbxAnimCurveNode* GetCurveNode(FbxAnimLayer* layer, bool create = false);
  // The curve of one channel ("X", "Y", "Z"; null for a one-channel property).
  FbxAnimCurve* GetCurve(FbxAnimLayer* layer, const char* name, const char* channel, bool create = false);
  // Shorthand for a one-channel property: the property's own name stands for the curve node and
  // the null channel for its single channel. For x, y or z of a vector use the longer form.
  FbxAnimCurve* GetCurve(FbxAnimLayer* layer, bool create = false) { return GetCurve(layer, GetName(), nullptr, create); }

  FbxPropData* Data() const { return mData; }

 private:
  FbxObject* mOwner = nullptr;
  // Points at an entry owned by the object's mProps. The entry is held by unique_ptr, so its
  // address survives when more properties are added.
  FbxPropData* mData = nullptr;
};

template <> inline double FbxProperty::Get<double>() const { return GetDouble(); }
template <> inline int FbxProperty::Get<int>() const { return GetInt(); }
template <> inline bool FbxProperty::Get<bool>() const { return GetBool(); }
template <> inline FbxDouble3 FbxProperty::Get<FbxDouble3>() const { return GetDouble3(); }
template <> inline FbxDouble4 FbxProperty::Get<FbxDouble4>() const { return GetDouble4(); }
template <> inline std::string FbxProperty::Get<std::string>() const { return GetString(); }

class FbxObject {
 public:
  // Virtual because the scene deletes its objects through FbxObject pointers, and because the
  // typed lookups rely on dynamic_cast, which needs a polymorphic base.
  virtual ~FbxObject();
  // Copying would break identity: the id and connections belong to one object, and the property
  // handles in derived classes point into the original's mProps, so a copy would edit the
  // original's values.
  FbxObject(const FbxObject&) = delete;
  FbxObject& operator=(const FbxObject&) = delete;

  const char* GetName() const { return mName.c_str(); }
  // A null name is stored as empty. Names are not made unique here, so lookups by name can meet
  // duplicates.
  void SetName(const char* n) { mName = n ? n : ""; }
  int64_t GetUniqueID() const { return mId; }
  FbxScene* GetScene() const { return mScene; }
  // The record name of the file's object ("Model", "Geometry", ...) and its class.
  virtual const char* FileClass() const { return "Object"; }
  // Together with FileClass this says how the object is labelled in the file. Derived classes
  // override both; two different C++ classes may share the first and differ in the second, as
  // FbxSkin and FbxCluster do.
  virtual const char* FileSubClass() const { return ""; }

  FbxProperty FindProperty(const char* name, bool caseSensitive = true) const;
  // A property, made with its file type when missing.
  FbxProperty AddProperty(const char* name, const char* type, const char* label, const char* flags,
                          std::vector<double> num);
  // The text counterpart of AddProperty: it takes a string value, and no label or flags.
  FbxProperty AddTextProperty(const char* name, const char* type, const char* value);
  const std::vector<std::unique_ptr<FbxPropData>>& Properties() const { return mProps; }

  // Object-to-object connections (this object is the destination).
  bool ConnectSrcObject(FbxObject* obj);
  int GetSrcObjectCount() const { return int(mSrc.size()); }
  // Answers null outside the range, so a loop may run until null instead of asking for the count.
  FbxObject* GetSrcObject(int k) const { return k >= 0 && k < int(mSrc.size()) ? mSrc[size_t(k)] : nullptr; }
  template <class T> int GetSrcObjectCount() const;
  template <class T> T* GetSrcObject(int k = 0) const;
  template <class T> T* FindSrcObject(const char* name) const;
  int GetDstObjectCount() const { return int(mDst.size()); }
  FbxObject* GetDstObject(int k = 0) const { return k >= 0 && k < int(mDst.size()) ? mDst[size_t(k)] : nullptr; }
  // Breaks the link between the two objects; ownership stays with the scene.
  bool DisconnectSrcObject(FbxObject* obj);

  // Removes the object from its scene (not its children or attributes).
  void Destroy(bool recursive = false);

  // Set by the reader for objects of classes this model does not know.
  std::string fileClass, fileSubClass;

 protected:
  FbxObject(FbxScene* scene, const char* name);
  friend class FbxScene;
  friend class FbxProperty;
  std::string mName;
  int64_t mId = 0;
  FbxScene* mScene = nullptr;
  // Held by unique_ptr rather than by value, since FbxProperty handles keep raw pointers to the
  // entries. By value, adding one property could move the rest and leave the handles dangling.
  std::vector<std::unique_ptr<FbxPropData>> mProps;
  // Links in the two directions: what feeds into this object and what it feeds into. They are raw
  // pointers, so an object that goes away has to be taken out of the lists of its partners.
  std::vector<FbxObject*> mSrc, mDst;
};

template <class T> int FbxObject::GetSrcObjectCount() const {
  int n = 0;
  // The cast also accepts derived classes, so counting FbxSurfaceLambert includes FbxSurfacePhong
  // objects.
  for (FbxObject* o : mSrc)
    if (dynamic_cast<T*>(o)) ++n;
  return n;
}
template <class T> T* FbxObject::GetSrcObject(int k) const {
  // k counts matches and not list positions. With k = 1 the first match sees 1 and lowers it to 0,
  // and the second match is returned. If there are too few matches, or k is negative, the loop
  // runs out and the answer is null.
  for (FbxObject* o : mSrc)
    if (T* t = dynamic_cast<T*>(o))
      if (k-- == 0) return t;
  return nullptr;
}
template <class T> T* FbxObject::FindSrcObject(const char* name) const {
  // Returns the first match in connection order when names repeat. The name must not be null here,
  // as it is compared directly with a std::string; FbxScene::FindSrcObject accepts null.
  for (FbxObject* o : mSrc)
    if (T* t = dynamic_cast<T*>(o))
      if (t->mName == name) return t;
  return nullptr;
}

// ---------------------------------------------------------------- animation

namespace FbxAnimCurveDef {
// Interpolation, tangent and weight values use separate bits so that one key can hold them
// together in its flags. Linear with an auto tangent is 0x4 | 0x100 = 0x104.
enum EInterpolationType { eInterpolationConstant = 0x00000002, eInterpolationLinear = 0x00000004, eInterpolationCubic = 0x00000008 };
enum ETangentMode { eTangentAuto = 0x00000100, eTangentTCB = 0x00000200, eTangentUser = 0x00000400, eTangentBreak = 0x00000800 };
// eWeightedAll is the right and next-left bits together, so test for a single side with a bit mask
// and not with equality.
enum EWeightedMode { eWeightedNone = 0x00000000, eWeightedRight = 0x01000000, eWeightedNextLeft = 0x02000000, eWeightedAll = 0x03000000 };
}  // namespace FbxAnimCurveDef

struct FbxAnimCurveKey {
  FbxTime time;
  // Single precision, although properties hold doubles; a value loses digits when it becomes a
  // key.
  float value = 0.0f;
  // A bare key is linear, whereas KeySet defaults to cubic. How a key was made therefore decides
  // its shape when no interpolation is given.
  int flags = int(FbxAnimCurveDef::eInterpolationLinear) | int(FbxAnimCurveDef::eTangentAuto);
  // A key describes the segment that follows it: its own outgoing slope and the slope arriving at
  // the next key. Editing the arrival at key k therefore means changing data[1] of key k - 1. One
  // third is the default weight on each side.
  float data[4] = {0.0f, 0.0f, 1.0f / 3.0f, 1.0f / 3.0f};  // right slope, next left slope, weights
};

class FbxAnimCurve : public FbxObject {
 public:
  static FbxAnimCurve* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "AnimationCurve"; }
  // Does nothing, but its partner KeyModifyEnd has a body, so edits to keys should still be closed
  // with that call.
  void KeyModifyBegin() {}
  void KeyModifyEnd();
  // Adds a key at time (or answers the key already there).
  int KeyAdd(FbxTime time, int* last = nullptr);
  // Overwrites an existing key, so get the index from KeyAdd first. data0 and data1 are the right
  // slope and the next left slope; they matter for cubic keys.
  void KeySet(int index, FbxTime time, float value,
              FbxAnimCurveDef::EInterpolationType interpolation = FbxAnimCurveDef::eInterpolationCubic,
              FbxAnimCurveDef::ETangentMode tangentMode = FbxAnimCurveDef::eTangentAuto, float data0 = 0.0f,
              float data1 = 0.0f, FbxAnimCurveDef::EWeightedMode weightedMode = FbxAnimCurveDef::eWeightedNone,
              float weight0 = 1.0f / 3.0f, float weight1 = 1.0f / 3.0f, float velocity0 = 0.0f, float velocity1 = 0.0f);
  // Changes just the value and leaves time, flags and slopes alone. An index out of range is
  // ignored without notice.
  void KeySetValue(int index, float value) { if (index >= 0 && index < KeyGetCount()) mKeys[size_t(index)].value = value; }
  int KeyGetCount() const { return int(mKeys.size()); }
  // Unlike KeySetValue this does not check k, which must be between 0 and KeyGetCount() - 1. Test
  // for an empty curve before asking for the first or last key.
  FbxTime KeyGetTime(int k) const { return mKeys[size_t(k)].time; }
  float KeyGetValue(int k) const { return mKeys[size_t(k)].value; }
  FbxAnimCurveDef::EInterpolationType KeyGetInterpolation(int k) const;
  // The value at time: constant, linear or cubic (from the key slopes) between keys.
  float Evaluate(FbxTime time) const;
  // Gives direct access to the stored keys, past the checks of KeyAdd and KeySetValue. Code that
  // edits through it has to keep the time order that interpolation between neighbouring keys
  // depends on.
  std::vector<FbxAnimCurveKey>& Keys() { return mKeys; }
  const std::vector<FbxAnimCurveKey>& Keys() const { return mKeys; }
  double defaultValue = 0.0;

 private:
  using FbxObject::FbxObject;
  std::vector<FbxAnimCurveKey> mKeys;
};

// Joins one animated property to its curves. It knows the layer it sits on, the target object and
// property name, and one channel per component; the property points back to it through
// FbxPropData::curveNodes, so both ends have to agree.
class FbxAnimCurveNode : public FbxObject {
 public:
  static FbxAnimCurveNode* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "AnimationCurveNode"; }
  int GetChannelsCount() const { return int(channels.size()); }
  FbxAnimCurve* GetCurve(int channel, int k = 0) const;
  // Channel names ("X", "Y", "Z", or the property name) with their default values and curves.
  struct Channel {
    std::string name;
    // The number for this channel when it has no curve. A vector can be animated in part: X may
    // have a curve while Y and Z keep their values.
    double value = 0.0;
    // Null when the channel is not animated, so check before use.
    FbxAnimCurve* curve = nullptr;
  };
  std::vector<Channel> channels;
  FbxAnimLayer* layer = nullptr;
  FbxObject* target = nullptr;  // the object and property this node animates
  // Kept by name rather than as a handle, so the property has to be looked up on target.
  std::string targetProperty;

 private:
  using FbxObject::FbxObject;
};

class FbxAnimLayer : public FbxObject {
 public:
  static FbxAnimLayer* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "AnimationLayer"; }
  // Raw pointers; the nodes belong to the scene, like the layer.
  std::vector<FbxAnimCurveNode*> curveNodes;

 private:
  using FbxObject::FbxObject;
};

class FbxAnimStack : public FbxObject {
 public:
  static FbxAnimStack* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "AnimationStack"; }
  bool AddMember(FbxAnimLayer* layer);
  int GetMemberCount() const { return int(layers.size()); }
  // Layer 0 has a special part: property evaluation reads curves from the stack's first layer, so
  // the order in which layers are added matters.
  FbxAnimLayer* GetMember(int k = 0) const { return k >= 0 && k < int(layers.size()) ? layers[size_t(k)] : nullptr; }
  void SetLocalTimeSpan(const FbxTimeSpan& s);
  FbxTimeSpan GetLocalTimeSpan() const;
  void SetReferenceTimeSpan(const FbxTimeSpan& s);
  FbxTimeSpan GetReferenceTimeSpan() const;
  std::vector<FbxAnimLayer*> layers;

 private:
  FbxAnimStack(FbxScene* scene, const char* name);
  friend class FbxScene;
};

struct FbxTakeInfo {
  // Repeats the name under which the scene's takes map can hold this record.
  std::string mName;
  FbxTimeSpan mLocalTimeSpan, mReferenceTimeSpan;
};

// ---------------------------------------------------------------- node attributes

class FbxNode;

class FbxNodeAttribute : public FbxObject {
 public:
  enum EType {
    eUnknown, eNull, eMarker, eSkeleton, eMesh, eNurbs, ePatch, eCamera, eCameraStereo, eCameraSwitcher,
    eLight, eOpticalReference, eOpticalMarker, eNurbsCurve, eTrimNurbsSurface, eBoundary, eNurbsSurface,
    eShape, eLODGroup, eSubDiv, eCachedEffect, eLine
  };
  virtual EType GetAttributeType() const { return eUnknown; }
  const char* FileClass() const override { return "NodeAttribute"; }
  // Takes an index because one attribute can be set on several nodes, which then share it.
  // Changing the attribute changes it for each of them.
  FbxNode* GetNode(int k = 0) const;
  FbxProperty Color;

 protected:
  FbxNodeAttribute(FbxScene* scene, const char* name);
};

class FbxNull : public FbxNodeAttribute {
 public:
  static FbxNull* Create(FbxScene* scene, const char* name);
  EType GetAttributeType() const override { return eNull; }
  const char* FileSubClass() const override { return "Null"; }

 protected:
  FbxNull(FbxScene* scene, const char* name);
};

// An attribute of a kind this model keeps no data of (NURBS, patches, LOD
// groups, camera switchers ...): its type and the file's class name only.
class FbxTypedAttribute : public FbxNodeAttribute {
 public:
  // Type and class name are given separately; TypeOfSubClass derives the type from a name, which
  // keeps the two in step.
  static FbxTypedAttribute* Create(FbxScene* scene, const char* name, EType type, const char* subClass);
  EType GetAttributeType() const override { return mType; }
  // Returns a pointer into mSub, so it stays valid as long as the object does.
  const char* FileSubClass() const override { return mSub.c_str(); }
  // The type of a file class name ("NurbsSurface" ...); eNull for a name not listed.
  static EType TypeOfSubClass(const std::string& subClass);

 protected:
  FbxTypedAttribute(FbxScene* scene, const char* name, EType type, const char* subClass);
  EType mType;
  std::string mSub;
};

class FbxMarker : public FbxNodeAttribute {
 public:
  // Hides FbxNodeAttribute::EType inside this class. That is why the override below spells out the
  // base type in full; a bare EType there would mean this enum and fail to override.
  enum EType { eStandard, eOptical, eEffectorFK, eEffectorIK };
  enum ELook { eCube, eHardCross, eLightCross, eSphere, eCapsule, eBox, eBone, eCircle, eSquare, eStick, eNone };
  static FbxMarker* Create(FbxScene* scene, const char* name);
  FbxNodeAttribute::EType GetAttributeType() const override { return eMarker; }
  const char* FileSubClass() const override { return "Marker"; }
  void SetType(EType t) { mType = t; }
  // The marker kind is a plain member, while Look, Size and ShowLabel are properties that can be
  // found by name and animated.
  EType GetType() const { return mType; }
  FbxProperty Look, Size, ShowLabel;

 protected:
  FbxMarker(FbxScene* scene, const char* name);
  EType mType = eStandard;
};

class FbxSkeleton : public FbxNodeAttribute {
 public:
  enum EType { eRoot, eLimb, eLimbNode, eEffector };
  static FbxSkeleton* Create(FbxScene* scene, const char* name);
  FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }
  // The class name does not carry every type: eLimbNode and eEffector both give "LimbNode".
  const char* FileSubClass() const override { return mType == eRoot ? "Root" : mType == eLimb ? "Limb" : "LimbNode"; }
  void SetSkeletonType(EType t) { mType = t; }
  EType GetSkeletonType() const { return mType; }
  bool SetLimbNodeColor(const FbxColor& c);
  FbxProperty Size, LimbLength;

 protected:
  FbxSkeleton(FbxScene* scene, const char* name);
  EType mType = eRoot;
};

class FbxLight : public FbxNodeAttribute {
 public:
  enum EType { ePoint, eDirectional, eSpot, eArea, eVolume };
  static FbxLight* Create(FbxScene* scene, const char* name);
  FbxNodeAttribute::EType GetAttributeType() const override { return eLight; }
  const char* FileSubClass() const override { return "Light"; }
  // LightType holds an EType as a number, so a spot light is 2.
  FbxProperty LightType, CastLight, CastShadows, Intensity;

 protected:
  FbxLight(FbxScene* scene, const char* name);
};

class FbxCamera : public FbxNodeAttribute {
 public:
  // Modes are stored in properties by number, so the order of the entries in these enums must stay
  // as it is.
  enum EAspectRatioMode { eWindowSize, eFixedRatio, eFixedResolution, eFixedWidth, eFixedHeight };
  enum EApertureMode { eHorizAndVert, eHorizontal, eVertical, eFocalLength };
  enum EApertureFormat { eCustomAperture, e16mmTheatrical, eSuper16mm, e35mmAcademy };
  enum EBackPlaneDistanceMode { eAbsoluteFromCamera, eRelativeToInterest };
  static FbxCamera* Create(FbxScene* scene, const char* name);
  FbxNodeAttribute::EType GetAttributeType() const override { return eCamera; }
  const char* FileSubClass() const override { return "Camera"; }

  void SetAspect(EAspectRatioMode mode, double width, double height);
  void SetPixelRatio(double r) { PixelAspectRatio.Set(r); }
  double GetPixelRatio() const { return PixelAspectRatio.GetDouble(); }
  void SetApertureMode(EApertureMode m) { ApertureMode.Set(int(m)); }
  // Casts the stored number back without a range check, so a switch on the result needs a default
  // case.
  EApertureMode GetApertureMode() const { return EApertureMode(ApertureMode.GetInt()); }
  void SetApertureFormat(EApertureFormat f) { ApertureFormat.Set(int(f)); }
  // Film back in inches; the static "FocalLength" is kept consistent with
  // "FieldOfView" and the film width, since readers differ in which they read.
  void SetApertureWidth(double inches);
  void SetApertureHeight(double inches);
  double GetApertureWidth() const { return FilmWidth.GetDouble(); }
  double GetApertureHeight() const { return FilmHeight.GetDouble(); }
  void SetFitImage(bool b) { FitImage.Set(b); }
  // Field of view (degrees) for the aperture mode from the focal length (mm) and the reverse.
  double ComputeFieldOfView(double focalLength) const;
  // Works in mixed units: the film back is in inches and the focal length in millimetres, so the
  // conversion has to include 25.4 mm per inch. The result also depends on the film size and
  // aperture mode set at the time, so set those first.
  double ComputeFocalLength(double fieldOfView) const;
  // Re-derives the static focal length from the field of view (or the
  // reverse in focal-length mode).
  void SyncLens();

  FbxProperty FieldOfView, FieldOfViewX, FieldOfViewY, FocalLength, FilmWidth, FilmHeight, FilmAspectRatio,
      AspectWidth, AspectHeight, AspectRatioMode, PixelAspectRatio, ApertureMode, ApertureFormat, FitImage,
      LockMode, NearPlane, FarPlane, AutoComputeClipPanes, BackPlaneDistance, BackPlaneDistanceMode,
      ShowBackplate, BackgroundTexture;

 protected:
  FbxCamera(FbxScene* scene, const char* name);
};

// ---------------------------------------------------------------- layer elements

template <class T> class FbxLayerElementArrayTemplate {
 public:
  // Returns the index of the new entry, starting at 0, which is the number to put in the index
  // array of an index-to-direct element.
  int Add(const T& v) { mData.push_back(v); return int(mData.size()) - 1; }
  int GetCount() const { return int(mData.size()); }
  // Out of range gives a default value and not an error: 0 for int, and all zeros including w for
  // FbxVector4. Check GetCount when the difference from a real zero matters.
  T GetAt(int k) const { return k >= 0 && k < int(mData.size()) ? mData[size_t(k)] : T(); }
  void SetAt(int k, const T& v) { if (k >= 0 && k < int(mData.size())) mData[size_t(k)] = v; }
  // Growing keeps the old entries and fills the new ones with T(); shrinking drops the tail, and a
  // negative count empties the array.
  void SetCount(int n) { mData.resize(size_t(n < 0 ? 0 : n)); }
  void Resize(int n) { SetCount(n); }
  void Clear() { mData.clear(); }
  // Returns a copy. Assigning to array[k] compiles for vector types but changes just the
  // temporary; use SetAt or Data() to write.
  T operator[](int k) const { return GetAt(k); }
  std::vector<T>& Data() { return mData; }
  const std::vector<T>& Data() const { return mData; }

 private:
  std::vector<T> mData;
};

class FbxLayerElement {
 public:
  enum EType {
    eUnknown, eNormal, eBiNormal, eTangent, eMaterial, ePolygonGroup, eUV, eVertexColor, eSmoothing,
    eVertexCrease, eEdgeCrease, eHole, eUserData, eVisibility, eTextureDiffuse, eTextureDiffuseFactor,
    eTextureEmissive, eTextureEmissiveFactor, eTextureAmbient, eTextureAmbientFactor, eTextureSpecular,
    eTextureSpecularFactor, eTextureShininess, eTextureNormalMap, eTextureBump, eTextureTransparency,
    eTextureTransparencyFactor, eTextureReflection, eTextureReflectionFactor, eTextureDisplacement,
    eTextureDisplacementVector
  };
  // Says what one entry belongs to. A cube of quads has 8 control points, 6 polygons and 24
  // polygon vertices, so the same element needs 8, 6 or 24 entries, or a single one for eAllSame.
  enum EMappingMode { eNone, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
  // With eDirect, entry k is direct[k]. With eIndexToDirect it is direct[index[k]], so values can
  // be shared: direct {A, B} with index {1, 0, 1} reads as B, A, B.
  enum EReferenceMode { eDirect, eIndex, eIndexToDirect };
  // Virtual because the container deletes its elements through this base type.
  virtual ~FbxLayerElement() = default;
  void SetMappingMode(EMappingMode m) { mMapping = m; }
  void SetReferenceMode(EReferenceMode r) { mReference = r; }
  EMappingMode GetMappingMode() const { return mMapping; }
  EReferenceMode GetReferenceMode() const { return mReference; }
  const char* GetName() const { return mName.c_str(); }
  void SetName(const char* n) { mName = n ? n : ""; }

 protected:
  std::string mName;
  // Starts unmapped, so whoever creates an element has to set the mapping mode before its arrays
  // can be matched to the mesh.
  EMappingMode mMapping = eNone;
  EReferenceMode mReference = eDirect;
};

template <class T> class FbxLayerElementTemplate : public FbxLayerElement {
 public:
  FbxLayerElementArrayTemplate<T>& GetDirectArray() { return mDirect; }
  const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return mDirect; }
  FbxLayerElementArrayTemplate<int>& GetIndexArray() { return mIndex; }
  const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return mIndex; }

 protected:
  FbxLayerElementArrayTemplate<T> mDirect;
  FbxLayerElementArrayTemplate<int> mIndex;
};

class FbxLayerContainer;
class FbxLayerElementNormal : public FbxLayerElementTemplate<FbxVector4> {
 public:
  static FbxLayerElementNormal* Create(FbxLayerContainer* owner, const char* name);
};
class FbxLayerElementUV : public FbxLayerElementTemplate<FbxVector2> {
 public:
  static FbxLayerElementUV* Create(FbxLayerContainer* owner, const char* name);
};
// T is int here, so the direct and index arrays have the same type and the compiler will not
// notice if one is used for the other.
class FbxLayerElementMaterial : public FbxLayerElementTemplate<int> {
 public:
  static FbxLayerElementMaterial* Create(FbxLayerContainer* owner, const char* name);
};

class FbxLayer {
 public:
  // Stores the pointer and nothing more; the container owns the element. Setting another one does
  // not free the first, which lives until the container dies.
  void SetNormals(FbxLayerElementNormal* e) { mNormals = e; }
  FbxLayerElementNormal* GetNormals() const { return mNormals; }
  void SetUVs(FbxLayerElementUV* e, FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse);
  FbxLayerElementUV* GetUVs(FbxLayerElement::EType type = FbxLayerElement::eTextureDiffuse) const;
  void SetMaterials(FbxLayerElementMaterial* e) { mMaterials = e; }
  FbxLayerElementMaterial* GetMaterials() const { return mMaterials; }
  // A layer can hold several UV sets, one per texture channel type, where it has a single slot for
  // normals and for materials.
  std::vector<std::pair<FbxLayerElement::EType, FbxLayerElementUV*>> uvs;

 private:
  FbxLayerElementNormal* mNormals = nullptr;
  FbxLayerElementMaterial* mMaterials = nullptr;
};

// ---------------------------------------------------------------- geometry and deformers

class FbxGeometry;

class FbxDeformer : public FbxObject {
 public:
  enum EDeformerType { eUnknown, eSkin, eBlendShape, eVertexCache };
  virtual EDeformerType GetDeformerType() const { return eUnknown; }
  const char* FileClass() const override { return "Deformer"; }

 protected:
  using FbxObject::FbxObject;
};

class FbxLayerContainer : public FbxNodeAttribute {
 public:
  // Null when the layer does not exist, so call CreateLayer before setting elements on a new mesh.
  FbxLayer* GetLayer(int k) const { return k >= 0 && k < int(mLayers.size()) ? mLayers[size_t(k)].get() : nullptr; }
  int CreateLayer();
  int GetLayerCount() const { return int(mLayers.size()); }
  // Layer elements made for this container; they die with it.
  template <class E> E* Own(E* e) { mElements.emplace_back(e); return e; }

 protected:
  using FbxNodeAttribute::FbxNodeAttribute;
  // Held by unique_ptr so that an FbxLayer pointer from GetLayer stays valid when further layers
  // are created.
  std::vector<std::unique_ptr<FbxLayer>> mLayers;
  std::vector<std::unique_ptr<FbxLayerElement>> mElements;
};

class FbxGeometryBase : public FbxLayerContainer {
 public:
  // Drops the existing points and sets count new ones to the origin with w = 1. A negative count
  // leaves none.
  void InitControlPoints(int count) { mPoints.assign(size_t(count < 0 ? 0 : count), FbxVector4(0, 0, 0, 1)); }
  int GetControlPointsCount() const { return int(mPoints.size()); }
  // Null for an empty geometry. The pointer goes stale when the point array is resized, by
  // InitControlPoints or through Points().
  FbxVector4* GetControlPoints() { return mPoints.empty() ? nullptr : mPoints.data(); }
  const FbxVector4* GetControlPoints() const { return mPoints.empty() ? nullptr : mPoints.data(); }
  void SetControlPointAt(const FbxVector4& p, int k) { if (k >= 0 && k < int(mPoints.size())) mPoints[size_t(k)] = p; }
  FbxVector4 GetControlPointAt(int k) const { return k >= 0 && k < int(mPoints.size()) ? mPoints[size_t(k)] : FbxVector4(); }
  // Moving points through SetControlPointAt or GetControlPoints does not touch BBoxMin and
  // BBoxMax, so call this after the last change to the points.
  void ComputeBBox();
  FbxProperty BBoxMin, BBoxMax;
  int GetElementNormalCount() const;
  FbxLayerElementNormal* GetElementNormal(int k = 0) const;
  int GetElementUVCount(FbxLayerElement::EType type = FbxLayerElement::eUnknown) const;
  FbxLayerElementUV* GetElementUV(int k = 0, FbxLayerElement::EType type = FbxLayerElement::eUnknown) const;
  std::vector<FbxVector4>& Points() { return mPoints; }

 protected:
  FbxGeometryBase(FbxScene* scene, const char* name);
  std::vector<FbxVector4> mPoints;
};

class FbxGeometry : public FbxGeometryBase {
 public:
  const char* FileClass() const override { return "Geometry"; }
  int AddDeformer(FbxDeformer* d);
  int GetDeformerCount() const { return int(mDeformers.size()); }
  int GetDeformerCount(FbxDeformer::EDeformerType type) const;
  FbxDeformer* GetDeformer(int k, FbxDeformer::EDeformerType type = FbxDeformer::eUnknown) const;
  // Raw pointers in the order of attachment; the deformers belong to the scene.
  std::vector<FbxDeformer*> mDeformers;

 protected:
  using FbxGeometryBase::FbxGeometryBase;
};

class FbxMesh : public FbxGeometry {
 public:
  static FbxMesh* Create(FbxScene* scene, const char* name);
  // Made with the manager: the mesh joins the scene of the node it is set on.
  static FbxMesh* Create(FbxManager* manager, const char* name);
  EType GetAttributeType() const override { return eMesh; }
  const char* FileSubClass() const override { return "Mesh"; }
  // Opens a polygon: call this, then AddPolygon once per corner, then EndPolygon. mOpen records
  // that a polygon is under way.
  void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
  void AddPolygon(int index, int textureUVIndex = -1);
  void EndPolygon();
  int GetPolygonCount() const { return int(mStarts.size()); }
  int GetPolygonSize(int p) const;
  // Control point of corner k of polygon p; -1 when either is out of range.
  int GetPolygonVertex(int p, int k) const;
  // Counts corners over the whole mesh, not distinct points. A triangle and a quad that share an
  // edge give 2 polygons and 7 corners, though they use 5 control points.
  int GetPolygonVertexCount() const { return int(mIndices.size()); }
  // Points into the corner array, one control point index per corner. Adding corners can move the
  // array, so fetch the pointer again afterwards.
  const int* GetPolygonVertices() const { return mIndices.empty() ? nullptr : mIndices.data(); }
  void BuildMeshEdgeArray();
  // Stays 0 until the edge array is built or filled, however many polygons the mesh has.
  int GetMeshEdgeCount() const { return int(mEdges.size()); }
  std::vector<int>& Indices() { return mIndices; }
  std::vector<int>& Starts() { return mStarts; }
  std::vector<int>& Edges() { return mEdges; }  // polygon-vertex index of each edge's start
  FbxProperty CastShadow, ReceiveShadow;

 private:
  FbxMesh(FbxScene* scene, const char* name);
  // mStarts has one entry per polygon and mIndices one per corner. The two describe the same
  // polygons and must be changed together.
  std::vector<int> mIndices, mStarts, mEdges;
  bool mOpen = false;
};

class FbxLine : public FbxGeometry {
 public:
  static FbxLine* Create(FbxScene* scene, const char* name);
  EType GetAttributeType() const override { return eLine; }
  const char* FileSubClass() const override { return "Line"; }
  // Sets the size and clears to point 0 whatever was there, so call it before SetPointIndexAt and
  // not in between.
  void SetIndexArraySize(int n) { mIndex.assign(size_t(n < 0 ? 0 : n), 0); }
  bool SetPointIndexAt(int pointIndex, int k, bool endOfSegment = false);
  int GetIndexArraySize() const { return int(mIndex.size()); }
  // For example a segment through points 0, 1 and 2 is stored as 0, 1, -3. The extra minus one
  // lets point 0 end a segment too, as -1, since plain negation would leave it at 0. To decode a
  // negative entry v, take -v - 1.
  std::vector<int> mIndex;  // point indices; a segment's last one is stored negated minus one

 private:
  using FbxGeometry::FbxGeometry;
};

class FbxNode;
// Ties a set of control points, each with a weight, to one link node. It is written with the class
// "Deformer" but is not an FbxDeformer in C++, so typed lookups for FbxDeformer do not find it;
// use FbxCluster.
class FbxCluster : public FbxObject {
 public:
  enum ELinkMode { eNormalize, eAdditive, eTotalOne };
  static FbxCluster* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "Deformer"; }
  const char* FileSubClass() const override { return "Cluster"; }
  void SetLinkMode(ELinkMode m) { mMode = m; }
  ELinkMode GetLinkMode() const { return mMode; }
  // Keeps a bare pointer to the node, which the scene owns.
  void SetLink(FbxNode* n) { mLink = n; }
  FbxNode* GetLink() const { return mLink; }
  // Appends to both arrays at once so that weight k belongs to index k. Neither duplicates nor the
  // range of the index is checked here.
  void AddControlPointIndex(int index, double weight) { mIndex.push_back(index); mWeight.push_back(weight); }
  int GetControlPointIndicesCount() const { return int(mIndex.size()); }
  int* GetControlPointIndices() { return mIndex.empty() ? nullptr : mIndex.data(); }
  double* GetControlPointWeights() { return mWeight.empty() ? nullptr : mWeight.data(); }
  void SetTransformMatrix(const FbxAMatrix& m) { mTransform = m; }
  void SetTransformLinkMatrix(const FbxAMatrix& m) { mTransformLink = m; }
  // Copies the matrix into m and returns m itself, so the result does not follow later changes to
  // the cluster.
  FbxAMatrix& GetTransformMatrix(FbxAMatrix& m) const { m = mTransform; return m; }
  FbxAMatrix& GetTransformLinkMatrix(FbxAMatrix& m) const { m = mTransformLink; return m; }
  // Public, along with mWeight. Code that fills them directly must keep them at equal length,
  // because the count comes from mIndex alone.
  std::vector<int> mIndex;
  std::vector<double> mWeight;

 private:
  using FbxObject::FbxObject;
  ELinkMode mMode = eNormalize;
  FbxNode* mLink = nullptr;
  // Both start as identity, the default of FbxAMatrix, so a cluster whose matrices were not set
  // claims a bind pose at the origin.
  FbxAMatrix mTransform, mTransformLink;
};

class FbxSkin : public FbxDeformer {
 public:
  enum EType { eRigid, eLinear, eDualQuaternion, eBlend };
  static FbxSkin* Create(FbxScene* scene, const char* name);
  EDeformerType GetDeformerType() const override { return eSkin; }
  const char* FileSubClass() const override { return "Skin"; }
  void SetSkinningType(EType t) { mType = t; }
  EType GetSkinningType() const { return mType; }
  bool AddCluster(FbxCluster* c);
  int GetClusterCount() const { return int(mClusters.size()); }
  FbxCluster* GetCluster(int k) const { return k >= 0 && k < int(mClusters.size()) ? mClusters[size_t(k)] : nullptr; }
  std::vector<FbxCluster*> mClusters;

 private:
  using FbxDeformer::FbxDeformer;
  // Skins start as rigid; set another type explicitly when blended weights are meant.
  EType mType = eRigid;
};

class FbxCache;
class FbxVertexCacheDeformer : public FbxDeformer {
 public:
  enum ECacheChannelType { ePositions, eNormals, eUVs, eTangents, eBinormals, eUserDefined };
  static FbxVertexCacheDeformer* Create(FbxScene* scene, const char* name);
  EDeformerType GetDeformerType() const override { return eVertexCache; }
  const char* FileSubClass() const override { return "VertexCacheDeformer"; }
  // Links to a cache made separately in the scene; until this is called GetCache answers null.
  void SetCache(FbxCache* c) { mCache = c; }
  FbxCache* GetCache() const { return mCache; }
  FbxProperty Channel, Active, ChannelType, CacheSet;

 private:
  FbxVertexCacheDeformer(FbxScene* scene, const char* name);
  FbxCache* mCache = nullptr;
};

// Point caches on disk: PC2 ("POINTCACHE2", doubles written as floats) and
// the Maya cache (an ".xml" description and one ".mcx" data file of float
// vector arrays, channel "positions").
class FbxCache : public FbxObject {
 public:
  // The values are explicit and eUnknownFileFormat is -1, so a test for zero means Maya cache and
  // not unknown.
  enum EFileFormat { eUnknownFileFormat = -1, eMayaCache = 0, eMaxPointCacheV2 = 1, eAlembic = 2 };
  enum EMCFileCount { eMCOneFile, eMCOneFilePerFrame };
  enum EMCBinaryFormat { eMCC, eMCX };
  enum EMCDataType { eUnknownData, eDouble, eDoubleArray, eDoubleVectorArray, eInt32Array, eFloatArray, eFloatVectorArray };
  static FbxCache* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "Cache"; }
  void SetCacheFileName(const char* relative, const char* absolute);
  void GetCacheFileName(std::string& relative, std::string& absolute) const { relative = mRelative; absolute = mAbsolute; }
  void SetCacheFileFormat(EFileFormat f) { mFormat = f; }
  EFileFormat GetCacheFileFormat() const { return mFormat; }

  // PC2: start frame, rate, sample count and points per sample.
  bool OpenFileForWrite(double frameStart, double sampleRate, unsigned int sampleCount, unsigned int pointCount);
  bool Write(unsigned int sample, const double* points);
  // Maya cache: one data file, one float-vector channel.
  bool OpenFileForWrite(EMCFileCount count, double frameRate, const char* channelName, EMCBinaryFormat binary,
                        EMCDataType dataType, const char* interpretation);
  // Gives the channel number that the float Write expects. It belongs to the Maya form; the PC2
  // form of Write takes a sample number instead.
  int GetChannelIndex(const char* channelName) const;
  // Opens one time sample of a Maya cache. The order is open, then for each sample BeginWriteAt,
  // Write and EndWriteAt, and at the end CloseFile.
  bool BeginWriteAt(FbxTime t);
  bool Write(int channel, FbxTime t, const float* points, unsigned int pointCount);
  bool EndWriteAt();
  bool CloseFile();
  FbxStatus& GetStatus() { return mStatus; }

  // Reading back: sample count, points per sample and sample k as doubles.
  bool OpenFileForRead();
  // Counts the samples held in memory, which is a different number from the count announced when a
  // PC2 file is opened for writing.
  unsigned int GetSampleCount() const { return unsigned(mFrames.size()); }
  unsigned int GetPointCount() const { return mPointCount; }
  bool Read(unsigned int sample, std::vector<double>& points) const;
  double GetFrameStart() const { return mFrameStart; }
  double GetSampleRate() const { return mRate; }
  std::vector<FbxTime> times;  // Maya: the time of each sample

 private:
  using FbxObject::FbxObject;
  std::string mRelative, mAbsolute;
  EFileFormat mFormat = eMaxPointCacheV2;
  FbxStatus mStatus;
  bool mWriting = false;
  double mFrameStart = 0, mRate = 24;
  unsigned mSampleCount = 0, mPointCount = 0, mWritten = 0;
  std::string mChannel, mInterpretation;
  // Samples are kept in memory as a whole, so size matters: 1000 samples of 10000 points are 1000
  // x 30000 floats, about 120 MB.
  std::vector<std::vector<float>> mFrames;  // per sample, 3 floats per point
  bool mInFrame = false;
};

// ---------------------------------------------------------------- materials, textures, videos

class FbxSurfaceMaterial : public FbxObject {
 public:
  // Property names usable with FindProperty, so a channel can be picked by string without knowing
  // whether the material is Lambert or Phong.
  static constexpr const char* sDiffuse = "DiffuseColor";
  static constexpr const char* sEmissive = "EmissiveColor";
  static constexpr const char* sTransparencyFactor = "TransparencyFactor";
  const char* FileClass() const override { return "Material"; }
  FbxProperty ShadingModel;

 protected:
  FbxSurfaceMaterial(FbxScene* scene, const char* name);
};

class FbxSurfaceLambert : public FbxSurfaceMaterial {
 public:
  static FbxSurfaceLambert* Create(FbxScene* scene, const char* name);
  FbxProperty Diffuse, DiffuseFactor, Ambient, AmbientFactor, Emissive, EmissiveFactor, TransparentColor,
      TransparencyFactor;

 protected:
  FbxSurfaceLambert(FbxScene* scene, const char* name);
};

// Derives from Lambert, so a cast to FbxSurfaceLambert succeeds for both kinds. Test for Phong
// first when the two need different handling.
class FbxSurfacePhong : public FbxSurfaceLambert {
 public:
  static FbxSurfacePhong* Create(FbxScene* scene, const char* name);
  FbxProperty Specular, SpecularFactor, Shininess;

 private:
  FbxSurfacePhong(FbxScene* scene, const char* name);
};

class FbxVideo : public FbxObject {
 public:
  static FbxVideo* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "Video"; }
  const char* FileSubClass() const override { return "Clip"; }
  // Kept as FbxPathUtils::MediaPath gives it. A relative name not set is
  // written as the path from the written file's folder.
  bool SetFileName(const char* n);
  const char* GetFileName() const { return mFileName.c_str(); }
  // Null or empty clears the name, which brings back the path worked out from the written file's
  // folder.
  void SetRelativeFileName(const char* n) { mRelative = n ? n : ""; }
  const char* GetRelativeFileName() const { return mRelative.c_str(); }
  FbxProperty ImageSequence, ImageSequenceOffset, FrameRate, LastFrame, StartFrame, StopFrame, PlaySpeed, FreeRunning, Loop;

 private:
  FbxVideo(FbxScene* scene, const char* name);
  std::string mFileName, mRelative;
};

class FbxTexture : public FbxObject {
 public:
  enum ETextureUse { eStandard, eShadowMap, eLightMap, eSphericalReflectionMap, eSphereReflectionMap, eBumpNormalMap };
  enum EMappingType { eNull, ePlanar, eSpherical, eCylindrical, eBox, eFace, eUV, eEnvironment };
  enum EBlendMode { eTranslucent, eAdditive, eModulate, eModulate2, eOver };
  enum EAlphaSource { eNone, eRGBIntensity, eBlack };
  const char* FileClass() const override { return "Texture"; }
  void SetTextureUse(ETextureUse u) { TextureTypeUse.Set(int(u)); }
  // Stored in a member, as is the alpha source, whereas use, blend mode and UV swap are written to
  // properties. FindProperty will therefore not see a change made here.
  void SetMappingType(EMappingType t) { mMapping = t; }
  void SetBlendMode(EBlendMode b) { CurrentTextureBlendMode.Set(int(b)); }
  void SetAlphaSource(EAlphaSource a) { mAlphaSource = a; }
  void SetSwapUV(bool s) { UVSwap.Set(s); }
  void SetTranslation(double u, double v) { Translation.Set(FbxDouble3(u, v, 0)); }
  // The third component is 1 and not 0, because a zero scale would flatten that axis;
  // SetTranslation uses 0, its neutral value.
  void SetScale(double u, double v) { Scaling.Set(FbxDouble3(u, v, 1)); }
  void SetRotation(double u, double v, double w = 0.0) { Rotation.Set(FbxDouble3(u, v, w)); }
  FbxProperty TextureTypeUse, CurrentTextureBlendMode, UVSwap, Translation, Scaling, Rotation, UVSet;
  EMappingType mMapping = eUV;
  EAlphaSource mAlphaSource = eNone;

 protected:
  FbxTexture(FbxScene* scene, const char* name);
};

class FbxFileTexture : public FbxTexture {
 public:
  enum EMaterialUse { eModelMaterial, eDefaultMaterial };
  static FbxFileTexture* Create(FbxScene* scene, const char* name);
  // As FbxVideo::SetFileName.
  bool SetFileName(const char* n);
  bool SetRelativeFileName(const char* n) { mRelative = n ? n : ""; return true; }
  const char* GetFileName() const { return mFileName.c_str(); }
  const char* GetRelativeFileName() const { return mRelative.c_str(); }
  void SetMaterialUse(EMaterialUse u) { mMaterialUse = u; }
  EMaterialUse GetMaterialUse() const { return mMaterialUse; }
  // The clip that goes with the texture, or null. Texture and video each keep their own file
  // names, so a path change has to be made on both.
  FbxVideo* video = nullptr;

 private:
  using FbxTexture::FbxTexture;
  std::string mFileName, mRelative;
  EMaterialUse mMaterialUse = eModelMaterial;
};

// ---------------------------------------------------------------- nodes

class FbxNode : public FbxObject {
 public:
  enum EInheritType { eInheritRrSs, eInheritRSrs, eInheritRrs };
  enum EShadingMode { eHardShading, eWireFrame, eFlatShading, eLightShading, eTextureShading, eFullShading };
  enum EPivotSet { eSourcePivot, eDestinationPivot };
  static FbxNode* Create(FbxScene* scene, const char* name);
  // Makes a node that has no scene yet; the scene takes it in through Adopt.
  static FbxNode* Create(FbxManager* manager, const char* name);
  const char* FileClass() const override { return "Model"; }
  const char* FileSubClass() const override;

  // A node that already has a parent moves under this one; false for a cycle.
  bool AddChild(FbxNode* child);
  FbxNode* RemoveChild(FbxNode* child);
  // With recursive false this is the number of direct children, the range that GetChild indexes.
  int GetChildCount(bool recursive = false) const;
  FbxNode* GetChild(int k) const { return k >= 0 && k < int(mChildren.size()) ? mChildren[size_t(k)] : nullptr; }
  FbxNode* GetParent() const { return mParent; }
  FbxNode* FindChild(const char* name, bool recursive = true) const;

  FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* a);
  FbxNodeAttribute* GetNodeAttribute() const { return mAttribute; }
  // Null both when the node has no attribute and when the attribute is of another kind; the same
  // holds for the getters that follow. GetGeometry is wider: it accepts both meshes and lines.
  FbxMesh* GetMesh() const { return dynamic_cast<FbxMesh*>(mAttribute); }
  FbxCamera* GetCamera() const { return dynamic_cast<FbxCamera*>(mAttribute); }
  FbxNull* GetNull() const { return dynamic_cast<FbxNull*>(mAttribute); }
  FbxSkeleton* GetSkeleton() const { return dynamic_cast<FbxSkeleton*>(mAttribute); }
  FbxLight* GetLight() const { return dynamic_cast<FbxLight*>(mAttribute); }
  FbxMarker* GetMarker() const { return dynamic_cast<FbxMarker*>(mAttribute); }
  FbxLine* GetLine() const { return dynamic_cast<FbxLine*>(mAttribute); }
  FbxGeometry* GetGeometry() const { return dynamic_cast<FbxGeometry*>(mAttribute); }

  int AddMaterial(FbxSurfaceMaterial* m);
  void RemoveAllMaterials();
  int GetMaterialCount() const { return int(mMaterials.size()); }
  // k is the slot in this node's own list, so material numbers have a meaning just in relation to
  // one node, and removing or reordering materials changes what they refer to.
  FbxSurfaceMaterial* GetMaterial(int k) const { return k >= 0 && k < int(mMaterials.size()) ? mMaterials[size_t(k)] : nullptr; }

  // Kept as 1.0 or 0.0; GetVisibility treats each non-zero number as visible.
  void SetVisibility(bool v) { Visibility.Set(v ? 1.0 : 0.0); }
  bool GetVisibility() const { return Visibility.GetDouble() != 0.0; }
  void SetShadingMode(EShadingMode m) { mShading = m; }
  EShadingMode GetShadingMode() const { return mShading; }
  // The pivot set is accepted but not used: there is one rotation order per node, whichever set is
  // named.
  void SetRotationOrder(EPivotSet, EFbxRotationOrder o) { RotationOrder.Set(int(o)); }

  // Local and global matrices at time t from the node's transform model:
  // translation, rotation offset and pivot, pre-rotation, rotation in its
  // order, post-rotation, scaling offset and pivot, scaling, and the inherit type.
  FbxAMatrix EvaluateLocalTransform(FbxTime t = FbxTime(), EPivotSet pivotSet = eSourcePivot) const;
  // The result depends on the parent chain as well as on this node, so a value kept by the caller
  // is out of date once an ancestor moves. Without a time it evaluates at tick 0.
  FbxAMatrix EvaluateGlobalTransform(FbxTime t = FbxTime(), EPivotSet pivotSet = eSourcePivot,
                                     bool applyTarget = false, bool forceEval = false) const;
  FbxVector4 EvaluateLocalTranslation(FbxTime t = FbxTime()) const;
  FbxVector4 EvaluateLocalRotation(FbxTime t = FbxTime()) const;

  FbxProperty LclTranslation, LclRotation, LclScaling, RotationOrder, RotationOffset, RotationPivot,
      ScalingOffset, ScalingPivot, PreRotation, PostRotation, RotationActive, InheritType,
      GeometricTranslation, GeometricRotation, GeometricScaling, Visibility, Show;

 private:
  FbxNode(FbxScene* scene, const char* name);
  friend class FbxScene;
  // The global matrix of this node under a parent's global matrix, by the inherit type.
  FbxAMatrix Inherit(const FbxAMatrix& parent, const FbxAMatrix& local) const;
  // The upward half of the tree link, with mChildren as the downward half. The two must agree, so
  // move nodes with AddChild and RemoveChild instead of editing one side.
  FbxNode* mParent = nullptr;
  std::vector<FbxNode*> mChildren;
  // A node has one attribute at a time. The pointer does not own it, so several nodes can point to
  // the same one.
  FbxNodeAttribute* mAttribute = nullptr;
  std::vector<FbxSurfaceMaterial*> mMaterials;
  EShadingMode mShading = eHardShading;
};

// ---------------------------------------------------------------- document

class FbxSystemUnit {
 public:
  // The size of one unit in centimetres: 1 for a centimetre, 100 for a metre, 2.54 for an inch.
  // Explicit, so a bare number is not taken for a unit.
  explicit FbxSystemUnit(double cm = 1.0) : mCm(cm) {}
  double GetScaleFactor() const { return mCm; }
  // Exact comparison of doubles, so a factor that was rounded on its way through a file, such as
  // 2.5400001, is not equal to Inch.
  bool operator==(const FbxSystemUnit& o) const { return mCm == o.mCm; }
  // Objects with static storage, defined outside the class. Avoid them in the initialisers of
  // globals in other source files, where the order of construction is not fixed.
  static const FbxSystemUnit mm, cm, dm, m, km, Inch, Foot, Yard, Mile;

 private:
  double mCm;
};

class FbxGlobalSettings : public FbxObject {
 public:
  const char* FileClass() const override { return "GlobalSettings"; }
  void SetTimeMode(FbxTime::EMode m) { TimeMode.Set(int(m)); }
  // Returns the stored number as a mode. It is the scene's own setting and separate from the
  // global mode of FbxTime, which frame conversions without a mode use.
  FbxTime::EMode GetTimeMode() const { return FbxTime::EMode(TimeMode.GetInt()); }
  void SetCustomFrameRate(double r) { CustomFrameRate.Set(r); }
  double GetCustomFrameRate() const { return CustomFrameRate.GetDouble(); }
  void SetTimelineDefaultTimeSpan(const FbxTimeSpan& s);
  void GetTimelineDefaultTimeSpan(FbxTimeSpan& s) const;
  // Alpha is lost here, since the colour overload of Set writes three components.
  void SetAmbientColor(const FbxColor& c) { AmbientColor.Set(c); }
  FbxColor GetAmbientColor() const;
  void SetDefaultCamera(const char* n) { DefaultCamera.Set(n ? n : ""); }
  std::string GetDefaultCamera() const { return DefaultCamera.GetString(); }
  void SetSystemUnit(const FbxSystemUnit& u) { UnitScaleFactor.Set(u.GetScaleFactor()); }
  FbxSystemUnit GetSystemUnit() const { return FbxSystemUnit(UnitScaleFactor.GetDouble()); }
  void SetOriginalSystemUnit(const FbxSystemUnit& u) { OriginalUnitScaleFactor.Set(u.GetScaleFactor()); }
  FbxSystemUnit GetOriginalSystemUnit() const { return FbxSystemUnit(OriginalUnitScaleFactor.GetDouble()); }
  // A negative original axis means it was not recorded, and the current one stands in. With
  // OriginalUpAxis -1 and UpAxis 1 the answer is 1; with OriginalUpAxis 2 it is 2.
  int GetOriginalUpAxis() const { return OriginalUpAxis.GetInt() < 0 ? UpAxis.GetInt() : OriginalUpAxis.GetInt(); }
  FbxProperty UpAxis, UpAxisSign, FrontAxis, FrontAxisSign, CoordAxis, CoordAxisSign, OriginalUpAxis,
      OriginalUpAxisSign, UnitScaleFactor, OriginalUnitScaleFactor, AmbientColor, DefaultCamera, TimeMode,
      TimeProtocol, SnapOnFrameMode, TimeSpanStart, TimeSpanStop, CustomFrameRate, CurrentTimeMarker;

 private:
  FbxGlobalSettings(FbxScene* scene);
  friend class FbxScene;
};

class FbxDocumentInfo : public FbxObject {
 public:
  // The document info can be made before the scene exists; FbxScene::SetDocumentInfo then takes it
  // in.
  static FbxDocumentInfo* Create(FbxManager* manager, const char* name);
  static FbxDocumentInfo* Create(FbxScene* scene, const char* name);
  const char* FileClass() const override { return "SceneInfo"; }
  const char* FileSubClass() const override { return "UserData"; }
  FbxProperty Original_ApplicationVendor, Original_ApplicationName, Original_ApplicationVersion,
      Original_FileName, Original_DateTime_GMT, LastSaved_ApplicationVendor, LastSaved_ApplicationName,
      LastSaved_ApplicationVersion, LastSaved_DateTime_GMT;

 private:
  FbxDocumentInfo(FbxScene* scene, const char* name);
};

struct FbxDateTime {
  // The defaults together are the start of 1970, the same zero point from which the fixed clock
  // counts seconds.
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  // Now in UTC, or the fixed clock set for reproducible files.
  static FbxDateTime currentDateTimeGMT();
  // A fixed clock (seconds since 1970) for all later files; negative: the real clock.
  static void SetFixedClock(int64_t seconds);
  std::string toString() const;  // "YYYY-MM-DD hh:mm:ss:mmm"
};

// Owns the objects of the document through mObjects. The root node, settings, document info and
// current stack are plain pointers beside that list, as are the links among the objects, so
// removing an object means clearing the pointers that lead to it.
class FbxScene : public FbxObject {
 public:
  static FbxScene* Create(FbxManager* manager, const char* name);
  ~FbxScene() override;
  const char* FileClass() const override { return "Scene"; }
  FbxNode* GetRootNode() const { return mRoot; }
  FbxGlobalSettings& GetGlobalSettings() const { return *mSettings; }
  // Adopts the object first so that the scene owns it, then keeps the pointer for quick access.
  void SetDocumentInfo(FbxDocumentInfo* info) { Adopt(info); mInfo = info; }
  FbxDocumentInfo* GetDocumentInfo() const { return mInfo; }
  void FillAnimStackNameArray(std::vector<std::string>& names) const;
  // Decides which curves property evaluation reads. Null is stored as well, clearing the choice,
  // and the false result then reports that no stack is set.
  bool SetCurrentAnimationStack(FbxAnimStack* s) { mCurrentStack = s; return s != nullptr; }
  FbxAnimStack* GetCurrentAnimationStack() const;
  // The records live in a std::map, whose entries do not move, so a pointer to one stays valid
  // while other takes are added.
  FbxTakeInfo* GetTakeInfo(const char* name);
  FbxProperty ActiveAnimStackName;

  // Every object of the scene in creation order (the root node first).
  const std::vector<std::unique_ptr<FbxObject>>& Objects() const { return mObjects; }
  // The scene's objects of class T (the scene holds every object of the document).
  template <class T> int GetSrcObjectCount() const;
  // Hides the FbxObject templates of the same name and searches the whole document rather than
  // connections. They are not virtual, so the same call through an FbxObject pointer looks at the
  // scene's connections instead.
  template <class T> T* GetSrcObject(int k = 0) const;
  template <class T> T* FindSrcObject(const char* name) const;
  FbxObject* FindObject(int64_t id) const;
  // Takes in an object made without a scene (with the manager).
  void Adopt(FbxObject* o);
  void DestroyObject(FbxObject* o);
  // Problems the reader logged while keeping the rest of the file.
  std::vector<std::string> warnings;
  std::map<std::string, FbxTakeInfo> takes;
  FbxManager* manager = nullptr;

 private:
  FbxScene(FbxManager* manager, const char* name);
  friend class FbxObject;
  // Raises the counter before returning it, so the first id is 1000001 and no id repeats within a
  // scene. Two scenes give out the same numbers, so ids do not compare across scenes.
  int64_t NextId() { return ++mLastId; }
  int64_t mLastId = 1000000;
  // The one owning list. Its order is the creation order, which decides which of two equally named
  // objects a lookup finds.
  std::vector<std::unique_ptr<FbxObject>> mObjects;
  FbxNode* mRoot = nullptr;
  FbxGlobalSettings* mSettings = nullptr;
  FbxDocumentInfo* mInfo = nullptr;
  FbxAnimStack* mCurrentStack = nullptr;
};

template <class T> T* FbxScene::FindSrcObject(const char* name) const {
  // Scans in creation order and returns the first match. A null name is treated as empty and so
  // finds the first unnamed object of type T.
  for (const auto& o : mObjects)
    if (T* t = dynamic_cast<T*>(o.get()))
      if (std::string(t->GetName()) == (name ? name : "")) return t;
  return nullptr;
}
template <class T> int FbxScene::GetSrcObjectCount() const {
  int n = 0;
  // Derived types count too, so GetSrcObjectCount<FbxNodeAttribute> includes meshes, lights and
  // cameras.
  for (const auto& o : mObjects)
    if (dynamic_cast<T*>(o.get())) ++n;
  return n;
}
template <class T> T* FbxScene::GetSrcObject(int k) const {
  // Each call starts again from the first object, so a loop over k costs the square of the scene
  // size. For large scenes walk Objects() once and cast there.
  for (const auto& o : mObjects)
    if (T* t = dynamic_cast<T*>(o.get()))
      if (k-- == 0) return t;
  return nullptr;
}

// ---------------------------------------------------------------- I/O

class FbxIOSettings {
 public:
  static FbxIOSettings* Create(FbxManager* manager, const char* name);
  // Replaces an earlier value for the path. Flags and texts are in separate maps, so the same path
  // can hold one of each.
  void SetBoolProp(const char* path, bool v) { mBools[path] = v; }
  // The default comes from the caller, so two callers that pass different defaults can see
  // different values for a path nobody has set.
  bool GetBoolProp(const char* path, bool def) const;
  void SetStringProp(const char* path, const char* v) { mTexts[path] = v ? v : ""; }
  std::string GetStringProp(const char* path, const char* def) const;
  const char* GetName() const { return mName.c_str(); }

 private:
  std::string mName;
  std::map<std::string, bool> mBools;
  std::map<std::string, std::string> mTexts;
};

class FbxIOPluginRegistry {
 public:
  // Two formats can be written, numbered 0 and 1 with 0 the native one, while a single reader
  // format is listed.
  int GetWriterFormatCount() const { return 2; }
  int GetNativeWriterFormat() const { return 0; }
  const char* GetWriterFormatDescription(int k) const;
  int GetReaderFormatCount() const { return 1; }
  int GetNativeReaderFormat() const { return 0; }
  // Null for each index except 0, so check before printing it.
  const char* GetReaderFormatDescription(int k) const { return k == 0 ? "FBX (*.fbx)" : nullptr; }
};

class FbxManager {
 public:
  // The process-wide manager, made on first call.
  static FbxManager* Create();
  void SetIOSettings(FbxIOSettings* s) { mIOS = s; }
  // Null until SetIOSettings is called; the manager does not make settings by itself.
  FbxIOSettings* GetIOSettings() const { return mIOS; }
  FbxIOPluginRegistry* GetIOPluginRegistry() { return &mRegistry; }
  // Callers may pair it with Create, but the shared manager stays usable afterwards and its
  // settings are kept.
  void Destroy() {}  // lives for the life of the process

 private:
  // Private, which leaves Create as the way to get the single instance.
  FbxManager() = default;
  FbxIOSettings* mIOS = nullptr;
  FbxIOPluginRegistry mRegistry;
};

class FbxExporter {
 public:
  // The steps in order are Create, Initialize with the path, SetFileExportVersion if the default
  // does not suit, then Export. On a false result read GetStatus before the exporter is destroyed.
  static FbxExporter* Create(FbxManager* manager, const char* name);
  // False (with the status set) when the file cannot be written in the format,
  // and when a password is asked: protected files are not written.
  bool Initialize(const char* path, int format = -1, FbxIOSettings* settings = nullptr);
  // "FBX201400" and the like; 2016 or later writes 7.5 (64-bit offsets).
  bool SetFileExportVersion(const char* version, int renameMode = 0);
  // Writes the whole file under a temporary name, then renames it into place.
  bool Export(FbxScene* scene, bool nonBlocking = false);
  FbxStatus& GetStatus() { return mStatus; }
  void Destroy();
  uint32_t FileVersion() const { return mVersion; }

 private:
  FbxExporter() = default;
  std::string mPath;
  int mFormat = 0;
  // The default is below 7.5, so files are written without 64-bit offsets unless a later version
  // is asked for.
  uint32_t mVersion = 7400;
  bool mReady = false, mEmbed = false;
  FbxStatus mStatus;
};

class FbxImporter {
 public:
  static FbxImporter* Create(FbxManager* manager, const char* name);
  // Comes before Import, which takes no path of its own; ImportFromMemory is given its bytes
  // directly instead.
  bool Initialize(const char* path, int format = -1, FbxIOSettings* settings = nullptr);
  // Reads the file into scene; false with the status set (never throws). What
  // could be kept of a damaged file is kept, with its problems in scene->warnings.
  bool Import(FbxScene* scene, bool nonBlocking = false);
  // From memory (the fuzz target and tests).
  bool ImportFromMemory(FbxScene* scene, const uint8_t* data, size_t size);
  // The most a file may take of memory in arrays and texts (default 2 GiB).
  void SetMemoryCap(uint64_t bytes) { mCap = bytes; }
  // The version is known after a file has been read; until then the stored number is 0.
  void GetFileVersion(int& major, int& minor, int& revision) const;
  FbxStatus& GetStatus() { return mStatus; }
  void Destroy();
  bool IsFBX() const { return true; }

 private:
  FbxImporter() = default;
  std::string mPath;
  uint32_t mVersion = 0;
  // The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit int can
  // hold.
  uint64_t mCap = uint64_t(2) << 30;
  FbxStatus mStatus;
};

namespace FbxPathUtils {
// Absolute, cleaned path (a relative one is taken from the current folder).
std::string Resolve(const char* path);
std::string GetFolderName(const char* path);
std::string GetFileName(const char* path, bool withExtension = true);
std::string GetExtensionName(const char* path);
// Collapses "//", "/./" and "dir/.." parts.
std::string Clean(const char* path);
// The file comes second and the folder it is measured from first; swapping them gives the reverse
// path.
std::string GetRelativeFilePath(const char* folder, const char* file);
// A media file's name as files carry it: forward slashes, absolute (a
// relative one is taken from the current folder; "X:/..." counts as
// absolute); an empty name stays empty.
std::string MediaPath(const char* path);
// A media file's path from folder (absolute), with forward slashes; a file
// that shares no root with folder keeps its bare name.
std::string RelativeMediaPath(const char* folder, const char* file);
bool Exist(const char* path);
// Makes the folder and its missing parents.
bool Create(const char* folder);
}  // namespace FbxPathUtils

}  // namespace zv::fbx
