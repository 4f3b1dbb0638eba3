/*
 * Asks the processor which vector instructions it has and whether the system saves the registers
 * they need, and keeps the answer as a bit word in CpuFeatures. On other processor families the
 * word is 0.
 */
#include "foundation/cpufeat.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The instruction faults unless the system has enabled XSAVE, so the caller tests that bit first.
uint64_t ReadXcr0() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}
#endif

std::atomic<bool> g_checked{false};

}  // namespace

uint32_t DetectCpuFeatures() {
  uint32_t word = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  if (c & (1u << 19)) word |= CPU_SSE41;
  if (c & (1u << 20)) word |= CPU_SSE42;
  if (c & (1u << 0)) word |= CPU_SSE3;
  if (c & (1u << 9)) word |= CPU_SSSE3;
  // The 256-bit registers are usable only when the system saves them (XSAVE
  // enabled and the SSE and AVX state bits set in XCR0).
  bool os_avx = false, os_avx512 = false;
  if (c & (1u << 27)) {
    const uint64_t xcr0 = ReadXcr0();
    os_avx = (xcr0 & 0x6) == 0x6;
    os_avx512 = os_avx && (xcr0 & 0xe0) == 0xe0;
  }
  if (os_avx) {
    if (c & (1u << 28)) word |= CPU_AVX;
    if (c & (1u << 12)) word |= CPU_FMA;
    if (c & (1u << 29)) word |= CPU_F16C;
  }
  // Overwrites a to d, so the leaf 1 bits in c must have been used by now.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    if (os_avx && (b & (1u << 5))) word |= CPU_AVX2;
    if (os_avx512) {
      if (b & (1u << 16)) word |= CPU_AVX512F;
      if (b & (1u << 17)) word |= CPU_AVX512DQ;
      if (b & (1u << 30)) word |= CPU_AVX512BW;
      if (b & (1u << 31)) word |= CPU_AVX512VL;
    }
  }
  if (os_avx && __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & (1u << 4))) word |= CPU_AVXVNNI;
#endif
  return word;
}

// If another file's initialiser called CheckCpuFeatures earlier, g_checked is already set and this
// keeps the value found then.
uint32_t CpuFeatures = CheckCpuFeatures();

uint32_t CheckCpuFeatures() {
  if (!g_checked.exchange(true)) CpuFeatures = DetectCpuFeatures();
  return CpuFeatures;
}
