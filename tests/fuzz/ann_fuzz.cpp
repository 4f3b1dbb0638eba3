// Fuzz target for training files (".ann"). The first input bytes choose the
// record count and patch sizes of a valid file built in memory; the rest are
// (offset, xor) changes of its header and records and a change of its length.
// A file that is accepted must describe only bytes inside the buffer, which
// the target then touches under the address sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "features/annsave.h"

namespace {

int32_t Get(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int n = data[0] % 8;
  const int D = 1 + data[1] % 32, E = 1 + data[2] % 32;
  std::vector<uint8_t> file(kAnnHeaderBytes, 0);
  std::memcpy(file.data(), kAnnMagic, 8);
  const int32_t counts[2] = {1, n};
  std::memcpy(&file[24], counts, 8);
  for (int i = 0; i < n; i++) {
    uint8_t rec[kAnnRecordBytes] = {};
    const int32_t v[8] = {i, 2 * i, 3, 4, D, E, 1, AnnRowBytes(D)};
    std::memcpy(rec, v, sizeof v);
    file.insert(file.end(), rec, rec + sizeof rec);
    file.resize(file.size() + static_cast<size_t>(E) * AnnRowBytes(D), static_cast<uint8_t>(i));
  }
  if (!AnnFileValid(file.data(), file.size())) std::abort();
  const size_t head = std::min<size_t>(file.size(), kAnnHeaderBytes + 2 * (kAnnRecordBytes + 4096));
  for (size_t i = 5; i + 2 < size; i += 3) file[(data[i] | (data[i + 1] << 8)) % head] ^= data[i + 2];
  const int64_t length = static_cast<int64_t>(file.size()) + static_cast<int8_t>(data[3]) * ((data[4] & 1) ? 64 : 1);
  if (length < 0) return 0;
  file.resize(static_cast<size_t>(length));
  std::vector<uint8_t> copy(file);  // exactly length bytes on the heap
  if (!AnnFileValid(copy.data(), copy.size())) return 0;
  volatile uint8_t sink = 0;
  size_t pos = kAnnHeaderBytes;
  for (int32_t i = 0; i < Get(&copy[28]); i++) {
    const size_t bytes = static_cast<size_t>(Get(&copy[pos + 20])) * static_cast<size_t>(Get(&copy[pos + 28]));
    pos += kAnnRecordBytes;
    for (size_t b = 0; b < bytes; b++) sink = sink ^ copy[pos + b];
    pos += bytes;
  }
  if (pos != copy.size()) std::abort();
  return 0;
}
