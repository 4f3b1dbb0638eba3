// Glyph maps of the bitmap fonts: for each Unicode character a font can draw,
// the bytes of the font's own code page that draw it.
#pragma once

#include <cstdint>

#include "foundation/tab.h"

struct GlyphEntry {
  int32_t code;  // Unicode code point
  char* text;    // the bytes that draw it, zero-terminated; owned by the table
};

// The program-wide glyph table, sorted by code point after every load.
extern Tab<GlyphEntry> GlyphTable;

// Adds the entries of a glyph-map file ("<font>_map.txt") to the table and
// sorts it. Answers the entry count after the load, 0 when the file cannot be
// opened. Each line: a hexadecimal code point, blanks, hexadecimal byte pairs
// ("00" adds no byte); other lines are skipped.
int32_t ReadGlyphMap(const char* path);

// Empties the table and frees its texts.
void ClearGlyphMap();
