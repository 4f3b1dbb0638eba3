/*
 * Writes and reads the Ogawa container, a file of size-prefixed data blocks and groups that list
 * their children as 64-bit words. A word is a file position, with kOgawaDataBit set when it refers
 * to data. The writer only appends, so children are written before the group that lists them, and
 * Finish adds the root, marks the file frozen and renames it into place. The reader works on bytes
 * in memory and checks positions and sizes against the end before following them.
 */
#include "alembic/ogawa.h"

#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include "foundation/safefile.h"

namespace zv::abc {

namespace {

// Stores the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 and six zero
// bytes.
void PutU64(uint8_t* d, uint64_t v) {
  for (int i = 0; i < 8; ++i) d[i] = uint8_t(v >> (8 * i));
}

}  // namespace

OgawaWriter::OgawaWriter(const std::string& path) : path_(path) {
  // A dead writer's temporaries beside path go first.
  const int fd = CreateTempBeside(path, temp_);
  // Once fdopen succeeds, the stream owns fd and fclose closes it; if it fails, fd has to be
  // closed here.
  if (fd >= 0) file_ = fdopen(fd, "wb");
  if (!file_) {
    if (fd >= 0) {
      close(fd);
      std::remove(temp_.c_str());
    }
    throw std::runtime_error("cannot create a file beside " + path);
  }
  uint8_t header[kOgawaHeaderSize] = {'O', 'g', 'a', 'w', 'a', 0, 0, 1};
  Write(header, sizeof header);  // not frozen until the root is written
}

// Without a completed Finish the temporary file is removed, and path keeps whatever it held.
OgawaWriter::~OgawaWriter() {
  if (file_) std::fclose(file_);
  if (!done_) std::remove(temp_.c_str());
}

void OgawaWriter::Write(const void* p, size_t n) {
  if (n && std::fwrite(p, 1, n, file_) != n) throw std::runtime_error("cannot write " + temp_);
  pos_ += n;
}

// Joins both parts into one block behind a single size, so a caller can put a prefix before its
// data without copying them together. Two empty parts write nothing and share the constant word.
uint64_t OgawaWriter::Data2(const void* a, size_t sizeA, const void* b, size_t sizeB) {
  const uint64_t size = uint64_t(sizeA) + sizeB;
  if (size == 0) return kOgawaEmptyData;
  const uint64_t at = pos_;
  uint8_t n[8];
  PutU64(n, size);
  Write(n, 8);
  Write(a, sizeA);
  Write(b, sizeB);
  return at | kOgawaDataBit;
}

// A group is its child count followed by one word per child, so two children take 24 bytes.
uint64_t OgawaWriter::Group(const std::vector<uint64_t>& children) {
  if (children.empty()) return kOgawaEmptyGroup;
  const uint64_t at = pos_;
  std::vector<uint8_t> buf(8 * (children.size() + 1));
  PutU64(buf.data(), children.size());
  for (size_t i = 0; i < children.size(); ++i) PutU64(buf.data() + 8 * (i + 1), children[i]);
  Write(buf.data(), buf.size());
  return at;
}

void OgawaWriter::Finish(const std::vector<uint64_t>& rootChildren) {
  if (done_ || !file_) throw std::runtime_error("archive already finished");
  // The root is a real group even when empty, so that readers find its count.
  const uint64_t at = pos_;
  std::vector<uint8_t> buf(8 * (rootChildren.size() + 1));
  PutU64(buf.data(), rootChildren.size());
  for (size_t i = 0; i < rootChildren.size(); ++i) PutU64(buf.data() + 8 * (i + 1), rootChildren[i]);
  Write(buf.data(), buf.size());
  uint8_t off[8];
  PutU64(off, at);
  const uint8_t frozen = 0xff;
  // The root position at byte 8 is flushed before byte 5 becomes 0xff. If the process stops in
  // between, Root still reports the file as never finished.
  if (std::fflush(file_) != 0 || std::fseek(file_, 8, SEEK_SET) != 0 || std::fwrite(off, 1, 8, file_) != 8 ||
      std::fflush(file_) != 0 || std::fseek(file_, 5, SEEK_SET) != 0 || std::fwrite(&frozen, 1, 1, file_) != 1)
    throw std::runtime_error("cannot write " + temp_);
  const int closed = std::fclose(file_);
  // Cleared before the result is checked, so that the destructor does not close the stream a
  // second time. done_ is set only after the rename, which leaves the temporary to the destructor
  // on any earlier failure.
  file_ = nullptr;
  if (closed != 0) throw std::runtime_error("cannot write " + temp_);
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) throw std::runtime_error("cannot rename to " + path_);
  done_ = true;
}

// ---------------------------------------------------------------- reader

bool OgawaReader::U64(uint64_t pos, uint64_t& v) const {
  // Comparing the bytes left avoids pos + 8, which could wrap for a huge pos.
  if (pos > n_ || n_ - pos < 8) return false;
  v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p_[pos + uint64_t(i)];
  return true;
}

bool OgawaReader::Root(uint64_t& root, std::string& why) const {
  if (n_ < kOgawaHeaderSize || std::memcmp(p_, "Ogawa", 5) != 0) {
    why = "not an Alembic (Ogawa) archive";
    return false;
  }
  if (p_[5] != 0xff) {
    why = "the archive was never finished";
    return false;
  }
  if (((unsigned(p_[6]) << 8) | p_[7]) != 1) {
    why = "unknown Ogawa version";
    return false;
  }
  U64(8, root);
  uint64_t count = 0;
  if (IsData(root) || root < kOgawaHeaderSize || !ChildCount(root, count)) {
    why = "the archive's root group lies outside the file";
    return false;
  }
  return true;
}

bool OgawaReader::ChildCount(uint64_t group, uint64_t& count) const {
  count = 0;
  if (IsData(group)) return false;
  if (group == kOgawaEmptyGroup) return true;
  if (group < kOgawaHeaderSize || !U64(group, count)) return false;
  // The offset table must fit in the bytes after the count.
  return count <= (n_ - group - 8) / 8;
}

bool OgawaReader::Child(uint64_t group, uint64_t i, uint64_t& word) const {
  uint64_t count = 0;
  if (!ChildCount(group, count) || i >= count) return false;
  return U64(group + 8 + 8 * i, word);
}

// The result points into the reader's own bytes and is valid only as long as they are. Empty data
// succeeds with a null pointer and size 0, so callers must look at the size before using the
// pointer.
bool OgawaReader::DataBytes(uint64_t word, const uint8_t*& bytes, uint64_t& size) const {
  bytes = nullptr;
  size = 0;
  if (!IsData(word)) return false;
  const uint64_t at = word & ~kOgawaDataBit;
  if (at == 0) return true;  // empty data
  if (at < kOgawaHeaderSize || !U64(at, size)) return false;
  if (size > n_ - at - 8) {
    size = 0;
    return false;
  }
  bytes = p_ + at + 8;
  return true;
}

}  // namespace zv::abc
