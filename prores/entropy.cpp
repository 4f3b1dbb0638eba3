/*
 * Converts blocks of quantized transform coefficients to and from an adaptive variable-length
 * bitstream, and measures the size of that stream without writing it. The DC values of the blocks
 * come first, as differences. The AC values follow as run, level and sign, visiting every block at
 * one scan position before moving to the next. The codebook for each symbol is picked from the
 * symbol before it, so encoder and decoder must start from the same values and update them alike.
 * Writing and counting share one template, EncodeComponent, and differ only in the sink it is
 * given.
 */
#include "prores/entropy.h"

#include <array>
#include <bit>
#include <cstddef>

namespace {

// Each byte packs three parameters: k in the top three bits, e in the next three, s in the low
// two. A codeword opens with q zeros and a one. Up to s zeros it is a Rice code with k low bits,
// beyond that an exponential-Golomb code. With 0x28 (k=1, e=2, s=0), 0 is "10", 1 is "11" and 2 is
// "0100". The order matters, because the book tables below hold indexes into this array.
constexpr ProResCodebook kCodebooks[10] = {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A};

// Codebook index by min(previous run, 15) and by min(previous level, 9).
constexpr uint8_t kRunBook[16] = {8, 8, 5, 5, 0, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 2};
constexpr uint8_t kLevelBook[10] = {0, 9, 5, 8, 0, 1, 1, 1, 1, 2};
// DC difference codebooks by min(|previous difference|, 3).
constexpr ProResCodebook kDcBook[4] = {0x04, 0x28, 0x4D, 0x70};
constexpr ProResCodebook kFirstDcBook = 0xB8;

inline int RunBookIndex(uint32_t prevRun) { return kRunBook[prevRun < 15 ? prevRun : 15]; }
inline int LevelBookIndex(uint32_t prevLevel) { return kLevelBook[prevLevel < 9 ? prevLevel : 9]; }

// Decodes a codeword from the top of an avail-bit pattern; false when it does not end
// within the pattern.
bool DecodeWithin(uint32_t pattern, int avail, ProResCodebook cb, uint32_t *value, int *length) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  int q = 0;
  while (q < avail && !((pattern >> (avail - 1 - q)) & 1)) ++q;
  if (q >= avail) return false;
  if (q > s) {
    int len = 2 * q + e - s;
    if (len > avail) return false;
    int n = q + e - s;
    // The n bits include the leading one that ended the zero run, which is why 1 << e is
    // subtracted again below.
    uint32_t x = (pattern >> (avail - len)) & ((1u << n) - 1);
    *value = x - (1u << e) + ((uint32_t)(s + 1) << k);
    *length = len;
  } else {
    int len = q + 1 + k;
    if (len > avail) return false;
    uint32_t low = k ? (pattern >> (avail - len)) & ((1u << k) - 1) : 0;
    *value = ((uint32_t)q << k) + low;
    *length = len;
  }
  return true;
}

// A run and level pair resolved by one lookup. bits is the length of both codewords without the
// sign bit, and 0 means the pair does not fit in ten bits and must be read the slow way.
struct AcEntry {
  uint16_t bits;
  uint8_t run;
  uint8_t levelMinus1;
};

// Indexed by run codebook, level codebook and the next ten bits of the stream. Every pattern that
// starts with the same complete pair gets the same entry, whatever bits follow.
struct AcTable {
  AcEntry e[10][10][1024];
  AcTable() {
    for (int ri = 0; ri < 10; ++ri)
      for (int li = 0; li < 10; ++li)
        for (uint32_t p = 0; p < 1024; ++p) {
          AcEntry &x = e[ri][li][p];
          x = {0, 0, 0};
          uint32_t run, level;
          int rl, ll;
          if (!DecodeWithin(p, 10, kCodebooks[ri], &run, &rl)) continue;
          // A run codeword that uses all ten bits leaves none for the level.
          if (rl >= 10) continue;
          uint32_t rest = p & ((1u << (10 - rl)) - 1);
          if (!DecodeWithin(rest, 10 - rl, kCodebooks[li], &level, &ll)) continue;
          x.bits = (uint16_t)(rl + ll);
          x.run = (uint8_t)run;
          x.levelMinus1 = (uint8_t)level;
        }
  }
};

// Built on the first call and shared afterwards; initialization of a local static is thread-safe
// in C++.
const AcTable &GetAcTable() {
  static const AcTable table;
  return table;
}

// ---- scan tables ----

constexpr uint8_t kProgressive[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27, 4,  5,  12, 20, 13, 6,
    7,  14, 21, 28, 29, 22, 15, 23, 30, 31, 32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50,
    43, 36, 37, 44, 51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr uint8_t kInterlaced[64] = {
    0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27, 32, 40, 33, 34, 41, 48,
    56, 49, 42, 35, 43, 50, 57, 58, 51, 59, 4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22,
    29, 36, 44, 37, 30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

using ScanArray = std::array<uint8_t, 128>;

// Keeps the first count scan entries and renumbers them for a block only 8 >> hshift columns wide.
// With hshift 1, position 9 (row 1, column 1) becomes 1 * 4 + 1 = 5. This works because those
// first entries all lie within the narrower block.
constexpr ScanArray MakeScan(const uint8_t *full, int hshift, int count) {
  ScanArray a{};
  for (int i = 0; i < count; ++i) {
    int r = full[i] >> 3, c = full[i] & 7;
    a[i] = (uint8_t)(r * (8 >> hshift) + c);
  }
  // Only the full-size table carries the inverse, from raster position to scan index, in its upper
  // 64 bytes. In the reduced tables that half stays zero.
  if (hshift == 0)
    for (int i = 0; i < 64; ++i) a[64 + full[i]] = (uint8_t)i;
  return a;
}

constexpr ScanArray kScans[2][4] = {
    {MakeScan(kProgressive, 0, 64), MakeScan(kProgressive, 1, 16), MakeScan(kProgressive, 2, 4),
     MakeScan(kProgressive, 3, 1)},
    {MakeScan(kInterlaced, 0, 64), MakeScan(kInterlaced, 1, 32), MakeScan(kInterlaced, 2, 8),
     MakeScan(kInterlaced, 3, 2)}};

// ---- encoding sinks ----

struct WriterSink {
  ProResBitWriter *w;
  void Put(uint64_t code, int len) {
    // Long codewords go out in two pieces, high bits first, since one put takes a 32-bit value.
    if (len > 32) {
      ProResBitWriterPut(w, (uint32_t)(code >> 32), len - 32);
      ProResBitWriterPut(w, (uint32_t)code, 32);
    } else {
      ProResBitWriterPut(w, (uint32_t)code, len);
    }
  }
};

// Stands in for the writer when only the size is wanted, so the count follows the same coding
// decisions.
struct CountSink {
  int64_t bits = 0;
  void Put(uint64_t, int len) { bits += len; }
};

// Lengths and codewords for values below 1024 in each codebook; PutValue computes larger ones
// directly.
struct CodeTables {
  uint8_t len[10][1024];
  uint32_t code[10][1024];
  CodeTables() {
    for (int i = 0; i < 10; ++i)
      for (uint32_t v = 0; v < 1024; ++v) {
        len[i][v] = (uint8_t)ProResCodewordLength(kCodebooks[i], v);
        code[i][v] = (uint32_t)ProResCodeword(kCodebooks[i], v);
      }
  }
};

const CodeTables &GetCodeTables() {
  static const CodeTables t;
  return t;
}

template <class Sink>
inline int PutValue(Sink &sink, int book, uint32_t v, const CodeTables &t) {
  if (v < 1024) {
    int len = t.len[book][v];
    sink.Put(t.code[book][v], len);
    return len;
  }
  int len = ProResCodewordLength(kCodebooks[book], v);
  sink.Put(ProResCodeword(kCodebooks[book], v), len);
  return len;
}

// Falls back to 0 for an unknown codebook, but the DC codebooks passed in here are all present in
// kCodebooks.
inline int BookIndex(ProResCodebook cb) {
  for (int i = 0; i < 10; ++i)
    if (kCodebooks[i] == cb) return i;
  return 0;
}

// Interleaves signs so small magnitudes get small codes: 0, -1, 1, -2, 2 become 0, 1, 2, 3, 4.
// Widening before the negation keeps the most negative value from overflowing.
inline uint32_t SignedCode(int32_t v) { return v >= 0 ? 2u * (uint32_t)v : 2u * (uint32_t)(-(int64_t)v) - 1; }
// Input coefficients hold the sign in bit 0 and the magnitude above it, so 6 is 3 and 7 is -3.
inline int32_t SmValue(uint16_t c) { return (c & 1) ? -(int32_t)(c >> 1) : (int32_t)(c >> 1); }

// Block b starts at coefs[b * blockStride] with its DC value. At least one block is required, and
// scan must be a full 64-entry table because all 63 AC positions are visited.
template <class Sink>
void EncodeComponent(Sink &sink, int64_t (*bitsSoFar)(const Sink &), ProResCoefStats &st,
                     const uint16_t *coefs, int blockStride, int blockCount, const uint8_t *scan) {
  const CodeTables &t = GetCodeTables();
  int64_t start = bitsSoFar(sink);
  st = ProResCoefStats();
  int32_t prevDc = SmValue(coefs[0]);
  PutValue(sink, BookIndex(kFirstDcBook), SignedCode(prevDc), t);
  st.dcChanges = prevDc != 0;
  int32_t prevDiff = 3;
  for (int b = 1; b < blockCount; ++b) {
    int32_t dc = SmValue(coefs[(int64_t)b * blockStride]);
    int32_t diff = dc - prevDc;
    // The difference is coded relative to the direction of the previous one, so a continuing trend
    // is positive. DC values 10, 7, 5 give differences -3 and -2; the second is coded as +2, which
    // SignedCode turns into 4.
    int32_t coded = prevDiff < 0 ? -diff : diff;
    int32_t mag = prevDiff < 0 ? -prevDiff : prevDiff;
    PutValue(sink, BookIndex(kDcBook[mag < 3 ? mag : 3]), SignedCode(coded), t);
    if (dc != prevDc) ++st.dcChanges;
    prevDiff = diff;
    prevDc = dc;
  }
  int64_t afterDc = bitsSoFar(sink);
  st.dcBits = (int32_t)(afterDc - start);
  // These starting values must match the ones in ProResDecodeCoefficients. The run carries on
  // across blocks and scan positions, and zeros after the last nonzero coefficient are not coded
  // at all.
  uint32_t prevRun = 4, prevLevel = 2, run = 0;
  static constexpr uint32_t kThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};
  for (int pos = 1; pos < 64; ++pos) {
    int element = scan[pos];
    for (int b = 0; b < blockCount; ++b) {
      uint16_t c = coefs[(int64_t)b * blockStride + element];
      if (c == 0) {
        ++run;
        continue;
      }
      uint32_t level = c >> 1;
      st.runBits += PutValue(sink, RunBookIndex(prevRun), run, t);
      // A coded level is at least 1, so one less is stored; the decoder adds it back.
      PutValue(sink, LevelBookIndex(prevLevel), level - 1, t);
      sink.Put(c & 1, 1);
      // The counts are cumulative: a level of 5 exceeds 0, 1 and 4 and so raises the first three.
      for (int j = 0; j < 8; ++j) st.levelCounts[j] += level > kThresholds[j];
      prevRun = run;
      prevLevel = level;
      run = 0;
    }
  }
  st.acBits = (int32_t)(bitsSoFar(sink) - afterDc);
}

int64_t WriterBits(const WriterSink &s) { return (int64_t)ProResBitWriterBits(s.w); }
int64_t CounterBits(const CountSink &s) { return s.bits; }

void StoreStats(const ProResCoefStats &st, int32_t *dcChanges, int32_t *levelCounts,
                int32_t *dcBits, int32_t *acBits, int32_t *runBits) {
  if (dcChanges) *dcChanges = st.dcChanges;
  if (levelCounts)
    for (int j = 0; j < 8; ++j) levelCounts[j] = st.levelCounts[j];
  if (dcBits) *dcBits = st.dcBits;
  if (acBits) *acBits = st.acBits;
  if (runBits) *runBits = st.runBits;
}

}  // namespace

// Must agree with ProResCodeword, which returns the bits without their length. For codebook 0x28
// and v = 6, limit is 2, x is 6 - 2 + 4 = 8 and n is 4, giving 2 * 4 - 2 + 0 = 6 bits, "001000".
int ProResCodewordLength(ProResCodebook cb, uint32_t v) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  uint64_t limit = (uint64_t)(s + 1) << k;
  if (v < limit) return (int)(v >> k) + 1 + k;
  uint64_t x = v - limit + (1ull << e);
  int n = 64 - std::countl_zero(x);
  return 2 * n - e + s;
}

// The result is right-aligned and its leading zeros are implied, so it can only be written
// together with the length.
uint64_t ProResCodeword(ProResCodebook cb, uint32_t v) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  uint64_t limit = (uint64_t)(s + 1) << k;
  if (v < limit) return (1ull << k) | (v & ((1ull << k) - 1));
  return v - limit + (1ull << e);
}

uint32_t ProResReadCodeword(ProResBitReader *r, ProResCodebook cb) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  uint32_t top = ProResBitReaderPeek32(r);
  int q = top ? std::countl_zero(top) : 32;
  if (q > s) {
    int n = q + e - s;
    // Skips the zeros but not the one after them, which is the top bit of x. The Rice branch below
    // skips that one too, as it is only a marker there.
    ProResBitReaderSkip(r, q);
    uint32_t x;
    if (n > 32) {
      ProResBitReaderSkip(r, n - 32);  // bits above 32 wrap away
      x = ProResBitReaderRead(r, 32);
    } else {
      x = ProResBitReaderRead(r, n);
    }
    return x - (1u << e) + ((uint32_t)(s + 1) << k);
  }
  ProResBitReaderSkip(r, q + 1);
  uint32_t low = k ? ProResBitReaderRead(r, k) : 0;
  return ((uint32_t)q << k) + low;
}

// Fills out with signed two's complement values, unlike the sign-in-bit-0 form the encoder takes.
// Only DC values and nonzero AC values are stored, so the caller must clear out beforehand.
// Decoding ends early, without an error, once the next 32 bits are all zero.
void ProResDecodeCoefficients(ProResBitReader *reader, int16_t *out, int blockCountShift,
                              int coefficientsPerBlock, int blockShift, const uint8_t *scan) {
  // Works on a copy, so the caller's reader does not advance.
  ProResBitReader r = *reader;
  const int n = 1 << blockCountShift;
  if (ProResBitReaderPeek32(&r) == 0) return;
  uint32_t code = ProResReadCodeword(&r, kFirstDcBook);
  // Undoes SignedCode: code 5 gives 2 with all bits inverted, which is -3.
  int16_t dc = (int16_t)((code >> 1) ^ (0u - (code & 1)));
  out[0] = dc;
  int32_t prev = 3;
  for (int b = 1; b < n; ++b) {
    if (ProResBitReaderPeek32(&r) == 0) return;
    int32_t mag = prev < 0 ? -prev : prev;
    code = ProResReadCodeword(&r, kDcBook[mag < 3 ? mag : 3]);
    int32_t diff = (int32_t)((code >> 1) ^ (0u - (code & 1)));
    if (prev < 0) diff = (int32_t)(0u - (uint32_t)diff);
    // Unsigned arithmetic makes a sum outside 16 bits wrap instead of overflowing.
    dc = (int16_t)(uint16_t)((uint32_t)(uint16_t)dc + (uint32_t)diff);
    out[(size_t)b << blockShift] = dc;
    prev = diff;
  }
  const AcTable &table = GetAcTable();
  const uint32_t maxPos = (uint32_t)coefficientsPerBlock * (uint32_t)n;
  // Positions count across blocks first, then along the scan, and the first n are the DC values
  // already read. With 8 blocks, a first run of 3 gives position 11, which is block 3 at scan
  // index 1.
  uint32_t counter = (uint32_t)n;
  uint32_t prevRun = 4, prevLevel = 2;
  while (ProResBitReaderPeek32(&r) != 0) {
    int ri = RunBookIndex(prevRun), li = LevelBookIndex(prevLevel);
    const AcEntry &e = table.e[ri][li][r.cache >> 54];
    uint32_t run, level;
    if (e.bits) {
      run = e.run;
      level = e.levelMinus1 + 1u;
      ProResBitReaderSkip(&r, e.bits);
    } else {
      run = ProResReadCodeword(&r, kCodebooks[ri]);
      if (ProResBitReaderPeek32(&r) == 0) break;
      level = ProResReadCodeword(&r, kCodebooks[li]) + 1u;
    }
    uint32_t sign = ProResBitReaderRead(&r, 1);
    // Bounding the run before it is added keeps pos from wrapping, and the level limit lets the
    // signed value fit in 16 bits.
    if (run > 2015 || level > 16383) break;
    uint32_t pos = counter + run;
    if (pos >= maxPos) break;
    int16_t v = (int16_t)(sign ? -(int32_t)level : (int32_t)level);
    out[((size_t)(pos & (n - 1)) << blockShift) + scan[pos >> blockCountShift]] = v;
    counter = pos + 1;
    prevRun = run;
    prevLevel = level;
  }
}

int ProResEncodeCoefficients(int32_t *dcChanges, int32_t *levelCounts, int32_t *dcBits,
                             int32_t *acBits, int32_t *runBits, const uint16_t *coefs,
                             int blockStride, int blockCount, const uint8_t *scan,
                             ProResBitWriter *writer) {
  WriterSink sink{writer};
  ProResCoefStats st;
  EncodeComponent(sink, WriterBits, st, coefs, blockStride, blockCount, scan);
  // Runs after the statistics are taken, so they cover only the coded symbols. The output pointers
  // may each be null.
  ProResBitWriterFinish(writer);
  StoreStats(st, dcChanges, levelCounts, dcBits, acBits, runBits);
  return 0;
}

int64_t ProResCountCoefficients(int32_t *dcChanges, int32_t *levelCounts, int32_t *dcBits,
                                int32_t *acBits, int32_t *runBits, const uint16_t *coefs,
                                int blockStride, int blockCount, const uint8_t *scan,
                                int64_t *counter) {
  CountSink sink;
  // Continues from the caller's running total, which is then rounded up to a whole byte: 13 bits
  // become 16. The statistics are differences and exclude both the earlier total and the rounding.
  sink.bits = *counter;
  ProResCoefStats st;
  EncodeComponent(sink, CounterBits, st, coefs, blockStride, blockCount, scan);
  StoreStats(st, dcChanges, levelCounts, dcBits, acBits, runBits);
  *counter = (sink.bits + 7) & ~(int64_t)7;
  return *counter;
}

// Modes 1 and 2 share the interlaced order; any other nonzero mode, or a shift outside 0 to 3,
// gives null. The tables are static, so the caller must not free them.
const uint8_t *ProResScanTable(int interlaceMode, int hshift) {
  if (hshift < 0 || hshift > 3) return nullptr;
  if (interlaceMode == 0) return kScans[0][hshift].data();
  if (interlaceMode == 1 || interlaceMode == 2) return kScans[1][hshift].data();
  return nullptr;
}
