// What every decoder output writer is given for one macroblock.
//
// Sample buffer: the inverse transform's output for one macroblock. Its blocks lie one
// after another, each (8 >> hshift) samples wide and (8 >> vshift) rows high, row by
// row without gaps, as signed 16-bit samples centred on zero: a sample s stands for the
// code s + 2^(P-1) of a P-bit component. Block order: luma Y0 (top left), Y1 (top
// right), Y2 (bottom left), Y3 (bottom right), then chroma in Cb, Cr pairs: for 4:2:2 the
// top pair then the bottom pair (each spanning the macroblock's whole width at half
// horizontal resolution); for 4:4:4 top-left, bottom-left, top-right, bottom-right.
#pragma once

#include <cstdint>

// Writes one macroblock into the output:
//   dst           first byte of this macroblock's columns in the first output row
//   samples       the macroblock sample buffer
//   rowBytes      output row bytes (signed)
//   rows          output rows to write, 1 .. 16 >> vshift
//   alpha         this macroblock's first alpha sample in the destination's alpha sample
//                 type; read only by writers with alpha
//   alphaRowBytes distance between alpha rows
//   matrixCode    colour-matrix code of the frame (1, 6 or 9; RGB writers only)
//   colourMatrix  the destination's custom colour matrix (unused by the built-in writers)
// A writer keeps no state, never fails and clamps every value to the format's codes; it
// touches only its own rows and macroblock columns.
typedef void (*ProResMacroblockWriter)(uint8_t* dst, const int16_t* samples, int32_t rowBytes,
                                       int32_t rows, const void* alpha, int32_t alphaRowBytes,
                                       int32_t matrixCode, const void* colourMatrix);

// Samples of one full-size macroblock: 8 blocks (4:2:2) or 12 blocks (4:4:4) of 64.
constexpr int PR_MB_SAMPLES_422 = 8 * 64;
constexpr int PR_MB_SAMPLES_444 = 12 * 64;

// Working precision P of the samples for a written format: 8 for "2vuy", "r408", "v408"
// and "y408"; 10 for "w216" and "v210"; 13 for every other format.
int32_t ProResWorkingPrecision(uint32_t writtenFormat);
