/*
 * Reads TIFF pictures into image buffers and writes frames or buffers back as TIFF through
 * libtiff. Reading checks the size and sample layout first, then either takes the scan lines as
 * they stand or lets the library convert to 8-bit RGBA; both ways apply the Orientation tag, and
 * metadata is collected last. Writing opens one file per picture, sets the tags, sends the rows
 * top first and, for image buffers, adds an EXIF directory. Library errors collect in a per-file
 * message buffer, and text left there counts as failure even when the calls themselves succeeded.
 * The last chosen LZW setting is shared by all writers through one atomic.
 */
#include "imageio/tiffrdr.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <memory>
#include <new>

#include "foundation/uihooks.h"
#include "imageio/exif.h"
#include "imageio/stills.h"

namespace {

constexpr int64_t kMaxSide = 1 << 20;
// 2^30 pixels of four float samples take 16 bytes each, which is the 16 GiB allocation limit given
// to the library in OpenTiff.
constexpr int64_t kMaxPixels = int64_t{1} << 30;
// The side limits are tested before the product, so w * h stays within 2^40 and can't overflow.
// 32768 x 32768 just passes; 40000 x 30000 has 1.2 thousand million pixels and fails although both
// sides are allowed.
bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// The version number written in the Software tag.
constexpr double kProgramVersion = 2024;

// Outlives the single writers: EditSettings stores the user's answer here, and new writers and
// settings texts without a choice of their own start from it.
std::atomic<int> gLastLzw{1};

// The first error message of one file; warnings are dropped.
struct TiffMessages {
  char text[256] = {};
};

// Later errors of the same file are ignored because the buffer is no longer empty. The non-zero
// return tells the library that the message is dealt with, so it doesn't go on to the global
// handler.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  TiffMessages* m = static_cast<TiffMessages*>(user);
  if (m && !m->text[0]) {
    char body[200];
    std::vsnprintf(body, sizeof body, fmt, ap);
    std::snprintf(m->text, sizeof m->text, "%s%s%s", module ? module : "", module ? ": " : "", body);
  }
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A handle whose messages go to msg, closed when it goes.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The handle keeps the address of msg for its handlers, so msg must live until the handle is
// closed. The options may be freed at once, as the library has taken over their values by then.
// Null means failure, with the reason in msg if the library gave one.
TIFF* OpenTiff(const char* path, const char* mode, TiffMessages* msg) {
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  if (!o) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(o, OnError, msg);
  TIFFOpenOptionsSetWarningHandlerExtR(o, OnWarning, msg);
  // No single block of the library may exceed what the largest image needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(o, static_cast<tmsize_t>(kMaxPixels * 16));
  TIFF* t = TIFFOpenExt(path, mode, o);
  TIFFOpenOptionsFree(o);
  return t;
}

// The result is null in every case, so a reader can report and leave in one statement. The
// library's own message is added in brackets only when there is one.
ImgBuffer* Fail(Str* err, const char* what, const char* path, const TiffMessages* msg = nullptr) {
  if (err) {
    if (msg && msg->text[0])
      err->Format("%s: %s (%s)", what, path ? path : "", msg->text);
    else
      err->Format("%s: %s", what, path ? path : "");
  }
  return nullptr;
}

bool IsFloatType(TIFFDataType t) {
  // The library hands out rationals as float or double values, not as pairs of integers, so they
  // belong with the real floating-point types here.
  return t == TIFF_RATIONAL || t == TIFF_SRATIONAL || t == TIFF_FLOAT || t == TIFF_DOUBLE;
}

// The first value of a numeric tag of the current directory.
bool GetNumber(TIFF* t, uint32_t tag, double* out) {
  // The library's own description of the tag decides how it must be fetched: whether a count comes
  // with it, how wide that count is and how wide the value is. TIFFGetField takes untyped
  // pointers, so a wrong guess would write the wrong number of bytes.
  const TIFFField* f = TIFFFindField(t, tag, TIFF_ANY);
  if (!f) return false;
  const int size = TIFFFieldSetGetSize(f);
  const bool isFloat = IsFloatType(TIFFFieldDataType(f));
  // Works on the size in memory, not on the type in the file: a rational may arrive as a 4-byte
  // float or an 8-byte double. Integers are read as unsigned, and an unknown size gives 0.
  auto one = [&](const void* p) {
    switch (size) {
      case 8: return isFloat ? *static_cast<const double*>(p) : static_cast<double>(*static_cast<const uint64_t*>(p));
      case 4: return isFloat ? *static_cast<const float*>(p) : static_cast<double>(*static_cast<const uint32_t*>(p));
      case 2: return static_cast<double>(*static_cast<const uint16_t*>(p));
      case 1: return static_cast<double>(*static_cast<const uint8_t*>(p));
      default: return 0.0;
    }
  };
  if (TIFFFieldPassCount(f)) {
    const int countSize = TIFFFieldSetGetCountSize(f);
    // Two counters, because the library writes either a 16-bit or a 32-bit count through the
    // pointer, depending on the tag.
    uint32_t n32 = 0;
    uint16_t n16 = 0;
    void* data = nullptr;
    if (countSize == 4 ? !TIFFGetField(t, tag, &n32, &data) : !TIFFGetField(t, tag, &n16, &data)) return false;
    const uint32_t n = countSize == 4 ? n32 : n16;
    if (n == 0 || !data) return false;
    *out = one(data);
    return true;
  }
  // Eight aligned bytes take the widest single value, so one buffer serves all sizes.
  alignas(8) unsigned char v[8] = {};
  if (!TIFFGetField(t, tag, v)) return false;
  *out = one(v);
  return true;
}

// A text tag, up to its first zero byte.
bool GetText(TIFF* t, uint32_t tag, Str& out) {
  const TIFFField* f = TIFFFindField(t, tag, TIFF_ANY);
  if (!f) return false;
  if (TIFFFieldPassCount(f)) {
    const int countSize = TIFFFieldSetGetCountSize(f);
    uint32_t n32 = 0;
    uint16_t n16 = 0;
    const char* data = nullptr;
    if (countSize == 4 ? !TIFFGetField(t, tag, &n32, &data) : !TIFFGetField(t, tag, &n16, &data)) return false;
    const uint32_t n = countSize == 4 ? n32 : n16;
    if (!data) return false;
    // The data of a counted tag need not end in a zero, so the scan is bounded by n. The temporary
    // string then supplies the terminator that Assign relies on.
    uint32_t len = 0;
    while (len < n && data[len]) ++len;
    out.Assign(std::string(data, len).c_str());
    return true;
  }
  const char* s = nullptr;
  if (!TIFFGetField(t, tag, &s) || !s) return false;
  out.Assign(s);
  return true;
}

// Metadata is kept as text. With "%lg" six significant digits remain, so an exposure of 1/60 is
// stored as "0.0166667"; WriteTiffMetadata turns it back into a number with sscanf.
void SetNum(ImgBuffer* img, const char* key, const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  img->SetMeta(key, buf);
}

// Must run after the pixels have been read: TIFFReadEXIFDirectory makes the EXIF directory the
// current one, and the scan lines and tags of the picture are then out of reach. Missing tags are
// passed over, and a file without EXIF still gets its main tags.
void ReadTiffMetadata(TIFF* t, ImgBuffer* img) {
  static const struct {
    uint32_t tag;
    const char* key;
  } kMain[] = {{271, "exif_make"},    {272, "exif_model"},     {315, "exif_artist"},
               {305, "exif_software"}, {33432, "exif_copyright"}, {50735, "exif_camera_serial_number"}};
  Str s;
  for (const auto& k : kMain)
    if (GetText(t, k.tag, s)) img->SetMeta(k.key, s.Text());
  toff_t exifOff = 0;
  if (!TIFFGetField(t, TIFFTAG_EXIFIFD, &exifOff) || !TIFFReadEXIFDirectory(t, exifOff)) return;
  double v = 0;
  if (GetNumber(t, EXIFTAG_EXPOSURETIME, &v)) SetNum(img, "exposure", "%lg", v);
  if (GetNumber(t, EXIFTAG_FNUMBER, &v)) SetNum(img, "fnumber", "%lg", v);
  if (GetNumber(t, EXIFTAG_FOCALLENGTH, &v)) SetNum(img, "focal", "%lg", v);
  if (GetNumber(t, EXIFTAG_FOCALLENGTHIN35MMFILM, &v)) SetNum(img, "exif_focal_length_in_35mm", "%.0f", v);
  // EXIF gives the distance in metres, the image keeps it in millimetres: 2.5 becomes 2500.
  // WriteTiffMetadata multiplies by 0.001 to go back.
  if (GetNumber(t, EXIFTAG_SUBJECTDISTANCE, &v)) SetNum(img, "focus", "%lg", v * 1000.0);
  if (GetNumber(t, EXIFTAG_ISOSPEEDRATINGS, &v)) SetNum(img, "iso", "%.0f", v);
  double unitValue = 0;
  const bool hasUnit = GetNumber(t, EXIFTAG_FOCALPLANERESOLUTIONUNIT, &unitValue);
  // 2 means inches, which EXIF assumes when the unit is absent. The assumed value is used for the
  // plate size but not stored; the unit entry is set only when the file had one.
  const int unit = hasUnit ? static_cast<int>(unitValue) : 2;
  // A resolution of zero says nothing about the sensor, so neither the resolution nor the plate
  // size is stored for it.
  if (GetNumber(t, EXIFTAG_FOCALPLANEXRESOLUTION, &v) && v != 0) {
    SetNum(img, "exif_focal_plane_x_resolution", "%lg", v);
    SetNum(img, "plateWidth", "%lg", PlateSize(img->Wid(), v, unit));
  }
  if (GetNumber(t, EXIFTAG_FOCALPLANEYRESOLUTION, &v) && v != 0) {
    SetNum(img, "exif_focal_plane_y_resolution", "%lg", v);
    SetNum(img, "plateHeight", "%lg", PlateSize(img->Hei(), v, unit));
  }
  if (hasUnit) SetNum(img, "exif_focal_plane_resolution_unit", "%.0f", unitValue);
  if (GetText(t, EXIFTAG_DATETIMEORIGINAL, s)) {
    img->SetMeta("exif_date_time_original", s.Text());
    SetShootDateTime(img, s.Text());
  }
  static const struct {
    uint32_t tag;
    const char* key;
  } kExif[] = {{42032, "exif_owner_name"}, {42035, "exif_lens_make"}, {42036, "exif_lens_model"},
               {42037, "exif_lens_serial_number"}};
  for (const auto& k : kExif)
    if (GetText(t, k.tag, s)) img->SetMeta(k.key, s.Text());
  // The user comment starts with its character code.
  if (const TIFFField* f = TIFFFindField(t, EXIFTAG_USERCOMMENT, TIFF_ANY); f && TIFFFieldPassCount(f)) {
    // Only one of the two counters is filled, depending on the width the library uses; the other
    // stays 0, which is how the call below picks the right one.
    uint32_t n32 = 0;
    uint16_t n16 = 0;
    const uint8_t* data = nullptr;
    const bool got = TIFFFieldSetGetCountSize(f) == 4 ? TIFFGetField(t, EXIFTAG_USERCOMMENT, &n32, &data) != 0
                                                       : TIFFGetField(t, EXIFTAG_USERCOMMENT, &n16, &data) != 0;
    if (got && data) {
      ExifUserCommentText(data, n32 ? n32 : n16, TIFFIsBigEndian(t) ? 0 : 1, s);
      if (s.Len() > 0) img->SetMeta("exif_user_comment", s.Text());
    }
  }
}

// The Orientation tag of a picture stored w x h: where the pixel shown at column x,
// row y is stored (row r, column c). Codes 5 to 8 store the picture transposed.
struct Orientation {
  // Values outside 1 to 8 can come straight from the file. They match no case below and are
  // treated like 1, the upright picture.
  int code;
  uint32_t w, h;
  bool Transposed() const { return code >= 5 && code <= 8; }
  uint32_t OutW() const { return Transposed() ? h : w; }
  uint32_t OutH() const { return Transposed() ? w : h; }
  // Mirrored and Flipped cover just the codes that keep rows as rows. ReadLines can then turn the
  // picture row by row, without holding all of it.
  bool Mirrored() const { return code == 2 || code == 3; }
  bool Flipped() const { return code == 3 || code == 4; }
  // Example for code 6 with a stored picture of w = 4, h = 3, shown 3 wide and 4 high: the top
  // left pixel shown (x 0, y 0) comes from row 2, column 0, and the bottom right one (x 2, y 3)
  // from row 0, column 3. x must be below OutW() and y below OutH(), or the subtractions wrap
  // round.
  void Stored(uint32_t x, uint32_t y, uint32_t* r, uint32_t* c) const {
    switch (code) {
      case 2: *r = y, *c = w - 1 - x; break;
      case 3: *r = h - 1 - y, *c = w - 1 - x; break;
      case 4: *r = h - 1 - y, *c = x; break;
      case 5: *r = x, *c = y; break;
      case 6: *r = h - 1 - x, *c = y; break;
      case 7: *r = h - 1 - x, *c = w - 1 - y; break;
      case 8: *r = x, *c = w - 1 - y; break;
      default: *r = y, *c = x; break;
    }
  }
};

// Grey with alpha has two samples, colour with alpha four.
int MaskStateFor(const ReadOptions* o, int spp) { return o->wantAlpha ? (spp == 4 || spp == 2 ? 1 : -1) : 0; }

ImgBuffer* ReadRgba(TIFF* t, const char* path, const ReadOptions* o, uint32_t w, uint32_t h, int spp,
                    const Orientation& orient, Str* err, TiffMessages* msg) {
  char why[1024] = {};
  // The check explains itself in why, not through the error handler, so its text is copied to msg
  // only if the handler hasn't already caught something more direct.
  if (!TIFFRGBAImageOK(t, why)) {
    if (!msg->text[0]) std::snprintf(msg->text, sizeof msg->text, "%s", why);
    return Fail(err, "Unsupported TIFF file", path, msg);
  }
  TIFFRGBAImage ri;
  if (!TIFFRGBAImageBegin(&ri, t, 1, why)) {
    if (!msg->text[0]) std::snprintf(msg->text, sizeof msg->text, "%s", why);
    return Fail(err, "Unsupported TIFF file", path, msg);
  }
  // The size is worked out in size_t, since w * h * 4 bytes can reach 4 GiB. Failed allocations
  // come back as null and become an error message instead of an exception.
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[size_t{w} * h]);
  if (!raster) {
    // After a successful Begin, ri holds memory of its own, so each way out needs the matching
    // End.
    TIFFRGBAImageEnd(&ri);
    return Fail(err, "Not enough memory for TIFF image", path);
  }
  // Asking for the file's own orientation leaves the raster in stored order (the
  // library would only flip it, never transpose it); it is turned below.
  ri.req_orientation = static_cast<uint16_t>(orient.code >= 1 && orient.code <= 8 ? orient.code : ORIENTATION_TOPLEFT);
  const int ok = TIFFRGBAImageGet(&ri, raster.get(), w, h);
  TIFFRGBAImageEnd(&ri);
  // Any error on the way (a strip or tile that could not be decoded) leaves a
  // picture with holes: it is refused, not shown.
  if (!ok || msg->text[0]) return Fail(err, "Damaged TIFF file", path, msg);
  const uint32_t ow = orient.OutW(), oh = orient.OutH();
  ImgBuffer* img = NewImgBufferByDepth(static_cast<int>(ow), static_cast<int>(oh), o->depth, IMG_DEPTH_8);
  const int ms = MaskStateFor(o, spp);
  std::unique_ptr<uint8_t[]> bgr(new (std::nothrow) uint8_t[size_t{3} * ow]);
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[ow]);
  // One test covers all the allocations and the mask. The image is the only one without an owner
  // that frees it, so it is released by hand.
  if (!img || !bgr || !mask || !img->SetMaskState(ms)) {
    if (img) img->Release();
    return Fail(err, "Not enough memory for TIFF image", path);
  }
  const int iw = static_cast<int>(ow);
  for (uint32_t y = 0; y < oh; ++y) {
    for (uint32_t x = 0; x < ow; ++x) {
      uint32_t r, c;
      orient.Stored(x, y, &r, &c);
      // The raster has rows of the stored width w, not of the shown width ow, whatever the
      // orientation.
      const uint32_t p = raster[size_t{r} * w + c];
      bgr[3 * x] = static_cast<uint8_t>(TIFFGetB(p));
      bgr[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
      bgr[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(p));
      mask[x] = static_cast<uint8_t>(TIFFGetA(p));
    }
    img->PutRow8(0, static_cast<int>(y), iw, bgr.get());
    if (ms == 1) img->PutMaskRow(0, static_cast<int>(y), iw, mask.get());
  }
  return img;
}

// 16-bit and float files of three or four contiguous samples, a scan line at a time,
// turned as the Orientation tag says.
// Grey files (one sample, or two with alpha) give each sample to all three
// channels; a white-is-zero grey is turned over.
ImgBuffer* ReadLines(TIFF* t, const char* path, const ReadOptions* o, uint32_t w, uint32_t h, int spp, bool isFloat,
                     const Orientation& orient, Str* err, TiffMessages* msg, int bits = 16, bool whiteIsZero = false) {
  // Sample offsets within a pixel. For grey with alpha (spp 2) all three colours come from offset
  // 0 and alpha from 1; for RGB with alpha they are 0, 1, 2 and 3.
  const bool grey = spp <= 2;
  const int cg = grey ? 0 : 1, cb = grey ? 0 : 2, ca = grey ? 1 : 3;
  // Exclusive-or with 0xffff turns v into 65535 - v, so 0 becomes 65535 and 1000 becomes 64535;
  // with 0 nothing changes. Alpha is never turned over.
  const uint16_t flip = whiteIsZero ? 0xffff : 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const int bytes = isFloat ? 4 : bits / 8;
  // The loops below index samples directly, which holds only for interleaved, untiled rows of
  // exactly this length. For example, 100 RGB pixels of 16 bits must make a scan line of 600
  // bytes.
  if (planar != PLANARCONFIG_CONTIG || TIFFIsTiled(t) || TIFFScanlineSize64(t) != uint64_t{w} * spp * bytes)
    return Fail(err, "Unsupported TIFF layout", path);
  const uint32_t ow = orient.OutW(), oh = orient.OutH();
  ImgBuffer* img =
      NewImgBufferByDepth(static_cast<int>(ow), static_cast<int>(oh), o->depth,
                          isFloat ? IMG_DEPTH_FLOAT : bytes == 1 ? IMG_DEPTH_8 : IMG_DEPTH_16);
  const int ms = MaskStateFor(o, spp);
  // One pixel of an image row: B, G, R bytes; R, G, B, 0 words; or R, G, B floats.
  const size_t unit = bytes == 1 ? 3 : isFloat ? 12 : 8;
  // px first holds a stored row (w pixels) or, for a transposed picture, a finished row (ow
  // pixels), so it must fit the longer of the two.
  const uint32_t longest = w > ow ? w : ow;
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t{w} * spp * bytes + 16]);
  std::unique_ptr<uint8_t[]> px(new (std::nothrow) uint8_t[unit * longest]);
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[longest]);
  // A transposed picture is gathered from all its stored rows.
  const bool whole = orient.Transposed();
  std::unique_ptr<uint8_t[]> all(whole ? new (std::nothrow) uint8_t[unit * w * h] : nullptr);
  std::unique_ptr<uint8_t[]> allMask(whole && ms == 1 ? new (std::nothrow) uint8_t[size_t{w} * h] : nullptr);
  // all and allMask are null on purpose when they aren't needed, so each is tested only under the
  // condition it was requested with.
  if (!img || !line || !px || !mask || (whole && !all) || (whole && ms == 1 && !allMask) || !img->SetMaskState(ms)) {
    if (img) img->Release();
    return Fail(err, "Not enough memory for TIFF image", path);
  }
  if (isFloat) {
    const double e = o->rangeAdjust;
    // The factor is 2 to the power of half the adjustment: 2 gives 2.0, 4 gives 4.0, and 0 leaves
    // the scale at 1.
    img->SetScaling(e == 0 ? 1.0f : static_cast<float>(std::pow(2.0, e / 2)));
  }
  // Hands a finished row of ow pixels to the image in the form its sample type needs. The mask
  // pointer is used only when ms is 1.
  auto put = [&](uint32_t y, const uint8_t* row, const uint8_t* m) {
    const int iw = static_cast<int>(ow), iy = static_cast<int>(y);
    if (bytes == 1)
      img->PutRow8(0, iy, iw, row);
    else if (!isFloat)
      img->PutRow16(0, iy, iw, reinterpret_cast<const uint16_t*>(row));
    else
      img->PutRowFloat(0, iy, iw, reinterpret_cast<const float*>(row));
    if (ms == 1) img->PutMaskRow(0, iy, iw, m);
  };
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are read strictly in file order, because compressed strips can't be entered at random.
    // A turned picture therefore changes where a row goes, never which row is read next.
    if (TIFFReadScanline(t, line.get(), y, 0) < 0) {
      img->Release();
      return Fail(err, "Damaged TIFF file", path, msg);
    }
    uint8_t* row = whole ? all.get() + unit * w * y : px.get();
    uint8_t* m = whole && ms == 1 ? allMask.get() + size_t{w} * y : mask.get();
    // The 8-bit case takes samples 0 to 2 as R, G, B without the grey offsets or the inversion, so
    // it needs at least three samples per pixel. ReadTIFFImage calls it only for RGB. The image
    // wants its bytes as B, G, R, hence the swap.
    if (bytes == 1) {
      const uint8_t* s = line.get();
      for (uint32_t x = 0; x < w; ++x) {
        row[3 * x] = s[spp * x + 2];
        row[3 * x + 1] = s[spp * x + 1];
        row[3 * x + 2] = s[spp * x];
        if (ms == 1) m[x] = s[spp * x + 3];
      }
    } else if (!isFloat) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(line.get());
      uint16_t* d = reinterpret_cast<uint16_t*>(row);
      for (uint32_t x = 0; x < w; ++x) {
        d[4 * x] = static_cast<uint16_t>(s[spp * x] ^ flip);
        d[4 * x + 1] = static_cast<uint16_t>(s[spp * x + cg] ^ flip);
        d[4 * x + 2] = static_cast<uint16_t>(s[spp * x + cb] ^ flip);
        d[4 * x + 3] = 0;
        // The mask has 8 bits, so only the high byte of the alpha is kept: 0x80FF becomes 0x80.
        if (ms == 1) m[x] = static_cast<uint8_t>(s[spp * x + ca] >> 8);
      }
    } else {
      const float* s = reinterpret_cast<const float*>(line.get());
      float* d = reinterpret_cast<float*>(row);
      for (uint32_t x = 0; x < w; ++x) {
        d[3 * x] = s[spp * x];
        d[3 * x + 1] = s[spp * x + cg];
        d[3 * x + 2] = s[spp * x + cb];
        if (ms == 1) {
          const float a = s[spp * x + ca];
          // 0.5 gives 127.5 and is rounded to 128. Values of 1 and above give 255; zero, negative
          // values and NaN fail the first comparison and give 0, so nothing out of range reaches
          // the conversion.
          m[x] = a > 0.0f ? (a < 1.0f ? static_cast<uint8_t>(std::lround(a * 255.0f)) : 255) : 0;
        }
      }
    }
    // The row was written straight into all, and the turning has to wait until the last stored row
    // is in.
    if (whole) continue;
    if (orient.Mirrored()) {
      // Swaps whole pixels from both ends towards the middle. With w = 5 the pairs are 0 and 4,
      // then 1 and 3; pixel 2 stays. w is at least 1 here, so w - 1 doesn't wrap.
      for (uint32_t a = 0, b = w - 1; a < b; ++a, --b) {
        std::swap_ranges(row + unit * a, row + unit * (a + 1), row + unit * b);
        std::swap(m[a], m[b]);
      }
    }
    // For a flipped picture of 10 rows the first stored row goes to row 9. Code 3 is both mirrored
    // and flipped, which makes a half turn.
    put(orient.Flipped() ? h - 1 - y : y, row, m);
  }
  if (whole) {
    for (uint32_t y = 0; y < oh; ++y) {
      for (uint32_t x = 0; x < ow; ++x) {
        uint32_t r, c;
        orient.Stored(x, y, &r, &c);
        // Copies a pixel as plain bytes, so the same loop serves all three sample types.
        std::memcpy(px.get() + unit * x, all.get() + unit * (size_t{r} * w + c), unit);
        if (ms == 1) mask[x] = allMask[size_t{r} * w + c];
      }
      put(y, px.get(), mask.get());
    }
  }
  return img;
}

// Tags of the main directory shared by both writers.
void SetImageTags(TIFF* t, int w, int h, int spp, int bits, int sampleFormat, bool lzw) {
  // TIFFSetField has a variable argument list and can't convert its arguments, so each value must
  // already have the type the tag expects.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  // With 0 the tag is left out, which TIFF reads as unsigned integers.
  if (sampleFormat) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sampleFormat);
  // A fourth sample must be declared in ExtraSamples. Unassociated means the colours haven't been
  // multiplied by alpha.
  if (spp == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // The default strip size is worked out from the row length, so width, samples per pixel and bits
  // must be set before it.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (lzw) {
    // The predictor tag belongs to the LZW codec and is known to the library only once the
    // compression has been set.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Differences of neighbouring samples compress far better than the samples
    // (16-bit pictures would otherwise grow): horizontal for integers, the
    // floating-point predictor for floats.
    TIFFSetField(t, TIFFTAG_PREDICTOR, sampleFormat == SAMPLEFORMAT_IEEEFP ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
  }
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Required by TIFF for RGB pictures; nothing is known of the size in print.
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// EXIF's UserComment: an 8-byte character code, then the text without a
// terminating zero; ASCII when it is, else UTF-16 in the file's byte order.
std::string UserCommentBytes(const char* text, bool bigEndian) {
  bool ascii = true;
  for (const char* c = text; *c; ++c) ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
  // The explicit length 8 keeps the zero bytes of the code; as a plain C string the literal would
  // end after "ASCII".
  if (ascii) return std::string("ASCII\0\0\0", 8) + text;
  std::string out("UNICODE\0", 8);
  // Appends one 16-bit unit in the file's byte order. The library treats the comment as opaque
  // bytes and won't swap them itself.
  auto unit = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t cp = *p, more = 0;
    // The lead byte gives the number of continuation bytes and the top bits of the character. C3
    // A9, for example, leaves 0x03 with one byte to come, and 0x03 << 6 | 0x29 is 0xE9.
    if (cp >= 0xF0) cp &= 0x07, more = 3;
    else if (cp >= 0xE0) cp &= 0x0F, more = 2;
    else if (cp >= 0xC0) cp &= 0x1F, more = 1;
    else if (cp >= 0x80) cp = 0xFFFD;  // a stray continuation byte
    ++p;
    for (; more > 0; --more, ++p) {
      // The terminating zero isn't a continuation byte either, so a sequence cut off at the end of
      // the text stops here and the loop can't run past it. p stays on the offending byte, which
      // is then read afresh as the start of the next character.
      if ((*p & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = cp << 6 | (*p & 0x3F);
    }
    // Surrogate values and numbers beyond the Unicode range have no valid UTF-16 form and become
    // the replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // Characters above 0xFFFF take two units. For U+1F600 the rest is 0xF600: its upper bits
      // 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// Treats an empty value like a missing one, so the writer makes no empty tags and no EXIF
// directory for them.
const char* Meta(ImgBuffer* img, const char* key) {
  const char* v = img->MetaValue(key);
  return v && *v ? v : nullptr;
}

// The main directory's text tags, the EXIF directory, and the main directory's
// pointer to it. False when a directory could not be written.
bool WriteTiffMetadata(TIFF* t, ImgBuffer* img) {
  static const struct {
    uint32_t tag;
    const char* key;
  } kMain[] = {{271, "exif_make"}, {272, "exif_model"}, {315, "exif_artist"}, {33432, "exif_copyright"}};
  for (const auto& k : kMain)
    if (const char* v = Meta(img, k.key)) TIFFSetField(t, k.tag, v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "Zentrovue %g", kProgramVersion);
  TIFFSetField(t, TIFFTAG_SOFTWARE, buf);
  if (const char* v = Meta(img, "exif_camera_serial_number")) {
    // CameraSerialNumber is not a tag the library knows by itself.
    static const TIFFFieldInfo kSerial[] = {
        {50735, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("CameraSerialNumber")}};
    // Without a description of the tag the library would refuse it with an error, and that message
    // alone would make WriteImage report failure.
    if (!TIFFFindField(t, 50735, TIFF_ANY)) TIFFMergeFieldInfo(t, kSerial, 1);
    TIFFSetField(t, 50735, v);
  }
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  if (strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &lt) > 0) TIFFSetField(t, TIFFTAG_DATETIME, buf);
  // Completes the main directory, so it must come after the scan lines and the main tags. The
  // library then starts a fresh directory, which becomes the EXIF one.
  if (!TIFFWriteDirectory(t)) return false;
  // An EXIF directory only when there is something to put in it.
  static const char* const kExifKeys[] = {"exposure", "fnumber", "focal", "exif_focal_length_in_35mm", "focus", "iso",
                                          "exif_focal_plane_x_resolution", "exif_focal_plane_y_resolution",
                                          "shootDate", "exif_user_comment", "exif_owner_name", "exif_lens_make",
                                          "exif_lens_model", "exif_lens_serial_number"};
  bool any = false;
  for (const char* k : kExifKeys) any = any || Meta(img, k) != nullptr;
  // The file is already complete at this point, with a single directory and no EXIF pointer.
  if (!any) return true;
  // Unlike most calls of the library, this one returns 0 for success.
  if (TIFFCreateEXIFDirectory(t) != 0) return false;
  // What every EXIF directory must hold; the colours are of no known space.
  TIFFSetField(t, EXIFTAG_EXIFVERSION, "0230");
  TIFFSetField(t, EXIFTAG_FLASHPIXVERSION, "0100");
  TIFFSetField(t, EXIFTAG_COLORSPACE, static_cast<uint16_t>(0xFFFF));
  // False for a missing value or one that doesn't start with a number; the tag is then left out.
  auto number = [&](const char* key, double* v) {
    const char* s = Meta(img, key);
    return s && std::sscanf(s, "%lf", v) == 1;
  };
  double v = 0;
  if (number("exposure", &v)) TIFFSetField(t, EXIFTAG_EXPOSURETIME, v);
  if (number("fnumber", &v)) TIFFSetField(t, EXIFTAG_FNUMBER, v);
  if (number("focal", &v)) TIFFSetField(t, EXIFTAG_FOCALLENGTH, v);
  if (number("exif_focal_length_in_35mm", &v)) TIFFSetField(t, EXIFTAG_FOCALLENGTHIN35MMFILM, static_cast<uint16_t>(v));
  if (number("focus", &v)) TIFFSetField(t, EXIFTAG_SUBJECTDISTANCE, v * 0.001);
  if (number("iso", &v)) {
    const uint16_t iso = static_cast<uint16_t>(v);
    // The speed tag is an array in EXIF, so it takes a count and a pointer even for one value.
    TIFFSetField(t, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
  }
  bool anyRes = false;
  if (number("exif_focal_plane_x_resolution", &v)) TIFFSetField(t, EXIFTAG_FOCALPLANEXRESOLUTION, v), anyRes = true;
  if (number("exif_focal_plane_y_resolution", &v)) TIFFSetField(t, EXIFTAG_FOCALPLANEYRESOLUTION, v), anyRes = true;
  // The resolutions keep the unit they were given in (inch unless the image says otherwise).
  if (anyRes) {
    // 3 stands for centimetres and is the only other unit passed on; anything else is written as
    // 2, inches.
    double unit = 2;
    number("exif_focal_plane_resolution_unit", &unit);
    TIFFSetField(t, EXIFTAG_FOCALPLANERESOLUTIONUNIT, static_cast<uint16_t>(unit == 3 ? 3 : 2));
  }
  const char* date = Meta(img, "shootDate");
  const char* tod = Meta(img, "shootTime");
  // EXIF has one tag for both, so a date without a time of day is not written. Dashes in the date
  // become the colons EXIF uses, and parts that can't be read stay 0.
  if (date && tod) {
    int d[3] = {0, 0, 0}, c[3] = {0, 0, 0};
    std::sscanf(date, "%d-%d-%d", &d[0], &d[1], &d[2]);
    std::sscanf(tod, "%d:%d:%d", &c[0], &c[1], &c[2]);
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", d[0], d[1], d[2], c[0], c[1], c[2]);
    TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, buf);
  }
  static const TIFFFieldInfo kAscii[] = {
      {42032, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("OwnerName")},
      {42035, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("LensMake")},
      {42036, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("LensModel")},
      {42037, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("LensSerialNumber")}};
  // Has to follow TIFFCreateEXIFDirectory, which replaces the handle's set of known tags by the
  // EXIF ones; descriptions added earlier would be gone. Tags the library already knows keep its
  // own description.
  for (const TIFFFieldInfo& fi : kAscii)
    if (!TIFFFindField(t, fi.field_tag, TIFF_ANY)) TIFFMergeFieldInfo(t, &fi, 1);
  static const struct {
    uint32_t tag;
    const char* key;
  } kExif[] = {{37510, "exif_user_comment"}, {42032, "exif_owner_name"}, {42035, "exif_lens_make"},
               {42036, "exif_lens_model"},   {42037, "exif_lens_serial_number"}};
  if (const char* s = Meta(img, "exif_user_comment")) {
    // The byte order must be that of the file, since ReadTiffMetadata decodes the comment by the
    // same TIFFIsBigEndian test.
    const std::string bytes = UserCommentBytes(s, TIFFIsBigEndian(t));
    TIFFSetField(t, EXIFTAG_USERCOMMENT, static_cast<uint32_t>(bytes.size()), bytes.data());
  }
  for (const auto& k : kExif) {
    const char* s = Meta(img, k.key);
    // The user comment was set above, with its character code and byte count, which the plain text
    // calls below don't provide.
    if (!s || k.tag == 37510) continue;
    const TIFFField* f = TIFFFindField(t, k.tag, TIFF_ANY);
    if (!f) continue;
    // Whether a tag takes a count, and of which width, depends on the description in use, so the
    // call is chosen to match it. The counts include the terminating zero, as TIFF text requires.
    if (!TIFFFieldPassCount(f)) {
      TIFFSetField(t, k.tag, s);
    } else if (TIFFFieldSetGetCountSize(f) == 2) {
      TIFFSetField(t, k.tag, static_cast<uint16_t>(std::strlen(s) + 1), s);
    } else {
      TIFFSetField(t, k.tag, static_cast<uint32_t>(std::strlen(s) + 1), s);
    }
  }
  uint64_t exifOffset = 0;
  // The order matters: writing the EXIF directory yields its offset, SetDirectory(0) makes the
  // main directory current again, and only then can the offset be put there. The flush in
  // WriteImage writes the changed main directory to the file.
  if (!TIFFWriteCustomDirectory(t, &exifOffset)) return false;
  if (!TIFFSetDirectory(t, 0)) return false;
  TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset);
  return true;
}

}  // namespace

// Relaxed order is enough, because the flag stands alone and no other data is published with it.
int TiffLastLzw() { return gLastLzw.load(std::memory_order_relaxed); }
void SetTiffLastLzw(int on) { gLastLzw.store(on ? 1 : 0, std::memory_order_relaxed); }

// Returns a new image or null. A null path gives null without touching err, and null options mean
// the defaults.
ImgBuffer* ReadTIFFImage(const char* path, const ReadOptions* options, Str* err) {
  const ReadOptions opts = options ? *options : ReadOptions();
  if (!path) return nullptr;
  // Declared before the handle so that it is destroyed after it: closing may still report into it.
  TiffMessages msg;
  TiffPtr t(OpenTiff(path, "r", &msg));
  if (!t) return Fail(err, "Can't open TIFF file", path, &msg);
  uint32_t w = 0, h = 0;
  // These values stand when a tag is missing, as a failed TIFFGetField leaves its target alone.
  // Width and height of 0 are then caught by SizeOk.
  uint16_t spp = 1, bps = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
  if (!SizeOk(w, h)) return Fail(err, w == 0 || h == 0 ? "TIFF file without pixels" : "TIFF image too large", path);
  const bool greyModel = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool grey = greyModel && (spp == 1 || spp == 2);
  // Lets through one sample of 8 bits, grey of 16 or 32 bits with or without alpha, and any three
  // or four samples. Two samples of 8 bits are refused. The choice of reader below narrows this
  // further.
  if (!(spp == 1 && bps == 8) && !(grey && (bps == 16 || bps == 32)) && spp != 3 && spp != 4)
    return Fail(err, "Unsupported TIFF layout", path);
  // No compression of TIFF makes data thousands of times smaller: a picture far
  // larger than its file is refused before anything is made for it.
  const uint64_t rawBytes = TIFFIsTiled(t.get()) ? TIFFTileSize64(t.get()) * TIFFNumberOfTiles(t.get())
                                                 : TIFFScanlineSize64(t.get()) * h;
  struct stat st;
  // A raw size of 1 GiB divided by 8192 is 131072, so such a file needs at least 126976 bytes. The
  // added 4096 lets any picture of up to 32 MiB raw pass, however small its file.
  if (stat(path, &st) != 0 || rawBytes / 8192 > static_cast<uint64_t>(st.st_size) + 4096)
    return Fail(err, "TIFF file too short for its image size", path);
  // Only RGB samples are taken as they stand; other colour models go through the
  // library's conversion.
  const bool rgb = photometric == PHOTOMETRIC_RGB && spp >= 3;
  const Orientation orient{orientation, w, h};
  ImgBuffer* img = nullptr;
  // The order of the cases matters: the two grey kinds that ReadLines handles come first, so the
  // later test for grey that isn't 8 bits catches just the rest, such as white-is-zero floats.
  // What no case claims, such as palette or tiled 8-bit pictures, ends in ReadRgba.
  if (grey && bps == 16 && sampleFormat == SAMPLEFORMAT_UINT)
    img = ReadLines(t.get(), path, &opts, w, h, spp, false, orient, err, &msg, 16,
                    photometric == PHOTOMETRIC_MINISWHITE);
  else if (grey && bps == 32 && sampleFormat == SAMPLEFORMAT_IEEEFP && photometric == PHOTOMETRIC_MINISBLACK)
    img = ReadLines(t.get(), path, &opts, w, h, spp, true, orient, err, &msg);
  else if (grey && bps != 8)
    return Fail(err, "Unsupported TIFF layout", path);
  else if (rgb && bps == 16 && sampleFormat == SAMPLEFORMAT_UINT)
    img = ReadLines(t.get(), path, &opts, w, h, spp, false, orient, err, &msg);
  else if (rgb && bps == 32 && sampleFormat == SAMPLEFORMAT_IEEEFP)
    img = ReadLines(t.get(), path, &opts, w, h, spp, true, orient, err, &msg);
  else if (rgb && bps == 8 && sampleFormat == SAMPLEFORMAT_UINT && !TIFFIsTiled(t.get()) &&
           TIFFScanlineSize64(t.get()) == uint64_t{w} * spp)
    // Unassociated alpha stays as it is: the library's RGBA interface would premultiply it.
    img = ReadLines(t.get(), path, &opts, w, h, spp, false, orient, err, &msg, 8);
  else
    img = ReadRgba(t.get(), path, &opts, w, h, spp, orient, err, &msg);
  // ReadLines looks only at the result of each scan line, so an error reported by a call that
  // still succeeded is caught here.
  if (img && msg.text[0]) {
    img->Release();
    return Fail(err, "Damaged TIFF file", path, &msg);
  }
  // Comes after the message check, so a damaged EXIF directory costs some metadata but not the
  // picture.
  if (img) ReadTiffMetadata(t.get(), img);
  return img;
}

namespace {

// Writes numbered frames from RGBA bytes (WriteRgba8Frame) or an image buffer to a given path
// (WriteImage). Both depend on Open for the frame size, the alpha choice and the compression.
class TIFFMovieOutput final : public BaseMovieOutput {
 public:
  TIFFMovieOutput();
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  // Each write opens and closes its own file, so nothing is left to finish here.
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "tif"; }

  void ParseSettings(const char* text) { lzw_ = ParseTIFFSettings(text); }

 private:
  float pixelAspect_ = 1.0f;
  int32_t lzw_;
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewTIFFMovieOutput() { return new TIFFMovieOutput; }

}  // namespace

TIFFMovieOutput::TIFFMovieOutput() : lzw_(TiffLastLzw()) {}

// True when exactly one of colour and depth is asked for; both together or neither is refused.
bool TIFFMovieOutput::CanWrite(const OutputSettings& s) { return (s.color != 0) != (s.depth != 0); }

bool TIFFMovieOutput::CanWriteChannels(const OutputSettings& s) { return !s.alpha || s.color; }

// "none" and "tif: 0" give 0, "tif: 7" gives 1. Null or any other text falls back to the last
// choice made, so the result is always 0 or 1.
int ParseTIFFSettings(const char* text) {
  int v = 0;
  if (text && std::strcmp(text, "none") == 0) return 0;
  if (text && std::sscanf(text, "tif: %d", &v) == 1) return v ? 1 : 0;
  return TiffLastLzw();
}

int TIFFMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  alpha_ = s.alpha ? 1 : 0;
  ParseSettings(s.settings.Text());
  return 1;
}

// Without a window the settings are only taken over and 0 is returned. Cancelling leaves the text,
// lzw_ and the shared default as they were; a yes or no updates all three, in the form
// ParseTIFFSettings reads.
int TIFFMovieOutput::EditSettings(void* window, Str& settings) {
  ParseSettings(settings.Text());
  if (!window) return 0;
  char q[80];
  std::snprintf(q, sizeof q, "Write compressed(LZW) TIFF files? %s", lzw_ ? "(yes)" : "(no)");
  const int a = UiMessageBox("Zentrovue TIFF File Format Writer", q, UIB_YESNOCANCEL | UII_QUESTION);
  if (a != UIA_YES && a != UIA_NO) return 0;
  lzw_ = a == UIA_YES ? 1 : 0;
  settings.Format("tif: %d", lzw_);
  SetTiffLastLzw(lzw_);
  return 1;
}

// The frame number moves on even when a frame fails, so the following frames still get the numbers
// that belong to them.
int TIFFMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  int result = 0;
  if (pixels && ReplaceOutputExtension(path_, "tif")) {
    TiffMessages msg;
    TIFF* t = OpenTiff(path_, "w", &msg);
    if (t) {
      const int w = frameWidth, h = frameHeight, spp = alpha_ ? 4 : 3;
      SetImageTags(t, w, h, spp, 8, 0, lzw_ != 0);
      std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t{4} * (w > 0 ? w : 1)]);
      bool ok = line != nullptr && w > 0 && h > 0;
      for (int y = 0; ok && y < h; ++y) {
        const uint8_t* s = pixels + (static_cast<int64_t>(h) - 1 - y) * w * 4;
        if (alpha_) {
          std::memcpy(line.get(), s, size_t{4} * w);
        } else {
          for (int x = 0; x < w; ++x) std::memcpy(line.get() + 3 * x, s + 4 * x, 3);
        }
        ok = TIFFWriteScanline(t, line.get(), static_cast<uint32_t>(y), 0) >= 0;
      }
      // TIFFClose returns nothing, so the flush is the place where a failed write, such as on a
      // full disk, can be noticed.
      if (ok) ok = TIFFFlush(t) != 0;
      TIFFClose(t);
      // Looked at only after closing, because closing may add an error of its own.
      result = ok && !msg.text[0] ? 1 : 0;
    }
  }
  IncrementFileNumber(path_, sizeof path_);
  return result;
}

int TIFFMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  // The buffers below are sized from the frame, so an image of any other size is refused before a
  // file is created.
  if (!path || !image || image->Wid() != frameWidth || image->Hei() != frameHeight || frameWidth <= 0 ||
      frameHeight <= 0)
    return 0;
  const int w = frameWidth, h = frameHeight, spp = alpha_ ? 4 : 3;
  const int bits = image->FloatKind() != IMG_FLOAT_NONE ? 32 : image->Is16Bit() ? 16 : 8;
  // 16 bytes hold the largest pixel, four floats, so the same buffers serve every depth.
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t{16} * w]);
  std::unique_ptr<uint8_t[]> px(new (std::nothrow) uint8_t[size_t{16} * w]);
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[w]);
  // Tested before the file is opened, as mode "w" empties an existing file at once.
  if (!line || !px || !mask) return 0;
  TiffMessages msg;
  TIFF* t = OpenTiff(path, "w", &msg);
  if (!t) return 0;
  SetImageTags(t, w, h, spp, bits, bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT, lzw_ != 0);
  bool ok = true;
  for (int y = 0; ok && y < h; ++y) {
    if (alpha_) image->GetMaskRow(0, y, w, mask.get());
    if (bits == 32) {
      float* s = reinterpret_cast<float*>(px.get());
      float* d = reinterpret_cast<float*>(line.get());
      image->GetRowFloat(0, y, w, s);
      for (int x = 0; x < w; ++x) {
        // Float rows come as R, G, B triples, 16-bit rows as four words with the last unused, and
        // 8-bit rows as B, G, R, so each branch has its own step and order. Unlike the RGBA
        // frames, image rows are already top first.
        d[spp * x] = s[3 * x];
        d[spp * x + 1] = s[3 * x + 1];
        d[spp * x + 2] = s[3 * x + 2];
        // 128 becomes about 0.50196, which ReadLines rounds back to 128.
        if (alpha_) d[spp * x + 3] = mask[x] / 255.0f;
      }
    } else if (bits == 16) {
      uint16_t* s = reinterpret_cast<uint16_t*>(px.get());
      uint16_t* d = reinterpret_cast<uint16_t*>(line.get());
      image->GetRow16(0, y, w, s);
      for (int x = 0; x < w; ++x) {
        d[spp * x] = s[4 * x];
        d[spp * x + 1] = s[4 * x + 1];
        d[spp * x + 2] = s[4 * x + 2];
        // 257 spreads 8 bits evenly over 16: 255 gives 65535 and 128 gives 32896 (0x8080), whose
        // high byte is 128 again when read.
        if (alpha_) d[spp * x + 3] = static_cast<uint16_t>(mask[x] * 257);
      }
    } else {
      uint8_t* s = px.get();
      uint8_t* d = line.get();
      image->GetRow8(0, y, w, s);
      for (int x = 0; x < w; ++x) {
        d[spp * x] = s[3 * x + 2];
        d[spp * x + 1] = s[3 * x + 1];
        d[spp * x + 2] = s[3 * x];
        if (alpha_) d[spp * x + 3] = mask[x];
      }
    }
    ok = TIFFWriteScanline(t, line.get(), static_cast<uint32_t>(y), 0) >= 0;
  }
  // Follows the last scan line because it writes out the main directory; its failure fails the
  // whole picture.
  if (ok) ok = WriteTiffMetadata(t, image);
  if (ok) ok = TIFFFlush(t) != 0;
  TIFFClose(t);
  return ok && !msg.text[0] ? 1 : 0;
}

namespace {

// Matches the byte order mark and the number 42 in either byte order. The length is passed because
// the patterns contain a zero byte. BigTIFF files carry 43 and don't match.
bool IsTIFFFile(const FileProbe& b) { return b.Starts("MM\x00\x2A", 4) || b.Starts("II\x2A\x00", 4); }

}  // namespace

const ImageFormat kTIFFFormat = {.name = "TIFF",
                                 .extensions = {".tif", ".tiff"},
                                 .test = IsTIFFFile,
                                 .read = ReadTIFFImage,
                                 .write = NewTIFFMovieOutput};
