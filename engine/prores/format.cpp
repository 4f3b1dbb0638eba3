/*
 * Answers size and header-code questions about a pixel format by a linear search of one constant
 * table; a code without a row gives 0.
 */
#include "prores/format.h"

namespace {

struct FormatRow {
  uint32_t code;
  int32_t bytes;
  int32_t source;
};

// The "w216" row records source code 0, the value an unknown code also gets, so a 0 from
// ProResSourceFormatCode does not prove that the format is missing here.
constexpr FormatRow kFormats[] = {
    {PR_FMT_2VUY, 2, 1},  {PR_FMT_YUVS, 2, 1},  {PR_FMT_V210, 8, 2},   {PR_FMT_V216, 4, 3},
    {PR_FMT_R408, 4, 4},  {PR_FMT_V408, 4, 5},  {PR_FMT_R4FL, 16, 6},  {PR_FMT_ARGB32, 4, 7},
    {PR_FMT_BGRA, 4, 8},  {PR_FMT_L302, 4, 9},  {PR_FMT_N302, 4, 9},   {PR_FMT_B64A, 8, 10},
    {PR_FMT_R10K, 4, 11}, {PR_FMT_B64V, 8, 12}, {PR_FMT_Y408, 4, 13},  {PR_FMT_Y416, 8, 14},
    {PR_FMT_R210, 4, 15}, {PR_FMT_W216, 4, 0},
};

const FormatRow* Find(uint32_t code) {
  for (const FormatRow& r : kFormats)
    if (r.code == code) return &r;
  return nullptr;
}

}  // namespace

int32_t ProResBytesPerPixel(uint32_t format) {
  const FormatRow* r = Find(format);
  return r ? r->bytes : 0;
}

int32_t ProResPixelDivisor(uint32_t format) { return format == PR_FMT_V210 ? 3 : 1; }

int32_t ProResSourceFormatCode(uint32_t format) {
  const FormatRow* r = Find(format);
  return r ? r->source : 0;
}
