// Coefficient decoding straight from a component's bytes: a 64-bit look-ahead reader
// that refills without a branch, and one table read for each (run, level, sign) triple
// that ends within the look-up bits. The result equals ProResDecodeCoefficients bit for
// bit; longer triples go through the same steps as the reader-based decoder.
#include <bit>
#include <cstring>

#include "prores/entropy.h"

namespace {

// Reads bits most significant first; bytes past the end read as zero. Between refills
// the top `count` bits of buf are the next bits of the stream; after a refill all 64
// are, and count is at least 56.
struct LookAhead {
  const uint8_t *data;
  uint64_t size;
  uint64_t next;  // byte index of the stream bit `count` places below the top
  uint64_t buf;
  int count;

  LookAhead(const uint8_t *d, uint64_t n) : data(d), size(n), next(0), buf(0), count(0) { Refill(); }

  uint64_t Load(uint64_t at) const {
    if (at + 8 <= size) {
      uint64_t v;
      std::memcpy(&v, data + at, 8);
      return __builtin_bswap64(v);
    }
    uint64_t v = 0;
    for (int i = 0; i < 8 && at + i < size; ++i) v |= (uint64_t)data[at + i] << (56 - 8 * i);
    return v;
  }
  void Refill() {
    buf |= Load(next) >> count;
    next += (uint64_t)(63 - count) >> 3;
    count |= 56;
  }
  // n <= count.
  void Consume(int n) {
    buf <<= n;
    count -= n;
  }
  void Skip(int n) {  // any n <= 56
    Consume(n);
    Refill();
  }
  uint32_t Read(int n) {  // 1 <= n <= 32
    const uint32_t v = (uint32_t)(buf >> (64 - n));
    Skip(n);
    return v;
  }
  uint32_t Peek32() const { return (uint32_t)(buf >> 32); }
};

// A codeword exactly as ProResReadCodeword reads it (values beyond 32 bits wrap).
uint32_t ReadCodewordExact(LookAhead &r, ProResCodebook cb) {
  const int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  const uint32_t top = r.Peek32();
  const int q = top ? std::countl_zero(top) : 32;
  if (q > s) {
    const int n = q + e - s;
    r.Skip(q);
    uint32_t x;
    if (n > 32) {
      r.Skip(n - 32);
      x = r.Read(32);
    } else {
      x = r.Read(n);
    }
    return x - (1u << e) + ((uint32_t)(s + 1) << k);
  }
  r.Skip(q + 1);
  const uint32_t low = k ? r.Read(k) : 0;
  return ((uint32_t)q << k) + low;
}

// Codebook classes: by min(previous run, 15) and by min(previous level, 9).
constexpr ProResCodebook kRunBytes[16] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29,
                                          0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x4C};
constexpr ProResCodebook kLevelBytes[10] = {0x04, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};
constexpr ProResCodebook kDcBytes[4] = {0x04, 0x28, 0x4D, 0x70};
constexpr ProResCodebook kFirstDc = 0xB8;

// The six distinct run books and the six distinct level books; a decoding state is the
// pair (run class, level class), 36 in all.
constexpr ProResCodebook kRunClassBook[6] = {0x06, 0x05, 0x04, 0x29, 0x28, 0x4C};
constexpr ProResCodebook kLevelClassBook[6] = {0x04, 0x0A, 0x05, 0x06, 0x28, 0x4C};
constexpr uint8_t kRunClass[16] = {0, 0, 1, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5};
constexpr uint8_t kLevelClass[10] = {0, 1, 2, 3, 0, 4, 4, 4, 4, 5};

inline int StateOf(uint32_t run, uint32_t level) {
  return kRunClass[run < 15 ? run : 15] * 6 + kLevelClass[level < 9 ? level : 9];
}

// A codebook as the arithmetic path uses it: a codeword with q leading zeros is
// q + 1 + k bits long when q <= s, else 2q + e - s bits; its value is its top bits read as
// a number plus (q << k) - 2^k, or plus ((s + 1) << k) - 2^e.
struct Book {
  int32_t s, k, kPlus1, eMinusS, riceAdd, expAdd;
};

constexpr Book MakeBook(ProResCodebook cb) {
  const int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  return Book{s, k, k + 1, e - s, -(1 << k), ((s + 1) << k) - (1 << e)};
}

constexpr Book kRunBooks[6] = {MakeBook(0x06), MakeBook(0x05), MakeBook(0x04),
                               MakeBook(0x29), MakeBook(0x28), MakeBook(0x4C)};
constexpr Book kLevelBooks[6] = {MakeBook(0x04), MakeBook(0x0A), MakeBook(0x05),
                                 MakeBook(0x06), MakeBook(0x28), MakeBook(0x4C)};

// Leading zeros up to which the arithmetic path decodes a codeword: at most 2 * 12 + 3 =
// 27 bits each, so run, level and sign fit in one refill.
constexpr int kArithmeticZeros = 12;

// Length and value of the codeword at the top of bits (q leading zeros, q <= 12).
inline void Codeword(uint64_t bits, int q, const Book &b, int *len, uint32_t *value) {
  const bool exp = q > b.s;
  const int l = exp ? 2 * q + b.eMinusS : q + b.kPlus1;
  const int32_t add = exp ? b.expAdd : b.riceAdd + (q << b.k);
  *len = l;
  *value = (uint32_t)(bits >> (64 - l)) + (uint32_t)add;
}

// Bits of the look-up: a (run, level, sign) triple that ends within them is decoded by one
// table read.
constexpr int kLookupBits = 10;

// Decodes a codeword from the top of an avail-bit pattern; false when it does not end
// within the pattern.
constexpr bool DecodeWithin(uint32_t pattern, int avail, ProResCodebook cb, uint32_t *value, int *length) {
  const int k = cb >> 5, e = (cb >> 2) & 7, s = cb & 3;
  int q = 0;
  while (q < avail && !((pattern >> (avail - 1 - q)) & 1)) ++q;
  if (q >= avail) return false;
  if (q > s) {
    const int len = 2 * q + e - s;
    if (len > avail) return false;
    const int n = q + e - s;
    const uint32_t x = (pattern >> (avail - len)) & ((1u << n) - 1);
    *value = x - (1u << e) + ((uint32_t)(s + 1) << k);
    *length = len;
  } else {
    const int len = q + 1 + k;
    if (len > avail) return false;
    const uint32_t low = k ? (pattern >> (avail - len)) & ((1u << k) - 1) : 0;
    *value = ((uint32_t)q << k) + low;
    *length = len;
  }
  return true;
}

// Two tables with one entry per (state, next kLookupBits bits). step: 0 when the triple
// does not end within the bits, else its length in bits 0..3 and the first entry of the
// next state above them (a multiple of 2^kLookupBits). value: the run in bits 0..5 and the
// signed level above. The steps alone lie on the path from one triple to the next, so they
// are kept small.
struct TripleTable {
  uint16_t step[36 << kLookupBits];
  uint16_t value[36 << kLookupBits];
  TripleTable() {
    static_assert((35 << kLookupBits) < 65536, "next-state offsets fit in 16 bits");
    for (int st = 0; st < 36; ++st)
      for (uint32_t p = 0; p < (1u << kLookupBits); ++p) {
        const uint32_t at = ((uint32_t)st << kLookupBits) + p;
        step[at] = 0;
        value[at] = 0;
        uint32_t run = 0, level = 0;
        int rl = 0, ll = 0;
        if (!DecodeWithin(p, kLookupBits, kRunClassBook[st / 6], &run, &rl)) continue;
        const uint32_t rest = p & ((1u << (kLookupBits - rl)) - 1);
        if (rl >= kLookupBits || !DecodeWithin(rest, kLookupBits - rl, kLevelClassBook[st % 6], &level, &ll)) continue;
        const int len = rl + ll + 1;
        if (len > kLookupBits || run > 63 || level + 1 > 511) continue;
        ++level;
        const bool negative = (p >> (kLookupBits - len)) & 1;
        const int32_t v = negative ? -(int32_t)level : (int32_t)level;
        step[at] = (uint16_t)((uint32_t)len | (uint32_t)StateOf(run, level) << kLookupBits);
        value[at] = (uint16_t)(run | ((uint32_t)v & 1023) << 6);
      }
  }
};

const TripleTable &Triples() {
  static const TripleTable table;
  return table;
}

// A DC codeword: counted zeros while it is short (the top 32 bits are not all zero),
// else the reader-based steps.
inline uint32_t DcCodeword(LookAhead &r, ProResCodebook cb) {
  const int q = std::countl_zero(r.buf);
  if (q > kArithmeticZeros) return ReadCodewordExact(r, cb);
  int len;
  uint32_t value;
  Codeword(r.buf, q, MakeBook(cb), &len, &value);
  r.Skip(len);
  return value;
}

}  // namespace

void ProResDecodeComponent(const uint8_t *data, uint64_t size, int16_t *out, int blockCountShift,
                           int coefficientsPerBlock, int blockShift, const uint8_t *scan) {
  LookAhead r(data, size);
  const int n = 1 << blockCountShift;
  if (r.Peek32() == 0) return;
  uint32_t code = DcCodeword(r, kFirstDc);
  int16_t dc = (int16_t)((code >> 1) ^ (0u - (code & 1)));
  out[0] = dc;
  int32_t prev = 3;
  for (int b = 1; b < n; ++b) {
    if (r.Peek32() == 0) return;
    const int32_t mag = prev < 0 ? -prev : prev;
    code = DcCodeword(r, kDcBytes[mag < 3 ? mag : 3]);
    int32_t diff = (int32_t)((code >> 1) ^ (0u - (code & 1)));
    if (prev < 0) diff = (int32_t)(0u - (uint32_t)diff);
    dc = (int16_t)(uint16_t)((uint32_t)(uint16_t)dc + (uint32_t)diff);
    out[(size_t)b << blockShift] = dc;
    prev = diff;
  }

  const uint16_t *steps = Triples().step;
  const uint16_t *values = Triples().value;
  const uint32_t maxPos = (uint32_t)coefficientsPerBlock * (uint32_t)n;
  const uint32_t blockMask = (uint32_t)n - 1;
  uint32_t counter = (uint32_t)n;
  uint32_t state = (uint32_t)StateOf(4, 2);
  // The reader's state in locals, so that it stays in registers; the slow path takes a copy.
  uint64_t buf = r.buf, next = r.next;
  int count = r.count;
  // After every step all 64 bits of buf are stream bits, so the next look-up bits can be
  // taken before the refill has merged its bytes.
  uint32_t index = (state << kLookupBits) + (uint32_t)(buf >> (64 - kLookupBits));
  for (;;) {
    if ((buf >> 32) == 0) break;
    const uint32_t e = steps[index];
    uint32_t run;
    int32_t v;
    if (e != 0) {
      const uint32_t w = values[index];
      const int len = (int)(e & 15);
      run = w & 63;
      v = (int32_t)(w << 16) >> 22;
      state = e >> kLookupBits;
      const uint64_t shifted = buf << len;
      index = (e & ~15u) + (uint32_t)(shifted >> (64 - kLookupBits));
      count -= len;
      buf = shifted | r.Load(next) >> count;
      next += (uint64_t)(63 - count) >> 3;
      count |= 56;
    } else {
      // Triples longer than the look-up: counted zeros while the codewords are short,
      // else the reader-based steps.
      const int q = std::countl_zero(buf);
      bool done = false;
      if (q <= kArithmeticZeros) {
        int runLen, levelLen;
        uint32_t level;
        Codeword(buf, q, kRunBooks[state / 6], &runLen, &run);
        const uint64_t rest = buf << runLen;
        const int q2 = rest ? std::countl_zero(rest) : 64;
        if (q2 <= kArithmeticZeros) {
          Codeword(rest, q2, kLevelBooks[state % 6], &levelLen, &level);
          level += 1;
          const uint64_t after = rest << levelLen;
          v = (after >> 63) ? -(int32_t)level : (int32_t)level;
          buf = after << 1;
          count -= runLen + levelLen + 1;
          buf |= r.Load(next) >> count;
          next += (uint64_t)(63 - count) >> 3;
          count |= 56;
          if (run > 2015 || level > 16383) break;
          state = (uint32_t)StateOf(run, level);
          done = true;
        }
      }
      if (!done) {
        r.buf = buf, r.next = next, r.count = count;
        run = ReadCodewordExact(r, kRunClassBook[state / 6]);
        if (r.Peek32() == 0) break;
        const uint32_t level = ReadCodewordExact(r, kLevelClassBook[state % 6]) + 1u;
        const uint32_t sign = r.Read(1);
        buf = r.buf, next = r.next, count = r.count;
        if (run > 2015 || level > 16383) break;
        v = sign ? -(int32_t)level : (int32_t)level;
        state = (uint32_t)StateOf(run, level);
      }
      index = (state << kLookupBits) + (uint32_t)(buf >> (64 - kLookupBits));
    }
    const uint32_t pos = counter + run;
    if (pos >= maxPos) break;
    out[((size_t)(pos & blockMask) << blockShift) + scan[pos >> blockCountShift]] = (int16_t)v;
    counter = pos + 1;
  }
}
