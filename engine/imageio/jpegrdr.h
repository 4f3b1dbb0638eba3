// JPEG stills and sequences: the reader (with the camera data of the EXIF block)
// and the "jpg" writer.
#pragma once

#include "foundation/str.h"
#include "imageio/formats.h"
#include "imageio/reader.h"

// A new image, or null with the reason in err.
ImgBuffer* ReadJPEGImage(const char* path, const ReadOptions* options, Str* err = nullptr);
// Receives the rows of a JPEG decoded from memory, in blue, green, red order.
class JpegRowSink {
 public:
  virtual ~JpegRowSink() = default;
  // Called once with the image size before any row; false stops the decoding.
  virtual bool Begin(int width, int height) = 0;
  virtual void Row(int y, const uint8_t* bgr) = 0;
};
// Decodes a whole JPEG file held in memory with three colour components; false
// with the reason in err when it is damaged, cut short, warned about or refused.
bool DecodeJPEGMemory(const uint8_t* data, size_t size, JpegRowSink& sink, Str* err = nullptr);
// The format's row of the format table.
extern const ImageFormat kJPEGFormat;

// The quality new writers start from (85 until one is chosen).
int JpegLastQuality();
void SetJpegLastQuality(int q);
// The quality a settings text selects: "jpg: %d" its number, "none" 100,
// anything else the last chosen quality.
int ParseJPEGSettings(const char* text);
