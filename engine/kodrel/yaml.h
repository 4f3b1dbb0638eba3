// YAML text to script values and back, for a fixed subset: block sequences
// and mappings by indentation, inline [] lists and {} maps, plain, single-
// and double-quoted scalars and "---" document separators. Keyed lists are
// mappings, lists without keys sequences; numbers, booleans, strings and
// null are scalars.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "kodrel/kdvcore.h"

// Deepest nesting of inline lists and maps read.
constexpr int32_t kYamlMaxDepth = 256;

// Empties out, then writes the value: a list without keys one document per
// element, each followed by "\n---\n"; anything else as one document. 1.
int32_t YamlFromValue(KdvRef* value, int32_t line, Str& out);
// Appends the YAML text of value (null: "null") at the nesting depth; values
// of other types are reported at line and left out. Always 1.
int32_t YAMLwrite(KdvRef* value, Str& out, int32_t depth, int32_t line);
// A new list with one element per document (null for an empty document); on
// the first syntax error the run-time error "at YAML line %d: %s" at line,
// and null.
KdvRef* YamlToValue(KdvInterp* interp, const char* text, int32_t line);
// A plain scalar's value: true and false (any case) booleans, null (any case)
// nothing, numbers (IsNumberText) numbers, else the string.
KdvRef* ScalarFromText(KdvInterp* interp, const char* text, int32_t line);
// 1 when the whole text is a decimal number: sign, digits with an optional
// point (one digit at least), an optional exponent with digits.
int32_t IsNumberText(const char* text);
