// The base of the image and movie writers, as far as image buffers use it.
#pragma once

#include <cstdint>

class BaseMovieOutput {
 public:
  virtual ~BaseMovieOutput() = default;

  // Writes one frame of frameWidth x frameHeight pixels of 4 bytes (red, green, blue,
  // alpha), bottom row first, as the next image or movie frame; nonzero on success.
  virtual int WriteFrame32(const uint8_t* pixels) = 0;
  // Writes one float per pixel (rows top to bottom) as a grey frame: 0 white, 1 black,
  // values outside [0, 1] clamped. 0 when the frame memory cannot be had.
  virtual int WriteMonoFloatFrame(const float* values);

  int32_t frameWidth = 0;   // set when the writer is opened
  int32_t frameHeight = 0;
};
