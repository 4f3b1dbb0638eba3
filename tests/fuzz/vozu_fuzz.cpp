// Fuzz target for disk-cache file headers. The first input bytes choose a
// format and frame count whose valid file is built in memory (at most 1 MB);
// the rest are (offset, xor) changes of its header and a change of its length.
// A header that is accepted must only describe bytes inside the buffer, which
// the target then touches under the address sanitizer. The same bytes, with
// some frames marked stored, are then opened as a file by the cache reader
// and every frame is read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shots/diskcache.h"
#include "shots/vozurdr.h"

namespace {

// Opens the bytes as a cache file (a memory file) and reads every frame.
void ReadAsFile(const std::vector<uint8_t>& bytes) {
  static const int fd = memfd_create("vozu", 0);
  if (fd < 0) return;
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return;
  if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return;
  Str path = Str::FromCStr(("/proc/self/fd/" + std::to_string(fd)).c_str());
  VOZUReader r;
  if (!r.Open(path)) return;
  ReadOptions o;
  o.wantAlpha = 1;
  std::vector<uint16_t> row;
  std::vector<uint8_t> mask;
  for (int f = -1; f <= r.FrameCount(); ++f) {
    ImgBuffer* img = r.ReadFrame(f, &o);
    if (!img) continue;
    row.resize(4 * static_cast<size_t>(img->Wid()));
    mask.resize(static_cast<size_t>(img->Wid()));
    for (int y = 0; y < img->Hei(); ++y) {
      img->GetRow16(0, y, img->Wid(), row.data());
      img->GetMaskRow(0, y, img->Wid(), mask.data());
    }
    img->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  ImgFormatDesc d{};
  d.depth = data[0] & 3;
  static const int kBytes[4] = {1, 2, 2, 4};
  d.bytesPerSample = kBytes[d.depth];
  d.channels = (data[0] & 4) ? 1 : 3;
  d.width = 1 + data[1] % 64;
  d.height = 1 + data[2] % 64;
  d.rowBytes = int64_t{(d.width * d.channels + 3) / 4 * 4} * d.bytesPerSample;
  d.hasMask = data[0] >> 7;
  d.maskRowBytes = d.hasMask ? d.width : 0;
  VozuLayout l;
  if (!PlanVozuLayout(d, 1 + data[3] % 16, l)) std::abort();
  int64_t length = VozuFileBytes(l) + static_cast<int8_t>(data[4]) * ((data[5] & 1) ? 4096 : 1);
  if (length < 0 || length > (1 << 20)) return 0;
  std::vector<uint8_t> file(static_cast<size_t>(std::max<int64_t>(length, kVozuHeaderBytes)), 0);
  WriteVozuHeader(l, file.data());
  for (size_t i = 6; i + 2 < size; i += 3) {
    const size_t at = (data[i] | (data[i + 1] << 8)) % kVozuHeaderBytes;
    file[at] ^= data[i + 2];
  }
  for (int32_t f = 0; f < l.frameCount && kVozuTableOffset + f < length; f += 2)
    file[static_cast<size_t>(kVozuTableOffset + f)] = 1;
  file.resize(static_cast<size_t>(length));
  std::vector<uint8_t> copy(file);  // exactly length bytes on the heap
  ReadAsFile(file);
  VozuLayout r;
  if (!ReadVozuHeader(copy.data(), length, r)) return 0;
  volatile uint8_t sink = 0;
  for (int32_t f = 0; f < r.frameCount; ++f) {
    const int64_t slot = r.dataOffset + r.stride * f;
    sink = sink + copy[static_cast<size_t>(r.tableOffset + f)];
    if (r.imageBytes > 0) sink = sink + copy[static_cast<size_t>(slot + r.imageBytes - 1)];
    if (r.maskBytes > 0) sink = sink + copy[static_cast<size_t>(slot + r.maskOffset + r.maskBytes - 1)];
  }
  return 0;
}
