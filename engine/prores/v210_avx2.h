// The "v210" row packer with the whole groups of each row packed by vector shuffles
// (processors with AVX2); the same bytes as ProResPackV210, which packs a last partial
// group.
#pragma once

#include <cstdint>

void ProResPackV210Avx2(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                        int32_t destinationRowBytes, int32_t width, int32_t rows);
