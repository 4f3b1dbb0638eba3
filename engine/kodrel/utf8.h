// UTF-8 helpers and the character-aware script functions. Invalid UTF-8 is
// never rejected: each byte b that starts no valid sequence is a character of
// its own, the code 0xDC00 + b inside these helpers, written back as b.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"

class KdvInterp;

struct Utf8To1252Row {
  int32_t code;
  const char* text;  // Windows-1252 bytes
};
// Sorted by code point without repeats.
extern const Utf8To1252Row Utf8To1252Table[];
extern const int32_t kUtf8To1252Rows;

// The code point of the sequence at p and its length (1 to 4); an invalid
// sequence gives -1 with length 1; the terminating zero gives 0.
int32_t Utf8DecodeChar(const char* p, int32_t& length);
// Empties codes and decodes the text into it; answers the invalid bytes.
int32_t Utf8ToCodes(const char* text, Tab<int32_t>& codes);
// Empties out and encodes the codes (0xDC00-0xDCFF as their raw byte, a raw
// 0 as nothing; negative codes, other surrogates and codes above 0x10FFFF as
// nothing); answers the escaped bytes written.
int32_t CodesToUtf8(const Tab<int32_t>& codes, Str& out);
int32_t Utf8CharCount(const char* text);
// 0-based character index of the first / last occurrence; -1 when none or sub
// is empty.
int32_t Utf8FindFirst(const char* text, const char* sub);
int32_t Utf8FindLast(const char* text, const char* sub);
// The characters from start (negative: from the end) on, at most count of them
// (negative: all); answers the escaped bytes written.
int32_t Utf8Mid(Str& out, const char* text, int32_t start, int32_t count);
// New heap texts (std::malloc) the caller frees.
// A text in the code page (1252; 28591 Latin-1; 65001 copied) as UTF-8.
char* CodePageToUtf8(const char* text, int32_t codePage);
// Precomposed characters as base and combining marks in canonical order,
// ligatures as their letters.
char* Utf8Decompose(const char* text);
// Through a sorted table: bytes below 0x80 copied, other characters looked up,
// 0x95 when missing.
char* Utf8ToSingleByte(const char* text, const Utf8To1252Row* table, int32_t rows);

void RegisterUtf8Builtins(KdvInterp& interp);
