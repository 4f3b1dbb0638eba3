// Unpredictable random values from the operating system, for whatever guards
// access: port choices, access codes, PINs, protocol challenges. Every function
// reports failure instead of handing back a predictable value.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills n bytes; false (and the buffer's contents meaningless) when the system
// source cannot be read.
bool SecureRandomBytes(void* buffer, size_t n);

// One uniformly distributed 32-bit value into *out; false on failure.
bool SecureRandomU32(uint32_t* out);

// A value uniformly distributed in 0..bound-1 (no modulo bias) into *out;
// false on failure or when bound is 0.
bool SecureRandomBelow(uint32_t bound, uint32_t* out);
