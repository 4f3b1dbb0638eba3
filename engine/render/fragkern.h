// Span application kernels of the fragment renderer: a plain form and SSE2 and
// AVX2 forms whose results are bit-identical to it (pixel i of a span takes the
// depth z + i * dz, rounded as the plain form rounds it).
#pragma once

#include <cstdint>

#include "render/fragbuf.h"

// c: the span's first colour pixel (null: no colour target); d: its first depth.
using FragSpanKernel = void (*)(const FragSpan& s, int32_t* c, float* d);

void FragSpanPlain(const FragSpan& s, int32_t* c, float* d);
void FragSpanSse2(const FragSpan& s, int32_t* c, float* d);
void FragSpanAvx2(const FragSpan& s, int32_t* c, float* d);

// path: 0 plain, 1 SSE2, 2 AVX2, anything else the best that CpuFeatures allows.
FragSpanKernel ChooseFragKernel(int32_t path);
// The path Render uses (-1: by CpuFeatures); tests set it.
extern int32_t FragSpanPath;
