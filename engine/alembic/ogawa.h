// The Ogawa container: a tree of groups whose leaves are data blocks. A file
// is the 16-byte header ("Ogawa", the frozen byte, the version 1, the offset
// of the root group) followed by blocks; a group is its child count and one
// 64-bit offset per child, the top bit marking a data block (size, bytes).
// The writer appends blocks as they come and the root group last; the reader
// checks every offset and size against the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zv::abc {

constexpr uint64_t kOgawaDataBit = 0x8000000000000000ull;
constexpr uint64_t kOgawaEmptyData = kOgawaDataBit;  // a data child of no bytes
constexpr uint64_t kOgawaEmptyGroup = 0;             // a group child without children
constexpr size_t kOgawaHeaderSize = 16;

// Writes a container to a file under a temporary name; Finish writes the root
// group, freezes the header and renames the file to its final path. Failures
// throw std::runtime_error; a writer dropped before Finish removes its file.
class OgawaWriter {
 public:
  explicit OgawaWriter(const std::string& path);
  ~OgawaWriter();
  OgawaWriter(const OgawaWriter&) = delete;
  OgawaWriter& operator=(const OgawaWriter&) = delete;

  // A data block made of the pieces given, in order; answers the child word.
  uint64_t Data(const void* bytes, size_t size) { return Data2(bytes, size, nullptr, 0); }
  uint64_t Data2(const void* a, size_t sizeA, const void* b, size_t sizeB);
  // A group of the given children; answers the child word.
  uint64_t Group(const std::vector<uint64_t>& children);
  void Finish(const std::vector<uint64_t>& rootChildren);

 private:
  void Write(const void* p, size_t n);
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  uint64_t pos_ = 0;
  bool done_ = false;
};

// Reads a container held in memory (not owned). Nothing throws; accessors
// answer false for anything outside the bytes.
class OgawaReader {
 public:
  OgawaReader() = default;
  OgawaReader(const uint8_t* bytes, size_t size) : p_(bytes), n_(size) {}
  // Checks the header; answers the root group's child word, or false with a reason.
  bool Root(uint64_t& root, std::string& why) const;
  // Child count of a group word (an empty group has none); false when the
  // group or its offset table lies outside the bytes.
  bool ChildCount(uint64_t group, uint64_t& count) const;
  // Child word i of a group (i below its count).
  bool Child(uint64_t group, uint64_t i, uint64_t& word) const;
  // The bytes of a data word.
  bool DataBytes(uint64_t word, const uint8_t*& bytes, uint64_t& size) const;
  static bool IsData(uint64_t word) { return (word & kOgawaDataBit) != 0; }
  size_t Size() const { return n_; }

 private:
  bool U64(uint64_t pos, uint64_t& v) const;
  const uint8_t* p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace zv::abc
