/*
 * Codes a slice's alpha samples as differences with repeat counts, and decodes them again into the
 * destination's sample type. The encoder template is built around a sample reader that turns a
 * source layout into 8- or 16-bit values, and the decoder template around a converter that does
 * the reverse; the two select functions pick an instantiation by pixel format and hand it out as a
 * function pointer. Both directions start from the same assumed previous value and use the same
 * code widths, so a change to one has to be matched in the other.
 */
#include "prores/alpha.h"

#include <cstring>

#include "prores/bits.h"
#include "prores/format.h"

namespace {

// ---- encoding ----------------------------------------------------------------------

// Sample readers: the alpha value of pixel x of a source row.
struct Byte4 {
  static constexpr int kDepth = 8;
  static uint32_t Get(const uint8_t* row, int32_t x, int32_t offset) { return row[4 * x + offset]; }
};

// Expands the video range 16..235 to full range and clamps samples outside it: 16 gives 0, 235
// gives 255, and 126 gives (110 * 510 + 219) / 438 = 128.
struct VideoByte4 {
  static constexpr int kDepth = 8;
  static uint32_t Get(const uint8_t* row, int32_t x, int32_t offset) {
    const uint32_t v = row[4 * x + offset];
    if (v < 16) return 0;
    if (v > 235) return 255;
    return ((v - 16) * 510 + 219) / 438;  // round((v - 16) * 255 / 219); never a tie
  }
};

struct Le16x8 {
  static constexpr int kDepth = 16;
  static uint32_t Get(const uint8_t* row, int32_t x, int32_t offset) {
    const uint8_t* p = row + 8 * x + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
  }
};

struct Be16x8 {
  static constexpr int kDepth = 16;
  static uint32_t Get(const uint8_t* row, int32_t x, int32_t offset) {
    const uint8_t* p = row + 8 * x + offset;
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
  }
};

struct Float16 {
  static constexpr int kDepth = 16;
  static uint32_t Get(const uint8_t* row, int32_t x, int32_t offset) {
    float f;
    __builtin_memcpy(&f, row + 16 * x + offset, sizeof f);
    // Clamping comes before the integer cast because casting an out-of-range float is undefined.
    // An input of 0.5 scales to 32767.5 and rounds up to 32768.
    float v = f * 65535.0f;
    if (!(v > 0.0f)) v = 0.0f;  // NaN too
    if (v > 65535.0f) v = 65535.0f;
    return uint32_t(v + 0.5f);
  }
};

// The largest count that the 11-bit repeat field holds.
constexpr int32_t kMaxRepeat = 2047;

// A 0 flag introduces a short code, magnitude minus one followed by the sign, so an 8-bit
// difference of -3 becomes 0 then 0101. Zero and larger differences take a 1 flag and the low D
// bits; the decoder adds modulo 2^D, so dropping the higher bits loses nothing.
template <int D>
void PutValue(ProResBitWriter* w, int32_t diff) {
  constexpr int32_t shortMax = D == 8 ? 8 : 64;
  constexpr int shortBits = D == 8 ? 4 : 7;
  const int32_t mag = diff < 0 ? -diff : diff;
  if (mag >= 1 && mag <= shortMax) {
    ProResBitWriterPut(w, 0, 1);
    ProResBitWriterPut(w, uint32_t((mag - 1) << 1 | (diff < 0 ? 1 : 0)), shortBits);
  } else {
    ProResBitWriterPut(w, 1, 1);
    ProResBitWriterPut(w, uint32_t(diff) & ((1u << D) - 1), D);
  }
}

// Five 0 bits announce a count of 16 or more. The short form can't be mistaken for that, since its
// 4-bit count is never 0.
void PutRepeats(ProResBitWriter* w, int32_t r) {
  if (r == 0) {
    ProResBitWriterPut(w, 1, 1);
  } else if (r < 16) {
    ProResBitWriterPut(w, uint32_t(r), 5);  // 0, then 4 bits
  } else {
    ProResBitWriterPut(w, 0, 5);
    ProResBitWriterPut(w, uint32_t(r), 11);
  }
}

// One value with its repeat count; counts beyond the code's reach continue as further
// elements of difference 0.
template <int D>
void Emit(ProResBitWriter* w, int32_t diff, int64_t repeats) {
  // A run of 5001 equal samples arrives as repeats = 5000 and leaves as three elements covering
  // 2048, 2048 and 905 samples.
  int32_t r = int32_t(repeats > kMaxRepeat ? kMaxRepeat : repeats);
  PutValue<D>(w, diff);
  PutRepeats(w, r);
  repeats -= r;
  while (repeats > 0) {
    repeats -= 1;  // the repeated element itself
    r = int32_t(repeats > kMaxRepeat ? kMaxRepeat : repeats);
    PutValue<D>(w, 0);
    PutRepeats(w, r);
    repeats -= r;
  }
}

template <class S>
int32_t EncodeAlpha(const uint8_t* source, int32_t sourceRowBytes, uint8_t* output,
                    int32_t capacity, int32_t width, int32_t padding, int32_t rows,
                    bool* allOpaque, int32_t offset) {
  constexpr int D = S::kDepth;
  constexpr uint32_t maxValue = (1u << D) - 1;
  // An empty slice counts as opaque and writes nothing.
  if (width < 1 || rows < 1 || capacity < 1) {
    if (allOpaque) *allOpaque = true;
    return 0;
  }
  if (padding < 0) padding = 0;
  ProResBitWriter w;
  ProResBitWriterInit(&w, output, uint64_t(capacity));
  // Equals the decoder's starting value, all ones, modulo 2^D. An 8-bit slice that begins opaque
  // has a first difference of 256, coded as a 1 flag and eight 0 bits.
  int32_t previous = -1;
  int64_t repeats = 0;
  uint32_t acc = maxValue;
  uint32_t current = S::Get(source, 0, offset);
  bool first = true;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = source + int64_t(y) * sourceRowBytes;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = S::Get(row, x, offset);
      // The first sample is already in current, so it opens the run without counting as a repeat.
      if (first) {
        first = false;
      } else if (v == current) {
        ++repeats;
      } else {
        Emit<D>(&w, int32_t(current) - previous, repeats);
        previous = int32_t(current);
        repeats = 0;
        acc &= current;
        current = v;
      }
    }
    // Here current is the row's last sample, so padding just lengthens its run, which may go on
    // into the next row.
    repeats += padding;
  }
  // The last run has no change of value to end it, so it is written here; its value also joins acc
  // only in the opacity test below.
  Emit<D>(&w, int32_t(current) - previous, repeats);
  // Flushing first makes flushedBits a whole number of bytes that includes the partial last one.
  ProResBitWriterFinish(&w);
  if (allOpaque) *allOpaque = (acc & current) == maxValue;
  return int32_t(w.flushedBits / 8);
}

// ---- decoding ----------------------------------------------------------------------

// Converters from the stream value to the destination sample.
struct ToByte8 {
  using T = uint8_t;
  static T Put(uint32_t v) { return T(v); }
};
struct ToByte16 {
  using T = uint8_t;
  // Computes v / 257 rounded in fixed point, as 65281 is 2^24 / 257 rounded: 32768 gives 128 and
  // 65535 gives 255.
  static T Put(uint32_t v) { return T((uint64_t(v) * 65281 + (1u << 23)) >> 24); }
};
struct ToVideo8 {
  using T = uint8_t;
  static T Put(uint32_t v) { return T(16 + (v * 438 + 255) / 510); }  // round(16 + v * 219 / 255)
};
struct ToVideo16 {
  using T = uint8_t;
  // The same fixed-point rounding with 56065, close to 219 * 2^24 / 65535, so 65535 gives 219 + 16
  // = 235.
  static T Put(uint32_t v) { return T(((uint64_t(v) * 56065 + (1u << 23)) >> 24) + 16); }
};
struct ToWord8 {
  using T = uint16_t;
  // Repeats the byte in both halves: 0x80 becomes 0x8080 and 255 becomes 65535.
  static T Put(uint32_t v) { return T(v * 257); }
};
struct ToWord16 {
  using T = uint16_t;
  static T Put(uint32_t v) { return T(v); }
};
struct ToFloat8 {
  using T = float;
  static T Put(uint32_t v) { return float(v) * (1.0f / 255.0f); }
};
struct ToFloat16 {
  using T = float;
  static T Put(uint32_t v) { return float(v) * (1.0f / 65535.0f); }
};

template <int D, class C>
bool DecodeAlpha(ProResBitReader* reader, void* output, int32_t outputRowBytes, int32_t width,
                 int32_t rows) {
  using T = typename C::T;
  constexpr uint32_t mask = (1u << D) - 1;
  constexpr int shortBits = D == 8 ? 4 : 7;
  if (width < 1 || rows < 1) return true;
  int32_t rowLen = width, rowCount = rows;
  // Rows without gaps are treated as one long row, so runs needn't be split at row ends: 64 by 16
  // bytes becomes one row of 1024. The product is used only if it fits 32 bits.
  if (int64_t(outputRowBytes) == int64_t(width) * int64_t(sizeof(T))) {
    rowLen = int32_t(int64_t(width) * rows > 0x7FFFFFFF ? width : width * rows);
    rowCount = rowLen == width ? rows : 1;
  }
  uint8_t* rowStart = static_cast<uint8_t*>(output);
  int32_t y = 0, x = 0;
  uint32_t value = mask, acc = mask;
  T converted{};
  while (y < rowCount) {
    if (ProResBitReaderRead(reader, 1)) {
      value = (value + ProResBitReaderRead(reader, D)) & mask;
    } else {
      const uint32_t c = ProResBitReaderRead(reader, shortBits);
      const uint32_t mag = (c >> 1) + 1;
      // Unsigned wrap and the mask keep the result modulo 2^D: at 8 bits, 0 minus 1 gives 255.
      value = (c & 1 ? value - mag : value + mag) & mask;
    }
    acc &= value;
    converted = C::Put(value);
    int32_t count = 1;
    if (!ProResBitReaderRead(reader, 1)) {
      uint32_t r = ProResBitReaderRead(reader, 4);
      // A zero 4-bit count means that the 11-bit form follows.
      if (r == 0) r = ProResBitReaderRead(reader, 11);
      count = int32_t(r) + 1;
    }
    // An element fills at least one sample, and a count left over after the last row is dropped,
    // so decoding ends within the slice even when the reader has run out and supplies zeros.
    while (count > 0 && y < rowCount) {
      uint8_t* p = rowStart + int64_t(x) * int64_t(sizeof(T));
      const int32_t n = count < rowLen - x ? count : rowLen - x;
      for (int32_t i = 0; i < n; ++i) std::memcpy(p + sizeof(T) * size_t(i), &converted, sizeof(T));
      x += n;
      count -= n;
      if (x == rowLen) {
        x = 0;
        ++y;
        rowStart += outputRowBytes;
      }
    }
  }
  return acc == mask;
}

}  // namespace

void ProResSelectAlphaEncoder(ProResAlphaSetup* setup, bool alphaWanted, uint32_t sourceFormat) {
  *setup = ProResAlphaSetup{};
  if (!alphaWanted) return;
  // A long code without repeats costs 1 + 8 + 1 = 10 bits or 1 + 16 + 1 = 18 bits, which the sizes
  // of 2 and 3 bytes per pixel cover.
  switch (sourceFormat) {
    case PR_FMT_ARGB32:
    case PR_FMT_R408:
    case PR_FMT_Y408:
      *setup = {1, 2, EncodeAlpha<Byte4>, nullptr, 0};
      break;
    case PR_FMT_V408:
      *setup = {1, 2, EncodeAlpha<VideoByte4>, nullptr, 3};
      break;
    case PR_FMT_Y416:
      *setup = {2, 3, EncodeAlpha<Le16x8>, nullptr, 0};
      break;
    case PR_FMT_B64A:
    case PR_FMT_B64V:
      *setup = {2, 3, EncodeAlpha<Be16x8>, nullptr, 0};
      break;
    case PR_FMT_R4FL:
      *setup = {2, 3, EncodeAlpha<Float16>, nullptr, 0};
      break;
    default:
      break;
  }
}

// The type is recorded even when alpha is skipped or the destination format is not listed; a null
// decode then tells the caller that there is nothing to run. Alpha types other than 1 and 2 also
// leave decode null.
void ProResSelectAlphaDecoder(ProResAlphaSetup* setup, int32_t frameAlphaType,
                              uint32_t destinationFormat, bool skipAlpha) {
  *setup = ProResAlphaSetup{};
  setup->type = frameAlphaType;
  if (skipAlpha) return;
  const bool d8 = frameAlphaType == 1, d16 = frameAlphaType == 2;
  ProResAlphaDecoder r8 = nullptr, r16 = nullptr;
  int32_t size = 0;
  switch (destinationFormat) {
    case PR_FMT_ARGB32:
    case PR_FMT_BGRA:
    case PR_FMT_R408:
    case PR_FMT_Y408:
      size = 1, r8 = DecodeAlpha<8, ToByte8>, r16 = DecodeAlpha<16, ToByte16>;
      break;
    case PR_FMT_V408:
      size = 1, r8 = DecodeAlpha<8, ToVideo8>, r16 = DecodeAlpha<16, ToVideo16>;
      break;
    case PR_FMT_B64A:
    case PR_FMT_B64V:
    case PR_FMT_Y416:
      size = 2, r8 = DecodeAlpha<8, ToWord8>, r16 = DecodeAlpha<16, ToWord16>;
      break;
    case PR_FMT_R4FL:
      size = 4, r8 = DecodeAlpha<8, ToFloat8>, r16 = DecodeAlpha<16, ToFloat16>;
      break;
    default:
      return;
  }
  setup->size = size;
  setup->decode = d8 ? r8 : d16 ? r16 : nullptr;
}
