// Shared helpers of the bundle tests.
#pragma once

#include <cstdint>

inline uintptr_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }
