// The header of ".vozu" disk-cache files, its checks, cache names and the
// room-making of the cache folder.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/image.h"

constexpr int32_t kVozuHeaderBytes = 2664;
constexpr int32_t kVozuTableOffset = 4096;
constexpr int32_t kVozuMinFileBytes = 2664;  // shorter files are refused

inline int64_t Round4k(int64_t n) { return (n + 4095) / 4096 * 4096; }

// What a header says, all of it checked against the file's size.
struct VozuLayout {
  ImgFormatDesc desc{};
  int64_t tableOffset = 0;
  int64_t dataOffset = 0;
  int64_t stride = 0;
  int32_t frameCount = 0;
  double frameRate = 0;
  double aspect = 0;
  int32_t firstNumber = 0;
  int64_t imageBytes = 0;
  int64_t maskOffset = 0;
  int64_t maskBytes = 0;
  uint64_t sourceTime = 0;  // FILETIME
  std::string sourcePath;
};

// The layout of a new cache file for frames of the format; false when the
// sizes do not fit the header's 32-bit fields.
bool PlanVozuLayout(const ImgFormatDesc& desc, int32_t frameCount, VozuLayout& out);
// Exact size of the cache file of a layout.
inline int64_t VozuFileBytes(const VozuLayout& l) { return l.dataOffset + l.stride * l.frameCount; }
// Writes the kVozuHeaderBytes header bytes of a planned layout.
void WriteVozuHeader(const VozuLayout& l, uint8_t* out);
// Reads and checks a header in the first bytes of a file of fileBytes bytes;
// false for anything damaged, foreign or pointing outside the file.
bool ReadVozuHeader(const uint8_t* bytes, int64_t fileBytes, VozuLayout& out);

// A file's last-write time as a FILETIME (100 ns since 1601); 0 when unknown.
uint64_t FileTimeOf(const char* path);
// Cache file name of a source: its name without folder, drive and extension
// (an extension of digits is kept), then ".vozu".
std::string DiskCacheName(const char* sourceName);
// The folder joined with the cache file name.
std::string DiskCachePath(const std::string& folder, const char* sourceName);
// Deletes the least recently written ".vozu" files of the folder (never keep)
// until the rest fit the budget in GB; false when they still do not.
bool MakeDiskCacheRoom(const std::string& folder, double budgetGB, const std::string& keep);
