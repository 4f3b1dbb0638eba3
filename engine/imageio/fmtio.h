// Small helpers shared by the hand-written image formats: byte order, a file
// read at known offsets with its size known up front, a checked writer, and
// owning handles for files, images and row buffers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "foundation/str.h"
#include "imageio/options.h"
#include "imaging/image.h"

namespace fmtio {

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}
inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct ImgReleaser {
  void operator()(ImgBuffer* b) const { b->Release(); }
};
// An image under construction: released unless handed out with release().
using ImgPtr = std::unique_ptr<ImgBuffer, ImgReleaser>;

// A zeroed byte block of n bytes (plus slack), or null when memory runs out.
inline std::unique_ptr<uint8_t[]> Bytes(int64_t n) {
  if (n < 0) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(n) + 16]());
}

// A file read at offsets; its size is known before anything is allocated.
class InFile {
 public:
  bool Open(const char* path) {
    f_.reset(path ? std::fopen(path, "rb") : nullptr);
    if (!f_) return false;
    struct stat st;
    if (fstat(fileno(f_.get()), &st) != 0) return false;
    size_ = static_cast<int64_t>(st.st_size);
    return true;
  }
  int64_t Size() const { return size_; }
  // The whole n bytes at off, or false.
  bool ReadAt(int64_t off, void* dst, int64_t n) {
    if (off < 0 || n < 0 || off > size_ || n > size_ - off) return false;
    if (n == 0) return true;
    if (off != pos_ && fseeko(f_.get(), off, SEEK_SET) != 0) return false;
    const size_t got = std::fread(dst, 1, static_cast<size_t>(n), f_.get());
    pos_ = got == static_cast<size_t>(n) ? off + n : -1;
    return pos_ >= 0;
  }
  // True when [off, off + n) lies inside the file.
  bool Holds(int64_t off, int64_t n) const { return off >= 0 && n >= 0 && off <= size_ && n <= size_ - off; }

 private:
  FilePtr f_;
  int64_t size_ = 0;
  int64_t pos_ = -1;
};

// A file being written; remembers whether every write went through.
class OutFile {
 public:
  bool Open(const char* path) {
    f_.reset(path ? std::fopen(path, "wb") : nullptr);
    ok_ = f_ != nullptr;
    return ok_;
  }
  bool Write(const void* p, int64_t n) {
    if (ok_ && n > 0) ok_ = std::fwrite(p, 1, static_cast<size_t>(n), f_.get()) == static_cast<size_t>(n);
    return ok_;
  }
  bool Seek(int64_t off) {
    if (ok_) ok_ = fseeko(f_.get(), off, SEEK_SET) == 0;
    return ok_;
  }
  int64_t Tell() { return ok_ ? static_cast<int64_t>(ftello(f_.get())) : -1; }
  bool Ok() const { return ok_; }
  // Closes the file; true when every write and the close succeeded.
  bool Close() {
    if (!f_) return false;
    if (std::fflush(f_.get()) != 0) ok_ = false;
    if (std::fclose(f_.release()) != 0) ok_ = false;
    return ok_;
  }

 private:
  FilePtr f_;
  bool ok_ = false;
};

// Images larger than this on either side are refused before allocating.
constexpr int64_t kMaxSide = 1 << 20;
// ...and larger than this in pixels.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

inline bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// Sets err to "<what>: <path>" and answers null.
inline ImgBuffer* Fail(Str* err, const char* what, const char* path) {
  if (err) err->Format("%s: %s", what, path ? path : "");
  return nullptr;
}

// Current UTC time by a strftime format.
inline void UtcText(char* out, size_t n, const char* fmt) {
  const time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  if (strftime(out, n, fmt, &t) == 0 && n > 0) out[0] = 0;
}

// The program's version as "year.month.build" (the text in parentheses of the
// version text of the options); empty without one.
inline void VersionNumbers(char* out, size_t n) {
  const char* v = CurrentImageIoOptions().versionText;
  const char* open = v ? std::strchr(v, '(') : nullptr;
  const char* close = open ? std::strchr(open, ')') : nullptr;
  if (!close || n == 0) {
    if (n) out[0] = 0;
    return;
  }
  size_t len = static_cast<size_t>(close - open - 1);
  if (len >= n) len = n - 1;
  std::memcpy(out, open + 1, len);
  out[len] = 0;
}

}  // namespace fmtio
