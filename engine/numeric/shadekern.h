// Vertex shading and index interleaving loops of the mesh renderer.
#pragma once

#include <cstdint>

// Diffuse shading of vertex k. position and normal hold 3 floats per vertex, lights
// 3 floats per light (a direction when its lightKind entry is non-zero, else a
// position), colour 4 floats. The normal and light vectors are normalised with the
// processor's approximate reciprocal square root (about 12 bits). With lights the
// intensity is the sum of the positive N.L over the lights, divided by the light
// count when there are several; without, -(N.P) for the normalised vertex position
// (a light at the eye, not clamped). outColour (4 floats per vertex) gets
// intensity x colour; outPacked alphaBits | the three channels, red in bits 0-7,
// each round(intensity x channel x 255) clamped to 0..255. Either output may be null.
void ShadeVertex(int32_t k, const float* position, const float* normal, const float* colour, int32_t nlight,
                 const float* lights, const int32_t* lightKind, uint32_t alphaBits, float* outColour,
                 uint32_t* outPacked);

// out[2i] = first[i], out[2i+1] = second[i] for i < count.
void InterleaveI32Pairs(const int32_t* first, const int32_t* second, int32_t count, int32_t* out);
// The same from floats, each rounded to the nearest integer, ties to even.
void InterleaveRoundF32Pairs(const float* first, const float* second, int32_t count, int32_t* out);
