/*
 * Reads frame and picture headers through a chain of byte buffers, writes the encoder's frame
 * header and supplies the quantisation matrices. The chain functions let a header straddle pieces
 * and give zeros past the end, so the parsers can read first and judge sizes afterwards. The
 * picture parser takes its dimensions from its caller, not from a parsed frame header, and derives
 * the slice counts from them. Results go into structs the caller owns, and no state is kept
 * between calls.
 */
#include "prores/frame.h"

#include <bit>
#include <cstring>

#include "prores/format.h"

uint8_t ProResChainByte(const ProResByteChain &cursor, uint64_t k) {
  const ProResByteChain *p = &cursor;
  while (p) {
    // Here k is relative to the current piece. With pieces of 3 and 5 bytes, offset 4 becomes
    // offset 1 of the second; an empty piece is passed over because no k is below 0.
    if (k < p->length) return p->data[k];
    k -= p->length;
    p = p->next;
  }
  return 0;
}

uint32_t ProResChainU16(const ProResByteChain &c, uint64_t k) {
  // Direct access needs both bytes in this piece; a value split across pieces takes the slower
  // walk below.
  if (k + 2 <= c.length) return (uint32_t)c.data[k] << 8 | c.data[k + 1];
  return (uint32_t)ProResChainByte(c, k) << 8 | ProResChainByte(c, k + 1);
}

uint32_t ProResChainU32(const ProResByteChain &c, uint64_t k) {
  if (k + 4 <= c.length)
    return (uint32_t)c.data[k] << 24 | (uint32_t)c.data[k + 1] << 16 | (uint32_t)c.data[k + 2] << 8 | c.data[k + 3];
  return ProResChainU16(c, k) << 16 | ProResChainU16(c, k + 2);
}

ProResByteChain ProResChainAdvance(const ProResByteChain &cursor, uint64_t n) {
  ProResByteChain c = cursor;
  while (true) {
    // A position exactly at the end of a piece moves on to the start of the next, so the cursor
    // points at readable data where there is any. At the end of the last piece it stays there with
    // length 0.
    if (n < c.length || (n == c.length && !c.next)) {
      c.data += n;
      c.length -= n;
      return c;
    }
    n -= c.length;
    if (!c.next) return ProResByteChain{};
    c = *c.next;
  }
}

uint64_t ProResChainRemaining(const ProResByteChain &cursor) {
  uint64_t total = 0;
  for (const ProResByteChain *p = &cursor; p; p = p->next) total += p->length;
  return total;
}

void ProResChainCopy(const ProResByteChain &cursor, uint8_t *out, uint64_t n) {
  const ProResByteChain *p = &cursor;
  while (n > 0 && p) {
    uint64_t take = p->length < n ? p->length : n;
    // An empty piece may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (take) std::memcpy(out, p->data, take);
    out += take;
    n -= take;
    p = p->next;
  }
  if (n) std::memset(out, 0, n);
}

namespace {

constexpr uint8_t kLuma[5][64] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3,
     2, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 4, 2, 2, 2, 2, 3, 3, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5,
     4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 6, 4, 4, 4, 4, 5, 5, 6, 7, 4, 4, 4, 4, 5, 6, 7, 7},
    {4, 4, 5, 5, 6, 7, 7, 9,  4, 4, 5, 6, 7, 7, 9,  9,  5, 5, 6, 7, 7,  9,  9,  10, 5, 5, 6, 7, 7,  9,  9,  10,
     5, 6, 7, 7, 8, 9, 10, 12, 6, 7, 7, 8, 9, 10, 12, 15, 6, 7, 7, 9, 10, 11, 14, 17, 7, 7, 9, 10, 11, 14, 17, 21},
    {4,  5,  6,  7,  9,  11, 13, 15, 5,  5,  7,  8,  11, 13, 15, 17, 6,  7,  9,  11, 13, 15, 15, 17,
     7,  7,  9,  11, 13, 15, 17, 19, 7,  9,  11, 13, 14, 16, 19, 23, 9,  11, 13, 14, 16, 19, 23, 29,
     9,  11, 13, 15, 17, 21, 28, 35, 11, 13, 16, 17, 21, 28, 35, 41},
    {4,   7,   9,   11,  13,  14,  15,  255, 7,   7,   11,  12,  14,  15,  255, 255,
     9,   11,  13,  14,  15,  255, 255, 255, 11,  11,  13,  14,  255, 255, 255, 255,
     11,  13,  14,  255, 255, 255, 255, 255, 13,  14,  255, 255, 255, 255, 255, 255,
     13,  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}};

constexpr uint8_t kChroma4[64] = {
    4,   7,   9,   11,  13,  14,  255, 255, 7,   7,   11,  12,  14,  255, 255, 255,
    9,   11,  13,  14,  255, 255, 255, 255, 11,  11,  13,  14,  255, 255, 255, 255,
    11,  13,  14,  255, 255, 255, 255, 255, 13,  14,  255, 255, 255, 255, 255, 255,
    13,  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

constexpr uint8_t kFlat[64] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                               4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                               4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

}  // namespace

const uint8_t *ProResProfileMatrix(int32_t profile, bool chroma) {
  // A profile outside 0 to 4 falls back to 2, which keeps the table index in range.
  if (profile < 0 || profile > 4) profile = 2;
  if (!chroma) return kLuma[profile];
  // Profiles 0 and 1 share the luma table of profile 1 for chroma, profiles 2 and 3 reuse their
  // own luma table, and 4 has a separate one.
  if (profile <= 1) return kLuma[1];
  if (profile == 4) return kChroma4;
  return kLuma[profile];
}

const uint8_t *ProResFlatMatrix() { return kFlat; }

uint32_t ProResSourceFormatFromCode(int32_t code) {
  // Reverse of ProResSourceFormatCode, indexed by the four-bit code. Formats "l302" and "n302" are
  // both written as 9, so either reads back as "n302".
  static const uint32_t kFormats[16] = {0,           PR_FMT_2VUY, PR_FMT_V210, PR_FMT_V216,
                                        PR_FMT_R408, PR_FMT_V408, PR_FMT_R4FL, PR_FMT_ARGB32,
                                        PR_FMT_BGRA, PR_FMT_N302, PR_FMT_B64A, PR_FMT_R10K,
                                        PR_FMT_B64V, PR_FMT_Y408, PR_FMT_Y416, PR_FMT_R210};
  return code >= 0 && code < 16 ? kFormats[code] : 0;
}

int32_t ProResParseFrameHeader(ProResFrameHeader *h, const ProResByteChain &c) {
  // 148 is the longest header read here: 20 fixed bytes and two matrices of 64. The zero-padded
  // copy lets the fixed indexes below work on shorter input.
  uint8_t b[148];
  ProResChainCopy(c, b, sizeof b);
  *h = ProResFrameHeader();
  // A second header layout, recognised by these two bytes; its size comes to 18 + 6 = 24. The
  // fields it does not set, such as alpha type and matrix flags, keep their defaults. Headers from
  // ProResWriteFrameHeader hold "vo" here and cannot match.
  if (b[4] == 0x01 && b[5] == 0x12) {
    h->headerSize = b[5] + 6;
    h->width = b[6] << 8 | b[7];
    h->height = b[8] << 8 | b[9];
    // Values below 0x40 mean progressive; above that the low four bits decide, so 0x4E gives 2 and
    // 0x43 gives 1.
    h->interlaceMode = b[16] < 0x40 ? 0 : ((b[16] & 15) == 14 ? 2 : 1);
    h->chromaFormat = b[17] >> 6;
    h->colourPrimaries = b[18];
    h->transferCharacteristic = b[19];
    h->matrixCoefficients = b[20];
    return h->headerSize;
  }
  int32_t size = b[0] << 8 | b[1];
  if (size < 20 || b[3] > 1) return 0;
  h->headerSize = size;
  h->width = b[8] << 8 | b[9];
  h->height = b[10] << 8 | b[11];
  h->chromaFormat = b[12] >> 6;
  h->interlaceMode = (b[12] >> 2) & 3;
  h->colourPrimaries = b[14];
  h->transferCharacteristic = b[15];
  h->matrixCoefficients = b[16];
  h->sourcePixelFormat = ProResSourceFormatFromCode(b[17] >> 4);
  h->alphaType = b[17] & 15;
  h->loadLumaMatrix = (b[19] >> 1) & 1;
  h->loadChromaMatrix = b[19] & 1;
  int at = 20;
  if (h->loadLumaMatrix) {
    std::memcpy(h->lumaMatrix, b + at, 64);
    at += 64;
  }
  // The chroma matrix has no fixed place: it starts at byte 84 after a luma matrix, but at byte 20
  // when none was loaded.
  if (h->loadChromaMatrix) std::memcpy(h->chromaMatrix, b + at, 64);
  return size;
}

int32_t ProResWriteFrameHeader(const ProResFrameHeader *h, uint8_t *out, int32_t profile) {
  std::memset(out, 0, 148);
  out[0] = 0;
  out[1] = 148;
  // Byte 3 is 0 only for 4:2:2 without alpha, otherwise 1; the parser rejects anything higher.
  out[3] = (h->chromaFormat == 2 && h->alphaType == 0) ? 0 : 1;
  std::memcpy(out + 4, "vomk", 4);
  out[8] = (uint8_t)(h->width >> 8);
  out[9] = (uint8_t)h->width;
  out[10] = (uint8_t)(h->height >> 8);
  out[11] = (uint8_t)h->height;
  // Must mirror the shifts in ProResParseFrameHeader: chroma format 2 with interlace mode 1 gives
  // 0x84.
  out[12] = (uint8_t)(h->chromaFormat << 6 | (h->interlaceMode & 3) << 2);
  out[13] = (uint8_t)(h->aspectRatioCode << 4 | (h->frameRateCode & 15));
  out[14] = (uint8_t)h->colourPrimaries;
  out[15] = (uint8_t)h->transferCharacteristic;
  out[16] = (uint8_t)h->matrixCoefficients;
  out[17] = (uint8_t)(ProResSourceFormatCode(h->sourcePixelFormat) << 4 | (h->alphaType & 15));
  // Sets both matrix flags, so the parser expects luma at byte 20 and chroma at byte 84, as
  // written below.
  out[19] = 3;
  const uint8_t *luma = ProResProfileMatrix(profile, false), *chroma = ProResProfileMatrix(profile, true);
  for (int i = 0; i < 64; ++i) {
    // The encoder's marker 255 is not stored; the header carries 63 in those places, whose
    // coefficients are always zero.
    out[20 + i] = luma[i] == 255 ? 63 : luma[i];
    out[84 + i] = chroma[i] == 255 ? 63 : chroma[i];
  }
  return 148;
}

int32_t ProResSlicesPerRow(int32_t macroblockWidth, int32_t log2Width) {
  // Whole slices, plus one narrower slice for each set bit of the remainder. For 45 macroblocks
  // and slices of 8 that is 5 whole ones and a remainder of 5 = 4 + 1, hence 7 slices.
  return (macroblockWidth >> log2Width) + std::popcount((uint32_t)(macroblockWidth & ((1 << log2Width) - 1)));
}

uint32_t ProResPictureSize(const ProResByteChain &cursor) { return ProResChainU32(cursor, 1); }

ProResPictureLayout *ProResParsePictureHeaderAt(ProResPictureLayout *layout, const ProResByteChain &cursor,
                                                int32_t width, int32_t lines) {
  // The picture pointer is the caller's and must survive the reset, also on the early returns.
  const ProResPictureContext *picture = layout->picture;
  *layout = ProResPictureLayout();
  layout->picture = picture;
  uint64_t available = ProResChainRemaining(cursor);
  uint8_t b0 = ProResChainByte(cursor, 0);
  // The top five bits of the first byte are the header size. Requiring 0x40 means at least 8
  // bytes, so byte 7 read below lies inside the header.
  if (available == 0 || b0 < 0x40 || available < (uint64_t)(b0 >> 3)) return layout;
  if (width <= 0 || lines <= 0) return layout;
  int32_t l = (ProResChainByte(cursor, 7) >> 4) & 3;
  layout->headerBytes = b0 >> 3;
  // Partial macroblocks count as whole: 1920 by 1080 gives 120 by 68, and with slices of 8 that
  // makes 15 per row and 1020 in all.
  layout->macroblockWidth = (width + 15) / 16;
  layout->macroblockHeight = (lines + 15) / 16;
  layout->sliceWidth = 1 << l;
  layout->slicesPerRow = ProResSlicesPerRow(layout->macroblockWidth, l);
  layout->sliceCount = layout->slicesPerRow * layout->macroblockHeight;
  return layout;
}
