/*
 * Reads and writes Targa images. The reader uses footer and header to fix where the pixel data
 * begins and ends, refuses sizes the data cannot hold, then decodes row by row into B, G, R rows
 * and, when asked for, a mask. The writer puts out header, rows, extension area and footer in that
 * order, because the footer records where the extension begins. TargaMovieOutput turns image
 * buffers into the bottom-first R, G, B, A pixels that WriteTargaFile takes, or passes such pixels
 * on as they are.
 */
#include "imageio/targa.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imageio/compout.h"
#include "imageio/fmtio.h"
#include "imageio/stills.h"

using namespace fmtio;

int32_t TargaCompressDefault = 1;

namespace {

constexpr int kHeader = 18;
constexpr int kFooter = 26;
constexpr int kExtension = 495;
const char kSignature[18] = "TRUEVISION-XFILE.";  // with its zero byte

// All four bytes count even when alpha is not written, so pixels of one colour with different
// alpha are not packed as a run.
bool Same4(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

bool WriteFail(Str* err, const char* what) {
  if (err) err->Assign(what);
  return false;
}

}  // namespace

ImgBuffer* ReadTargaImage(const char* path, const ReadOptions* options, Str* err) {
  ReadOptions plain;
  if (!options) options = &plain;
  InFile f;
  if (!f.Open(path)) return Fail(err, "Could not open file", path);
  uint8_t footer[kFooter], h[kHeader], ext[kExtension];
  if (!f.ReadAt(f.Size() - kFooter, footer, kFooter)) return Fail(err, "Could not read file footer", path);
  if (!f.ReadAt(0, h, kHeader)) return Fail(err, "Could not read header", path);
  int64_t dataEnd = f.Size();
  // Files without the signature are read too; their pixel data may then reach to the end of the
  // file.
  if (std::memcmp(footer + 8, kSignature, 18) == 0) {
    dataEnd -= kFooter;
    const uint32_t extOffset = Le32(footer);
    if (extOffset != 0) {
      // Version 2 fixes the area's size; any other size means a damaged file.
      if (!f.ReadAt(extOffset, ext, kExtension) || Le16(ext) != kExtension)
        return Fail(err, "Could not read extension area", path);
      // Pixel data has to end before the extension area, so the size test below counts just the
      // bytes in front of it.
      if (extOffset < dataEnd) dataEnd = extOffset;
    }
  }
  const int type = h[2], bits = h[16], desc = h[17];
  const int kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length
  const bool rle = type & 8;
  // This leaves types 1, 2, 3 and their run-length forms 9, 10, 11; type 10, for example, is kind
  // 2 with the 8 added.
  if (kind < 1 || kind > 3 || (type & ~0xB) != 0) return Fail(err, "Not a true color image", path);
  if (kind == 1 ? h[1] != 1 : h[1] != 0) return Fail(err, "Can't read images with color map, not true color", path);
  const bool depthOk = kind == 2   ? bits == 15 || bits == 16 || bits == 24 || bits == 32
                       : kind == 3 ? bits == 8
                                   : bits == 8 || bits == 16;
  if (!depthOk) return Fail(err, "Image does not have 24 or 32 bits per pixel", path);
  if (desc & 0x10) return Fail(err, "Image runs right to left?", path);
  const int64_t w = Le16(h + 12), ht = Le16(h + 14);
  if (w == 0 || ht == 0) return Fail(err, "Image has no pixels", path);
  const int bpp = (bits + 7) / 8;
  // The colour map, as B, G, R, A entries.
  const int mapFirst = Le16(h + 3), mapLen = Le16(h + 5), mapBits = h[7];
  const int mapBpp = (mapBits + 7) / 8;
  // An identification field of h[0] bytes may stand between the header and the colour map or
  // pixels.
  int64_t start = kHeader + h[0];
  std::unique_ptr<uint8_t[]> map;
  bool mapAlpha = false;
  auto from16 = [](const uint8_t* s, uint8_t* d) {
    const uint32_t v = Le16(s);
    const uint32_t c[3] = {v & 31, v >> 5 & 31, v >> 10 & 31};
    // Five bits widen to eight by repeating the top three below: 31 becomes 248 | 7 = 255 and 16
    // becomes 128 | 4 = 132, so full white stays full. The top bit of the value is ignored.
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(c[k] << 3 | c[k] >> 2);
    d[3] = 255;
  };
  if (h[1] == 1) {
    if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
      return Fail(err, "Unsupported color map", path);
    std::unique_ptr<uint8_t[]> raw = Bytes(int64_t{mapLen} * mapBpp);
    // The map keeps room for the mapFirst entries the file leaves out, so a pixel's index
    // addresses it directly; the test in the pixel loop rejects indices below mapFirst, whose
    // entries are not filled.
    map = Bytes(4 * (int64_t{mapFirst} + mapLen));
    if (!raw || !map || !f.ReadAt(start, raw.get(), int64_t{mapLen} * mapBpp))
      return Fail(err, "Error while reading image data", path);
    for (int i = 0; i < mapLen; ++i) {
      uint8_t* d = &map[4 * (int64_t{mapFirst} + i)];
      const uint8_t* e = &raw[int64_t{i} * mapBpp];
      if (mapBpp == 2) {
        from16(e, d);
      } else {
        std::memcpy(d, e, 3);
        d[3] = mapBpp == 4 ? e[3] : 255;
      }
    }
    mapAlpha = mapBits == 32;
    start += int64_t{mapLen} * mapBpp;
  }
  const int64_t entries = int64_t{mapFirst} + mapLen;
  // As an example of the packed case, 128 pixels of 3 bytes need 128 * 4 = 512 on the right, which
  // 4 bytes of data just meet: 4 * 128 = 512.
  const int64_t avail = dataEnd - start;
  // The pixels must fit in the data: raw ones whole, packed ones at most 128 to a
  // packet of 1 + bpp bytes.
  if (avail < 0 || (!rle && avail < w * ht * bpp) || (rle && avail * 128 < w * ht * (1 + bpp)))
    return Fail(err, "Error while reading image data", path);

  // The top bit of 16-bit pixels and map entries does not count as alpha.
  const bool hasAlpha = kind == 2 ? bits == 32 : kind == 1 && mapAlpha;
  ImgPtr img(NewImgBufferByDepth(static_cast<int>(w), static_cast<int>(ht), options->depth, IMG_DEPTH_8));
  if (!img) return Fail(err, "Not enough memory for the image", path);
  const int maskState = !options->wantAlpha ? 0 : hasAlpha ? 1 : -1;
  if (!img->SetMaskState(maskState)) return Fail(err, "Not enough memory for the image", path);
  auto row = Bytes(w * bpp);
  auto bgra = Bytes(w * 4);
  auto bgr = Bytes(w * 3);
  if (!row || !bgra || !bgr) return Fail(err, "Not enough memory for the image", path);
  std::unique_ptr<uint8_t[]> data;
  if (rle) {
    // Packed rows have no offsets of their own, so the whole data is loaded and walked once from
    // the start.
    data = Bytes(avail);
    if (!data || !f.ReadAt(start, data.get(), avail)) return Fail(err, "Error while reading image data", path);
  }
  // Run-length state; packets may run on into the next row.
  int64_t pos = 0, run = 0;
  bool repeat = false;
  uint8_t pixel[4] = {};
  for (int64_t j = 0; j < ht; ++j) {
    uint8_t* r = row.get();
    if (!rle) {
      if (!f.ReadAt(start + j * w * bpp, r, w * bpp)) return Fail(err, "Error while reading image data", path);
    } else {
      for (int64_t x = 0; x < w;) {
        if (run == 0) {
          if (pos >= avail) return Fail(err, "Error while reading image data", path);
          const uint8_t hdr = data[pos++];
          repeat = hdr & 0x80;
          // The count is stored less one: 0x00 means 1 pixel and 0x7F means 128.
          run = (hdr & 0x7F) + 1;
          if (repeat) {
            if (avail - pos < bpp) return Fail(err, "Error while reading image data", path);
            std::memcpy(pixel, &data[pos], bpp);
            pos += bpp;
          }
        }
        // Takes what fits in this row and leaves the rest in run: with w = 64, a packet of 100
        // gives 64 pixels here and 36 to the next row.
        const int64_t n = run < w - x ? run : w - x;
        if (repeat) {
          for (int64_t i = 0; i < n; ++i) std::memcpy(r + (x + i) * bpp, pixel, bpp);
        } else {
          if (avail - pos < n * bpp) return Fail(err, "Error while reading image data", path);
          std::memcpy(r + x * bpp, &data[pos], n * bpp);
          pos += n * bpp;
        }
        x += n;
        run -= n;
      }
    }
    // Bit 0x20 marks a file stored top row first; without it file row 0 is the bottom row.
    const int y = static_cast<int>(desc & 0x20 ? j : ht - 1 - j);
    uint8_t* d = bgr.get();
    // 24-bit rows already lie as B, G, R, so they skip the conversion; they carry no alpha, so no
    // mask row is missed.
    if (kind == 2 && bpp == 3) {
      img->PutRow8(0, y, static_cast<int>(w), r);
      continue;
    }
    uint8_t* q = bgra.get();
    for (int64_t x = 0; x < w; ++x, q += 4) {
      const uint8_t* s = r + x * bpp;
      if (kind == 2) {
        if (bpp == 4)
          std::memcpy(q, s, 4);
        else
          from16(s, q);
      } else if (kind == 3) {
        q[0] = q[1] = q[2] = s[0];
        q[3] = 255;
      } else {
        const int64_t i = bpp == 1 ? s[0] : Le16(s);
        if (i < mapFirst || i >= entries) return Fail(err, "Color index outside the color map", path);
        std::memcpy(q, &map[4 * i], 4);
      }
      d[3 * x] = q[0];
      d[3 * x + 1] = q[1];
      d[3 * x + 2] = q[2];
    }
    img->PutRow8(0, y, static_cast<int>(w), d);
    if (maskState == 1) img->PutMaskRowFrom32(0, y, static_cast<int>(w), bgra.get() + 3);
  }
  return img.release();
}

bool WriteTargaFile(const char* path, int32_t width, int32_t height, const uint8_t* pixels, bool compress, bool alpha,
                    float pixelAspect, Str* err) {
  if (!path || !pixels || width <= 0 || height <= 0 || width > 65535 || height > 65535)
    return WriteFail(err, "Could not open output file");
  const int bpp = alpha ? 4 : 3;
  // A row packed at worst: one header byte per pixel beside the pixel.
  auto row = Bytes(int64_t{width} * (bpp + 1));
  if (!row) return WriteFail(err, "Could not open output file");
  OutFile out;
  if (!out.Open(path)) return WriteFail(err, "Could not open output file");
  uint8_t h[kHeader] = {};
  h[2] = compress ? 10 : 2;
  PutLe16(h + 12, static_cast<uint32_t>(width));
  PutLe16(h + 14, static_cast<uint32_t>(height));
  h[16] = alpha ? 32 : 24;
  // 0x20 says top row first, matching the row order of the loop below; the added 8 is the number
  // of alpha bits.
  h[17] = alpha ? 0x28 : 0x20;
  if (!out.Write(h, kHeader)) {
    out.Close();
    return WriteFail(err, "Could not write header");
  }
  auto put = [&](uint8_t* d, const uint8_t* s) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    if (alpha) d[3] = s[3];
  };
  for (int32_t j = 0; out.Ok() && j < height; ++j) {
    // The bottom row comes first in pixels, so file row 0 is taken from the last row in memory.
    const uint8_t* s = pixels + (int64_t{height} - 1 - j) * 4 * width;
    uint8_t* d = row.get();
    if (!compress) {
      for (int32_t x = 0; x < width; ++x) put(d + int64_t{x} * bpp, s + 4 * int64_t{x});
      out.Write(d, int64_t{width} * bpp);
      continue;
    }
    int32_t x = 0;
    while (x < width) {
      const uint8_t* p = s + 4 * int64_t{x};
      // Packets end with the row because x stops at width. Without alpha, the pixels A A A B C
      // become 0x82 A and 0x01 B C, 11 bytes instead of 15.
      if (width - x >= 2 && Same4(p, p + 4)) {
        int32_t n = 2;
        while (n < 128 && x + n < width && Same4(p, p + 4 * n)) ++n;
        *d++ = static_cast<uint8_t>((n - 1) | 0x80);
        put(d, p);
        d += bpp;
        x += n;
      } else {
        uint8_t* hdr = d++;
        int32_t n = 0;
        while (n < 128 && x < width) {
          const uint8_t* q = s + 4 * int64_t{x};
          // Stops before an equal pair so that it can start a run. The first pixel needs no test,
          // as the branch above has just found no pair there.
          if (n > 0 && width - x >= 2 && Same4(q, q + 4)) break;
          put(d, q);
          d += bpp;
          ++n;
          ++x;
        }
        *hdr = static_cast<uint8_t>(n - 1);
      }
    }
    out.Write(row.get(), d - row.get());
  }
  if (!out.Ok()) {
    out.Close();
    return WriteFail(err, "Error while writing image data");
  }
  const int64_t extAt = out.Tell();
  uint8_t e[kExtension] = {};
  PutLe16(e, kExtension);
  std::memcpy(e + 426, "Zentrovue", 9);
  e[469] = ' ';
  // The aspect is stored as a fraction over 1000: 1.0667 becomes 1067 / 1000. Values that are not
  // positive, or not numbers, become 0, and 65535 caps what 16 bits can hold.
  double ar = std::nearbyint(static_cast<double>(pixelAspect) * 1000.0);
  ar = ar > 0 ? (ar < 65535.0 ? ar : 65535.0) : 0;
  PutLe16(e + 474, static_cast<uint32_t>(ar));
  PutLe16(e + 476, 1000);
  e[494] = alpha ? 3 : 0;
  // The footer has 32 bits for this offset, so a larger one is refused before the area is written.
  if (extAt < 0 || extAt > 0xFFFFFFFFll || !out.Write(e, kExtension)) {
    out.Close();
    return WriteFail(err, "Could not write extension area");
  }
  uint8_t ft[kFooter] = {};
  PutLe32(ft, static_cast<uint32_t>(extAt));
  std::memcpy(ft + 8, kSignature, 18);
  if (!out.Write(ft, kFooter)) {
    out.Close();
    return WriteFail(err, "Could not write file footer");
  }
  if (!out.Close()) return WriteFail(err, "Error while writing image data");
  return true;
}

int32_t ParseTargaSettings(const char* text) { return ParseCompressSettings(text, "tga", TargaCompressDefault); }

namespace {

class TargaMovieOutput final : public CompressedStillOutput {
 public:
  TargaMovieOutput() : CompressedStillOutput("tga", "Targa", &TargaCompressDefault) {}
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
};

BaseMovieOutput* NewTargaMovieOutput() { return new TargaMovieOutput; }

}  // namespace

int TargaMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  // The file has the size given to Open; a smaller image is refused rather than
  // read past its rows.
  if (!path || !image || image->Wid() < frameWidth || image->Hei() < frameHeight || frameWidth <= 0 ||
      frameHeight <= 0)
    return 0;
  const int64_t w = frameWidth, ht = frameHeight;
  auto buf = Bytes(w * ht * 4);
  auto bgr = Bytes(w * 3);
  auto mask = Bytes(w);
  if (!buf || !bgr || !mask) return 0;
  for (int64_t i = 0; i < ht; ++i) {
    image->GetRow8(0, static_cast<int>(i), frameWidth, bgr.get());
    // A constant 255 stands in when alpha is off; differing bytes there would keep Same4 from
    // joining equal colours.
    if (alpha_)
      image->GetMaskRow(0, static_cast<int>(i), frameWidth, mask.get());
    else
      std::memset(mask.get(), 255, w);
    // Image row 0 goes to the end of buf, giving the bottom-first order that WriteTargaFile reads.
    uint8_t* d = buf.get() + (ht - 1 - i) * 4 * w;
    for (int64_t x = 0; x < w; ++x) {
      d[4 * x] = bgr[3 * x + 2];
      d[4 * x + 1] = bgr[3 * x + 1];
      d[4 * x + 2] = bgr[3 * x];
      d[4 * x + 3] = mask[x];
    }
  }
  return WriteTargaFile(path, frameWidth, frameHeight, buf.get(), compress_ != 0, alpha_ != 0, pixelAspect_) ? 1 : 0;
}

int TargaMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  int result = 0;
  if (pixels && ReplaceOutputExtension(path_, "tga"))
    result = WriteTargaFile(path_, frameWidth, frameHeight, pixels, compress_ != 0, alpha_ != 0, pixelAspect_) ? 1 : 0;
  // Steps after failures too, so that the next frame is written under its own number.
  IncrementFileNumber(path_, sizeof path_);
  return result;
}

namespace {

// Version 2 files end in a footer that names the format.
bool IsTargaFile(const FileProbe& b) {
  // A file too short to fill the tail is turned down before the compare. Targa files without this
  // footer fail the test, though ReadTargaImage can read them when their extension selects the
  // format.
  return b.tailLen == sizeof b.tail && std::memcmp(b.tail + 8, "TRUEVISION-XFILE.\0", 18) == 0;
}

}  // namespace

const ImageFormat kTargaFormat = {
    .name = "Targa", .extensions = {".tga"}, .test = IsTargaFile, .read = ReadTargaImage, .write = NewTargaMovieOutput};
