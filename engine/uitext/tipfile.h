// Tool-tip translation files: the template that lists every gathered text with
// its key and English text (UTF-8 with a byte-order mark, one record
// `hash,subkey,"text"` a line, CR LF), and the import of a translated copy,
// which sets the replacements of the texts it names.
#pragma once

#include <cstdint>

#include "foundation/str.h"

// Lines of a translation file are read into a buffer of this size; a longer
// line is skipped whole.
constexpr int32_t kTipLineBuffer = 16384;

// The template's first record: the notice written with hash and sub-key 0.
const char* TipFileNotice();

// Appends text with each line end (a CR/LF pair counting as one) as U+21A9 and
// straight double quotes as alternating typographic quotes.
void EscapeTipText(const char* text, Str& out);
// Sets out to text read as UTF-8: U+21A9 becomes CR LF, U+00A0 a space and
// bytes that do not start a well-formed sequence are dropped.
void UnescapeTipText(const char* text, Str& out);
// Reads one comma-separated field (quoted or not) at pos; answers the position
// after it, or null when the line had ended (out then empty).
const char* ParseTipField(const char* pos, Str& out);

// Writes the template of UiTextTable; false when the file cannot be created.
bool ExportTipTexts(const char* path);
// Reads a translated copy and sets the replacements; false when the file
// cannot be opened. Bad lines are logged and skipped.
bool ImportTipTexts(const char* path);
