// JSON text to script values and back. Objects are Lists whose elements carry
// the member names (in the order read, duplicates kept); arrays are Lists
// without names. Text is bytes: UTF-8 passes through unchanged.
#pragma once

#include <cstdint>

#include "kodrel/interp.h"
#include "foundation/str.h"

// Deepest nesting of arrays and objects read or written.
constexpr int32_t kJsonMaxDepth = 256;

// Where reading met its first error.
struct JsonReadError {
  int32_t count = 0;    // errors met
  int32_t offset = -1;  // byte offset of the first from where reading began
  int32_t row = 0;      // its line and column in the text, from 1
  int32_t column = 0;
  Str reason;           // its message
};

// Parses one value at *cursor (a NUL-terminated text) and returns it; null for
// JSON null and after an error. The cursor ends past the closing quote or
// bracket, or on the first character after a number or word; nothing after the
// value is examined and nothing past the NUL is read. Errors are script
// run-time errors of interp at the given script line; the value in error
// becomes null, and an enclosing array or object reads on. error, when given,
// receives where the first error was.
KdvHold JSONread(KdvInterp* interp, const char** cursor, int32_t line, JsonReadError* error = nullptr);

// Appends the JSON text of value (null: "null") to text, indented for the
// nesting depth (callers pass 0); no final line feed. Answers 1, or -1 when a
// value (at any depth) has a type JSON cannot hold or nests deeper than
// kJsonMaxDepth: that is reported as a run-time error at line, the value is
// left out and the enclosing lists are written on.
int JSONwrite(const KdvHold& value, Str& text, int32_t depth, int32_t line);
int JSONwrite(KdvRef* value, Str& text, int32_t depth, int32_t line);
