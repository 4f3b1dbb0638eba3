/*
 * Reads and writes SGI images, turning between the file's separate channel planes, bottom row
 * first, and the image buffer's interleaved rows, top row first. The reader checks header and
 * sizes, then gathers the channels of one row at a time, through Unpack when the file is
 * run-length coded. Both public writers hand WriteFile a function that fills one channel of one
 * scanline, so packing, offset tables and error handling are shared. The movie output class calls
 * these writers with its frame size and flags.
 */
#include "imageio/sgi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "imageio/compout.h"
#include "imageio/fmtio.h"
#include "imageio/stills.h"

using namespace fmtio;

int32_t SGICompressDefault = 1;

namespace {

constexpr int kHeader = 512;
constexpr uint16_t kMagic = 474;

bool WriteFail(Str* err, const char* what) {
  if (err) err->Assign(what);
  return false;
}

// Unpacks one stored scanline into exactly n values; false for a packet that
// runs past the data or past n values, or a scanline that ends short.
bool Unpack(const uint8_t* s, int64_t len, int bytes, uint16_t* out, int64_t n) {
  // For one-byte values, 83 0A 0B 0C 05 07 00 unpacks to 0A 0B 0C and then five times 07; the 00
  // ends the scanline. The high bit of the count marks literal values, and without it the next
  // value is repeated.
  int64_t pos = 0, x = 0;
  auto value = [&](int64_t at) -> uint16_t { return bytes == 1 ? s[at] : Be16(s + at); };
  while (pos + bytes <= len) {
    // With two-byte values the count is a big-endian 16-bit number too, so its low byte is the
    // second one; with one-byte values the index falls on the count itself.
    const uint8_t c = s[pos + bytes - 1];  // the count's low byte
    pos += bytes;
    const int64_t count = c & 0x7F;
    if (count == 0) break;
    if (count > n - x) return false;
    if (c & 0x80) {
      if (len - pos < count * bytes) return false;
      for (int64_t i = 0; i < count; ++i, pos += bytes) out[x++] = value(pos);
    } else {
      if (len - pos < bytes) return false;
      const uint16_t v = value(pos);
      pos += bytes;
      for (int64_t i = 0; i < count; ++i) out[x++] = v;
    }
  }
  return x == n;
}

// Fills n values of scanline y (0 = bottom), channel z.
using ScanFn = std::function<void(int32_t y, int z, uint16_t* out)>;

bool WriteFile(const char* path, int32_t width, int32_t height, int bytes, bool compress, bool alpha,
               const ScanFn& scan, Str* err) {
  if (!path || width <= 0 || height <= 0 || width > 65535 || height > 65535)
    return WriteFail(err, "Could not open output file");
  const int zs = alpha ? 4 : 3;
  const int64_t scans = int64_t{zs} * height;
  auto values = Bytes(2 * int64_t{width});
  auto buf = Bytes(SGIEncodedBound(width, bytes));
  auto starts = Bytes(compress ? 4 * scans : 0);
  auto lengths = Bytes(compress ? 4 * scans : 0);
  if (!values || !buf || !starts || !lengths) return WriteFail(err, "Could not open output file");
  OutFile out;
  if (!out.Open(path)) return WriteFail(err, "Could not open output file");
  uint8_t h[kHeader] = {};
  PutBe16(h, kMagic);
  h[2] = compress ? 1 : 0;
  h[3] = static_cast<uint8_t>(bytes);
  PutBe16(h + 4, 3);
  PutBe16(h + 6, static_cast<uint32_t>(width));
  PutBe16(h + 8, static_cast<uint32_t>(height));
  PutBe16(h + 10, static_cast<uint32_t>(zs));
  PutBe32(h + 16, bytes == 2 ? 65535 : 255);
  if (!out.Write(h, kHeader)) {
    out.Close();
    return WriteFail(err, "Could not write header");
  }
  // The tables go out now to hold their place after the header, since offsets and lengths are not
  // known until the scanlines are packed; the seek after the loop writes them again with the real
  // numbers.
  if (compress) {
    out.Write(starts.get(), 4 * scans);
    out.Write(lengths.get(), 4 * scans);
  }
  uint16_t* v = reinterpret_cast<uint16_t*>(values.get());
  int64_t at = kHeader + (compress ? 8 * scans : 0);
  // Scanlines in file order: channel by channel, bottom row first.
  for (int z = 0; z < zs && out.Ok(); ++z)
    for (int32_t y = 0; y < height && out.Ok(); ++y) {
      scan(y, z, v);
      int64_t n;
      if (compress) {
        n = EncodeSGIScanline(v, width, bytes, buf.get());
        // Tables are ordered like the scanlines: with height 1080, row 0 of channel 1 has entry
        // 1080.
        const int64_t i = y + int64_t{z} * height;
        if (at > 0xFFFFFFFFll) return WriteFail(err, "Error while writing image data");
        PutBe32(&starts[4 * i], static_cast<uint32_t>(at));
        PutBe32(&lengths[4 * i], static_cast<uint32_t>(n));
      } else {
        n = int64_t{width} * bytes;
        for (int32_t x = 0; x < width; ++x) {
          if (bytes == 1)
            buf[x] = static_cast<uint8_t>(v[x]);
          else
            PutBe16(&buf[2 * x], v[x]);
        }
      }
      out.Write(buf.get(), n);
      at += n;
    }
  if (compress && out.Seek(kHeader)) {
    out.Write(starts.get(), 4 * scans);
    out.Write(lengths.get(), 4 * scans);
  }
  if (!out.Close()) return WriteFail(err, "Error while writing image data");
  return true;
}

}  // namespace

ImgBuffer* ReadSGIImage(const char* path, const ReadOptions* options, Str* err) {
  ReadOptions plain;
  if (!options) options = &plain;
  InFile f;
  if (!f.Open(path)) return Fail(err, "Could not open file", path);
  uint8_t h[kHeader];
  if (!f.ReadAt(0, h, kHeader)) return Fail(err, "Could not read header", path);
  if (Be16(h) != kMagic) return Fail(err, "Not SGI RGB File", path);
  const bool rle = h[2] != 0;
  const int bytes = h[3];
  const int64_t w = Be16(h + 6), ht = Be16(h + 8);
  const int zs = Be16(h + 10);
  if (Be16(h + 4) != 3 || (zs != 3 && zs != 4) || Be32(h + 104) != 0)
    return Fail(err, "Only RGB or RGBA files accepted", path);
  if (bytes != 1 && bytes != 2) return Fail(err, "Only 1 or 2 bytes per channel accepted", path);
  if (w == 0 || ht == 0) return Fail(err, "Image has no pixels", path);
  const bool alpha = options->wantAlpha && zs == 4;
  const int zRead = alpha ? 4 : 3;
  const int64_t scanBytes = w * bytes;
  // Both tables cover the channels stored in the file, even when alpha is not read; the lengths
  // therefore start at entry scans, not at zRead * ht.
  const int64_t scans = int64_t{zs} * ht;
  // What the file must hold before anything is allocated: the whole planes, or
  // both tables.
  if (!rle && !f.Holds(kHeader, scanBytes * ht * zRead)) return Fail(err, "File is truncated", path);
  if (rle && !f.Holds(kHeader, 8 * scans)) return Fail(err, "File is truncated", path);
  std::unique_ptr<uint8_t[]> table;
  if (rle) {
    table = Bytes(8 * scans);
    if (!table || !f.ReadAt(kHeader, table.get(), 8 * scans)) return Fail(err, "File is truncated", path);
  }
  ImgPtr img(NewImgBufferByDepth(static_cast<int>(w), static_cast<int>(ht), options->depth,
                                 bytes == 2 ? IMG_DEPTH_16 : IMG_DEPTH_8));
  if (!img) return Fail(err, "Not enough memory for the image", path);
  // Mask state 1 goes with a stored alpha channel, -1 with alpha that was asked for but is not in
  // the file, 0 with none asked for.
  if (!img->SetMaskState(!options->wantAlpha ? 0 : zs == 4 ? 1 : -1))
    return Fail(err, "Not enough memory for the image", path);
  // A stored scanline may take up to a one-value packet for every value and the
  // end mark: other encoders write such rows, longer than ours would be.
  const int64_t maxLen = std::max(bytes * (2 * w + 1), SGIEncodedBound(w, bytes));
  auto stored = Bytes(rle ? maxLen : scanBytes);
  auto chan = Bytes(2 * w * 4);
  auto px = Bytes(8 * w);
  auto mask = Bytes(w);
  if (!stored || !chan || !px || !mask) return Fail(err, "Not enough memory for the image", path);
  uint16_t* c = reinterpret_cast<uint16_t*>(chan.get());
  uint16_t* d16 = reinterpret_cast<uint16_t*>(px.get());
  uint8_t* d8 = px.get();
  for (int64_t y = 0; y < ht; ++y) {
    for (int z = 0; z < zRead; ++z) {
      uint16_t* out = c + z * w;
      const int64_t i = y + z * ht;
      if (rle) {
        const uint32_t start = Be32(&table[4 * i]), len = Be32(&table[4 * (scans + i)]);
        // The length is tested first because stored holds maxLen bytes and a longer read would run
        // past it.
        if (len > maxLen || !f.ReadAt(start, stored.get(), len) || !Unpack(stored.get(), len, bytes, out, w))
          return Fail(err, "Bad run-length data", path);
      } else {
        if (!f.ReadAt(kHeader + i * scanBytes, stored.get(), scanBytes)) return Fail(err, "File is truncated", path);
        for (int64_t x = 0; x < w; ++x) out[x] = bytes == 1 ? stored[x] : Be16(&stored[2 * x]);
      }
    }
    // File row 0 is the bottom one and lands in image row ht - 1.
    const int row = static_cast<int>(ht - 1 - y);
    if (bytes == 2) {
      for (int64_t x = 0; x < w; ++x) {
        // PutRow16 is given red, green, blue and a zero fourth value, whereas the 8-bit branch
        // below packs three bytes as blue, green, red.
        d16[4 * x] = c[x];
        d16[4 * x + 1] = c[w + x];
        d16[4 * x + 2] = c[2 * w + x];
        d16[4 * x + 3] = 0;
        // The mask has 8 bits, so the high byte of a 16-bit alpha is kept: 0xFFFF becomes 255 and
        // 0x80FF becomes 128.
        if (alpha) mask[x] = static_cast<uint8_t>(c[3 * w + x] >> 8);
      }
      img->PutRow16(0, row, static_cast<int>(w), d16);
    } else {
      for (int64_t x = 0; x < w; ++x) {
        d8[3 * x] = static_cast<uint8_t>(c[2 * w + x]);
        d8[3 * x + 1] = static_cast<uint8_t>(c[w + x]);
        d8[3 * x + 2] = static_cast<uint8_t>(c[x]);
        if (alpha) mask[x] = static_cast<uint8_t>(c[3 * w + x]);
      }
      img->PutRow8(0, row, static_cast<int>(w), d8);
    }
    if (alpha) img->PutMaskRow(0, row, static_cast<int>(w), mask.get());
  }
  return img.release();
}

// Splits the values into runs of three or more equal ones and literal packets, then adds a zero
// end mark. The one-byte values 5 5 5 5 7 8 become 04 05 82 07 08 00, so 6 is returned. Unpack
// reverses this.
int64_t EncodeSGIScanline(const uint16_t* v, int64_t n, int bytes, uint8_t* out) {
  uint8_t* d = out;
  auto put = [&](uint16_t x) {
    if (bytes == 1) {
      *d++ = static_cast<uint8_t>(x);
    } else {
      PutBe16(d, x);
      d += 2;
    }
  };
  int64_t i = 0;
  // A pair stays in a literal packet: as a run it would take a count and a value, the same room as
  // two literals, and would split the packet around it.
  auto three = [&](int64_t at) { return n - at >= 3 && v[at] == v[at + 1] && v[at] == v[at + 2]; };
  while (i < n) {
    if (three(i)) {
      // The count has seven bits, so 130 equal values become a run of 127 and a run of 3.
      int64_t k = 3;
      while (k < 127 && i + k < n && v[i + k] == v[i]) ++k;
      put(static_cast<uint16_t>(k));
      put(v[i]);
      i += k;
    } else {
      int64_t k = 1;
      while (k < 127 && i + k < n && !(n - (i + k) > 2 && three(i + k))) ++k;
      put(static_cast<uint16_t>(k | 0x80));
      for (int64_t j = 0; j < k; ++j) put(v[i + j]);
      i += k;
    }
  }
  // The end mark is part of the length returned, and so of the length table.
  put(0);
  return d - out;
}

bool WriteSGIFrame32(const char* path, int32_t width, int32_t height, const uint8_t* pixels, bool compress, bool alpha,
                     Str* err) {
  if (!pixels) return WriteFail(err, "Could not open output file");
  return WriteFile(
      path, width, height, 1, compress, alpha,
      [&](int32_t y, int z, uint16_t* out) {
        // The caller's rows are already bottom first, as scanlines are in the file, so y needs no
        // flip; z picks the byte within each R, G, B, A pixel.
        const uint8_t* s = pixels + int64_t{y} * 4 * width + z;
        for (int32_t x = 0; x < width; ++x) out[x] = s[4 * int64_t{x}];
      },
      err);
}

bool WriteSGIImage(const char* path, ImgBuffer* image, int32_t width, int32_t height, bool compress, bool alpha,
                   Str* err) {
  if (!image || image->Wid() < width || image->Hei() < height || width <= 0)
    return WriteFail(err, "Could not open output file");
  const int bytes = image->FloatKind() || image->Is16Bit() ? 2 : 1;
  auto px = Bytes(8 * int64_t{width});
  auto mask = Bytes(width);
  if (!px || !mask) return WriteFail(err, "Could not open output file");
  uint16_t* p16 = reinterpret_cast<uint16_t*>(px.get());
  uint8_t* p8 = px.get();
  return WriteFile(
      path, width, height, bytes, compress, alpha,
      [&](int32_t y, int z, uint16_t* out) {
        // Scanline 0 is the bottom row of the area written, so it comes from image row height - 1.
        const int row = height - 1 - y;
        if (z == 3) {
          image->GetMaskRow(0, row, width, mask.get());
          // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes
          // 32896, whose high byte is 128 again when ReadSGIImage shifts it.
          for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint16_t>(bytes == 2 ? mask[x] * 257 : mask[x]);
        } else if (bytes == 2) {
          image->GetRow16(0, row, width, p16);
          for (int32_t x = 0; x < width; ++x) out[x] = p16[4 * x + z];
        } else {
          image->GetRow8(0, row, width, p8);
          // GetRow8 gives blue, green, red, so channel 0 (red) sits at byte 2 and channel 2 (blue)
          // at byte 0.
          for (int32_t x = 0; x < width; ++x) out[x] = p8[3 * x + 2 - z];
        }
      },
      err);
}

int32_t ParseSGISettings(const char* text) { return ParseCompressSettings(text, "sgi", SGICompressDefault); }

namespace {

class SGIMovieOutput final : public CompressedStillOutput {
 public:
  SGIMovieOutput() : CompressedStillOutput("sgi", "SGI", &SGICompressDefault) {}
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
};

BaseMovieOutput* NewSGIMovieOutput() { return new SGIMovieOutput; }

}  // namespace

int SGIMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  return WriteSGIImage(path, image, frameWidth, frameHeight, compress_ != 0, alpha_ != 0) ? 1 : 0;
}

int SGIMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  int result = 0;
  if (pixels && ReplaceOutputExtension(path_, "sgi"))
    result = WriteSGIFrame32(path_, frameWidth, frameHeight, pixels, compress_ != 0, alpha_ != 0) ? 1 : 0;
  // The number steps even after a failed write, so later frames keep their own numbers and a lost
  // frame leaves a gap.
  IncrementFileNumber(path_, sizeof path_);
  return result;
}

namespace {

// These two bytes are 474, the header's magic number, in big-endian order.
bool IsSGIFile(const FileProbe& b) { return b.Starts("\x01\xDA", 2); }

}  // namespace

const ImageFormat kSGIFormat = {
    .name = "SGI", .extensions = {".sgi", ".rgb"}, .test = IsSGIFile, .read = ReadSGIImage, .write = NewSGIMovieOutput};
