/*
 * Answers a script's attribute reads, attribute writes and method calls on an image by turning
 * script values into calls on a shared ImgBuffer. Call offers a method to PixelCall, ImageCall and
 * MetaCall in turn; the one that recognises the name and arguments sets handled, and what none of
 * them takes goes to the base class. Pixel positions count from 0 and are checked against the
 * buffer's size before access, while metadata indexes count from 1. A null result can mean a call
 * without a result or an error already raised, so handled, not the result, tells whether a call
 * was taken.
 */
#include "scripting/zvximage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "features/checker.h"
#include "imageio/movout.h"
#include "imaging/denoise.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "kodrel/interp.h"
#include "shots/uvsample.h"

namespace {

const char* const kReadOnly = "Attempt to change a read-only image";
const char* const kOffEdge = "Image XY coordinates off edge";

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

KdvRef* Num(KdvInterp* in, double v, int32_t ln) { return NewDoubleThing(in, v, ln); }

// A null value and a null text pointer both become an empty string, so callers can use the result
// without a check.
std::string TextOf(KdvRef* v) {
  if (!v) return std::string();
  Str s;
  v->GetText(s);
  return std::string(s.Text() ? s.Text() : "");
}

// A script number as a coordinate, halves to even; out of int range gives a
// value that every bounds test refuses.
int64_t Coord(KdvRef* v) {
  // In the default rounding mode 2.5 goes to 2 and 3.5 to 4. The range test comes before the cast
  // because converting a double that does not fit the integer type is undefined; NaN fails both
  // comparisons and takes the fallback.
  const double r = std::nearbyint(v->ToDouble());
  return r >= -1e9 && r <= 1e9 ? static_cast<int64_t>(r) : INT64_MIN / 2;
}

// A null anywhere makes PixelCall, and the image-making part of ImageCall, decline the call, which
// is why the code after this test reads its arguments unchecked.
bool AllPresent(Tab<KdvRef*>& args) {
  for (int32_t i = 0; i < args.Count(); ++i)
    if (!args[i]) return false;
  return true;
}

// An 8-bit colour number (red low) as the bytes of an 8-bit row (blue first).
void BytesOfColor(int64_t c, uint8_t out[3]) {
  // For 0x336699 the row gets 0x33, 0x66, 0x99: the high byte is blue and goes first, the low byte
  // is red and goes last.
  out[0] = static_cast<uint8_t>((c >> 16) & 255);
  out[1] = static_cast<uint8_t>((c >> 8) & 255);
  out[2] = static_cast<uint8_t>(c & 255);
}

// NaN, infinities and magnitudes from 9e15 up become 0, so the cast to int64 is always defined.
// Bits above the low 24 stay in the result and are dropped by BytesOfColor.
int64_t ColorNumber(KdvRef* v) {
  const double d = std::nearbyint(v->ToDouble());
  return std::isfinite(d) && std::fabs(d) < 9e15 ? static_cast<int64_t>(d) : 0;
}

}  // namespace

bool ZvxImageSizeOk(int64_t w, int64_t h, int64_t channels, int64_t bytesPerSample) {
  if (w < 1 || h < 1 || w > kZvxImageMaxSide || h > kZvxImageMaxSide) return false;
  if (channels < 1 || bytesPerSample < 1 || channels > 16 || bytesPerSample > 16) return false;
  // The tests above must come first: with sides up to 32768 the product w * h is at most 2^30 and
  // cannot overflow, and the divisor lies between 1 and 256, so it is never zero.
  return w * h <= INT64_MAX / (channels * bytesPerSample);
}

ZvxImageThing::ZvxImageThing(KdvInterp* in, int32_t ln, ImgBuffer* image, bool readOnly)
    : KdvRef(in, ln), image_(image), readOnly_(readOnly) {}

// Gives back the one reference this value holds; the buffer lives on while a clone or another
// owner still has one.
ZvxImageThing::~ZvxImageThing() {
  if (image_) image_->Release();
}

// The clone shares the buffer, so a pixel written through one is seen through the other, and it
// keeps the read-only mark. The constructor adds no reference of its own, so without AddRef the
// two destructors would release the same one twice.
KdvRef* ZvxImageThing::Clone() {
  if (image_) image_->AddRef();
  return new ZvxImageThing(Interp(), Line(), image_, readOnly_);
}

// The caller's buffer must have room for kDescribeSize characters. The address printed is the
// image buffer's, so clones describe themselves alike.
void ZvxImageThing::Describe(char* buffer) {
  std::snprintf(buffer, kDescribeSize, "ZvxImage %p", static_cast<void*>(image_));
}

// Values come back as numbers, and a missing image or an unknown name gives null. Two attributes
// are more than flags: format is -1 when the buffer cannot describe itself, and isFloat is 1 for
// half floats, 2 for full floats and 0 otherwise.
KdvRef* ZvxImageThing::GetAttr(const char* name, int32_t ln) {
  ImgBuffer* b = image_;
  if (!b) return nullptr;
  if (Is(name, "width")) return Num(interp, b->Wid(), ln);
  if (Is(name, "height")) return Num(interp, b->Hei(), ln);
  if (Is(name, "format")) {
    ImgFormatDesc d{};
    uint8_t* pixels = nullptr;
    uint8_t* mask = nullptr;
    return Num(interp, b->DescribeFormat(&d, &pixels, &mask) ? d.depth : -1, ln);
  }
  if (Is(name, "scaling")) return Num(interp, b->Scaling(), ln);
  if (Is(name, "isMonochrome")) return Num(interp, b->IsMono() ? 1 : 0, ln);
  if (Is(name, "isFloat")) {
    const int k = b->FloatKind();
    return Num(interp, k == IMG_FLOAT_HALF ? 1 : k == IMG_FLOAT_FULL ? 2 : 0, ln);
  }
  if (Is(name, "is16Bit")) return Num(interp, b->Is16Bit() ? 1 : 0, ln);
  if (Is(name, "hasAlpha")) return Num(interp, b->MaskState() == 1 ? 1 : 0, ln);
  if (Is(name, "readOnly")) return Num(interp, readOnly_ ? 1 : 0, ln);
  return nullptr;
}

// Returns 1 when the attribute was set and 0 when it was refused. The read-only test comes before
// the value and name are looked at, so a read-only image reports even an unknown name.
int32_t ZvxImageThing::SetAttr(const char* name, KdvRef* value, KdvRef*) {
  if (!image_) return 0;
  if (readOnly_) {
    Report(kReadOnly);
    return 0;
  }
  if (!value || value->Kind() != VK_NUMBER) return 0;
  if (Is(name, "scaling")) {
    image_->SetScaling(static_cast<float>(value->ToDouble()));
    return 1;
  }
  if (Is(name, "hasAlpha")) {
    const double v = value->ToDouble();
    // The value is cut toward zero before the comparison: 1 and 1.9 turn the mask on, while 0.9,
    // 2, NaN and infinities turn it off.
    const int mode = std::isfinite(v) && std::trunc(v) == 1 ? 1 : 0;
    if (mode == 1) {
      if (!image_->SetMaskState(1)) return 0;
      // A new plane starts opaque rather than with whatever memory held.
      if (uint8_t* plane = image_->MaskPlane()) std::memset(plane, 255, static_cast<size_t>(image_->MaskBytes()));
    } else {
      image_->SetMaskState(0);
    }
    return 1;
  }
  return 0;
}

// handled is set as soon as name, argument count and arguments fit, before the first check that
// can fail; otherwise Call would offer a refused write to the other handlers. Reads return a
// number; writes and errors return null.
KdvRef* ZvxImageThing::PixelCall(const char* name, Tab<KdvRef*>& args, int32_t ln, bool& handled) {
  const int32_t n = args.Count();
  const bool fill5 = n == 5 && Is(name, "Fill"), fill7 = n == 7 && Is(name, "Fill");
  const bool get = n == 2 && (Is(name, "Color") || Is(name, "Red") || Is(name, "Green") || Is(name, "Blue") ||
                              Is(name, "Alpha"));
  const bool set = (n == 3 && (Is(name, "SetColor") || Is(name, "SetRed") || Is(name, "SetGreen") ||
                               Is(name, "SetBlue") || Is(name, "SetAlpha"))) ||
                   (n == 5 && Is(name, "SetRGB"));
  if (!(fill5 || fill7 || get || set) || !AllPresent(args)) return nullptr;
  handled = true;
  ImgBuffer* b = image_;
  if (!b) return nullptr;
  if ((set || fill5 || fill7) && readOnly_) {
    KdvRuntimeError(interp, ln, kReadOnly);
    return nullptr;
  }
  const int64_t w = b->Wid(), h = b->Hei();
  if (fill5 || fill7) {
    const int64_t x0 = Coord(args[0]), y0 = Coord(args[1]), x1 = Coord(args[2]), y1 = Coord(args[3]);
    // Both corners belong to the rectangle. The low corner is tested against 0 and the high one
    // against the size; the order test that follows covers the remaining sides.
    if (x0 < 0 || y0 < 0 || x1 >= w || y1 >= h) {
      KdvRuntimeError(interp, ln, kOffEdge);
      return nullptr;
    }
    if (x0 > x1 || y0 > y1) return nullptr;
    // Columns 3 to 5 give a run of 3. One row is built and then written again for each y, so the
    // colour is converted a single time.
    const int run = static_cast<int>(x1 - x0 + 1);
    if (fill5) {
      uint8_t px[3];
      BytesOfColor(ColorNumber(args[4]), px);
      std::string row(static_cast<size_t>(run) * 3, '\0');
      for (int i = 0; i < run; ++i) std::memcpy(&row[static_cast<size_t>(i) * 3], px, 3);
      for (int64_t y = y0; y <= y1; ++y)
        b->PutRow8(static_cast<int>(x0), static_cast<int>(y), run, reinterpret_cast<const uint8_t*>(row.data()));
    } else {
      // The seven-argument form passes red, green and blue on as floats without rounding them to
      // bytes.
      const float c[3] = {static_cast<float>(args[4]->ToDouble()), static_cast<float>(args[5]->ToDouble()),
                          static_cast<float>(args[6]->ToDouble())};
      std::unique_ptr<float[]> row(new float[static_cast<size_t>(run) * 3]);
      for (int i = 0; i < run; ++i) std::memcpy(&row[static_cast<size_t>(i) * 3], c, sizeof c);
      for (int64_t y = y0; y <= y1; ++y) b->PutRowFloat(static_cast<int>(x0), static_cast<int>(y), run, row.get());
    }
    return nullptr;
  }
  const int64_t x = Coord(args[0]), y = Coord(args[1]);
  if (x < 0 || y < 0 || x >= w || y >= h) {
    KdvRuntimeError(interp, ln, kOffEdge);
    return nullptr;
  }
  const int xi = static_cast<int>(x), yi = static_cast<int>(y);
  if (Is(name, "Color")) {
    uint8_t p[3];
    b->GetRow8(xi, yi, 1, p);
    return Num(interp, p[0] | p[1] << 8 | p[2] << 16, ln);
  }
  if (Is(name, "SetColor")) {
    uint8_t p[3];
    BytesOfColor(ColorNumber(args[2]), p);
    b->PutRow8(xi, yi, 1, p);
    return nullptr;
  }
  if (Is(name, "Alpha") || Is(name, "SetAlpha")) {
    uint8_t a = 0;
    if (Is(name, "Alpha")) {
      b->GetMaskRow(xi, yi, 1, &a);
      return Num(interp, a / 255.0, ln);
    }
    // An alpha of 0.5 becomes 127.5 and is stored as 128, which Alpha reads back as about 0.502. A
    // value that is not finite, or too large to convert, is stored as 0.
    const double v = std::nearbyint(args[2]->ToDouble() * 255.0);
    a = static_cast<uint8_t>(std::isfinite(v) && std::fabs(v) < 9e15 ? static_cast<int64_t>(v) & 255 : 0);
    b->PutMaskRow(xi, yi, 1, &a);
    return nullptr;
  }
  float f[3];
  // A whole pixel is written at the end, so the present one is read first; SetRed, SetGreen and
  // SetBlue replace one float and write the other two back as read.
  b->GetRowFloat(xi, yi, 1, f);
  const int ch = (Is(name, "Red") || Is(name, "SetRed")) ? 0 : (Is(name, "Green") || Is(name, "SetGreen")) ? 1 : 2;
  if (get) return Num(interp, f[ch], ln);
  if (Is(name, "SetRGB")) {
    for (int k = 0; k < 3; ++k) f[k] = static_cast<float>(args[2 + k]->ToDouble());
  } else {
    f[ch] = static_cast<float>(args[2]->ToDouble());
  }
  b->PutRowFloat(xi, yi, 1, f);
  return nullptr;
}

// Write is matched before the test for nulls because its later arguments are optional: the
// settings fall back to an empty string and the aspect to 1.0.
KdvRef* ZvxImageThing::ImageCall(const char* name, Tab<KdvRef*>& args, int32_t ln, bool& handled) {
  const int32_t n = args.Count();
  ImgBuffer* b = image_;
  if (Is(name, "Write") && n >= 1 && args[0]) {
    handled = true;
    if (!b) return Num(interp, 0, ln);
    const std::string path = TextOf(args[0]);
    const std::string settings = n >= 2 && args[1] ? TextOf(args[1]) : std::string();
    const double aspect = n >= 3 && args[2] ? args[2]->ToDouble() : 1.0;
    // Through a file beside the target, renamed over it once whole, so a failed
    // write leaves what was there.
    const Str ext = OutputExtensionOf(path.c_str());
    if (ext.Len() == 0) return Num(interp, 0, ln);
    // The process id keeps two processes writing the same target from sharing a temporary file.
    // Both names lie in one directory, which the rename needs to replace the target in one step.
    const std::string temp = path + ".part" + std::to_string(getpid()) + "." + ext.Text();
    bool ok = SaveImageFile(temp.c_str(), b, settings.c_str(), aspect);
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return Num(interp, ok ? 1 : 0, ln);
  }
  if (!AllPresent(args)) return nullptr;
  ImgBuffer* made = nullptr;
  if (n == 2 && Is(name, "InvertUVMap")) {
    handled = true;
    const int64_t w = Coord(args[0]), h = Coord(args[1]);
    // Checked before the casts below, so both sides are known to fit an int32.
    if (!ZvxImageSizeOk(w, h, 3, 4)) {
      KdvRuntimeError(interp, ln, "InvertUVMap: image size out of range");
      return nullptr;
    }
    made = b ? InvertUVMap(b, static_cast<int32_t>(w), static_cast<int32_t>(h)) : nullptr;
  } else if (n == 1 && Is(name, "ApplyUVMap") && Is(args[0]->TypeName(), "ZvxImage")) {
    handled = true;
    // The cast relies on the type name tested in the condition; an argument of another type leaves
    // the call unhandled.
    ImgBuffer* map = static_cast<ZvxImageThing*>(args[0])->Image();
    made = b && map ? ApplyUVMap(b, map) : nullptr;
  } else if (n == 1 && Is(name, "Denoise")) {
    handled = true;
    made = b ? DenoiseImage(b, args[0]->ToDouble(), 0, 1) : nullptr;
  } else if (n == 2 && Is(name, "CheckeredCorners")) {
    handled = true;
    made = b ? CheckerResponse(b, args[0]->ToDouble(), args[1]->ToDouble()) : nullptr;
  } else {
    return nullptr;
  }
  // The new value takes over the reference to made and starts out writable, whatever the mark on
  // the source image.
  return made ? new ZvxImageThing(interp, ln, made, false) : nullptr;
}

// A missing image does not raise an error here: counts and presence read 0 and texts read empty.
KdvRef* ZvxImageThing::MetaCall(const char* name, Tab<KdvRef*>& args, int32_t ln, bool& handled) {
  const int32_t n = args.Count();
  ImgBuffer* b = image_;
  Str key;
  if (n == 0 && Is(name, "MetaCount")) {
    handled = true;
    return Num(interp, b ? b->MetaCount() : 0, ln);
  }
  if (n == 1 && args[0] && (Is(name, "MetaNameByIndex") || Is(name, "MetaValueByIndex"))) {
    handled = true;
    const int64_t i = Coord(args[0]);
    const char* text = "";
    // Scripts count from 1 and the buffer from 0: with 4 entries, index 1 reads entry 0 and index
    // 4 reads entry 3. Other numbers leave the text empty.
    if (b && i >= 1 && i <= b->MetaCount())
      text = Is(name, "MetaNameByIndex") ? b->MetaName(static_cast<int>(i - 1)) : b->MetaValueAt(static_cast<int>(i - 1));
    return NewStringThing(interp, text ? text : "", ln);
  }
  if (n == 1 && KdvStringOf(args[0], key) && (Is(name, "MetaValue") || Is(name, "MetaPresent"))) {
    handled = true;
    if (Is(name, "MetaPresent")) return Num(interp, b && b->HasMeta(key.Text()) ? 1 : 0, ln);
    return NewStringThing(interp, b ? b->MetaValue(key.Text()) : "", ln);
  }
  // The count test must stay in front, since KdvStringOf reads args[0] and fills key as part of
  // the condition. A value left out or null is stored as an empty string.
  if ((n == 1 || n == 2) && KdvStringOf(args[0], key) && Is(name, "SetMetaValue")) {
    handled = true;
    if (b) b->SetMeta(key.Text(), n == 2 && args[1] ? TextOf(args[1]).c_str() : "");
    return nullptr;
  }
  return nullptr;
}

KdvRef* ZvxImageThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  bool handled = false;
  KdvRef* r = PixelCall(name, args, ln, handled);
  if (!handled) r = ImageCall(name, args, ln, handled);
  if (!handled) r = MetaCall(name, args, ln, handled);
  if (handled) return r;
  return KdvRef::Call(name, args, ln);
}
