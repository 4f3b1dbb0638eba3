// Byte string with a 24-byte inline buffer for short texts, plus the path and
// text utilities used across the program.
#pragma once

#include <cstdint>

class Str {
 public:
  static constexpr int32_t kInlineSize = 24;  // texts of up to 23 characters live inline
  static constexpr int32_t kMaxLen = 0x7fffffe0;  // longest text; longer results are internal errors

  Str() noexcept { buf_[0] = 0; }
  ~Str();
  Str(const Str& o);
  Str(Str&& o) noexcept;
  Str& operator=(const Str& o);
  Str& operator=(Str&& o) noexcept;

  static Str FromCStr(const char* s);

  const char* Text() const { return heap_ ? heap_ : buf_; }
  int32_t Len() const { return len_; }
  // The character at idx; 0 when idx is outside the text.
  char CharAt(int32_t idx) const {
    return static_cast<uint32_t>(idx) < static_cast<uint32_t>(len_) ? Text()[idx] : 0;
  }
  // Size of the heap block in bytes; 0 while the text is inline.
  int32_t HeapSize() const { return heap_ ? heapSize_ : 0; }

  void Assign(const char* s);
  void AssignStr(const Str& o);
  void AssignInt(int32_t v);
  // Takes ownership of a C-heap (malloc) text; null empties the string.
  void Adopt(char* s);
  // Substring from start (negative counts from the end) of count characters
  // (negative: to the end).
  void AssignMid(const Str& src, int32_t start, int32_t count);
  void AssignMidCStr(const char* src, int32_t start, int32_t count);
  void Clear();
  // printf-style; results of any length are kept whole.
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  void Append(const char* s);
  void AppendStr(const Str& o);
  void AppendChar(char c);
  void AppendInt(int32_t v);
  void AppendDouble(double v);

  // Byte-wise comparison: -1, 0 or 1.
  int Compare(const Str& o) const;
  // ASCII case-insensitive comparison: negative, 0 or positive.
  int CompareNoCase(const Str& o) const;
  // Index of the first occurrence of c, -1 when absent.
  int32_t Find(char c) const;
  // First position of needle ignoring ASCII case; -1 when none or needle is null.
  int32_t FindNoCase(const char* needle) const;
  // Stores c at idx (ignored outside the text); 0 cuts the text there.
  void SetCharAt(int32_t idx, char c);

  // Builds drive:folder\name.ext from the given parts (each may be null).
  void MakePath(const char* drive, const char* folder, const char* name, const char* ext);
  // Splits this path; a trailing dot-and-digits (frame number) is never an extension.
  void SplitPath(Str* drive, Str* folder, Str* name, Str* ext) const;
  // Sets this string to the whitespace-separated token of src at or after start;
  // returns the index after it, or -1 when there is none.
  int32_t NextToken(const Str& src, int32_t start);
  // Removes spaces, tabs, LF and CR from both ends.
  void Trim();
  // Turns every line ending (LF, CR, CR LF, LF CR) into CR LF.
  void ToCrLf();

 private:
  void AssignBytes(const char* p, int32_t n);
  void AppendBytes(const char* p, int32_t n);
  void FreeHeap();

  int32_t len_ = 0;
  int32_t heapSize_ = 0;  // bytes in heap_ (kept in what would otherwise be padding)
  char* heap_ = nullptr;
  char buf_[kInlineSize];
};
