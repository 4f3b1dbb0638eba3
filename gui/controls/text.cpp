#include "controls/gui.h"

#include "controls/text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/control.h"
#include "uikit/textblock.h"

namespace {

// Wide text in a stack buffer when it fits, else on the heap.
class Wide {
 public:
  Wide(const char* text, int32_t len) {
    if (!text) text = "";
    if (len < 0) len = static_cast<int32_t>(std::strlen(text));
    WCHAR* out = stack_;
    if (len + 2 > kStack) {
      heap_.resize(static_cast<size_t>(len) + 2);
      out = heap_.data();
    }
    bool ascii = true;
    for (int32_t i = 0; i < len && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
      for (int32_t i = 0; i < len; ++i) out[i] = static_cast<WCHAR>(text[i]);
      n_ = len;
    } else {
      n_ = len ? MultiByteToWideChar(CP_ACP, 0, text, len, out, len + 1) : 0;
      if (n_ < 0) n_ = 0;
    }
    out[n_] = 0;
    p_ = out;
  }
  const WCHAR* p() const { return p_; }
  int n() const { return n_; }

 private:
  static constexpr int32_t kStack = 124;
  WCHAR stack_[kStack];
  std::vector<WCHAR> heap_;
  WCHAR* p_ = nullptr;
  int n_ = 0;
};

std::string ToUtf8(const WCHAR* w, int n) {
  if (n <= 0) return std::string();
  const int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(len > 0 ? static_cast<size_t>(len) : 0u, '\0');
  if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, &out[0], len, nullptr, nullptr);
  return out;
}

int32_t TextWidth(HDC dc, const char* text, int32_t len) {
  RECT r = {0, 0, 0, 0};
  DrawTextU8(dc, text, len, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return r.right - r.left;
}

}  // namespace

int DrawTextU8(HDC dc, const char* text, int32_t len, RECT* rect, UINT format) {
  Wide w(text, len);
  return DrawTextW(dc, w.p(), w.n(), rect, format);
}

BOOL TextOutU8(HDC dc, int32_t x, int32_t y, const char* text, int32_t len) {
  Wide w(text, len);
  return TextOutW(dc, x, y, w.p(), w.n());
}

void DrawTabbedLine(HDC dc, int32_t x, int32_t y, const char* text) {
  int32_t unit = TextWidth(dc, "02345678", 8);
  if (unit <= 0) unit = 1;
  const char* p = text ? text : "";
  for (;;) {
    const char* tab = std::strchr(p, '\t');
    if (!tab) {
      TextOutU8(dc, x, y, p, -1);
      return;
    }
    const int32_t n = static_cast<int32_t>(tab - p);
    if (n > 0) {
      TextOutU8(dc, x, y, p, n);
      const int32_t w = TextWidth(dc, p, n);
      x += (w + unit - 1) / unit * unit;
    }
    p = tab + 1;
  }
}

int32_t DrawTextBlock(HDC dc, const char* text, RECT* rect, int32_t flags) {
  const TextMeasureFn measure = [dc](const char* t, int32_t len, int32_t& w, int32_t& h) {
    RECT r = {0, 0, 0, 0};
    h = DrawTextU8(dc, t, len, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    w = r.right - r.left;
    if (r.bottom - r.top > h) h = r.bottom - r.top;
  };
  int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  std::vector<TextBlockLine> lines;
  const int32_t total = LayoutTextBlock(text, l, t, r, b, flags & (1 | 2 | 4 | 8 | 16 | 32 | 1024), measure, lines);
  if (flags & TXB_CALCRECT) {
    *rect = RECT{l, t, r, b};
    return total;
  }
  const UINT align = SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  for (const TextBlockLine& line : lines) {
    if (!(flags & (TXB_CENTER | TXB_RIGHT)) && line.text.find('\t') != std::string::npos)
      DrawTabbedLine(dc, line.x, line.y, line.text.c_str());
    else
      TextOutU8(dc, line.x, line.y, line.text.data(), static_cast<int32_t>(line.text.size()));
  }
  SetTextAlign(dc, align);
  return total;
}

BOOL GetMenuItemInfoU8(HMENU menu, UINT item, BOOL byPos, MENUITEMINFOA* info) {
  if (!info) return FALSE;
  if (!(info->fMask & (MIIM_TYPE | MIIM_STRING))) return GetMenuItemInfoA(menu, item, byPos, info);
  MENUITEMINFOA saved = *info;
  MENUITEMINFOW w = {};
  std::memcpy(&w, info, sizeof w < sizeof *info ? sizeof w : sizeof *info);
  w.cbSize = sizeof w;
  if (!(w.fMask & MIIM_TYPE)) w.fMask |= MIIM_FTYPE;
  UINT capacity = info->cch;
  if (!info->dwTypeData) {
    MENUITEMINFOW q = w;
    q.dwTypeData = nullptr;
    q.cch = 0;
    if (!GetMenuItemInfoW(menu, item, byPos, &q)) {
      *info = saved;
      return FALSE;
    }
    if (q.fType & (MFT_SEPARATOR | MFT_BITMAP)) {
      std::memcpy(info, &q, sizeof q < sizeof *info ? sizeof q : sizeof *info);
      info->cbSize = saved.cbSize;
      info->fMask = saved.fMask;
      info->dwTypeData = saved.dwTypeData;
      info->cch = saved.cch;
      return TRUE;
    }
    capacity = q.cch;
  }
  const UINT wcap = info->dwTypeData ? capacity + 2 : capacity + 1;
  WCHAR stack[124];
  std::vector<WCHAR> heap;
  WCHAR* buf = stack;
  if (wcap > 124) {
    heap.resize(wcap);
    buf = heap.data();
  }
  buf[0] = 0;
  w.dwTypeData = buf;
  w.cch = wcap;
  if (!GetMenuItemInfoW(menu, item, byPos, &w)) {
    *info = saved;
    return FALSE;
  }
  std::memcpy(info, &w, sizeof w < sizeof *info ? sizeof w : sizeof *info);
  info->cbSize = saved.cbSize;
  info->fMask = saved.fMask;
  info->dwTypeData = saved.dwTypeData;
  info->cch = saved.cch;
  if (w.fType & (MFT_SEPARATOR | MFT_BITMAP)) return TRUE;
  int wn = 0;
  while (static_cast<UINT>(wn) + 1 < wcap && buf[wn]) ++wn;
  const std::string u8 = ToUtf8(buf, wn);
  bool ok = wn == 0 || !u8.empty();
  if (saved.dwTypeData && saved.cch > 0) {
    size_t n = ok ? u8.size() : 0;
    if (n > saved.cch - 1) {
      n = saved.cch - 1;
      while (n > 0 && (static_cast<unsigned char>(u8[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(saved.dwTypeData, u8.data(), n);
    saved.dwTypeData[n] = 0;
  }
  info->cch = static_cast<UINT>(ok ? u8.size() : 0);
  return ok ? TRUE : FALSE;
}

char* GetClipboardText() {
  if (!OpenClipboard(AppMainWnd)) return nullptr;
  char* out = nullptr;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* w = static_cast<const WCHAR*>(GlobalLock(h))) {
      // Another program's block need not end in a zero: stay inside it.
      const size_t cap = GlobalSize(h) / sizeof(WCHAR);
      int n = 0;
      while (static_cast<size_t>(n) < cap && w[n]) ++n;
      const std::string u8 = ToUtf8(w, n);
      out = new char[u8.size() + 1];
      std::memcpy(out, u8.c_str(), u8.size() + 1);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

void PutClipboardText(const char* text) {
  if (!text) text = "";
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return;
  if (!OpenClipboard(AppMainWnd)) return;
  EmptyClipboard();
  if (HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(n) * sizeof(WCHAR))) {
    if (auto* w = static_cast<WCHAR*>(GlobalLock(g))) {
      MultiByteToWideChar(CP_ACP, 0, text, -1, w, n);
      GlobalUnlock(g);
      if (!SetClipboardData(CF_UNICODETEXT, g)) GlobalFree(g);
    } else {
      GlobalFree(g);
    }
  }
  CloseClipboard();
}
