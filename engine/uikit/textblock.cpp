/*
 * Breaks a text into lines, optionally wraps them to the rectangle's width, measures them and then
 * places them. LayoutTextBlock drives it all: raw strings are cut at carriage returns, SplitToFit
 * shortens those that are too wide, and the results become TextBlockLine records. Sizes come from
 * the caller's measure function, so they have the unit that function answers in. The rectangle is
 * input for wrapping and placing, but TXB_CALCRECT turns it into output and skips the placing.
 */
#include "uikit/textblock.h"

#include <cstring>

namespace {

int32_t Width(const TextMeasureFn& measure, const std::string& s, size_t len) {
  int32_t w = 0, h = 0;
  measure(s.data(), static_cast<int32_t>(len), w, h);
  return w;
}

// Splits the line where it fits in w; false when it fits or cannot be split.
bool SplitToFit(const TextMeasureFn& measure, std::string& line, std::string& rest, int32_t w) {
  if (Width(measure, line, line.size()) <= w) return false;
  // The rightmost blank whose prefix fits; the blank goes.
  for (size_t i = line.size() < 2 ? 0 : line.size() - 1; i >= 1; --i) {
    // Going from the right finds the longest head that fits. With 10 units per character and w =
    // 50, "hello world" is cut at i = 5 into "hello" and "world". Index 0 is not tried, so the
    // head is never empty.
    if (line[i] != ' ' || Width(measure, line, i) > w) continue;
    rest = line.substr(i + 1);
    line.resize(i);
    return true;
  }
  // Else the longest prefix that fits and ends between characters.
  std::vector<size_t> cuts;
  for (size_t i = 1; i < line.size(); ++i)
    if (Utf8Boundary(line, i)) cuts.push_back(i);
  // The binary search relies on a longer prefix never measuring narrower than a shorter one.
  size_t lo = 0, hi = cuts.size();  // cuts[0, lo) fit; cuts[hi, end) do not
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Width(measure, line, cuts[mid]) <= w)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Also taken when the line is a single character, as cuts is then empty; the line stays wider
  // than w.
  if (lo == 0) return false;  // not even the first character fits
  const size_t at = cuts[lo - 1];
  rest = line.substr(at);
  line.resize(at);
  return true;
}

}  // namespace

int32_t LayoutTextBlock(const char* text, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom,
                        int32_t flags, const TextMeasureFn& measure, std::vector<TextBlockLine>& lines) {
  lines.clear();
  const std::string all = text ? text : "";
  std::vector<std::string> raw;
  if (flags & TXB_SINGLELINE) {
    raw.push_back(all);
  } else {
    std::string cur;
    for (char c : all) {
      // Line feeds are dropped, so CR LF counts as one break.
      if (c == '\n') continue;
      if (c == '\r') {
        // An empty line after the first becomes one blank, so that measure gets a character to
        // size.
        if (cur.empty() && !raw.empty()) cur = " ";
        raw.push_back(cur);
        cur.clear();
        continue;
      }
      cur += c;
    }
    if (!cur.empty()) raw.push_back(cur);
  }

  // Taken before TXB_CALCRECT overwrites the rectangle: the incoming width is the wrapping width.
  const int32_t w = right - left;
  if ((flags & TXB_WORDBREAK) && !(flags & TXB_SINGLELINE)) {
    for (size_t i = 0; i < raw.size(); ++i) {
      std::string rest;
      // The rest goes in right behind line i, so the next round splits it again. This ends because
      // the head keeps at least one character and the rest gets shorter each time.
      if (SplitToFit(measure, raw[i], rest, w)) raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
    }
  }

  int32_t total = 0, widest = 0;
  for (std::string& s : raw) {
    TextBlockLine line;
    line.text = std::move(s);
    measure(line.text.data(), static_cast<int32_t>(line.text.size()), line.width, line.height);
    total += line.height;
    if (line.width > widest) widest = line.width;
    lines.push_back(std::move(line));
  }
  // The lines keep x = y = 0 here; only their text and sizes are filled in.
  if (flags & TXB_CALCRECT) {
    left = 0;
    top = 0;
    right = widest;
    bottom = total;
    return total;
  }
  // TXB_VCENTER wins over TXB_BOTTOM. With top 0, bottom 100 and total 40, y starts at 30 when
  // centred and at 60 at the bottom. A total of 120 centred starts at -10, above the rectangle.
  int32_t y = top;
  if (flags & TXB_VCENTER)
    y = top + (bottom - top - total) / 2;
  else if (flags & TXB_BOTTOM)
    y = bottom - total;
  for (TextBlockLine& line : lines) {
    if (flags & TXB_CENTER)
      line.x = left + (w - line.width) / 2;
    else if (flags & TXB_RIGHT)
      line.x = right - line.width;
    else
      line.x = left;
    line.y = y;
    y += line.height;
  }
  return total;
}
