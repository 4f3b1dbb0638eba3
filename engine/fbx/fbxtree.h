// FBX 7 files as a tree of records: each record has a name, a list of typed
// values and child records. Binary (7.1 to 7.7, 64-bit offsets from 7.5) and
// ASCII forms are written and read here; the readers take every file as
// hostile: sizes are checked against the bytes left and a memory cap before
// anything is allocated, nesting is bounded and no byte past the input is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::fbx {

// Conversions that stay defined for any input: out-of-range values clamp, NaN gives 0.
inline int64_t SafeInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2233720368547748e18) return INT64_MAX;
  if (v <= -9.2233720368547748e18) return INT64_MIN;
  return int64_t(v);
}
inline int SafeInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int(v);
}
inline float SafeFloat(double v) {
  if (v > 3.4028234663852886e38) return 3.4028234663852886e38f;
  if (v < -3.4028234663852886e38) return -3.4028234663852886e38f;
  return float(v);
}

// One value of a record. Scalars: 'C' bool, 'Y' int16, 'I' int32, 'L' int64,
// 'F' float, 'D' double, 'S' text, 'R' raw bytes; arrays: 'b' bool, 'i' int32,
// 'l' int64, 'f' float, 'd' double.
struct FileValue {
  char type = 'L';
  int64_t i = 0;
  double d = 0.0;
  std::string s;
  std::vector<int32_t> ai;
  std::vector<int64_t> al;
  std::vector<float> af;
  std::vector<double> ad;
  std::vector<uint8_t> ab;

  static FileValue Int(int64_t v) { FileValue x; x.type = 'L'; x.i = v; x.d = double(v); return x; }
  static FileValue Int32(int32_t v) { FileValue x; x.type = 'I'; x.i = v; x.d = v; return x; }
  static FileValue Bool(bool v) { FileValue x; x.type = 'C'; x.i = v; x.d = v; return x; }
  static FileValue Dbl(double v) { FileValue x; x.type = 'D'; x.d = v; x.i = SafeInt(v); return x; }
  static FileValue Text(std::string v) { FileValue x; x.type = 'S'; x.s = std::move(v); return x; }
  static FileValue Raw(std::string v) { FileValue x; x.type = 'R'; x.s = std::move(v); return x; }

  bool IsArray() const { return type == 'b' || type == 'i' || type == 'l' || type == 'f' || type == 'd'; }
  bool IsNumber() const { return !IsArray() && type != 'S' && type != 'R'; }
  // The scalar as a number (texts "T"/"Y" read as 1, other texts as 0).
  int64_t AsInt() const;
  double AsDouble() const;
  size_t Count() const;  // elements of an array, 0 for a scalar
  double At(size_t k) const;
  int64_t AtInt(size_t k) const;
};

struct FileRecord {
  std::string name;
  std::vector<FileValue> values;
  std::vector<FileRecord> kids;

  FileRecord() = default;
  explicit FileRecord(std::string n) : name(std::move(n)) {}
  FileRecord& Add(FileValue v) { values.push_back(std::move(v)); return *this; }
  FileRecord& Kid(std::string n) { kids.emplace_back(std::move(n)); return kids.back(); }
  const FileRecord* Find(const char* n) const;
};

struct FileTree {
  uint32_t version = 7400;
  bool ascii = false;
  std::vector<FileRecord> top;
  const FileRecord* Find(const char* n) const;
};

// What a reader may take from a file.
struct ReadLimits {
  uint64_t maxBytes = uint64_t(2) << 30;  // arrays and texts together
  int maxDepth = 64;
};

// Array values of at least this many bytes are deflated in binary files.
constexpr size_t kDeflateMinBytes = 128;

// The binary form of tree at tree.version (7100 to 7700); false with a reason
// for a version out of range.
bool WriteBinary(const FileTree& tree, std::string& out, std::string& error);
// The ASCII form.
bool WriteAscii(const FileTree& tree, std::string& out, std::string& error);

// Reads either form (binary by its header, else ASCII). False with the reason
// in error; never throws, never reads past data + size.
bool ReadTree(const uint8_t* data, size_t size, FileTree& tree, std::string& error,
              const ReadLimits& limits = ReadLimits());
bool ReadBinary(const uint8_t* data, size_t size, FileTree& tree, std::string& error,
                const ReadLimits& limits = ReadLimits());
bool ReadAscii(const uint8_t* data, size_t size, FileTree& tree, std::string& error,
               const ReadLimits& limits = ReadLimits());

}  // namespace zv::fbx
