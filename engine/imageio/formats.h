// The format table: one row per still-image format with the extensions it is
// known by, the test of a file's bytes, its reader and its writer. The still
// reader (by extension, or by bytes for a name without one) and the writer
// factory read this one table; each format's file defines its own row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/reader.h"

// Reads one still file: a new image the caller owns, or null with the reason in
// err (when given). Never shows a message.
using StillReadFn = ImgBuffer* (*)(const char* path, const ReadOptions* options, Str* err);

// What a file is recognised by: its first 16 bytes and its last 26 (each zero
// filled, with the count read).
struct FileProbe {
  uint8_t head[16] = {};
  size_t headLen = 0;
  uint8_t tail[26] = {};
  size_t tailLen = 0;

  // True when the file starts with the n bytes of magic.
  bool Starts(const char* magic, size_t n) const { return headLen >= n && std::memcmp(head, magic, n) == 0; }
};

struct ImageFormat {
  const char* name;  // "JPEG", "TIFF", ...
  // With the dot, compared without regard to case. The first is the format's
  // own: what a guess by bytes answers and, without its dot, the only
  // extension the writer factory takes.
  const char* extensions[3];
  bool (*test)(const FileProbe& bytes);  // null: known by extension only
  StillReadFn read;                      // null: no reader here
  MovieOutputMaker write;                // null: no writer
};

// Every row, in the order extensions and byte tests are tried.
std::span<const ImageFormat* const> ImageFormats();
// The row that lists the extension (with its dot); null when none does.
const ImageFormat* FindImageFormat(const char* ext);
// The row whose writer takes the extension (no dot); null when none.
const ImageFormat* FindImageWriter(const char* ext);
// The first row whose test the bytes pass; null when none does.
const ImageFormat* ImageFormatOfBytes(const FileProbe& bytes);
// Reads the bytes the tests look at; false when the file cannot be opened.
bool ProbeFile(const char* path, FileProbe& out);
