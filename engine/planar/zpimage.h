// Planar float images: one to four channels of a frame region (or a computed image),
// each line holding its channels one after another, every channel padded from wid to
// cstride floats (a multiple of 16) with zeros, the buffer 64-byte aligned.
#pragma once

#include <cstdint>

// An integer pixel rectangle of a frame; x1 and y1 exclusive.
struct PlnRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};

// Line r of channel k starts at data + r * lstride + k * cstride. With 2 or 4 channels,
// channel 0 is a weight mask (0 .. 1) and the rest the image.
struct ZPImage {
  float* data = nullptr;
  int32_t wid = 0;
  int32_t hei = 0;
  int32_t cstride = 0;  // wid rounded up to a multiple of 16
  int32_t lstride = 0;  // cstride * nchan
  int32_t nchan = 0;
  float maxval = 1.0f;    // largest value the source can hold
  float whiteval = 1.0f;  // value of full white
  int32_t x0 = 0;         // first sample's column in the full frame
  int32_t y0 = 0;
  int32_t fullwid = 0;  // size of the frame cut from (0 when computed)
  int32_t fullhei = 0;

  ZPImage() = default;
  ~ZPImage();
  ZPImage(const ZPImage&) = delete;
  ZPImage& operator=(const ZPImage&) = delete;

  float* Line(int r, int k = 0) { return data + static_cast<int64_t>(r) * lstride + static_cast<int64_t>(k) * cstride; }
  const float* Line(int r, int k = 0) const {
    return data + static_cast<int64_t>(r) * lstride + static_cast<int64_t>(k) * cstride;
  }

  // A new image of nchan + 1 channels: channel 0 the mask's lines, then this image's
  // channels; this image's values and frame placement. Neither input changes.
  // This image has 1 or 3 channels, the mask 1 channel of the same size (internal
  // errors otherwise). Null when memory runs out.
  ZPImage* AddMaskChannel(const ZPImage* zmsk) const;
};

// wid x hei x nchan, zero-filled, maxval and whiteval 1, no frame placement; null when
// the size is not positive or memory runs out. clear false leaves the samples
// unset, for makers that write every float of every line.
ZPImage* NewZPImage(int wid, int hei, int nchan, bool clear = true);
// A one-channel mask in which every sample counts (1 over wid, padding 0).
ZPImage* NewZPMask(int wid, int hei);
