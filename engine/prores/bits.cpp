/*
 * Sets up the bit reader's cache and the bit writer's space limit, and flushes the writer at the
 * end. A writer must be initialised before the first put and finished before its bytes are
 * counted.
 */
#include "prores/bits.h"

#include <algorithm>

void ProResBitReaderInit(ProResBitReader *r, const uint8_t *data, uint64_t length) {
  const uint8_t *p = data;
  const uint8_t *end = data + length;
  uint32_t high = 0;
  if (length >= 4) {
    high = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    p += 4;
    r->padBits = 0;
  } else {
    for (uint64_t i = 0; i < length; ++i) high |= (uint32_t)p[i] << (24 - 8 * i);
    p = end;
    r->padBits = (int32_t)(32 - 8 * length);
  }
  uint32_t low = 0;
  r->lowBits = 0;
  uintptr_t mis = (uintptr_t)p & 3;
  // Taking 1 to 3 bytes here puts next on a 4-byte boundary, so refills read aligned words.
  if (mis != 0 && (uint64_t)(end - p) >= 4 - mis) {
    int n = (int)(4 - mis);
    for (int i = 0; i < n; ++i) low |= (uint32_t)p[i] << (24 - 8 * i);
    p += n;
    r->lowBits = 8 * n;
  }
  r->cache = (uint64_t)high << 32 | low;
  r->next = p;
  uint64_t rest = (uint64_t)(end - p);
  r->wordEnd = p + (rest & ~(uint64_t)3);
  r->end = end;
}

void ProResBitWriterInit(ProResBitWriter *w, uint8_t *out, uint64_t bytes) {
  w->chunkBits = std::min<uint64_t>(bytes, 8) * 8;
  w->restBits = bytes * 8 - w->chunkBits;
  w->freeBits = w->chunkBits;
  w->acc = 0;
  w->flushedBits = 0;
  w->next = out;
}

void ProResBitWriterFinish(ProResBitWriter *w) {
  uint64_t u = w->chunkBits - w->freeBits;
  if (u > 0) {
    // Left-justifies the pending bits, so the last byte is padded with zeros: 13 bits go out as 2
    // bytes.
    uint64_t top = w->acc << (64 - u);
    uint64_t bytes = (u + 7) / 8;
    for (uint64_t i = 0; i < bytes; ++i) {
      *w->next++ = (uint8_t)(top >> (56 - 8 * i));
      w->flushedBits += 8;
    }
  }
  // With all three at 0 the writer is closed and later puts are ignored.
  w->chunkBits = 0;
  w->restBits = 0;
  w->freeBits = 0;
}
