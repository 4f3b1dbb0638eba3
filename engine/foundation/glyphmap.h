// Glyph maps of the bitmap fonts: for each Unicode character a font can draw,
// the bytes of the font's own code page that draw it.
#pragma once

#include <cstdint>
#include <string>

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

// Reads a glyph-map file that comes from outside: as ReadGlyphMap, but a byte
// token of odd length leaves the table as it was and answers -1 with the reason
// in why (when given) instead of stopping the program.
int32_t ReadGlyphMapChecked(const char* path, std::string* why);

// The map that serves while the table is empty: the Windows-1252 code page,
// its five undefined bytes as themselves, and stand-ins for further characters
// (sorted by code point).
struct BuiltinGlyph {
  int32_t code;
  const char* text;
};
extern const BuiltinGlyph kBuiltinGlyphMap[];
extern const int32_t kBuiltinGlyphCount;

// The bytes that draw code point cp with the loaded table, or the built-in map
// while none is loaded; null when the map has no entry.
const char* GlyphTextFor(int32_t cp);

// Converts UTF-8 text to font codes: bytes below 0x80 stay, every character
// the map lacks (and every malformed sequence) becomes the byte 0x95.
std::string MapUtf8ToFontCodes(const char* text);
