// Alembic archives on the Ogawa container: objects with their metadata and
// children, compound, scalar and array properties, time samplings and sample
// keys, and the geometry schemas the exports write (transforms with matrix
// operations, cameras, polygon meshes).
//
// Archive layout: the root group holds the file version, the library version,
// the top object, the archive metadata, the time samplings and the indexed
// metadata. An object group holds its property compound, its child objects and
// the child headers; a compound holds its properties and their headers; a
// scalar property one data block per stored sample, an array property a data
// block and a dimensions block per stored sample. Sample data starts with a
// 16-byte key of the bytes.
//
// The writer throws std::runtime_error on every failure; the reader never
// throws and answers "not usable" with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alembic/ogawa.h"

namespace zv::abc {

enum class Pod : uint8_t {
  Bool = 0, U8 = 1, I8 = 2, U16 = 3, I16 = 4, U32 = 5, I32 = 6, U64 = 7, I64 = 8,
  F16 = 9, F32 = 10, F64 = 11, String = 12, WString = 13,
};
// Bytes of one value; 0 for the text kinds and unknown values.
size_t PodBytes(Pod pod);

enum PropKind : uint8_t { kCompound = 0, kScalar = 1, kArray = 2 };

constexpr int32_t kFileVersion = 0;        // the Ogawa layout of Alembic archives
constexpr int32_t kLibraryVersion = 10700;  // the version of the layout written
// The time per cycle that marks an acyclic time sampling.
constexpr double kAcyclicTimePerCycle = 1.7976931348623157e308 / 32.0;

// "key=value" pairs joined by ";"; keys and values hold neither.
struct MetaData {
  std::vector<std::pair<std::string, std::string>> items;
  void Set(const std::string& key, const std::string& value);
  std::string Get(const std::string& key) const;
  std::string Serialize() const;
  static MetaData Parse(const char* text, size_t size);
};

struct TimeSampling {
  double timePerCycle = 1.0;
  std::vector<double> times{0.0};  // the sample times of one cycle
  uint32_t maxSamples = 0;
  bool Uniform() const { return times.size() == 1 && timePerCycle < kAcyclicTimePerCycle; }
};

// ---------------------------------------------------------------- writing

class OArchive;

class OProperty {
 public:
  // Appends one sample: count values of the property's extent (a scalar
  // property takes exactly one).
  void Set(const void* values, size_t count);
  // Text samples (Pod::String): one text per value.
  void SetTexts(const std::vector<std::string>& texts);
  // Appends a sample equal to the last one, sharing its stored blocks.
  void SetFromPrevious();
  uint32_t Samples() const { return samples_; }

 private:
  friend class OCompound;
  friend class OArchive;
  void Store(const uint8_t* bytes, size_t size, size_t count);
  OArchive* archive_ = nullptr;
  std::string name_;
  MetaData meta_;
  PropKind kind_ = kScalar;
  Pod pod_ = Pod::F64;
  uint8_t extent_ = 1;
  uint32_t timeSampling_ = 0;
  uint32_t samples_ = 0;
  bool scalarLike_ = true, homogeneous_ = true;
  uint64_t firstCount_ = 0;
  std::vector<uint64_t> children_;
};

class OCompound {
 public:
  OCompound& Compound(const std::string& name, const MetaData& meta = {});
  OProperty& Scalar(const std::string& name, Pod pod, uint8_t extent, uint32_t timeSampling,
                    const MetaData& meta = {});
  OProperty& Array(const std::string& name, Pod pod, uint8_t extent, uint32_t timeSampling,
                   const MetaData& meta = {});

 private:
  friend class OObject;
  friend class OArchive;
  OProperty& Add(const std::string& name, PropKind kind, Pod pod, uint8_t extent, uint32_t ts, const MetaData& meta);
  OArchive* archive_ = nullptr;
  std::string name_;
  MetaData meta_;
  struct Entry {
    std::unique_ptr<OCompound> compound;
    std::unique_ptr<OProperty> property;
  };
  std::vector<Entry> entries_;
};

class OObject {
 public:
  OObject& Child(const std::string& name, const MetaData& meta = {});
  OCompound& Properties() { return props_; }
  const std::string& Name() const { return name_; }

 private:
  friend class OArchive;
  OArchive* archive_ = nullptr;
  std::string name_;
  MetaData meta_;
  OCompound props_;
  std::vector<std::unique_ptr<OObject>> children_;
};

class OArchive {
 public:
  // Creates the file (under a temporary name until Finish) with the archive
  // information: application, description and the date written.
  OArchive(const std::string& path, const std::string& application, const std::string& description);
  ~OArchive();
  OObject& Top() { return top_; }
  // The index of the uniform time sampling (time per sample, first time);
  // equal samplings share one index; index 0 is the default (1, 0).
  uint32_t AddTimeSampling(double timePerSample, double start);
  // Samples at the given increasing times only.
  uint32_t AddAcyclicTimeSampling(const std::vector<double>& times);
  const MetaData& Info() const { return info_; }
  // Writes the object tree and the archive's tables and puts the file in place.
  void Finish();

 private:
  friend class OProperty;
  uint64_t WriteObject(OObject& o);
  uint64_t WriteCompound(OCompound& c);
  void PropertyInfo(std::vector<uint8_t>& out, const OCompound* c, const OProperty* p);
  uint8_t MetaIndex(const std::string& text);
  OgawaWriter writer_;
  MetaData info_;
  OObject top_;
  std::vector<TimeSampling> samplings_;
  std::vector<std::string> indexedMeta_{""};
  bool finished_ = false;
};

// Geometry schemas ------------------------------------------------------------

extern const char* const kXformSchema;    // "AbcGeom_Xform_v3"
extern const char* const kCameraSchema;   // "AbcGeom_Camera_v1"
extern const char* const kPolyMeshSchema;  // "AbcGeom_PolyMesh_v1"

// A transform object whose samples are one 4 x 4 matrix operation (row
// vectors: rows X, Y, Z axes and the origin, 16 values row by row), or one
// translation or one scale operation (three values).
enum class XformOp : uint8_t { Matrix, Translate, Scale };

class OXform {
 public:
  OXform(OObject& parent, const std::string& name, uint32_t timeSampling, XformOp op = XformOp::Matrix);
  OObject& Object() { return *object_; }
  void Set(const double matrix[16]);
  // A sample of a translation or scale transform.
  void Set3(const double v[3]);

 private:
  OObject* object_;
  OCompound* schema_;
  OProperty *inherits_, *ops_, *vals_;
  OProperty* notIdentity_ = nullptr;
  uint32_t ts_;
  XformOp op_;
  void Store(const double* v, bool identity);
};

// The sixteen camera values in their stored order.
struct CameraSample {
  double focalLength = 35.0;          // millimetres
  double horizontalAperture = 3.6;    // centimetres
  double horizontalFilmOffset = 0.0;
  double verticalAperture = 2.4;
  double verticalFilmOffset = 0.0;
  double lensSqueezeRatio = 1.0;
  double overscanLeft = 0.0, overscanRight = 0.0, overscanTop = 0.0, overscanBottom = 0.0;
  double fStop = 5.6;
  double focusDistance = 5.0;
  double shutterOpen = 0.0, shutterClose = 1.0 / 48.0;
  double nearClippingPlane = 0.1, farClippingPlane = 100000.0;
};
static_assert(sizeof(CameraSample) == 16 * sizeof(double));

class OCamera {
 public:
  OCamera(OObject& parent, const std::string& name, uint32_t timeSampling);
  void Set(const CameraSample& s);

 private:
  OProperty* core_;
};

struct PolyMeshSample {
  const float* points = nullptr;  // 3 per point
  size_t pointCount = 0;
  const int32_t* faceIndices = nullptr;
  size_t indexCount = 0;
  const int32_t* faceCounts = nullptr;
  size_t faceCount = 0;
  const float* uvs = nullptr;  // 2 per point (vertex scope), or none
  const float* normals = nullptr;  // 3 per point (vertex scope), or none
};

class OPolyMesh {
 public:
  OPolyMesh(OObject& parent, const std::string& name, uint32_t timeSampling);
  OObject& Object() { return *object_; }
  // Points every sample; topology, texture coordinates and normals when given.
  void Set(const PolyMeshSample& s);

 private:
  OObject* object_;
  OCompound* schema_;
  OProperty *points_, *indices_, *counts_, *bounds_;
  OProperty *uv_ = nullptr, *normals_ = nullptr;
  uint32_t ts_;
};

// ---------------------------------------------------------------- reading

struct PropHeader {
  std::string name;
  PropKind kind = kCompound;
  Pod pod = Pod::U8;
  uint32_t extent = 0;
  uint32_t samples = 0, firstChanged = 0, lastChanged = 0, timeSampling = 0;
  bool scalarLike = false, homogeneous = false;
  MetaData meta;
  uint64_t group = 0;  // the property's group word
};

class IArchive;

class ICompound {
 public:
  bool Valid() const { return archive_ != nullptr; }
  const std::vector<PropHeader>& Headers() const { return headers_; }
  const PropHeader* Find(const std::string& name) const;
  ICompound Compound(const std::string& name) const;
  // Sample index of a scalar or array property (clamped to its samples): the
  // stored bytes without their key, and the number of values of its extent.
  bool Sample(const PropHeader& h, uint32_t index, const uint8_t*& bytes, uint64_t& count) const;

 private:
  friend class IObject;
  friend class IArchive;
  const IArchive* archive_ = nullptr;
  std::vector<PropHeader> headers_;
};

class IObject {
 public:
  bool Valid() const { return archive_ != nullptr; }
  const std::string& Name() const { return name_; }
  const MetaData& Meta() const { return meta_; }
  size_t Children() const { return childNames_.size(); }
  IObject Child(size_t i) const;
  ICompound Properties() const;
  uint64_t GroupWord() const { return group_; }

 private:
  friend class IArchive;
  const IArchive* archive_ = nullptr;
  uint64_t group_ = 0;
  std::string name_;
  MetaData meta_;
  std::vector<std::string> childNames_;
  // Per child: an index of the archive's indexed metadata, or -1 - k for
  // inlineMeta_[k] (indexes keep hostile headers from copying one text per child).
  std::vector<int32_t> childMeta_;
  std::vector<MetaData> inlineMeta_;
  std::vector<uint64_t> childGroups_;
};

class IArchive {
 public:
  IArchive() = default;
  ~IArchive();
  IArchive(const IArchive&) = delete;
  IArchive& operator=(const IArchive&) = delete;
  // Maps the file; false with a reason when it is no usable archive.
  bool OpenFile(const std::string& path);
  // Reads from bytes the caller keeps alive.
  bool OpenBytes(const uint8_t* bytes, size_t size);
  bool Valid() const { return valid_; }
  const std::string& Error() const { return error_; }
  IObject Top() const;
  const MetaData& Info() const { return info_; }
  const std::vector<TimeSampling>& TimeSamplings() const { return samplings_; }
  int32_t LibraryVersion() const { return libraryVersion_; }
  const OgawaReader& Reader() const { return reader_; }
  // An object from its group word; invalid when its group is damaged.
  IObject LoadObject(uint64_t group, const std::string& name, const MetaData& meta) const;
  ICompound LoadCompound(uint64_t group) const;
  const MetaData& IndexedMeta(size_t i) const { return indexedMeta_[i]; }

 private:
  bool Parse();
  void Close();
  OgawaReader reader_;
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  bool valid_ = false;
  std::string error_;
  uint64_t top_ = 0;
  MetaData info_;
  std::vector<TimeSampling> samplings_;
  std::vector<MetaData> indexedMeta_;
  int32_t libraryVersion_ = 0;
};

}  // namespace zv::abc
