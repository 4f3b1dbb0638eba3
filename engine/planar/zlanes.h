// Vector lanes compiled for their instruction sets whatever the baseline: g++ by its
// target pragma, clang by an attribute on every function between BEGIN and END.
#pragma once

#if defined(__clang__)
#define ZV_LANES_BEGIN_SSE41 _Pragma("clang attribute push (__attribute__((target(\"sse4.1\"))), apply_to = function)")
#define ZV_LANES_BEGIN_AVX2 _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZV_LANES_END _Pragma("clang attribute pop")
#else
#define ZV_LANES_BEGIN_SSE41 _Pragma("GCC push_options") _Pragma("GCC target(\"sse4.1\")")
#define ZV_LANES_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZV_LANES_END _Pragma("GCC pop_options")
#endif
