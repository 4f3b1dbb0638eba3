/*
 * Codes and decodes one component's coefficients with codebooks that adapt as they go: each side
 * picks the next codebook from the values just coded, so encoder and decoder must share tables and
 * starting values. Encoding and bit counting run the same walk, EncodeComponent, over a sink that
 * either writes codes or only adds up their lengths. The walk codes the first coefficient of every
 * block, then visits one scan position at a time across all blocks, so zero runs cross block
 * borders. Decoding reverses this, taking short run and level pairs from a table and reading
 * longer ones codeword by codeword. The large tables are built on first use and only read
 * afterwards.
 */
#include "prores/entropy.h"

#include <array>
#include <bit>
#include <cstddef>

#include <emmintrin.h>

namespace {

// The order matters: kRunBook, kLevelBook and kDcBookIndex hold positions in this array, and
// AcTable and CodeTables use them as their first indexes. The static_assert further down covers
// only the DC positions.
constexpr ProResCodebook kCodebooks[10] = {0x04, 0x28, 0x4C, 0x70, 0xB8, 0x05, 0x29, 0x4D, 0x06, 0x0A};

// Codebook index by min(previous run, 15) and by min(previous level, 9).
constexpr uint8_t kRunBook[16] = {8, 8, 5, 5, 0, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 2};
// Entry 0 is not reached by coded data, since a coded level is at least 1.
constexpr uint8_t kLevelBook[10] = {0, 9, 5, 8, 0, 1, 1, 1, 1, 2};
// DC difference codebooks by min(|previous difference|, 3).
constexpr ProResCodebook kDcBook[4] = {0x04, 0x28, 0x4D, 0x70};
constexpr ProResCodebook kFirstDcBook = 0xB8;

// Runs of 15 and more share the last entry: a previous run of 20 gives index 2, codebook 0x4C.
inline int RunBookIndex(uint32_t prevRun) { return kRunBook[prevRun < 15 ? prevRun : 15]; }
inline int LevelBookIndex(uint32_t prevLevel) { return kLevelBook[prevLevel < 9 ? prevLevel : 9]; }

// Decodes a codeword from the top of an avail-bit pattern; false when it does not end
// within the pattern.
bool DecodeWithin(uint32_t pattern, int avail, ProResCodebook cb, uint32_t *value, int *length) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  int q = 0;
  while (q < avail && !((pattern >> (avail - 1 - q)) & 1)) ++q;
  if (q >= avail) return false;
  // More than s zeros selects the exp-Golomb form. With 0x28 (k 1, e 2, s 0) and the pattern 0100,
  // q is 1, the length 2 + 2 - 0 = 4, the three bits from the leading one are 4, and the value is
  // 4 - 4 + 2 = 2.
  if (q > s) {
    int len = 2 * q + e - s;
    if (len > avail) return false;
    int n = q + e - s;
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

// bits covers the run and level codewords but not the sign, which the decoder reads separately; 0
// marks a pattern too short for both. The values fit in a byte: either codeword has at most nine
// bits, and the largest value that allows is 127 - 64 + 32 = 95, from 0xB8.
struct AcEntry {
  uint16_t bits;
  uint8_t run;
  uint8_t levelMinus1;
};

// Indexed by run codebook, level codebook and the next ten bits of the stream. Every pattern that
// starts with the same two codewords gets the same entry, whatever bits follow.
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
          if (rl >= 10) continue;
          // Drops the run's bits, so the level codeword starts at the top of the 10 - rl bits
          // left.
          uint32_t rest = p & ((1u << (10 - rl)) - 1);
          if (!DecodeWithin(rest, 10 - rl, kCodebooks[li], &level, &ll)) continue;
          x.bits = (uint16_t)(rl + ll);
          x.run = (uint8_t)run;
          x.levelMinus1 = (uint8_t)level;
        }
  }
};

const AcTable &GetAcTable() {
  // Built by the first call; C++ makes concurrent first callers wait until it is complete. At 400
  // KB it is also too big to be a comfortable local variable.
  static const AcTable table;
  return table;
}

// ---- scan tables ----

constexpr uint8_t kProgressive[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27, 4,  5,  12, 20, 13, 6,
    7,  14, 21, 28, 29, 22, 15, 23, 30, 31, 32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50,
    43, 36, 37, 44, 51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// The first 32, 8 and 2 entries stay within the leftmost 4, 2 and 1 columns, which the reduced
// scans in kScans depend on.
constexpr uint8_t kInterlaced[64] = {
    0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27, 32, 40, 33, 34, 41, 48,
    56, 49, 42, 35, 43, 50, 57, 58, 51, 59, 4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22,
    29, 36, 44, 37, 30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

using ScanArray = std::array<uint8_t, 128>;

// Takes the first count entries of a full scan and renumbers them for a block 8 >> hshift wide.
// Those entries must lie in the columns that remain, or they would land in the next row.
constexpr ScanArray MakeScan(const uint8_t *full, int hshift, int count) {
  ScanArray a{};
  for (int i = 0; i < count; ++i) {
    int r = full[i] >> 3, c = full[i] & 7;
    // With hshift 1, element 17 is row 2, column 1 and becomes 2 * 4 + 1 = 9.
    a[i] = (uint8_t)(r * (8 >> hshift) + c);
  }
  // Only the full-width scan gets an inverse; in the others the upper half stays zero.
  // EncodeComponent reads scan + 64, so it needs an hshift 0 table.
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

// Gathers codes in a local word and hands the writer 32 bits at a time while the writer
// surely has room for everything gathered; near the end of its room every code goes to
// the writer as it comes, so that a full writer closes at the same code as it would
// without gathering.
struct WriterSink {
  // Borrowed, not owned. Codes must not be put into the writer directly while bits are pending
  // here, or they would overtake them.
  ProResBitWriter *w;
  uint64_t acc = 0;   // pending bits in the low `pending` bits
  int64_t room = 0;   // bits that may still be gathered
  int pending = 0;    // below 32 between calls

  explicit WriterSink(ProResBitWriter *writer) : w(writer) { room = Room(); }
  // Pending bits are subtracted because the writer has not yet counted them. A zero chunkBits
  // gives no room, so codes go straight to the writer.
  int64_t Room() const { return w->chunkBits ? (int64_t)(w->freeBits + w->restBits) - pending : 0; }

  // len <= 32, code below 2^len.
  void Put32(uint32_t code, int len) {
    // Fewer than 32 bits are pending and len is at most 32, so 64 bits hold both. With 30 pending
    // and a 10-bit code, the oldest 32 go out and 8 stay.
    if (len <= room) {
      acc = (acc << len) | code;
      pending += len;
      room -= len;
      if (pending >= 32) {
        pending -= 32;
        ProResBitWriterPut(w, (uint32_t)(acc >> pending), 32);
      }
      return;
    }
    // The gathered bits are older and must go first. The room is then read again, as the writer's
    // own state has moved on.
    Drain();
    ProResBitWriterPut(w, code, len);
    room = Room();
  }
  void Put(uint64_t code, int len) {
    if (len > 32) {
      // High part first, as the stream runs from the most significant bit down.
      Put32((uint32_t)(code >> 32), len - 32);
      Put32((uint32_t)code, 32);
    } else {
      Put32((uint32_t)code, len);
    }
  }
  // Hands over the gathered bits; they fit by construction.
  void Drain() {
    // Put32 leaves bits already handed over above the pending ones, so they are masked off here.
    if (pending > 0) ProResBitWriterPut(w, (uint32_t)acc & (uint32_t)((1ull << pending) - 1), pending);
    pending = 0;
  }
  int64_t Bits() const { return (int64_t)ProResBitWriterBits(w) + pending; }
  // Whether len bits surely fit; codes that might not are put one by one.
  bool Gathers(int len) const { return len <= room; }
  // Ends the component where it stands: nothing more is written, so a cut
  // component ends after a whole codeword group.
  void Close() {
    Drain();
    ProResBitWriterFinish(w);
    // With no room left, Gathers refuses every further triple, and PutTriple writes none of them.
    room = 0;
  }
};

// Has no limit, so PutTriple does not cut a component here and the count covers every triple, even
// where a writer would have run out of room.
struct CountSink {
  int64_t bits = 0;
  void Put32(uint32_t, int len) { bits += len; }
  void Put(uint64_t, int len) { bits += len; }
  int64_t Bits() const { return bits; }
  bool Gathers(int) const { return true; }
  void Close() {}
};

// Codeword and length of the values below 1024 for each codebook: code << 8 | length.
struct CodeTables {
  // No entry is 0, since a codeword has at least one bit; this lets TableCode use 0 for values
  // outside the table.
  uint32_t entry[10][1024];
  CodeTables() {
    for (int i = 0; i < 10; ++i)
      for (uint32_t v = 0; v < 1024; ++v)
        entry[i][v] = (uint32_t)ProResCodeword(kCodebooks[i], v) << 8 | (uint32_t)ProResCodewordLength(kCodebooks[i], v);
  }
};

const CodeTables &GetCodeTables() {
  static const CodeTables t;
  return t;
}

// Codeword of v as code << 8 | length when it fits (below 1024: at most 22 bits), else 0.
inline uint32_t TableCode(const CodeTables &t, int book, uint32_t v) { return v < 1024 ? t.entry[book][v] : 0; }

template <class Sink>
inline int PutLong(Sink &sink, int book, uint32_t v) {
  // Computes the codeword instead of looking it up; PutValue comes here for values of 1024 and
  // above.
  const int len = ProResCodewordLength(kCodebooks[book], v);
  sink.Put(ProResCodeword(kCodebooks[book], v), len);
  return len;
}

template <class Sink>
inline int PutValue(Sink &sink, int book, uint32_t v, const CodeTables &t) {
  if (const uint32_t e = TableCode(t, book, v)) {
    sink.Put32(e >> 8, (int)(e & 255));
    return (int)(e & 255);
  }
  return PutLong(sink, book, v);
}

// Indexes of the DC codebooks in kCodebooks.
constexpr int kFirstDcIndex = 4;
constexpr int kDcBookIndex[4] = {0, 1, 7, 3};
// Ties the encoder's indexes to the codebook bytes the decoder uses for DCs. If they differed, the
// decoder would misread the stream from that codeword on.
static_assert(kCodebooks[kFirstDcIndex] == kFirstDcBook && kCodebooks[kDcBookIndex[0]] == kDcBook[0] &&
              kCodebooks[kDcBookIndex[1]] == kDcBook[1] && kCodebooks[kDcBookIndex[2]] == kDcBook[2] &&
              kCodebooks[kDcBookIndex[3]] == kDcBook[3]);

// Interleaves the signs: 0, -1, 1, -2 become 0, 1, 2, 3. Widening before the negation keeps the
// lowest int32 from overflowing.
inline uint32_t SignedCode(int32_t v) { return v >= 0 ? 2u * (uint32_t)v : 2u * (uint32_t)(-(int64_t)v) - 1; }
// The sign is in bit 0: 6 gives 3 and 7 gives -3.
inline int32_t SmValue(uint16_t c) { return (c & 1) ? -(int32_t)(c >> 1) : (int32_t)(c >> 1); }

// Bit j of the result: coefficient j of the 64 (raster order) is not zero.
inline uint64_t NonZeroMask(const uint16_t *p) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128((const __m128i *)(p + 16 * i));
    const __m128i b = _mm_loadu_si128((const __m128i *)(p + 16 * i + 8));
    // A comparison gives 0xFFFF or 0 per coefficient, and signed saturation packs these to 0xFF or
    // 0, leaving one byte, and so one mask bit, per coefficient in order.
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    // The mask marks zeros, so it is inverted; the cast to 16 bits drops the ones the inversion
    // sets above, which would spill into the later groups.
    mask |= (uint64_t)(uint16_t)~_mm_movemask_epi8(zeros) << (16 * i);
  }
  return mask;
}

// Number of the level thresholds 0, 1, 4, 13, 40, 121, 364, 1093 that level exceeds.
inline int LevelClass(uint32_t level) {
  static constexpr uint32_t kThresholds[8] = {0, 1, 4, 13, 40, 121, 364, 1093};
  int n = 0;
  // Level 5 exceeds 0, 1 and 4, so its class is 3.
  for (int j = 0; j < 8; ++j) n += level > kThresholds[j];
  return n;
}

// Covers levels up to 1093; anything above exceeds all eight thresholds and is class 8 without a
// look-up.
struct LevelClasses {
  uint8_t of[1094];
  LevelClasses() {
    for (uint32_t v = 0; v < 1094; ++v) of[v] = (uint8_t)LevelClass(v);
  }
};

const LevelClasses &GetLevelClasses() {
  static const LevelClasses t;
  return t;
}

// One (run, level, sign) triple; returns the bits of the run code.
template <class Sink>
inline int PutTriple(Sink &sink, uint32_t prevRun, uint32_t prevLevel, uint32_t run, uint16_t c,
                     const CodeTables &t) {
  // Must be at least 1, because level - 1 is what gets coded.
  const uint32_t level = c >> 1;
  const int rb = RunBookIndex(prevRun), lb = LevelBookIndex(prevLevel);
  const uint32_t re = TableCode(t, rb, run), le = TableCode(t, lb, level - 1);
  if (re && le) {
    const int rl = (int)(re & 255), ll = (int)(le & 255);
    if (rl + ll < 32 && sink.Gathers(rl + ll + 1)) {  // the usual case: run, level and sign at once
      // With prevRun 4 and prevLevel 2, run 0 and level +1 both code as a single 1 bit, so the
      // three bits 110 are put. Keeping rl + ll below 32 holds the total within Put32's limit.
      sink.Put32(((re >> 8) << (ll + 1)) | ((le >> 8) << 1) | (c & 1u), rl + ll + 1);
      return rl;
    }
  }
  // A triple that does not fit whole ends the component before it: a run
  // without its level (or a level without its sign) would have a decoder read
  // the rest from the bytes after the component.
  const int runLen = re ? (int)(re & 255) : ProResCodewordLength(kCodebooks[rb], run);
  const int levelLen = le ? (int)(le & 255) : ProResCodewordLength(kCodebooks[lb], level - 1);
  // The run length is returned even for a dropped triple, so runBits still includes it, while
  // acBits comes from the sink.
  if (!sink.Gathers(runLen + levelLen + 1)) {
    sink.Close();
    return runLen;
  }
  // Reached only when the triple is known to fit but has a value outside the table or is longer
  // than 32 bits, so the separate puts are not cut midway.
  const int rl = PutValue(sink, rb, run, t);
  PutValue(sink, lb, level - 1, t);
  sink.Put32(c & 1u, 1);
  return rl;
}

template <class Sink>
void EncodeComponent(Sink &sink, ProResCoefStats &st, const uint16_t *coefs, int blockStride, int blockCount,
                     const uint8_t *scan) {
  const CodeTables &t = GetCodeTables();
  const LevelClasses &classes = GetLevelClasses();
  // A CountSink may start above zero, so the statistics are differences between sink positions.
  const int64_t start = sink.Bits();
  st = ProResCoefStats();
  // Read before any check of blockCount, so there must be at least one block.
  int32_t prevDc = SmValue(coefs[0]);
  PutValue(sink, kFirstDcIndex, SignedCode(prevDc), t);
  st.dcChanges = prevDc != 0;
  // Selects the last DC codebook for the second block; ProResDecodeCoefficients starts from the
  // same 3.
  int32_t prevDiff = 3;
  for (int b = 1; b < blockCount; ++b) {
    const int32_t dc = SmValue(coefs[(int64_t)b * blockStride]);
    const int32_t diff = dc - prevDc;
    // The sign is coded relative to the previous difference, so a continuing trend takes the even
    // codes. For DCs 10, 7, 5 the differences are -3 and -2; the first is coded as -3 (code 5),
    // the second as +2 (code 4).
    const int32_t coded = prevDiff < 0 ? -diff : diff;
    const int32_t mag = prevDiff < 0 ? -prevDiff : prevDiff;
    PutValue(sink, kDcBookIndex[mag < 3 ? mag : 3], SignedCode(coded), t);
    st.dcChanges += dc != prevDc;
    prevDiff = diff;
    prevDc = dc;
  }
  const int64_t afterDc = sink.Bits();
  st.dcBits = (int32_t)(afterDc - start);

  // Level classes counted once each; levelCounts[j] is the count of classes above j.
  int32_t perClass[9] = {};
  // Must equal the decoder's starting values, as they choose the first triple's codebooks.
  uint32_t prevRun = 4, prevLevel = 2, run = 0;
  // A nonzero coefficient after the pending zero run.
  auto putCoefficient = [&](uint16_t c) {
    const uint32_t level = c >> 1;
    st.runBits += PutTriple(sink, prevRun, prevLevel, run, c, t);
    ++perClass[level < 1094 ? classes.of[level] : 8];
    prevRun = run;
    prevLevel = level;
    run = 0;
  };
  // blocksAt holds one bit per block, so this path handles at most 64 blocks. The other branch
  // produces the same triples in the same order.
  if (blockCount <= 64 && blockCount > 0) {
    // Which blocks have a coefficient at each scan position: zero runs are then skipped
    // a whole position at a time.
    uint64_t blocksAt[64] = {};
    const uint8_t *inverse = scan + 64;
    for (int b = 0; b < blockCount; ++b) {
      // Clears bit 0, the DC, which has already been coded.
      uint64_t m = NonZeroMask(coefs + (int64_t)b * blockStride) & ~1ull;
      while (m) {
        // Turns a raster element into its scan position, so the loop below meets coefficients in
        // coding order.
        blocksAt[inverse[std::countr_zero(m)]] |= 1ull << b;
        m &= m - 1;
      }
    }
    for (int pos = 1; pos < 64; ++pos) {
      uint64_t m = blocksAt[pos];
      if (!m) {
        run += (uint32_t)blockCount;
        continue;
      }
      const int element = scan[pos];
      int next = 0;
      do {
        const int b = std::countr_zero(m);
        m &= m - 1;
        // Adds the blocks skipped since the last nonzero one. With 8 blocks and coefficients in
        // blocks 2 and 5, this adds 2, then 5 - 3 = 2.
        run += (uint32_t)(b - next);
        next = b + 1;
        putCoefficient(coefs[(int64_t)b * blockStride + element]);
      } while (m);
      // Blocks after the last nonzero one carry into the next position's run: 8 - 6 = 2 in that
      // example. A run still pending after the last position is not coded.
      run += (uint32_t)(blockCount - next);
    }
  } else {
    for (int pos = 1; pos < 64; ++pos) {
      const int element = scan[pos];
      for (int b = 0; b < blockCount; ++b) {
        const uint16_t c = coefs[(int64_t)b * blockStride + element];
        if (c == 0) {
          ++run;
          continue;
        }
        putCoefficient(c);
      }
    }
  }
  // Sums the classes from the top down: a level of 5, class 3, is counted in levelCounts 0, 1 and
  // 2.
  int32_t above = 0;
  for (int j = 7; j >= 0; --j) {
    above += perClass[j + 1];
    st.levelCounts[j] = above;
  }
  st.acBits = (int32_t)(sink.Bits() - afterDc);
}

void StoreStats(const ProResCoefStats &st, int32_t *dcChanges, int32_t *levelCounts,
                int32_t *dcBits, int32_t *acBits, int32_t *runBits) {
  // Each output may be null and is then skipped; levelCounts needs room for eight values.
  if (dcChanges) *dcChanges = st.dcChanges;
  if (levelCounts)
    for (int j = 0; j < 8; ++j) levelCounts[j] = st.levelCounts[j];
  if (dcBits) *dcBits = st.dcBits;
  if (acBits) *acBits = st.acBits;
  if (runBits) *runBits = st.runBits;
}

}  // namespace

int ProResCodewordLength(ProResCodebook cb, uint32_t v) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  uint64_t limit = (uint64_t)(s + 1) << k;
  if (v < limit) return (int)(v >> k) + 1 + k;
  // 64-bit arithmetic keeps the sum from wrapping for values near 2^32.
  uint64_t x = v - limit + (1ull << e);
  int n = 64 - std::countl_zero(x);
  // The n significant bits follow n - e + s zeros. For value 2 in 0x28, x is 4 and n is 3, giving
  // 6 - 2 + 0 = 4 bits.
  return 2 * n - e + s;
}

uint64_t ProResCodeword(ProResCodebook cb, uint32_t v) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  uint64_t limit = (uint64_t)(s + 1) << k;
  // The leading zeros show only in the length. In 0x4D, value 5 has quotient 1 and remainder 1:
  // code 5 in 4 bits, 0101.
  if (v < limit) return (1ull << k) | (v & ((1ull << k) - 1));
  return v - limit + (1ull << e);
}

uint32_t ProResReadCodeword(ProResBitReader *r, ProResCodebook cb) {
  int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  uint32_t top = ProResBitReaderPeek32(r);
  int q = top ? std::countl_zero(top) : 32;
  if (q > s) {
    int n = q + e - s;
    // Skips just the zeros: the one that ends them is the top bit of the n bits read next.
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

void ProResDecodeCoefficients(ProResBitReader *reader, int16_t *out, int blockCountShift,
                              int coefficientsPerBlock, int blockShift, const uint8_t *scan) {
  // Works on a copy, so the caller's reader does not advance.
  ProResBitReader r = *reader;
  const int n = 1 << blockCountShift;
  if (ProResBitReaderPeek32(&r) == 0) return;
  uint32_t code = ProResReadCodeword(&r, kFirstDcBook);
  // Undoes SignedCode: 5 gives 2 ^ 0xFFFFFFFF, which is -3.
  int16_t dc = (int16_t)((code >> 1) ^ (0u - (code & 1)));
  out[0] = dc;
  int32_t prev = 3;
  for (int b = 1; b < n; ++b) {
    if (ProResBitReaderPeek32(&r) == 0) return;
    int32_t mag = prev < 0 ? -prev : prev;
    code = ProResReadCodeword(&r, kDcBook[mag < 3 ? mag : 3]);
    int32_t diff = (int32_t)((code >> 1) ^ (0u - (code & 1)));
    // Undoes the encoder's sign flip, in unsigned arithmetic so that no value overflows.
    if (prev < 0) diff = (int32_t)(0u - (uint32_t)diff);
    dc = (int16_t)(uint16_t)((uint32_t)(uint16_t)dc + (uint32_t)diff);
    out[(size_t)b << blockShift] = dc;
    prev = diff;
  }
  const AcTable &table = GetAcTable();
  const uint32_t maxPos = (uint32_t)coefficientsPerBlock * (uint32_t)n;
  // Positions 0 to n - 1 are the DCs, so triples start at n.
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
      // Checked between run and level because a long run may be the last data. A table hit needs
      // no such check, as its level ended within the ten bits.
      if (ProResBitReaderPeek32(&r) == 0) break;
      level = ProResReadCodeword(&r, kCodebooks[li]) + 1u;
    }
    uint32_t sign = ProResBitReaderRead(&r, 1);
    // Keeps the level within int16 and the run small enough that counter + run does not wrap.
    if (run > 2015 || level > 16383) break;
    uint32_t pos = counter + run;
    if (pos >= maxPos) break;
    int16_t v = (int16_t)(sign ? -(int32_t)level : (int32_t)level);
    // The low bits of pos choose the block and the rest the scan position: with four blocks, pos 9
    // is block 1, scan[2].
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
  WriterSink sink(writer);
  ProResCoefStats st;
  EncodeComponent(sink, st, coefs, blockStride, blockCount, scan);
  // Up to 31 bits can still be held in the sink, and they must reach the writer before it is
  // finished.
  sink.Drain();
  ProResBitWriterFinish(writer);
  StoreStats(st, dcChanges, levelCounts, dcBits, acBits, runBits);
  return 0;
}

int64_t ProResCountCoefficients(int32_t *dcChanges, int32_t *levelCounts, int32_t *dcBits,
                                int32_t *acBits, int32_t *runBits, const uint16_t *coefs,
                                int blockStride, int blockCount, const uint8_t *scan,
                                int64_t *counter) {
  CountSink sink;
  // Starts from the caller's total, so the rounding applies to the sum: 3 bits before plus 5 here
  // give 8, not 16.
  sink.bits = *counter;
  ProResCoefStats st;
  EncodeComponent(sink, st, coefs, blockStride, blockCount, scan);
  StoreStats(st, dcChanges, levelCounts, dcBits, acBits, runBits);
  *counter = (sink.bits + 7) & ~(int64_t)7;
  return *counter;
}

const uint8_t *ProResScanTable(int interlaceMode, int hshift) {
  // Checked first, as hshift indexes kScans directly. The returned tables are static and need no
  // freeing.
  if (hshift < 0 || hshift > 3) return nullptr;
  if (interlaceMode == 0) return kScans[0][hshift].data();
  if (interlaceMode == 1 || interlaceMode == 2) return kScans[1][hshift].data();
  return nullptr;
}
