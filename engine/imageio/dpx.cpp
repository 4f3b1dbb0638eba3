/*
 * Reads and writes DPX pictures around a fixed 2048-byte header. Reading checks the header fields,
 * has PickFormat turn them into a pixel layout and row size, then unpacks one file row at a time
 * into scratch rows that go into the image as 16-bit, 8-bit or float data, with alpha as a
 * separate 8-bit mask. Writing runs the other way: ChooseDPXFormat picks a format, MakeHeader
 * fills the header and WriteDPXFile packs the rows, while WriteDPXFrame32 does the same for a raw
 * pixel buffer. DPXMovieOutput connects these writers to numbered output, and shares its squished
 * choice with later writers through DPXSquishedDefault.
 */
#include "imageio/dpx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/uihooks.h"
#include "imageio/fmtio.h"
#include "imageio/stills.h"

using namespace fmtio;

// Copied by each DPXMovieOutput when it is constructed, returned by ParseDPXSettings for text it
// does not recognize, and replaced when the user answers the question in EditSettings.
int32_t DPXSquishedDefault = 1;

namespace {

constexpr int kHeaderBytes = 2048;
// 768 + 640 + 256 bytes, the three reads ReadDPXImage makes; the rest of the header is not needed
// for decoding.
constexpr int kReadBytes = 1664;  // file, image and orientation parts

// Field access in the file's byte order.
struct Order {
  // Set from the magic number when reading and chosen by the writer otherwise. All header fields
  // and multi-byte pixel values must go through the same Order.
  bool big;
  uint16_t U16(const uint8_t* p) const { return big ? Be16(p) : Le16(p); }
  uint32_t U32(const uint8_t* p) const { return big ? Be32(p) : Le32(p); }
  void Put16(uint8_t* p, uint32_t v) const { big ? PutBe16(p, v) : PutLe16(p, v); }
  void Put32(uint8_t* p, uint32_t v) const { big ? PutBe32(p, v) : PutLe32(p, v); }
};

// Pixel layouts the reader takes.
enum Layout { L10, L8RGBA, L16, L32F, L12FILLED, L12PACKED };

struct FormatPick {
  Layout layout;
  int channels;  // 3 or 4
  // Bytes of pixel data in one row, without the end-of-row padding that ReadDPXImage adds to get
  // the stride.
  int64_t rowBytes;
};

// Maps the header's descriptor (50 is RGB, 51 is RGBA), bit depth and packing to a layout, or
// returns false for a combination the row loop cannot unpack. The width is 64-bit because it comes
// straight from the file and is multiplied here before SizeOk has seen it.
bool PickFormat(int descriptor, int depth, int packing, int64_t w, FormatPick* out) {
  const int ch = descriptor == 50 ? 3 : descriptor == 51 ? 4 : 0;
  if (!ch) return false;
  out->channels = ch;
  switch (depth) {
    case 10:
      // Filled words of three values each; rows start on a word.
      if (packing != 1) return false;
      out->layout = L10;
      // Rounds up to whole 4-byte words. RGB takes exactly one word per pixel; five RGBA pixels
      // hold 20 values, so they need (20 + 2) / 3 = 7 words, or 28 bytes.
      out->rowBytes = 4 * ((ch * w + 2) / 3);
      return true;
    case 8:
      if (ch != 4 || packing != 0) return false;
      out->layout = L8RGBA;
      out->rowBytes = 4 * w;
      return true;
    case 16:
      out->layout = L16;
      out->rowBytes = 2 * ch * w;
      return true;
    case 32:
      out->layout = L32F;
      out->rowBytes = 4 * ch * w;
      return true;
    case 12:
      if (packing == 1) {
        out->layout = L12FILLED;
        out->rowBytes = 2 * ch * w;
        return true;
      }
      if (packing == 0) {
        out->layout = L12PACKED;
        // Values run on without gaps and only the row end is padded to a 32-bit word: one RGB
        // pixel is 36 bits, (36 + 31) / 32 = 2 words, so 8 bytes.
        out->rowBytes = 4 * ((12 * ch * w + 31) / 32);
        return true;
      }
      return false;
    default:
      return false;
  }
}


// Scales 0..1 to 0..255 with rounding and clamps before the cast, since converting an out-of-range
// double to uint8_t is undefined. An alpha of 1.5 gives 382.5 before rounding and ends as 255.
inline uint8_t MaskFromFloat(float a) {
  const double v = std::nearbyint(255.0 * static_cast<double>(a));
  return static_cast<uint8_t>(v > 0 ? (v < 255 ? v : 255) : 0);  // NaN gives 0
}

// Indexed by DpxFormat, so the order must follow that enum, as must kLayouts in WriteDPXFile.
const char* kDescriptions[] = {"10b RGB", "8b RGBA", "16b RGB", "16b RGBA", "32b F RGB", "32b F RGBA"};

// Fills the 2048-byte header of the writer's files.
void MakeHeader(uint8_t* h, const Order& o, const char* path, int32_t width, int32_t height, int descriptor,
                int depth, int packing, uint32_t refHigh, const char* description, uint32_t fileSize,
                float pixelAspect) {
  // All ones marks a DPX field as undefined, so whatever is not written below reads as unset. This
  // fill has to come first.
  std::memset(h, 0xFF, kHeaderBytes);
  std::memcpy(h, o.big ? "SDPX" : "XPDS", 4);
  o.Put32(h + 4, kHeaderBytes);
  std::memset(h + 8, 0, 5);
  std::memcpy(h + 8, "V1.0", 4);
  o.Put32(h + 16, fileSize);
  o.Put32(h + 20, 1);
  o.Put32(h + 24, 1664);
  o.Put32(h + 28, 384);
  o.Put32(h + 32, 0);
  // Image file name: at most 99 characters, zero-padded to 99.
  char name[100] = {};
  // snprintf cuts a long path to 99 characters and keeps the terminator, so the strlen for the
  // second copy of the name stays within the array.
  std::snprintf(name, sizeof name, "%s", path ? path : "");
  std::memcpy(h + 36, name, 99);
  char date[24] = {};
  UtcText(date, sizeof date, "%Y:%m:%d:%H:%M:%S:GMT");
  // The formatted text is 23 characters, which with its terminator fills the 24-byte field
  // exactly.
  std::memcpy(h + 136, date, 24);
  std::memset(h + 160, 0, 10);
  std::memcpy(h + 160, "Zentrovue", 9);
  // The undefined value in the key field means not encrypted; ReadDPXImage refuses keys other than
  // this and 0.
  o.Put32(h + 660, 0xFFFFFFFFu);
  // Image information.
  o.Put16(h + 768, 0);
  o.Put16(h + 770, 1);
  o.Put32(h + 772, static_cast<uint32_t>(width));
  o.Put32(h + 776, static_cast<uint32_t>(height));
  // Start of the first image element's description; the offsets from e match those ReadDPXImage
  // uses.
  uint8_t* e = h + 780;
  o.Put32(e + 0, 0);
  o.Put32(e + 4, 0);
  o.Put32(e + 8, FloatBits(0.0f));
  o.Put32(e + 12, refHigh);
  o.Put32(e + 16, FloatBits(2.047f));
  e[20] = static_cast<uint8_t>(descriptor);
  e[21] = 3;
  e[22] = 1;
  e[23] = static_cast<uint8_t>(depth);
  o.Put16(e + 24, static_cast<uint32_t>(packing));
  o.Put16(e + 26, 0);
  // Pixel data starts right after the header, and the next field declares no end-of-row padding,
  // so the writers must emit rows back to back.
  o.Put32(e + 28, kHeaderBytes);
  o.Put32(e + 32, 0);
  o.Put32(e + 36, 0);
  const size_t dl = std::strlen(description);
  std::memcpy(e + 40, description, dl + 1);
  // Orientation part.
  std::memset(h + 1432, 0, 100);
  std::memcpy(h + 1432, name, std::strlen(name));
  std::memcpy(h + 1532, date, 24);
  std::memset(h + 1556, 0, 10);
  std::memcpy(h + 1556, "Zentrovue", 9);
  char version[32] = {};
  VersionNumbers(version, sizeof version);
  std::memcpy(h + 1588, version, std::strlen(version) + 1);
  // Stores the pixel aspect as a ratio over 1000: 1.0667 becomes 1067 / 1000. The clamp keeps the
  // cast to 32 bits defined, and a NaN fails the comparison and becomes 0.
  double ar = std::nearbyint(static_cast<double>(pixelAspect) * 1000.0);
  ar = ar > 0 ? (ar < 4294967295.0 ? ar : 4294967295.0) : 0;
  o.Put32(h + 1628, static_cast<uint32_t>(ar));
  o.Put32(h + 1632, 1000);
}

// Places three 10-bit values in bits 31-22, 21-12 and 11-2, leaving the two low bits zero. Inputs
// must not exceed 1023, or they would spill into the neighbouring value.
inline uint32_t Pack10(uint32_t r, uint32_t g, uint32_t b) { return r << 22 | g << 12 | b << 2; }

}  // namespace

// Validates the header completely before allocating, then decodes row by row. The ImgPtr owns the
// image until the final release, so an error return on the way frees it; on success the caller
// owns the result.
ImgBuffer* ReadDPXImage(const char* path, const ReadOptions* options, Str* err) {
  ReadOptions plain;
  if (!options) options = &plain;
  InFile f;
  if (!f.Open(path)) return Fail(err, "Could not open file", path);
  uint8_t h[kReadBytes];
  if (!f.ReadAt(0, h, 768)) return Fail(err, "Could not read header", path);
  if (!f.ReadAt(768, h + 768, 640)) return Fail(err, "Could not read image info", path);
  if (!f.ReadAt(1408, h + 1408, 256)) return Fail(err, "Could not read orientation data", path);
  Order o;
  if (std::memcmp(h, "SDPX", 4) == 0)
    o.big = true;
  else if (std::memcmp(h, "XPDS", 4) == 0)
    o.big = false;
  else
    return Fail(err, "Bad magic number, not a DPX file", path);
  // Both 0 and the undefined value count as no encryption. The sign, encoding and padding fields
  // below likewise turn all ones into 0.
  const uint32_t key = o.U32(h + 660);
  if (key != 0 && key != 0xFFFFFFFFu) return Fail(err, "Image is encrypted", path);
  // SMPTE 268M: bit 0 set, rows run right to left; bit 1 set, the image is stored
  // bottom row first. Codes 4 and up (columns stored as rows) are not taken.
  const uint16_t orientation = o.U16(h + 768);
  if (orientation >= 4) return Fail(err, "Unsupported image orientation", path);
  const bool mirrored = (orientation & 1) != 0, bottomUp = (orientation & 2) != 0;
  if (o.U16(h + 770) != 1) return Fail(err, "More than 1 channel", path);
  const uint32_t width = o.U32(h + 772), height = o.U32(h + 776);
  const uint8_t* e = h + 780;
  uint32_t sign = o.U32(e);
  if (sign == 0xFFFFFFFFu) sign = 0;
  const int descriptor = e[20], depth = e[23];
  const int packing = o.U16(e + 24);
  uint16_t encoding = o.U16(e + 26);
  if (encoding == 0xFFFF) encoding = 0;
  const uint32_t dataOffset = o.U32(e + 28);
  uint32_t eolPad = o.U32(e + 32);
  if (eolPad == 0xFFFFFFFFu) eolPad = 0;
  const bool signed16 = sign != 0 && depth == 16;
  // Signed data is taken only at 16 bits, where the row loop converts it, and at 32 bits, where
  // the values are read as floats anyway.
  if (sign != 0 && depth != 16 && depth != 32) return Fail(err, "Pixels are signed", path);
  FormatPick fmt;
  if (!PickFormat(descriptor, depth, packing, width, &fmt)) return Fail(err, "Unrecognized data format", path);
  if (encoding != 0) return Fail(err, "Data is run-length-coded", path);
  // Must precede the extent check and the casts to int below, which rely on a width and height
  // that have been accepted.
  if (!SizeOk(width, height)) return Fail(err, "Unsupported image size", path);
  // Every row must lie inside the file before anything is allocated.
  const int64_t stride = fmt.rowBytes + eolPad;
  // The last row is counted without its padding, so a file that ends right after its last pixel is
  // still accepted.
  if (!f.Holds(dataOffset, stride * (height - 1) + fmt.rowBytes)) return Fail(err, "File is truncated", path);

  const bool rgba = fmt.channels == 4;
  const int64_t w = width;
  ImgPtr img;
  // When 8-bit output is asked for, 10-bit files are unpacked straight to 8 bits instead of going
  // through 16-bit rows.
  const bool to8 = fmt.layout == L10 && options->depth == IMG_DEPTH_8;
  int src = IMG_DEPTH_16;
  if (fmt.layout == L8RGBA) src = IMG_DEPTH_8;
  if (fmt.layout == L32F) src = IMG_DEPTH_FLOAT;
  img.reset(NewImgBufferByDepth(static_cast<int>(width), static_cast<int>(height), to8 ? IMG_DEPTH_8 : options->depth,
                                src));
  if (!img) return Fail(err, "Not enough memory for the image", path);
  // The buffer was created as 8-bit, so the deeper source has to be recorded separately.
  if (to8) img->SetSourceDepth(IMG_DEPTH_16);
  const bool alpha = rgba && options->wantAlpha;
  // The mask state is -1 when the file has no alpha, 1 when its alpha is wanted and 0 when it is
  // present but not wanted. Mask rows are stored only in the second case.
  if (!rgba)
    img->SetMaskState(-1);
  else if (!img->SetMaskState(alpha ? 1 : 0))
    return Fail(err, "Not enough memory for the image", path);

  auto row = Bytes(fmt.rowBytes + 8);
  // Scratch rows hold four 16-bit values, three bytes, three floats and one mask byte per pixel.
  // The 16-bit and float rows are in R, G, B order, while the 8-bit rows are B, G, R.
  auto px16 = Bytes(8 * w);
  auto px8 = Bytes(3 * w);
  auto pxf = Bytes(12 * w);
  auto mask = Bytes(w);
  if (!row || !px16 || !px8 || !pxf || !mask) return Fail(err, "Not enough memory for the image", path);
  uint16_t* d16 = reinterpret_cast<uint16_t*>(px16.get());
  float* df = reinterpret_cast<float*>(pxf.get());
  uint8_t* m = mask.get();
  const int ch = fmt.channels;

  // Rows go into the image through these, turned left to right when stored mirrored.
  const int iw = static_cast<int>(w);
  auto put16 = [&](int y, uint16_t* d) {
    // Swaps whole pixels in place from both ends: with five pixels, 0 trades with 4 and 1 with 3,
    // and the middle one stays. The row buffer is changed, which is harmless because it is
    // refilled for the next row.
    if (mirrored)
      for (int64_t a = 0, b = w - 1; a < b; ++a, --b) std::swap_ranges(d + 4 * a, d + 4 * a + 4, d + 4 * b);
    img->PutRow16(0, y, iw, d);
  };
  auto put8 = [&](int y, uint8_t* d) {
    if (mirrored)
      for (int64_t a = 0, b = w - 1; a < b; ++a, --b) std::swap_ranges(d + 3 * a, d + 3 * a + 3, d + 3 * b);
    img->PutRow8(0, y, iw, d);
  };
  auto putFloat = [&](int y, float* d) {
    if (mirrored)
      for (int64_t a = 0, b = w - 1; a < b; ++a, --b) std::swap_ranges(d + 3 * a, d + 3 * a + 3, d + 3 * b);
    img->PutRowFloat(0, y, iw, d);
  };

  for (int64_t j = 0; j < height; ++j) {
    if (!f.ReadAt(dataOffset + j * stride, row.get(), fmt.rowBytes)) return Fail(err, "File is truncated", path);
    // j counts rows in the file and y rows in the image: in a 1080-row bottom-up file, the first
    // stored row goes to y = 1079.
    const int y = static_cast<int>(bottomUp ? height - 1 - j : j);
    const uint8_t* r = row.get();
    switch (fmt.layout) {
      case L10:
        if (ch == 3 && !to8) {  // one word per pixel
          for (int64_t x = 0; x < w; ++x) {
            const uint32_t v = o.U32(r + 4 * x);
            const uint32_t c0 = v >> 22 & 0x3FF, c1 = v >> 12 & 0x3FF, c2 = v >> 2 & 0x3FF;
            // Repeats the top bits in the gap at the bottom so that full scale stays full scale:
            // 1023 becomes 65472 | 63 = 65535, where a plain shift would stop at 65472.
            d16[4 * x] = static_cast<uint16_t>(c0 << 6 | c0 >> 4);
            d16[4 * x + 1] = static_cast<uint16_t>(c1 << 6 | c1 >> 4);
            d16[4 * x + 2] = static_cast<uint16_t>(c2 << 6 | c2 >> 4);
          }
          put16(y, d16);
          break;
        }
        if (ch == 3) {  // top 8 bits as B, G, R
          uint8_t* d = px8.get();
          for (int64_t x = 0; x < w; ++x, d += 3) {
            const uint32_t v = o.U32(r + 4 * x);
            // The cast to a byte drops the higher fields, leaving the top 8 bits of blue (bits
            // 11-4), then green (21-14), then red (31-24).
            d[0] = static_cast<uint8_t>(v >> 4);
            d[1] = static_cast<uint8_t>(v >> 14);
            d[2] = static_cast<uint8_t>(v >> 24);
          }
          put8(y, px8.get());
          break;
        }
        for (int64_t x = 0; x < w; ++x) {
          uint32_t c[4];
          for (int k = 0; k < ch; ++k) {
            const int64_t i = ch * x + k;
            // RGBA values run across word boundaries, three to a word, first in the high bits.
            // Pixel 1 owns values 4 to 7: the last two of word 1 (shifts 12 and 2) and the first
            // two of word 2 (shifts 22 and 12).
            c[k] = o.U32(r + 4 * (i / 3)) >> (22 - 10 * (i % 3)) & 0x3FF;
          }
          if (to8) {
            px8[3 * x] = static_cast<uint8_t>(c[2] >> 2);
            px8[3 * x + 1] = static_cast<uint8_t>(c[1] >> 2);
            px8[3 * x + 2] = static_cast<uint8_t>(c[0] >> 2);
          } else {
            for (int k = 0; k < 3; ++k) d16[4 * x + k] = static_cast<uint16_t>(c[k] << 6 | c[k] >> 4);
          }
          // Scales 10-bit alpha to 8 bits with rounding: 1023 gives 255 and 512 gives 128.
          m[x] = static_cast<uint8_t>(ch == 4 ? (c[3] * 255 + 511) / 1023 : 255);
        }
        if (to8)
          put8(y, px8.get());
        else
          put16(y, d16);
        break;
      case L8RGBA:
        for (int64_t x = 0; x < w; ++x) {
          // The file stores R, G, B, A bytes, so red and blue trade places for the 8-bit row.
          px8[3 * x] = r[4 * x + 2];
          px8[3 * x + 1] = r[4 * x + 1];
          px8[3 * x + 2] = r[4 * x];
          m[x] = r[4 * x + 3];
        }
        put8(y, px8.get());
        break;
      case L16:
        for (int64_t x = 0; x < w; ++x) {
          for (int k = 0; k < ch; ++k) {
            uint16_t v = o.U16(r + 2 * (ch * x + k));
            if (signed16) {
              const int16_t s = static_cast<int16_t>(v);
              // Negative samples clip to 0 and positive ones double to fill the unsigned range:
              // 32767 becomes 65534.
              v = s < 0 ? 0 : static_cast<uint16_t>(2 * s);
            }
            d16[4 * x + k] = v;
          }
          // Without alpha in the file the fourth value is made opaque, so the mask line below
          // yields 255 instead of using a stale value.
          if (ch == 3) d16[4 * x + 3] = 0xFFFF;
          m[x] = static_cast<uint8_t>(d16[4 * x + 3] >> 8);
        }
        put16(y, d16);
        break;
      case L12FILLED:
        for (int64_t x = 0; x < w; ++x) {
          for (int k = 0; k < ch; ++k) {
            const uint16_t v = o.U16(r + 2 * (ch * x + k));
            // The 12 bits sit at the top of the 16-bit word; the low four bits are replaced by a
            // copy of the top four, so 0xFFF0 becomes 0xFFFF.
            d16[4 * x + k] = static_cast<uint16_t>((v & 0xFFF0) | v >> 12);
          }
          m[x] = static_cast<uint8_t>(ch == 4 ? d16[4 * x + 3] >> 8 : 255);
        }
        put16(y, d16);
        break;
      case L12PACKED: {
        // The row buffer has 8 zero bytes after the row, so the word after the
        // last one reads as 0 rather than past the row.
        const int64_t words = fmt.rowBytes / 4;
        auto word = [&](int64_t i) -> uint64_t { return i < words ? o.U32(r + 4 * i) : 0; };
        for (int64_t x = 0; x < w; ++x) {
          for (int k = 0; k < ch; ++k) {
            const int64_t bit = 12 * (ch * x + k);
            const int64_t wi = bit / 32;
            // A value may straddle two words, so both are joined with the earlier one low. Value 2
            // starts at bit 24: it takes 8 bits from word 0 and its upper 4 from word 1.
            const uint64_t both = word(wi) | word(wi + 1) << 32;
            const uint32_t v = static_cast<uint32_t>(both >> (bit % 32)) & 0xFFF;
            // Widens 12 bits to 16 by repeating the top four: 0xFFF becomes 0xFFFF.
            d16[4 * x + k] = static_cast<uint16_t>(v << 4 | v >> 8);
          }
          m[x] = static_cast<uint8_t>(ch == 4 ? d16[4 * x + 3] >> 8 : 255);
        }
        put16(y, d16);
        break;
      }
      case L32F:
        for (int64_t x = 0; x < w; ++x) {
          // Colour floats are passed on unclamped, values above 1 included; only alpha is reduced
          // to 8 bits.
          for (int k = 0; k < 3; ++k) df[3 * x + k] = BitsFloat(o.U32(r + 4 * (ch * x + k)));
          if (ch == 4) m[x] = MaskFromFloat(BitsFloat(o.U32(r + 4 * (ch * x + 3))));
        }
        putFloat(y, df);
        break;
    }
    if (alpha) {
      // The put lambdas mirror only the colours, so the mask is turned here to stay aligned with
      // them.
      if (mirrored) std::reverse(m, m + w);
      img->PutMaskRow(0, y, iw, m);
    }
  }
  // The scale is applied only when both the file and the image are float. A rangeAdjust of 2 gives
  // 1 / 2^1 = 0.5.
  if (fmt.layout == L32F && options->rangeAdjust != 0 && img->FloatKind())
    img->SetScaling(static_cast<float>(1.0 / std::exp2(options->rangeAdjust / 2)));
  return img.release();
}

// ---- writer

DpxFormat ChooseDPXFormat(ImgBuffer* image, bool squished, bool alpha) {
  // Squished wins over the image's own depth, but only without alpha, because the 10-bit format
  // written here is RGB. An 8-bit image without alpha also becomes DPX_10, as there is no 8-bit
  // RGB format to write.
  if (squished && !alpha) return DPX_10;
  if (image->FloatKind()) return alpha ? DPX_F32_RGBA : DPX_F32_RGB;
  if (image->Is16Bit()) return alpha ? DPX_16_RGBA : DPX_16_RGB;
  return alpha ? DPX_8_RGBA : DPX_10;
}

bool WriteDPXFile(const char* path, ImgBuffer* image, DpxFormat format, float pixelAspect) {
  if (!path || !image) return false;
  const int32_t width = image->Wid(), height = image->Hei();
  if (width <= 0 || height <= 0) return false;
  struct Layout {
    int descriptor, depth, packing;
    uint32_t refHigh;
    int bytesPerPixel;
  };
  // One row per DpxFormat value, in enum order. The last number sizes the row: four 16-bit
  // channels make 8 bytes per pixel.
  static const Layout kLayouts[] = {{50, 10, 1, 1023, 4},  {51, 8, 0, 255, 4},    {50, 16, 0, 65535, 6},
                                {51, 16, 0, 65535, 8}, {50, 32, 0, 65535, 12}, {51, 32, 0, 65535, 16}};
  const Layout& s = kLayouts[format];
  const int64_t rowBytes = int64_t{s.bytesPerPixel} * width;
  const int64_t fileSize = kHeaderBytes + rowBytes * height;
  // Past this check the cast to uint32_t for the header loses nothing. A 32768 x 32768 image at 4
  // bytes per pixel is already 4294967296 bytes and is refused.
  if (fileSize > 0xFFFFFFFFll) return false;  // the size field would overflow
  const Order o{false};
  auto row = Bytes(rowBytes);
  auto px16 = Bytes(8 * int64_t{width});
  auto px8 = Bytes(3 * int64_t{width});
  auto pxf = Bytes(12 * int64_t{width});
  auto mask = Bytes(width);
  // The buffers are obtained before the output is opened, so running out of memory returns without
  // having started a file.
  if (!row || !px16 || !px8 || !pxf || !mask) return false;
  uint8_t h[kHeaderBytes];
  MakeHeader(h, o, path, width, height, s.descriptor, s.depth, s.packing, s.refHigh, kDescriptions[format],
             static_cast<uint32_t>(fileSize), pixelAspect);
  OutFile out;
  if (!out.Open(path)) return false;
  out.Write(h, kHeaderBytes);
  uint16_t* p16 = reinterpret_cast<uint16_t*>(px16.get());
  float* pf = reinterpret_cast<float*>(pxf.get());
  uint8_t* m = mask.get();
  uint8_t* r = row.get();
  const bool rgba = s.descriptor == 51;
  // Stops at the first failed write; the result of Close is what the caller gets.
  for (int32_t y = 0; out.Ok() && y < height; ++y) {
    if (rgba) image->GetMaskRow(0, y, width, m);
    switch (format) {
      case DPX_10:
        image->GetRow16(0, y, width, p16);
        // Keeps the top 10 of 16 bits. This undoes the reader's widening exactly, so 10-bit values
        // survive a read and a write.
        for (int32_t x = 0; x < width; ++x)
          o.Put32(r + 4 * x, Pack10(p16[4 * x] >> 6, p16[4 * x + 1] >> 6, p16[4 * x + 2] >> 6));
        break;
      case DPX_8_RGBA:
        // Bytes R, G, B, A in file order, as the reader takes them.
        image->GetRow8(0, y, width, px8.get());
        for (int32_t x = 0; x < width; ++x) {
          r[4 * x] = px8[3 * x + 2];
          r[4 * x + 1] = px8[3 * x + 1];
          r[4 * x + 2] = px8[3 * x];
          r[4 * x + 3] = m[x];
        }
        break;
      case DPX_16_RGB:
      case DPX_16_RGBA: {
        image->GetRow16(0, y, width, p16);
        const int ch = rgba ? 4 : 3;
        for (int32_t x = 0; x < width; ++x) {
          // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 128 becomes
          // 32896, and the reader's shift by 8 recovers the original.
          if (rgba) p16[4 * x + 3] = static_cast<uint16_t>(m[x] * 257);
          for (int k = 0; k < ch; ++k) o.Put16(r + 2 * (ch * x + k), p16[4 * x + k]);
        }
        break;
      }
      case DPX_F32_RGB:
      case DPX_F32_RGBA: {
        image->GetRowFloat(0, y, width, pf);
        const int ch = rgba ? 4 : 3;
        for (int32_t x = 0; x < width; ++x) {
          for (int k = 0; k < 3; ++k) o.Put32(r + 4 * (ch * x + k), FloatBits(pf[3 * x + k]));
          // Alpha is written as 0..1, which MaskFromFloat turns back into the same byte when read.
          if (rgba) o.Put32(r + 4 * (ch * x + 3), FloatBits(m[x] / 255.0f));
        }
        break;
      }
    }
    out.Write(r, rowBytes);
  }
  return out.Close();
}

bool WriteDPXFrame32(const char* path, int32_t width, int32_t height, const uint8_t* pixels, float pixelAspect) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  // Input pixels and packed output words are both 4 bytes, so this one size steps through the
  // source and measures the written row.
  const int64_t rowBytes = 4 * int64_t{width};
  const int64_t fileSize = kHeaderBytes + rowBytes * height;
  if (fileSize > 0xFFFFFFFFll) return false;
  auto row = Bytes(rowBytes);
  if (!row) return false;
  const Order o{true};
  uint8_t h[kHeaderBytes];
  MakeHeader(h, o, path, width, height, 50, 10, 1, 1023, "8b RGB(A)", static_cast<uint32_t>(fileSize), pixelAspect);
  OutFile out;
  if (!out.Open(path)) return false;
  out.Write(h, kHeaderBytes);
  // Widens 8 bits to 10 by repeating the top two: 255 becomes 1023 and 128 becomes 514.
  auto ten = [](uint32_t c) { return c << 2 | c >> 6; };
  for (int32_t j = 0; out.Ok() && j < height; ++j) {
    // The source has its bottom row first while the header declares top-down rows, so rows are
    // taken from the end of the buffer. The fourth byte of each pixel is not used.
    const uint8_t* s = pixels + (int64_t{height} - 1 - j) * rowBytes;
    uint8_t* r = row.get();
    for (int32_t x = 0; x < width; ++x, s += 4) o.Put32(r + 4 * x, Pack10(ten(s[0]), ten(s[1]), ten(s[2])));
    out.Write(r, rowBytes);
  }
  return out.Close();
}

int32_t ParseDPXSettings(const char* text) {
  if (!text) return DPXSquishedDefault;
  if (std::strcmp(text, "none") == 0) return 0;
  int v;
  // A nonzero number counts as on, so "dpx: 5" returns 1.
  if (std::sscanf(text, "dpx: %d", &v) == 1) return v ? 1 : 0;
  return DPXSquishedDefault;
}

namespace {

// Settings live here between Open and the write calls. Each write call opens and closes its own
// file, which leaves Close nothing to finish.
class DPXMovieOutput final : public BaseMovieOutput {
 public:
  DPXMovieOutput() : squished_(DPXSquishedDefault) {}
  bool CanWrite(const OutputSettings& s) override { return s.color && !s.depth && !s.alpha; }
  // Alpha is accepted only together with colour, since the formats written here have no alpha-only
  // layout.
  bool CanWriteChannels(const OutputSettings& s) override { return !s.alpha || s.color; }
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "dpx"; }

 private:
  int32_t squished_;
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewDPXMovieOutput() { return new DPXMovieOutput; }

}  // namespace

// The settings text is parsed after OpenBase succeeds, and replaces the squished value taken at
// construction.
int DPXMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  alpha_ = s.alpha ? 1 : 0;
  squished_ = ParseDPXSettings(s.settings.Text());
  return 1;
}

int DPXMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  if (!path || !image) return 0;
  return WriteDPXFile(path, image, ChooseDPXFormat(image, squished_ != 0, alpha_ != 0), pixelAspect_) ? 1 : 0;
}

int DPXMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  int result = 0;
  if (pixels && ReplaceOutputExtension(path_, "dpx"))
    result = WriteDPXFrame32(path_, frameWidth, frameHeight, pixels, pixelAspect_) ? 1 : 0;
  // The number advances even when the write failed or pixels was null, so later frames keep the
  // file numbers that belong to them.
  IncrementFileNumber(path_, sizeof path_);
  return result;
}

// Returns 1 only after a yes or no answer. With no window, or on cancel, settings and the shared
// default stay as they were, though squished_ already holds the value parsed from the text.
int DPXMovieOutput::EditSettings(void* window, Str& settings) {
  squished_ = ParseDPXSettings(settings.Text());
  if (!window) return 0;
  Str text;
  text.Format("Write squished 10-bit DPX files? %s", squished_ ? "(yes)" : "(no)");
  const int32_t a = UiMessageBox("Zentrovue DPX File Format Writer", text.Text(), UIB_YESNOCANCEL | UII_QUESTION);
  if (a == UIA_CANCEL) return 0;
  squished_ = a == UIA_YES ? 1 : 0;
  // Must keep the form that ParseDPXSettings scans, because Open reads this text back.
  settings.Format("dpx: %d", squished_);
  DPXSquishedDefault = squished_;
  return 1;
}

namespace {

// Both byte orders of the magic number are accepted, matching the two cases in ReadDPXImage.
bool IsDPXFile(const FileProbe& b) { return b.Starts("SDPX", 4) || b.Starts("XPDS", 4); }

}  // namespace

const ImageFormat kDPXFormat = {
    .name = "DPX", .extensions = {".dpx"}, .test = IsDPXFile, .read = ReadDPXImage, .write = NewDPXMovieOutput};
