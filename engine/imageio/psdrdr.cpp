/*
 * Reads the merged picture of a PSD file and skips its layers. The reader checks the header, steps
 * over three length-prefixed sections, and proves that the stored rows fit in the file before it
 * allocates the image. Each channel is a separate plane, so every output row is gathered from
 * three or four distant places, unpacked if needed, interleaved and put into the image. Numbers in
 * the file are big-endian.
 */
#include "imageio/psdrdr.h"

#include <cmath>
#include <cstring>

#include "imageio/fmtio.h"

using namespace fmtio;

// A count byte c of 0 to 127 copies the next c + 1 bytes, -1 to -127 repeats the next byte 1 - c
// times, and -128 does nothing. With n = 6, FE AA 02 80 00 2A gives AA AA AA 80 00 2A. Both bounds
// are tested before each copy, so a damaged row cannot read or write outside its buffers.
bool UnpackPSDRow(const uint8_t* src, int64_t len, uint8_t* dst, int64_t n) {
  int64_t i = 0, o = 0;
  while (i < len) {
    const int8_t c = static_cast<int8_t>(src[i++]);
    if (c >= 0) {
      const int64_t k = c + 1;
      if (len - i < k || n - o < k) return false;
      std::memcpy(dst + o, src + i, k);
      i += k;
      o += k;
    } else if (c != -128) {
      const int64_t k = 1 - c;
      if (i >= len || n - o < k) return false;
      std::memset(dst + o, src[i++], k);
      o += k;
    }
  }
  return o == n;
}

namespace {

// True when the layer records and their channel data lie inside the layer
// section of len bytes at off.
bool LayersWhole(InFile& f, int64_t off, int64_t len, int channels) {
  if (len == 0) return true;
  if (len < 4) return false;
  const int64_t end = off + len;
  uint8_t b[16];
  if (!f.ReadAt(off, b, 4)) return false;
  const int64_t infoLen = Be32(b);
  int64_t at = off + 4;
  if (infoLen == 0) return true;
  const int64_t infoEnd = at + infoLen;
  if (infoEnd > end || infoLen < 2 || !f.ReadAt(at, b, 2)) return false;
  at += 2;
  // The count is a signed 16-bit value: FFFF means -1, that is one layer plus the transparency
  // flag. Held in an int, even -32768 can be negated.
  int count = static_cast<int16_t>(Be16(b));
  // A negative count says the first alpha channel holds the merged transparency:
  // there must be one.
  if (count < 0 && channels < 4) return false;
  if (count < 0) count = -count;
  int64_t data = 0;
  for (int i = 0; i < count; ++i) {
    // A record has 18 bytes of rectangle and channel count, 6 per channel, and 16 more that end in
    // the length of its extra data. Three channels and no extra data make 18 + 18 + 16 = 52 bytes.
    if (at + 18 > infoEnd || !f.ReadAt(at, b, 16)) return false;
    const int32_t top = static_cast<int32_t>(Be32(b)), left = static_cast<int32_t>(Be32(b + 4));
    const int32_t bottom = static_cast<int32_t>(Be32(b + 8)), right = static_cast<int32_t>(Be32(b + 12));
    if (bottom < top || right < left || !f.ReadAt(at + 16, b, 2)) return false;
    const int layerChannels = Be16(b);
    at += 18;
    for (int c = 0; c < layerChannels; ++c) {
      if (at + 6 > infoEnd || !f.ReadAt(at, b, 6)) return false;
      data += Be32(b + 2);
      at += 6;
    }
    if (at + 16 > infoEnd || !f.ReadAt(at, b, 16) || std::memcmp(b, "8BIM", 4) != 0) return false;
    at += 16 + Be32(b + 12);
    if (at > infoEnd) return false;
  }
  return at + data <= infoEnd;
}

}  // namespace

ImgBuffer* ReadPSDImage(const char* path, const ReadOptions* options, Str* err) {
  ReadOptions plain;
  if (!options) options = &plain;
  InFile f;
  if (!f.Open(path)) return Fail(err, "Could not open file", path);
  uint8_t h[26];
  if (!f.ReadAt(0, h, 26)) return Fail(err, "Could not read header", path);
  if (std::memcmp(h, "8BPS", 4) != 0 || Be16(h + 4) != 1) return Fail(err, "Not a PSD file", path);
  const int channels = Be16(h + 12);
  // Height comes before width in the header.
  const int64_t ht = Be32(h + 14), w = Be32(h + 18);
  const int depth = Be16(h + 22);
  if (Be16(h + 24) != 3) return Fail(err, "Only RGB documents are read", path);
  if (channels < 3 || (depth != 8 && depth != 16 && depth != 32))
    return Fail(err, "Only 8, 16 or 32 bits per channel and 3 or more channels are read", path);
  if (!SizeOk(w, ht)) return Fail(err, "Unsupported image size", path);
  // Skip the colour mode data, image resources and layer sections; the layer
  // records are only checked for being whole.
  int64_t at = 26;
  for (int i = 0; i < 3; ++i) {
    uint8_t len[4];
    // Each section is a four-byte length and its data; the length is checked against the file
    // before it is used to step on. The third section is the one with the layers.
    if (!f.ReadAt(at, len, 4) || !f.Holds(at + 4, Be32(len))) return Fail(err, "File is truncated", path);
    if (i == 2 && !LayersWhole(f, at + 4, Be32(len), channels)) return Fail(err, "Damaged layer data", path);
    at += 4 + Be32(len);
  }
  uint8_t code[2];
  if (!f.ReadAt(at, code, 2)) return Fail(err, "File is truncated", path);
  at += 2;
  const int compression = Be16(code);
  if (compression != 0 && compression != 1) return Fail(err, "Unsupported compression", path);
  const int bpv = depth / 8;
  const int64_t rowBytes = w * bpv;
  const int64_t rows = int64_t{channels} * ht;
  // The fourth channel is taken as alpha only in a document with exactly four; with five or more,
  // just the colour is read.
  const int used = channels == 4 && options->wantAlpha ? 4 : 3;
  // Where each row of each channel starts and how long it is stored; the data of
  // every channel must lie in the file before anything is allocated.
  std::unique_ptr<uint8_t[]> table;
  int64_t maxPacked = 0;
  if (compression == 0) {
    if (!f.Holds(at, rows * rowBytes)) return Fail(err, "File is truncated", path);
  } else {
    if (!f.Holds(at, 2 * rows)) return Fail(err, "File is truncated", path);
    table = Bytes(2 * rows);
    if (!table || !f.ReadAt(at, table.get(), 2 * rows)) return Fail(err, "File is truncated", path);
    int64_t sum = 0;
    // PackBits needs at worst one count byte per 128 literal bytes. For rowBytes = 1024 the limit
    // is 1032 + 10 = 1042, and a stored length of 1042 or more is refused.
    const int64_t limit = rowBytes * 129 / 128 + 10;
    for (int64_t i = 0; i < rows; ++i) {
      const int64_t n = Be16(&table[2 * i]);
      if (n >= limit) return Fail(err, "Bad packed row", path);
      if (n > maxPacked) maxPacked = n;
      sum += n;
    }
    // The sum covers all channels, including those that are not used.
    if (!f.Holds(at + 2 * rows, sum)) return Fail(err, "File is truncated", path);
  }
  const int src = depth == 8 ? IMG_DEPTH_8 : depth == 16 ? IMG_DEPTH_16 : IMG_DEPTH_FLOAT;
  ImgPtr img(NewImgBufferByDepth(static_cast<int>(w), static_cast<int>(ht), options->depth, src));
  if (!img) return Fail(err, "Not enough memory for the image", path);
  const int maskState = !options->wantAlpha ? 0 : channels == 4 ? 1 : -1;
  if (!img->SetMaskState(maskState)) return Fail(err, "Not enough memory for the image", path);
  // Row starts of the packed rows, channel by channel.
  std::unique_ptr<int64_t[]> starts;
  if (compression == 1) {
    // Packed rows differ in length, so their offsets are added up once here; the loop below jumps
    // between channels for every row.
    starts.reset(new (std::nothrow) int64_t[used * ht]);
    if (!starts) return Fail(err, "Not enough memory for the image", path);
    int64_t pos = at + 2 * rows;
    for (int64_t i = 0; i < used * ht; ++i) {
      starts[i] = pos;
      pos += Be16(&table[2 * i]);
    }
  }
  auto planes = Bytes(4 * rowBytes);
  auto packed = Bytes(maxPacked);
  // 12 bytes per pixel fit the widest interleaved layout, three floats; 16-bit pixels need 8 and
  // 8-bit ones 3.
  auto px = Bytes(12 * w);
  auto mask = Bytes(w);
  if (!planes || !packed || !px || !mask) return Fail(err, "Not enough memory for the image", path);
  for (int64_t y = 0; y < ht; ++y) {
    for (int c = 0; c < used; ++c) {
      uint8_t* dst = planes.get() + c * rowBytes;
      // Rows are numbered through the planes: with ht = 100, row 5 of channel 2 is row 205.
      const int64_t r = c * ht + y;
      if (compression == 0) {
        if (!f.ReadAt(at + r * rowBytes, dst, rowBytes)) return Fail(err, "File is truncated", path);
      } else {
        const int64_t n = Be16(&table[2 * r]);
        if (!f.ReadAt(starts[r], packed.get(), n) || !UnpackPSDRow(packed.get(), n, dst, rowBytes))
          return Fail(err, "Bad packed row", path);
      }
    }
    const uint8_t* p = planes.get();
    const int row = static_cast<int>(y);
    const bool alpha = maskState == 1;
    if (depth == 8) {
      uint8_t* d = px.get();
      for (int64_t x = 0; x < w; ++x) {
        // 8-bit image rows are blue first and the planes come red, green, blue, so the order is
        // turned round. The 16-bit and float rows below keep red first.
        d[3 * x] = p[2 * rowBytes + x];
        d[3 * x + 1] = p[rowBytes + x];
        d[3 * x + 2] = p[x];
      }
      img->PutRow8(0, row, static_cast<int>(w), d);
      if (alpha) img->PutMaskRow(0, row, static_cast<int>(w), p + 3 * rowBytes);
    } else if (depth == 16) {
      uint16_t* d = reinterpret_cast<uint16_t*>(px.get());
      for (int64_t x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) d[4 * x + k] = Be16(p + k * rowBytes + 2 * x);
        d[4 * x + 3] = 0;
        // The first byte of a big-endian word is its high byte, which is all the 8-bit mask keeps.
        if (alpha) mask[x] = p[3 * rowBytes + 2 * x];
      }
      img->PutRow16(0, row, static_cast<int>(w), d);
      if (alpha) img->PutMaskRow(0, row, static_cast<int>(w), mask.get());
    } else {
      float* d = reinterpret_cast<float*>(px.get());
      for (int64_t x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) d[3 * x + k] = BitsFloat(Be32(p + k * rowBytes + 4 * x));
        if (alpha) {
          // Alpha is scaled to 0..255, rounded and clamped: 1.5 gives 382 and is stored as 255,
          // and a negative value is stored as 0.
          const double a = std::nearbyint(255.0 * BitsFloat(Be32(p + 3 * rowBytes + 4 * x)));
          mask[x] = static_cast<uint8_t>(a > 0 ? (a < 255 ? a : 255) : 0);  // NaN gives 0
        }
      }
      img->PutRowFloat(0, row, static_cast<int>(w), d);
      if (alpha) img->PutMaskRow(0, row, static_cast<int>(w), mask.get());
    }
  }
  // Applies only to 32-bit documents whose image really holds floats. A rangeAdjust of 4 gives a
  // scale of 1 / 2^2 = 0.25.
  if (depth == 32 && options->rangeAdjust != 0 && img->FloatKind())
    img->SetScaling(static_cast<float>(1.0 / std::exp2(options->rangeAdjust / 2)));
  return img.release();
}

namespace {

bool IsPSDFile(const FileProbe& b) { return b.Starts("8BPS", 4); }

}  // namespace

const ImageFormat kPSDFormat = {
    .name = "PSD", .extensions = {".psd"}, .test = IsPSDFile, .read = ReadPSDImage, .write = nullptr};
