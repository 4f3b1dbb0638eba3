/*
 * Reads OpenEXR stills into an ImgBuffer and writes frames or images as scan-line OpenEXR files.
 * Reading checks the header's size and channels, decodes the picture in bands of rows, converts
 * each row to the wanted depth, and then turns header attributes into metadata. Writing goes
 * through one writer object: Open fixes the channels and the compression, the frame methods gather
 * pixels into top-down arrays, and WriteFrame builds the header and frame buffer from them. Both
 * directions share the library set-up and a matching set of camera attributes, so exposure data
 * survives a round trip. The default compression and DWA level are process-wide and change when
 * the settings dialog is accepted.
 */
#include "imageio/exr.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>
#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/stills.h"

namespace {

constexpr int64_t kMaxSide = 1 << 20;
// 2^30 pixels: 32768 x 32768 just passes, 40000 x 40000 does not.
constexpr int64_t kMaxPixels = int64_t{1} << 30;
// The side limits are tested before the product, so w * h is at most 2^40 and cannot overflow 64
// bits.
bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// The result is null and typed as an image, so a reader can report and return in one statement.
// Without err the message is dropped.
ImgBuffer* Fail(Str* err, const char* what, const char* path, const char* why = nullptr) {
  if (err) {
    if (why && *why)
      err->Format("%s: %s (%s)", what, path ? path : "", why);
    else
      err->Format("%s: %s", what, path ? path : "");
  }
  return nullptr;
}

// The library's one-time set-up; headers larger than any image we make are
// refused by the library before it allocates for them.
void InitLibrary() {
  // Both the reader and the writer's constructor come through here, possibly on different threads;
  // call_once lets one run the set-up while the others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::staticInitialize();
    Imf::Header::setMaxImageSize(static_cast<int>(kMaxSide), static_cast<int>(kMaxSide));
    Imf::Header::setMaxTileSize(1 << 16, 1 << 16);
  });
}

// Code 1 is run-length. These two are read when a writer is constructed and whenever a settings
// text is parsed.
std::atomic<int> gDefaultCompression{1};
std::atomic<double> gDefaultLevel{45.0};

// Indexed by the compression code, so the order must match kExrCompressionNames: code 4 is PIZ
// here and "PIZ Wavelet" there. WriteFrame also relies on 8 and 9 being the two DWA kinds.
constexpr Imf::Compression kCompressions[10] = {
    Imf::NO_COMPRESSION,  Imf::RLE_COMPRESSION,   Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION,
    Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION, Imf::B44A_COMPRESSION, Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION};

// Rows decoded per readPixels call. Only one band of decoded pixels is held besides the image
// itself: 1920 half pixels across take 1920 * 16 * 4 * 2 = 245760 bytes.
constexpr int kBand = 16;

// The upper limit is top, not 1: callers scale first, so 1.2 * 255 = 306 comes back as 255. Float
// to integer casts of pixel values rely on this, because casting an out-of-range float is
// undefined.
float Clamp01(float v, float top) { return v > 0.0f ? (v < top ? v : top) : 0.0f; }  // NaN gives 0

// The attribute makes the compiler check the arguments against fmt, which is parameter 3, with the
// values starting at parameter 4.
void Put(ImgBuffer* img, const char* key, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Put(ImgBuffer* img, const char* key, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 511 characters is cut, and the result is still zero-terminated.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  img->SetMeta(key, buf);
}

// Drop-frame codes have a semicolon before the frame number: 01:02:03;04 instead of 01:02:03:04.
void TimecodeText(const Imf::TimeCode& tc, char* buf, size_t n) {
  std::snprintf(buf, n, "%02d:%02d:%02d%s%02d", tc.hours(), tc.minutes(), tc.seconds(), tc.dropFrame() ? ";" : ":",
                tc.frame());
}

// The header's attributes as metadata, in the header's (name) order.
void ReadAttributes(const Imf::Header& h, ImgBuffer* img) {
  // Each attribute gets a key made of its type and name, such as "float_aperture". A few also set
  // the shared camera keys, which the rest of the program can read without knowing the file
  // format. The attribute classes tested below are unrelated to each other, so the order of the
  // casts does not affect the result.
  for (Imf::Header::ConstIterator it = h.begin(); it != h.end(); ++it) {
    const char* name = it.name();
    const Imf::Attribute& a = it.attribute();
    const char* type = a.typeName();
    Str key;
    key.Format("%s_%s", type, name);
    const char* k = key.Text();
    if (auto* v = dynamic_cast<const Imf::IntAttribute*>(&a)) {
      Put(img, k, "%d", v->value());
    } else if (auto* v = dynamic_cast<const Imf::RationalAttribute*>(&a)) {
      Put(img, k, "%d/%d", v->value().n, static_cast<int>(v->value().d));
    } else if (auto* v = dynamic_cast<const Imf::FloatAttribute*>(&a)) {
      const float f = v->value();
      Put(img, k, "%.6g", static_cast<double>(f));
      // The key holds 1000 times the attribute: 1.5 in the file becomes "1500".
      // PutCameraAttributes multiplies by 0.001 on the way back, so the two factors must change
      // together.
      if (std::strcmp(name, "focus") == 0) Put(img, "focus", "%.6g", static_cast<double>(f) * 1000.0);
      if (std::strcmp(name, "expTime") == 0) Put(img, "exposure", "%.6g", static_cast<double>(f));
      if (std::strcmp(name, "aperture") == 0) Put(img, "fnumber", "%.6g", static_cast<double>(f));
      if (std::strcmp(name, "isoSpeed") == 0) Put(img, "iso", "%.6g", static_cast<double>(f));
    } else if (auto* v = dynamic_cast<const Imf::DoubleAttribute*>(&a)) {
      Put(img, k, "%.10g", v->value());
    } else if (auto* v = dynamic_cast<const Imf::StringAttribute*>(&a)) {
      // Set directly and not through Put, so a long text is not cut at 511 characters.
      img->SetMeta(k, v->value().c_str());
      if (std::strcmp(name, "capDate") == 0) {
        // Fields the text lacks stay 0, so a capDate without a time gives the shootTime
        // "00:00:00".
        int d[6] = {0, 0, 0, 0, 0, 0};
        std::sscanf(v->value().c_str(), "%d:%d:%d %d:%d:%d", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
        Put(img, "shootDate", "%04d-%02d-%02d", d[0], d[1], d[2]);
        Put(img, "shootTime", "%02d:%02d:%02d", d[3], d[4], d[5]);
      }
    } else if (auto* v = dynamic_cast<const Imf::V2iAttribute*>(&a)) {
      Put(img, k, "%d,%d", v->value().x, v->value().y);
    } else if (auto* v = dynamic_cast<const Imf::V2fAttribute*>(&a)) {
      Put(img, k, "%.6f,%.6f", static_cast<double>(v->value().x), static_cast<double>(v->value().y));
    } else if (auto* v = dynamic_cast<const Imf::V3iAttribute*>(&a)) {
      Put(img, k, "%d,%d,%d", v->value().x, v->value().y, v->value().z);
    } else if (auto* v = dynamic_cast<const Imf::V3fAttribute*>(&a)) {
      Put(img, k, "%.6f,%.6f,%.6f", static_cast<double>(v->value().x), static_cast<double>(v->value().y),
          static_cast<double>(v->value().z));
    } else if (auto* v = dynamic_cast<const Imf::Box2iAttribute*>(&a)) {
      const Imath::Box2i& b = v->value();
      Put(img, k, "%d,%d %d,%d", b.min.x, b.min.y, b.max.x, b.max.y);
    } else if (auto* v = dynamic_cast<const Imf::TimeCodeAttribute*>(&a)) {
      // Stored twice: "timecode" has the plain text, while the typed key appends a letter or code
      // for each flag that is set, such as "01:02:03;04d" for a drop-frame code.
      const Imf::TimeCode& tc = v->value();
      char buf[64];
      TimecodeText(tc, buf, sizeof buf);
      img->SetMeta("timecode", buf);
      Put(img, k, "%s%s%s%s%s%s%s", buf, tc.dropFrame() ? "d" : "", tc.colorFrame() ? "c" : "",
          tc.fieldPhase() ? "f" : "", tc.bgf0() ? "F0" : "", tc.bgf1() ? "F1" : "", tc.bgf2() ? "F2" : "");
    } else {
      // A type with no text form here leaves only its type name as the value; the channel list,
      // for instance, gives "chlist".
      img->SetMeta(k, type);
    }
  }
}

}  // namespace

// These names are also what the settings text contains, so changing a spelling makes existing
// texts fall back to the default code.
const char* const kExrCompressionNames[10] = {"None",       "Run-length", "ZIP-scanline",   "ZIP-block",    "PIZ Wavelet",
                                              "PXR Lossy",  "Block 4x4",  "Block 4x4 Flat", "DWAA32 Lossy", "DWAB256 Lossy"};

// Either pointer may be null when the caller wants just one of the values.
void ExrDefaults(int* compression, double* level) {
  if (compression) *compression = gDefaultCompression.load();
  if (level) *level = gDefaultLevel.load();
}
// The code is stored unchecked; places that index a table with it test the range 0 to 9
// themselves.
void SetExrDefaults(int compression, double level) {
  gDefaultCompression.store(compression);
  gDefaultLevel.store(level);
}

ImgBuffer* ReadEXRFile(const char* path, const ReadOptions* options, Str* err) {
  const ReadOptions opts = options ? *options : ReadOptions();
  // A null path is the one failure that leaves err untouched.
  if (!path) return nullptr;
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size == 0) return Fail(err, "Can't open OpenEXR file", path);
  InitLibrary();
  // Declared outside the try block so that the handlers can release a half-filled image.
  ImgBuffer* img = nullptr;
  try {
    Imf::InputFile file(path, Imf::globalThreadCount());
    const Imf::Header& h = file.header();
    const Imath::Box2i dw = h.dataWindow();
    // Window corners may be negative or far apart, and both ends are inclusive: 0 to 1919 is 1920
    // pixels. The 64-bit arithmetic keeps extreme corners from overflowing before SizeOk sees
    // them.
    const int64_t w = int64_t{dw.max.x} - dw.min.x + 1, ht = int64_t{dw.max.y} - dw.min.y + 1;
    if (!SizeOk(w, ht)) return Fail(err, "OpenEXR image too large", path);
    const Imf::ChannelList& ch = h.channels();
    // Without a colour or luminance channel there is no picture to show (layered
    // channels such as "diffuse.R" are not taken): say what the file holds.
    if (!ch.findChannel("R") && !ch.findChannel("G") && !ch.findChannel("B") && !ch.findChannel("Y")) {
      std::string names;
      int listed = 0;
      for (Imf::ChannelList::ConstIterator i = ch.begin(); i != ch.end(); ++i, ++listed) {
        // The message names at most 24 channels and then ends with an ellipsis.
        if (listed == 24) {
          names += ", ...";
          break;
        }
        names += listed ? ", " : "";
        names += i.name();
      }
      if (names.empty()) names = "none";
      return Fail(err, "OpenEXR file has no R, G, B or Y channel", path, ("its channels: " + names).c_str());
    }
    const Imf::Channel* g = ch.findChannel("G");
    // Green decides the native kind: half if G is half, otherwise float. A file without G,
    // including a luminance file, therefore counts as float whatever its channels store.
    const int kind = g && g->type == Imf::HALF ? IMG_DEPTH_HALF : IMG_DEPTH_FLOAT;
    const int depth = opts.depth == IMG_DEPTH_UNKNOWN ? kind : opts.depth;
    const bool hasA = ch.findChannel("A") != nullptr;
    // A file of luminance alone reads as grey.
    const bool grey = !ch.findChannel("R") && !g && !ch.findChannel("B") && ch.findChannel("Y");
    const int iw = static_cast<int>(w), ih = static_cast<int>(ht);
    img = NewImgBufferByDepth(iw, ih, depth, kind);
    // 1 when alpha is wanted and present, -1 when wanted but absent from the file, 0 when not
    // wanted. Mask rows are filled below only for 1.
    const int ms = opts.wantAlpha ? (hasA ? 1 : -1) : 0;
    if (!img || !img->SetMaskState(ms)) {
      if (img) img->Release();
      return Fail(err, "Not enough memory for OpenEXR image", path);
    }
    // Two steps of rangeAdjust double the brightness: 2 gives a factor of 2, 4 gives 4. Integer
    // depths have it multiplied into their pixels; half and float images keep the file's values
    // and carry it as their scaling.
    const float F = static_cast<float>(std::pow(2.0, opts.rangeAdjust / 2));
    if (depth >= IMG_DEPTH_8 && depth <= IMG_DEPTH_FLOAT) {
      const bool half = depth == IMG_DEPTH_HALF;
      const Imf::PixelType pt = half ? Imf::HALF : Imf::FLOAT;
      const size_t elem = half ? 2 : 4;
      // Four interleaved channels per pixel, R, G, B, A, whether or not the file has them all.
      std::vector<uint8_t> band(static_cast<size_t>(w) * kBand * 4 * elem);
      std::vector<float> rowF(static_cast<size_t>(w) * 4);
      std::vector<uint8_t> row8(static_cast<size_t>(w) * 3), mask(static_cast<size_t>(w));
      std::vector<uint16_t> row16(static_cast<size_t>(w) * 4);
      const size_t xs = 4 * elem, ys = xs * static_cast<size_t>(w);
      // Bands count in the file's coordinates, which need not start at 0.
      for (int y0 = dw.min.y; y0 <= dw.max.y; y0 += kBand) {
        // The last band may be short: 40 rows starting at 0 are read as 0-15, 16-31 and 32-39.
        const int y1 = std::min<int64_t>(int64_t{y0} + kBand - 1, dw.max.y);
        const Imath::Box2i bandBox(Imath::V2i(dw.min.x, y0), Imath::V2i(dw.max.x, y1));
        Imf::FrameBuffer fb;
        static const char* const kNames[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
          // Luminance goes into the red slot, and the row loops copy it to green and blue. Those
          // two slots are not requested for a grey file.
          const char* n = grey && c == 0 ? "Y" : kNames[c];
          if (grey && (c == 1 || c == 2)) continue;
          // Make shifts the base address so that the pixel at the band's corner lands on the first
          // byte of the buffer. The shift depends on y0, which is why the frame buffer is rebuilt
          // for every band. A channel the file lacks is filled with the last argument: 1 for
          // alpha, 0 for colour.
          fb.insert(n, Imf::Slice::Make(pt, band.data() + c * elem, bandBox, xs, ys, 1, 1, c == 3 ? 1.0 : 0.0));
        }
        file.setFrameBuffer(fb);
        file.readPixels(y0, y1);
        for (int y = y0; y <= y1; ++y) {
          const uint8_t* src = band.data() + static_cast<size_t>(y - y0) * ys;
          // Image rows count from 0: with a window starting at -8, file row -8 is image row 0.
          const int iy = y - dw.min.y;
          if (half) {
            // Half colours are copied as bit patterns with no conversion, so values above 1 and
            // below 0 are preserved exactly.
            const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
            for (int x = 0; x < iw; ++x) {
              const uint16_t r = s[4 * x];
              row16[3 * x] = r;
              row16[3 * x + 1] = grey ? r : s[4 * x + 1];
              row16[3 * x + 2] = grey ? r : s[4 * x + 2];
              if (ms == 1) mask[x] = static_cast<uint8_t>(std::nearbyint(Clamp01(HalfToFloat(s[4 * x + 3]) * 255.0f, 255.0f)));
            }
            img->PutRowHalf(0, iy, iw, row16.data());
          } else {
            const float* s = reinterpret_cast<const float*>(src);
            for (int x = 0; x < iw; ++x) {
              const float r = s[4 * x], gg = grey ? r : s[4 * x + 1], b = grey ? r : s[4 * x + 2];
              if (depth == IMG_DEPTH_8) {
                const float k = F * 255.0f;
                // 8-bit rows are stored blue first, unlike the 16-bit and float rows.
                row8[3 * x] = static_cast<uint8_t>(std::nearbyint(Clamp01(b * k, 255.0f)));
                row8[3 * x + 1] = static_cast<uint8_t>(std::nearbyint(Clamp01(gg * k, 255.0f)));
                row8[3 * x + 2] = static_cast<uint8_t>(std::nearbyint(Clamp01(r * k, 255.0f)));
              } else if (depth == IMG_DEPTH_16) {
                const float k = F * 65535.0f;
                // 16-bit rows take four values per pixel and the fourth stays 0; the half path
                // uses the same buffer with three.
                row16[4 * x] = static_cast<uint16_t>(std::nearbyint(Clamp01(r * k, 65535.0f)));
                row16[4 * x + 1] = static_cast<uint16_t>(std::nearbyint(Clamp01(gg * k, 65535.0f)));
                row16[4 * x + 2] = static_cast<uint16_t>(std::nearbyint(Clamp01(b * k, 65535.0f)));
              } else {
                rowF[3 * x] = r;
                rowF[3 * x + 1] = gg;
                rowF[3 * x + 2] = b;
              }
              if (ms == 1) mask[x] = static_cast<uint8_t>(std::nearbyint(Clamp01(s[4 * x + 3] * 255.0f, 255.0f)));
            }
            if (depth == IMG_DEPTH_8)
              img->PutRow8(0, iy, iw, row8.data());
            else if (depth == IMG_DEPTH_16)
              img->PutRow16(0, iy, iw, row16.data());
            else
              img->PutRowFloat(0, iy, iw, rowF.data());
          }
          if (ms == 1) img->PutMaskRow(0, iy, iw, mask.data());
        }
      }
      if (depth >= IMG_DEPTH_HALF) img->SetScaling(F);
    }
    // Metadata has its own handlers: a failure here costs the remaining keys, not the picture
    // already read.
    try {
      Put(img, "pixelAspect", "%g", static_cast<double>(h.pixelAspectRatio()));
    } catch (const std::exception&) {
    }
    try {
      ReadAttributes(h, img);
    } catch (const std::exception&) {
    }
  } catch (const std::exception& e) {
    // A picture that could not be read whole is no picture.
    if (img) img->Release();
    return Fail(err, "Can't read OpenEXR file", path, e.what());
  } catch (...) {
    if (img) img->Release();
    return Fail(err, "Can't read OpenEXR file", path);
  }
  return img;
}

// ---- writer

namespace {

// Open must succeed before frames are written, since it sets the channel flags. Depth arrives
// separately: with colour on, WriteMonoFloatFrame stores it and WriteRgba8Frame writes it along
// with the colour; with colour off, the depth call writes the file itself.
class EXRMovieOutput final : public BaseMovieOutput {
 public:
  EXRMovieOutput();
  ~EXRMovieOutput() override;
  // Alpha by itself is not enough; colour or depth must be asked for too.
  bool CanWrite(const OutputSettings& s) override { return s.color || s.depth; }
  bool CanWriteChannels(const OutputSettings&) override { return true; }
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  // Keeps the depth values (rows top to bottom) for the next WriteRgba8Frame.
  int WriteMonoFloatFrame(const float* values) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_ALONE; }
  const char* DefaultExtension() override { return "exr"; }

  void ParseSettings(const char* text) { ParseEXRSettings(text, &compression_, &dwaLevel_); }

 private:
  struct Frame;
  int WriteFrame(const char* path, const Frame& f);

  float pixelAspect_ = 1.0f;
  int32_t color_ = 1, alpha_ = 0, depth_ = 0;
  // No initial value here: the constructor fills this and the level from the defaults.
  int32_t compression_;
  double dwaLevel_;
  // Owned array of frameWidth * frameHeight values, or null before the first depth frame.
  float* pendingDepth_ = nullptr;
};

// One frame's pixels: interleaved R, G, B as half or float, alpha as half, depth
// as float; each may be absent.
struct EXRMovieOutput::Frame {
  // All pointers in a frame are borrowed and must stay valid until WriteFrame returns. When
  // rgbFloat is set it takes precedence and the colour channels are written as float.
  const uint16_t* rgbHalf = nullptr;
  const float* rgbFloat = nullptr;
  const uint16_t* alpha = nullptr;
  const float* depth = nullptr;
  ImgBuffer* metadata = nullptr;  // the image whose camera settings go into the header
};

// The camera settings of an image as the header attributes the reader turns
// back into the same keys.
void PutCameraAttributes(Imf::Header& hd, ImgBuffer* img) {
  // An empty value counts as missing, so it adds no attribute.
  auto text = [&](const char* key) -> const char* {
    const char* v = img->MetaValue(key);
    return v && *v ? v : nullptr;
  };
  // The inverse of the float keys set in ReadAttributes; a new camera key needs an entry in both
  // places.
  static const struct {
    const char* key;
    const char* attribute;
    double scale;
  } kFloats[] = {{"exposure", "expTime", 1}, {"fnumber", "aperture", 1}, {"iso", "isoSpeed", 1}, {"focus", "focus", 0.001}};
  for (const auto& k : kFloats) {
    double v = 0;
    if (const char* t = text(k.key); t && std::sscanf(t, "%lf", &v) == 1)
      hd.insert(k.attribute, Imf::FloatAttribute(static_cast<float>(v * k.scale)));
  }
  const char* date = text("shootDate");
  const char* time = text("shootTime");
  // capDate holds both parts in one text, so it is written only when both keys exist. Its
  // colon-separated form is the one ReadAttributes scans.
  if (date && time) {
    int d[3] = {}, t[3] = {};
    std::sscanf(date, "%d-%d-%d", &d[0], &d[1], &d[2]);
    std::sscanf(time, "%d:%d:%d", &t[0], &t[1], &t[2]);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", d[0], d[1], d[2], t[0], t[1], t[2]);
    hd.insert("capDate", Imf::StringAttribute(buf));
  }
}

BaseMovieOutput* NewEXRMovieOutput() { return new EXRMovieOutput; }

}  // namespace

EXRMovieOutput::EXRMovieOutput() {
  InitLibrary();
  ExrDefaults(&compression_, &dwaLevel_);
}

EXRMovieOutput::~EXRMovieOutput() { delete[] pendingDepth_; }

void ParseEXRSettings(const char* text, int* compression, double* level) {
  // The match is exact and case-sensitive, and it bypasses the defaults.
  if (text && std::strcmp(text, "none") == 0) {
    *compression = 0;
    *level = 45;
    return;
  }
  // The defaults go in first, so each part of the text that is missing leaves its default
  // standing.
  ExrDefaults(compression, level);
  char name[201];
  // The scan takes everything up to ">", so names with spaces work; 200 characters plus the
  // closing zero fill the array. "exr: <ZIP-block>,60" selects code 3 and level 60.
  if (!text || std::sscanf(text, "exr: <%200[^>]>", name) != 1) return;
  for (int i = 0; i < 10; ++i)
    if (strcasecmp(name, kExrCompressionNames[i]) == 0) *compression = i;
  // Without a ">," the default level stays, as in "exr: <PIZ Wavelet>".
  if (const char* p = std::strstr(text, ">,")) {
    double v = 0;
    *level = std::sscanf(p + 2, "%lf", &v) == 1 ? v : 0;
  }
}

int EXRMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  color_ = s.color ? 1 : 0;
  alpha_ = s.alpha ? 1 : 0;
  depth_ = s.depth ? 1 : 0;
  ParseSettings(s.settings.Text());
  return 1;
}

int EXRMovieOutput::EditSettings(void* window, Str& settings) {
  // The writer takes on the given text even if the dialog is then cancelled or there is no window;
  // the caller's text changes only on acceptance.
  ParseSettings(settings.Text());
  if (!window) return 0;
  // The compression dialog belongs to the user interface; it rewrites the text
  // unless cancelled.
  Str edited(settings);
  const int r = ShowWriterSettings(window, "exr", edited);
  if (r == UIA_CANCEL || r < 0) return 0;
  ParseSettings(edited.Text());
  // The text is rebuilt from the parsed values, so whatever the dialog returned ends up in the
  // canonical form.
  settings.Format("exr: <%s>,%g",
                  kExrCompressionNames[compression_ >= 0 && compression_ < 10 ? compression_ : 0], dwaLevel_);
  // An accepted choice also becomes the starting point for writers created later.
  SetExrDefaults(compression_, dwaLevel_);
  return 1;
}

// Header channels follow the writer's flags, while slices follow the arrays present in the frame.
// The library fills a channel that has no slice with zeros, so a missing array still gives a
// readable file.
int EXRMovieOutput::WriteFrame(const char* path, const Frame& f) {
  const int w = frameWidth, h = frameHeight;
  if (!path || w <= 0 || h <= 0) return 0;
  try {
    Imf::Header hd(w, h, pixelAspect_, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                   compression_ >= 0 && compression_ < 10 ? kCompressions[compression_] : Imf::RLE_COMPRESSION);
    // Only the two DWA kinds use a level.
    if (compression_ == 8 || compression_ == 9)
      hd.insert("dwaCompressionLevel", Imf::FloatAttribute(static_cast<float>(dwaLevel_)));
    if (f.metadata) PutCameraAttributes(hd, f.metadata);
    Imf::FrameBuffer fb;
    const bool asFloat = f.rgbFloat != nullptr;
    if (color_) {
      static const char* const kNames[3] = {"R", "G", "B"};
      for (int c = 0; c < 3; ++c) {
        hd.channels().insert(kNames[c], Imf::Channel(asFloat ? Imf::FLOAT : Imf::HALF));
        if (asFloat)
          fb.insert(kNames[c], Imf::Slice(Imf::FLOAT, (char*)(f.rgbFloat + c), 12, size_t{12} * w));
        else if (f.rgbHalf)
          fb.insert(kNames[c], Imf::Slice(Imf::HALF, (char*)(f.rgbHalf + c), 6, size_t{6} * w));
      }
    }
    if (alpha_) {
      hd.channels().insert("A", Imf::Channel(Imf::HALF));
      if (f.alpha) fb.insert("A", Imf::Slice(Imf::HALF, (char*)f.alpha, 2, size_t{2} * w));
    }
    if (depth_) {
      hd.channels().insert("Z", Imf::Channel(Imf::FLOAT));
      if (f.depth) fb.insert("Z", Imf::Slice(Imf::FLOAT, (char*)f.depth, 4, size_t{4} * w));
    }
    // The constructor writes the header to disk, so all channels and attributes must be in hd by
    // now.
    Imf::OutputFile out(path, hd, Imf::globalThreadCount());
    out.setFrameBuffer(fb);
    out.writePixels(h);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

int EXRMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  if (!pixels) return 0;
  const int64_t w = frameWidth, h = frameHeight, n = w * h;
  if (n <= 0) return 0;
  std::unique_ptr<uint16_t[]> rgb(new (std::nothrow) uint16_t[n * 3]);
  std::unique_ptr<uint16_t[]> a(alpha_ ? new (std::nothrow) uint16_t[n] : nullptr);
  if (!rgb || (alpha_ && !a)) return 0;
  for (int64_t y = 0; y < h; ++y) {
    // Incoming rows run bottom to top and the file's run top to bottom: with 1080 rows, output row
    // 0 comes from input row 1079.
    const uint8_t* s = pixels + (h - 1 - y) * w * 4;
    Rgbx8ToHalf(s, 1.0f / 255.0f, rgb.get() + y * w * 3, static_cast<int>(w));
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
    if (alpha_) BytesToHalf(s + 3, 4, a.get() + y * w, static_cast<int>(w));
  }
  Frame f;
  f.rgbHalf = rgb.get();
  f.alpha = a.get();
  f.depth = pendingDepth_;
  const int r = WriteFrame(path_, f);
  // The number advances even when the write failed, so later frames keep their own numbers.
  IncrementFileNumber(path_, sizeof path_);
  return r;
}

int EXRMovieOutput::WriteMonoFloatFrame(const float* values) {
  if (!values) return 0;
  const int64_t n = int64_t{frameWidth} * frameHeight;
  if (n <= 0) return 0;
  // The copy is made before the old array is freed, so running out of memory leaves the previous
  // depth intact.
  float* copy = new (std::nothrow) float[n];
  if (!copy) return 0;
  std::memcpy(copy, values, static_cast<size_t>(n) * sizeof(float));
  delete[] pendingDepth_;
  pendingDepth_ = copy;
  // With colour on, 1 means the depth was stored; nothing has been written yet.
  if (color_) return 1;
  // Without colour no frame follows: the depth makes a file of its own.
  Frame f;
  f.depth = pendingDepth_;
  const int r = WriteFrame(path_, f);
  IncrementFileNumber(path_, sizeof path_);
  return r;
}

int EXRMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  // The image must match the opened frame size exactly, as nothing is rescaled. The file goes to
  // the given path, and the sequence number is not touched.
  if (!path || !image || image->Wid() != frameWidth || image->Hei() != frameHeight) return 0;
  const int w = frameWidth, h = frameHeight;
  const int64_t n = int64_t{w} * h;
  if (n <= 0) return 0;
  const int kind = image->FloatKind();
  // Exactly one of the two colour arrays is requested, and which one is non-null later tells
  // WriteFrame the pixel type. Full-float images stay float; all others become half.
  std::unique_ptr<float[]> rgbF(kind == IMG_FLOAT_FULL ? new (std::nothrow) float[n * 3] : nullptr);
  std::unique_ptr<uint16_t[]> rgbH(kind != IMG_FLOAT_FULL ? new (std::nothrow) uint16_t[n * 3] : nullptr);
  std::unique_ptr<uint16_t[]> a(alpha_ ? new (std::nothrow) uint16_t[n] : nullptr);
  std::unique_ptr<float[]> rowF(new (std::nothrow) float[size_t{4} * w]);
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[size_t{8} * w]);
  if ((!rgbF && !rgbH) || (alpha_ && !a) || !rowF || !mask) return 0;
  // A scaling that is zero or negative counts as 1. Integer pixels are divided by it: with a
  // scaling of 2, the 16-bit value 65535 is written as 0.5.
  const float white = image->Scaling() > 0 ? image->Scaling() : 1.0f;
  for (int y = 0; y < h; ++y) {
    if (kind == IMG_FLOAT_FULL) {
      image->GetRowFloat(0, y, w, rgbF.get() + int64_t{y} * w * 3);
    } else if (kind == IMG_FLOAT_HALF) {
      image->GetRowFloat(0, y, w, rowF.get());
      // The count is in values, not pixels, hence 3 * w.
      FloatToHalfArray(rowF.get(), rgbH.get() + int64_t{y} * w * 3, 3 * w);
    } else if (image->Is16Bit()) {
      // The float row buffer doubles as the 16-bit row; four 16-bit values need 8 of the 16 bytes
      // it has per pixel.
      uint16_t* r16 = reinterpret_cast<uint16_t*>(rowF.get());
      image->GetRow16(0, y, w, r16);
      Rgbx16ToHalf(r16, 1.0f / (white * 65535.0f), rgbH.get() + int64_t{y} * w * 3, w);
    } else {
      image->GetRow8(0, y, w, mask.get());
      Bgr8ToHalf(mask.get(), 1.0f / (white * 255.0f), rgbH.get() + int64_t{y} * w * 3, w);
    }
    if (alpha_) {
      // This reuses the buffer that held the 8-bit colour row, so it must come after that row has
      // been converted.
      image->GetMaskRow(0, y, w, mask.get());
      BytesToHalf(mask.get(), 1, a.get() + int64_t{y} * w, w);
    }
  }
  Frame f;
  f.rgbFloat = rgbF.get();
  f.rgbHalf = rgbH.get();
  f.alpha = a.get();
  f.metadata = image;
  return WriteFrame(path, f);
}

namespace {

// Recognition is by the four bytes that open every OpenEXR file, independent of the extension.
bool IsEXRFile(const FileProbe& b) { return b.Starts("\x76\x2F\x31\x01", 4); }

}  // namespace

const ImageFormat kEXRFormat = {
    .name = "OpenEXR", .extensions = {".exr"}, .test = IsEXRFile, .read = ReadEXRFile, .write = NewEXRMovieOutput};
