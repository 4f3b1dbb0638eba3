// Reading UV maps as images: sampling that skips invalid map pixels, inverting
// a map numerically, and resampling an image through a map.
#pragma once

#include <cstdint>

class ImgBuffer;

// The map's (red, 1 - green) at (u, v) in 0..1 from the top-left, bilinear over
// the valid corners (mask not 0 with a mask plane, else blue <= 0). False when
// outside, when the map is smaller than 2 x 2 or no corner is valid.
bool SampleUVMap(ImgBuffer* map, double u, double v, double out[2]);
// The image's colour at (u, v), bilinear; with mask non-null also the rounded
// mix of the corners' mask bytes. False as for SampleUVMap's position rule.
bool SampleImageBilinear(ImgBuffer* img, double u, double v, float rgb[3], uint8_t* mask);
// A new width x height map that undoes the map, solved pixel by pixel outward
// from the centre; unsolved pixels hold (1, 1, 1) and mask 0. Null when the map
// cannot be sampled at its centre or the start pixel cannot be solved.
ImgBuffer* InvertUVMap(ImgBuffer* map, int32_t width, int32_t height);
// A new image of the map's size: the source resampled through the map.
ImgBuffer* ApplyUVMap(ImgBuffer* source, ImgBuffer* map);
