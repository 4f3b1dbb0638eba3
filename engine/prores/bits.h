// Most-significant-bit-first bit reader and writer for slice data.
#pragma once

#include <cstdint>

struct ProResBitReader {
  uint64_t cache;          // next bit is bit 63
  int32_t lowBits;         // valid bits in the low half (0..32); the high half is always full
  const uint8_t *next;     // next byte not in the cache
  const uint8_t *wordEnd;  // whole 4-byte words are read up to here
  const uint8_t *end;
  int32_t padBits;         // zero bits supplied past the end, at most 63
};

struct ProResBitWriter {
  uint64_t flushedBits;
  uint64_t chunkBits;
  uint64_t restBits;
  uint8_t *next;
  uint64_t acc;
  uint64_t freeBits;
};

void ProResBitReaderInit(ProResBitReader *reader, const uint8_t *data, uint64_t length);

// Fetches one 32-bit word into the cache when the low half ran empty.
inline void ProResBitReaderRefill(ProResBitReader *r) {
  if (r->lowBits >= 0) return;
  uint32_t word;
  if (r->next < r->wordEnd) {
    const uint8_t *p = r->next;
    word = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    r->next += 4;
  } else {
    word = 0;
    int taken = 0;
    while (r->next < r->end && taken < 4) {
      word |= (uint32_t)*r->next++ << (24 - 8 * taken);
      ++taken;
    }
    r->padBits += 32 - 8 * taken;
    if (r->padBits > 63) r->padBits = 63;
  }
  r->cache |= (uint64_t)word << (-r->lowBits);
  r->lowBits += 32;
}

inline void ProResBitReaderSkip(ProResBitReader *r, int n) {
  if (n == 0) return;
  r->cache <<= n;
  r->lowBits -= n;
  ProResBitReaderRefill(r);
}

inline uint32_t ProResBitReaderRead(ProResBitReader *r, int n) {
  uint32_t v = (uint32_t)(r->cache >> (64 - n));
  ProResBitReaderSkip(r, n);
  return v;
}

// The top 32 bits without consuming them.
inline uint32_t ProResBitReaderPeek32(const ProResBitReader *r) { return (uint32_t)(r->cache >> 32); }

void ProResBitWriterInit(ProResBitWriter *writer, uint8_t *out, uint64_t bytes);

inline void ProResBitWriterStore64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (56 - 8 * i));
}

void ProResBitWriterFinish(ProResBitWriter *w);

// Appends the low n bits of value (n <= 32).
inline void ProResBitWriterPut(ProResBitWriter *w, uint32_t value, int n) {
  if (n == 0) return;
  uint64_t v = n == 32 ? value : (value & ((1u << n) - 1));
  if ((uint64_t)n < w->freeBits) {
    w->acc = (w->acc << n) | v;
    w->freeBits -= n;
    return;
  }
  if (w->chunkBits == 0) return;  // closed
  uint64_t k = n - w->freeBits;
  if (w->restBits >= 64) {
    uint64_t hi = w->freeBits == 64 ? 0 : w->acc << w->freeBits;
    ProResBitWriterStore64(w->next, hi | (v >> k));
    w->next += 8;
    w->flushedBits += 64;
    w->restBits -= 64;
    w->acc = k ? (v & ((1ull << k) - 1)) : 0;
    w->freeBits = 64 - k;
  } else if (w->freeBits + w->restBits < (uint64_t)n) {
    ProResBitWriterFinish(w);
  } else if (w->restBits > 0) {
    uint64_t hi = w->freeBits == 64 ? 0 : w->acc << w->freeBits;
    ProResBitWriterStore64(w->next, hi | (v >> k));
    w->next += 8;
    w->flushedBits += 64;
    w->chunkBits = w->restBits;
    uint64_t oldRest = w->restBits;
    w->restBits = 0;
    w->acc = k ? (v & ((1ull << k) - 1)) : 0;
    w->freeBits = oldRest - k;
  } else {
    w->acc = (n == 64 ? 0 : w->acc << n) | v;
    w->freeBits = 0;
  }
}

// Bits written so far.
inline uint64_t ProResBitWriterBits(const ProResBitWriter *w) {
  return w->flushedBits + w->chunkBits - w->freeBits;
}
