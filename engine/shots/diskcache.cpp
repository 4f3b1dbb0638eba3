/*
 * Lays out, writes and checks the headers of disk-cache files, names those files and frees space
 * in their folder. A file is a header, a table with one byte per frame at offset 4096, then
 * equally sized slots holding an image and an optional mask. PlanVozuLayout computes those
 * positions, WriteVozuHeader stores them and ReadVozuHeader accepts a header only when the same
 * relations hold for the real file size. Offsets in the writer and the reader must be changed
 * together.
 */
#include "shots/diskcache.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint8_t kMagic[4] = {'V', 'o', 'z', 'u'};
// The path field starts at 612 and ends at 2656, inside the 2664 header bytes.
constexpr int kPathField = 2044;

// Stores the low 32 bits, lowest byte first, whatever the machine's byte order. Larger values
// would be cut silently, which is why PlanVozuLayout checks the sizes with Fits32.
void Put32(uint8_t* p, int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
int32_t Get32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}
uint64_t Get64(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  return u;
}
// The bit pattern is copied with memcpy, which avoids aliasing trouble, and then stored in the
// same byte order as the integers.
void PutDouble(uint8_t* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  Put64(p, u);
}
double GetDouble(const uint8_t* p) {
  const uint64_t u = Get64(p);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

bool Fits32(int64_t v) { return v >= 0 && v <= std::numeric_limits<int32_t>::max(); }

}  // namespace

// Only the format, frame count, sizes and offsets are set here. Frame rate, aspect, first number,
// source time and source path keep their defaults until the caller fills them in, before
// WriteVozuHeader.
bool PlanVozuLayout(const ImgFormatDesc& d, int32_t frameCount, VozuLayout& l) {
  l = VozuLayout{};
  if (frameCount <= 0 || d.width <= 0 || d.height <= 0) return false;
  l.desc = d;
  l.frameCount = frameCount;
  l.tableOffset = kVozuTableOffset;
  // The table needs one byte per frame, and the data starts on the next 4096 boundary: 100 frames
  // give 4196, rounded to 8192, while 4097 frames give 8193, rounded to 12288.
  l.dataOffset = Round4k(int64_t{frameCount} + 4096);
  l.imageBytes = int64_t{d.height} * d.rowBytes;
  l.maskOffset = Round4k(l.imageBytes);
  l.maskBytes = d.hasMask ? int64_t{d.height} * d.maskRowBytes : 0;
  // Example: 1080 rows of 7680 bytes make 8294400, already a multiple of 4096, so the mask starts
  // there. A mask of 1080 rows of 1920 bytes is 2073600, rounded to 2076672, for a stride of
  // 10371072. Without a mask the stride equals maskOffset.
  l.stride = l.maskOffset + Round4k(l.maskBytes);
  return Fits32(l.dataOffset) && Fits32(l.imageBytes) && Fits32(l.maskOffset) && Fits32(l.maskBytes) &&
         Fits32(l.stride) && Fits32(d.rowBytes) && Fits32(d.maskRowBytes);
}

void WriteVozuHeader(const VozuLayout& l, uint8_t* out) {
  // Zeroes the gaps between the fields and the rest of the path field, so the same layout gives
  // the same bytes.
  std::memset(out, 0, kVozuHeaderBytes);
  std::memcpy(out, kMagic, 4);
  const ImgFormatDesc& d = l.desc;
  const int64_t desc[8] = {d.depth, d.bytesPerSample, d.channels, d.width, d.height, d.rowBytes, d.hasMask, d.maskRowBytes};
  for (int i = 0; i < 8; ++i) Put32(out + 4 + 4 * i, desc[i]);
  Put32(out + 292, l.tableOffset);
  Put32(out + 296, l.dataOffset);
  Put32(out + 300, l.stride);
  Put32(out + 304, l.frameCount);
  PutDouble(out + 312, l.frameRate);
  PutDouble(out + 320, l.aspect);
  Put32(out + 328, l.firstNumber);
  Put32(out + 336, l.imageBytes);
  Put32(out + 340, l.maskOffset);
  Put32(out + 344, l.maskBytes);
  Put64(out + 604, l.sourceTime);
  // A path longer than 2044 bytes is cut, and one that fills the field has no terminator; the
  // reader therefore bounds its length with strnlen.
  std::memcpy(out + 612, l.sourcePath.data(), std::min<size_t>(l.sourcePath.size(), kPathField));
}

bool ReadVozuHeader(const uint8_t* b, int64_t fileBytes, VozuLayout& l) {
  l = VozuLayout{};
  // The file must be longer than the header itself. The caller must have at least kVozuHeaderBytes
  // readable at b, because fileBytes is the size of the file and not of the buffer.
  if (!b || fileBytes < kVozuMinFileBytes + 1) return false;
  if (std::memcmp(b, kMagic, 4) != 0) return false;
  ImgFormatDesc& d = l.desc;
  d.depth = Get32(b + 4);
  d.bytesPerSample = Get32(b + 8);
  d.channels = Get32(b + 12);
  d.width = Get32(b + 16);
  d.height = Get32(b + 20);
  d.rowBytes = Get32(b + 24);
  d.hasMask = Get32(b + 28);
  d.maskRowBytes = Get32(b + 32);
  l.tableOffset = Get32(b + 292);
  l.dataOffset = Get32(b + 296);
  l.stride = Get32(b + 300);
  l.frameCount = Get32(b + 304);
  l.frameRate = GetDouble(b + 312);
  l.aspect = GetDouble(b + 320);
  l.firstNumber = Get32(b + 328);
  l.imageBytes = Get32(b + 336);
  l.maskOffset = Get32(b + 340);
  l.maskBytes = Get32(b + 344);
  l.sourceTime = Get64(b + 604);
  const char* path = reinterpret_cast<const char*>(b + 612);
  l.sourcePath.assign(path, strnlen(path, kPathField));
  // The format itself.
  if (d.depth < 0 || d.depth > 3 || d.channels < 1 || d.channels > 4 || d.width <= 0 || d.height <= 0) return false;
  static const int kBytes[4] = {1, 2, 2, 4};
  // The range check on depth has to come first, since depth indexes kBytes.
  if (d.bytesPerSample != kBytes[d.depth]) return false;
  if (d.hasMask != 0 && d.hasMask != 1) return false;
  // Rows may be padded but not short: 4 channels, 1920 pixels and 2 bytes per sample need at least
  // 15360. The 64-bit product cannot overflow for 32-bit fields.
  if (d.rowBytes < int64_t{d.channels} * d.width * d.bytesPerSample) return false;
  if (d.hasMask ? d.maskRowBytes < d.width : d.maskRowBytes != 0) return false;
  // Sizes against the format, blocks inside the slot, slots inside the file.
  if (l.frameCount <= 0 || l.imageBytes != int64_t{d.height} * d.rowBytes) return false;
  if (l.maskBytes != int64_t{d.height} * d.maskRowBytes) return false;
  if (l.maskOffset < l.imageBytes || l.maskOffset % 4096 != 0) return false;
  if (l.stride < l.maskOffset + l.maskBytes || l.stride % 4096 != 0) return false;
  if (l.tableOffset != kVozuTableOffset || l.dataOffset % 4096 != 0 ||
      l.dataOffset < l.tableOffset + int64_t{l.frameCount})
    return false;
  // The size must match exactly, so both a truncated file and one with extra bytes at the end are
  // refused. Callers can then reach any slot below frameCount without leaving the file. On false,
  // l may still hold the values that were read.
  return l.dataOffset + l.stride * int64_t{l.frameCount} == fileBytes;
}

uint64_t FileTimeOf(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  constexpr uint64_t kEpochDiff = 11644473600ull;  // seconds from 1601 to 1970
  if (st.st_mtim.tv_sec < 0) return 0;
  // Seconds become units of 100 ns and the nanoseconds are divided down to match: one second after
  // the start of 1970 gives 116444736010000000. Times before 1970 have already answered 0.
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDiff) * 10000000ull +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

std::string DiskCacheName(const char* sourceName) {
  std::string s = sourceName ? sourceName : "";
  // The drive is removed separately for names such as "C:clip.mov", which have no slash after it.
  if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
  const size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos) {
    // A numeric extension is kept so that "scan.0001" and "scan.0002" get different cache files.
    // "clip.mov" becomes "clip.vozu", and a bare dot at the end is dropped as well.
    bool digits = dot + 1 < s.size();
    for (size_t i = dot + 1; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') digits = false;
    if (!digits) s.erase(dot);
  }
  return s + ".vozu";
}

std::string DiskCachePath(const std::string& folder, const char* sourceName) {
  std::string p = folder;
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
  return p + DiskCacheName(sourceName);
}

bool MakeDiskCacheRoom(const std::string& folder, double budgetGB, const std::string& keep) {
  struct Entry {
    std::string path;
    int64_t time;
    double gb;
  };
  std::vector<Entry> files;
  double sum = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (fnmatch("*.vozu", e->d_name, 0) != 0) continue;
      std::string p = folder;
      if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
      p += e->d_name;
      // Compared as text, so keep has to be spelled with the same folder string, as DiskCachePath
      // builds it. The kept file is not counted in the sum either.
      if (p == keep) continue;
      struct stat st;
      if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const double gb = static_cast<double>(st.st_size) / 1073741824.0;
      files.push_back({p, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, gb});
      sum += gb;
    }
    closedir(d);
  }
  // With files of 6, 5 and 3 GB from oldest to newest and a budget of 10, deleting the first
  // brings 14 down to 8 and the loop stops.
  while (sum > budgetGB && !files.empty()) {
    size_t oldest = 0;
    for (size_t i = 1; i < files.size(); ++i)
      if (files[i].time < files[oldest].time) oldest = i;
    // A file that cannot be deleted still counts against the budget but leaves the list, so the
    // loop always ends.
    if (unlink(files[oldest].path.c_str()) == 0) sum -= files[oldest].gb;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(oldest));
  }
  return sum <= budgetGB;
}
