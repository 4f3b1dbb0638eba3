// Processor features, detected once; kernels choose their code paths by them.
#pragma once

#include <cstdint>

enum : uint32_t {
  CPU_SSE41 = 0x1,
  CPU_SSE42 = 0x2,
  CPU_SSE3 = 0x4,
  CPU_SSSE3 = 0x8,
  CPU_F16C = 0x10,
  CPU_AVX = 0x20,
  CPU_AVX2 = 0x40,
  CPU_FMA = 0x80,
  CPU_AVX512F = 0x100,
  CPU_AVX512DQ = 0x200,
  CPU_AVX512BW = 0x400,
  CPU_AVX512VL = 0x800,
  CPU_AVXVNNI = 0x1000,  // 256-bit multiply-add with accumulate
};

// The feature word. Filled when the engine is loaded; tests may clear bits (while no
// kernel runs) to force the plain code paths.
extern uint32_t CpuFeatures;

// Computes the word on the first call and returns it; later calls return it unchanged.
uint32_t CheckCpuFeatures();

// What the processor and operating system support, computed afresh.
uint32_t DetectCpuFeatures();
