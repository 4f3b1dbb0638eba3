// Decoder writers into Y'CbCr destinations: 8-bit "2vuy", "r408", "y408" and "v408" from
// 4:2:2 and 4:4:4 frames (reduced scales too for all but "v408"), and "v216", "w216", "y416"
// and "r4fl" from 4:4:4 frames (full size).
#pragma once

#include <cstdint>

#include "prores/mbwriter.h"

struct ProResYuvWriters {
  ProResMacroblockWriter aligned = nullptr, unaligned = nullptr;
};

// The writers for a destination format, chroma format (2 or 3), alpha choice and scale
// (column and row shifts 0..3); both null when there are none. Reduced scales serve
// "2vuy", "r408" and "y408" only, at shift pairs at most one apart.
ProResYuvWriters ProResSelectYuvWriters(uint32_t format, int32_t chromaFormat, bool hasAlpha,
                                        int32_t hshift = 0, int32_t vshift = 0);

// AVX2 forms of the full-size "y416", "v216" and "w216" writers of 4:4:4 frames (same
// bytes); both null for other formats.
ProResYuvWriters ProResSelectYuv444WritersAvx2(uint32_t format, bool hasAlpha);
