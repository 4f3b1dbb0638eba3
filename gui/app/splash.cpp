#include "app/splash.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/menus.h"
#include "app/winutil.h"
#include "controls/dpi.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "foundation/fileutil.h"
#include "foundation/folders.h"
#include "scene/doc.h"
#include "commands/recent.h"
#include "shell/splashlayout.h"
#include "shell/splashpics.h"

namespace {

constexpr UINT_PTR kTimerSlides = 63;
constexpr UINT_PTR kTimerFade = 64;
constexpr COLORREF kTextColor = RGB(48, 48, 48);
constexpr COLORREF kMissingColor = RGB(200, 0, 0);
const char kNotice[] = "Zentrovue match-moving: drop a scene or shot here, or pick a recent scene";

// The built-in pictures, made with the program and kept beside it.
class ProgramPictures final : public SplashPictureSource {
 public:
  bool Builtin(int index, std::vector<uint8_t>* bytes) override {
    if (index < 0 || index >= kBuiltinCount) return false;
    const std::string path = FolderFile(ProgramFolder, ("splash/splash" + std::to_string(index + 1) + ".jpg").c_str());
    int64_t size = 0;
    void* data = ReadWholeFile(path.c_str(), &size);
    if (!data) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes->assign(p, p + size);
    std::free(data);
    return size > 0;
  }
};

// A GDI bitmap made from in-memory bitmap file bytes.
struct GdiDib {
  HBITMAP bitmap = nullptr;
  int w = 0, h = 0;
  void Set(const DibBytes& b) {
    Clear();
    w = DibWidth(b), h = DibHeight(b);
    const int bits = DibBits(b);
    if (w <= 0 || h <= 0 || (bits != 24 && bits != 32)) return;
    BITMAPINFO bi = {};
    std::memcpy(&bi.bmiHeader, b.data() + 14, sizeof(BITMAPINFOHEADER));
    void* pixels = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap && pixels) std::memcpy(pixels, DibPixels(b), std::min(b.size() - kDibHeaderBytes, DibRowBytes(w, bits) * h));
  }
  void Clear() {
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
  }
  ~GdiDib() { Clear(); }
};

// The drawing surface: a 32-bit top-down bitmap whose pixels the picture, logo
// and fills are blended into here (with saturation), text drawn by GDI on top.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  bool Make(int w, int h) {
    Free();
    if (w <= 0 || h <= 0) return false;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (!bitmap || !p) return Free(), false;
    dc = CreateCompatibleDC(nullptr);
    previous = SelectObject(dc, bitmap);
    pixels = static_cast<uint8_t*>(p);
    width = w, height = h;
    return true;
  }
  void Free() {
    if (dc) SelectObject(dc, previous), DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    dc = nullptr, bitmap = nullptr, pixels = nullptr, width = height = 0;
  }
  ~Surface() { Free(); }
};

struct SplashWindow {
  HWND hwnd = nullptr;
  int hiDpi = 0;
  bool large = false;
  Surface off;
  GdiDib shown;
  DibBytes logo, fillNormal, fillHover, fillPlate;
  bool overlay = true;
  int hover = kSplashHitNone;
  SplashLayout layout;
  ProgramPictures source;
  SplashImageSet pictures;
  RecentFileCheck* check = nullptr;
  double frequency = 1;
};

double Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart);
}

double Seconds(const SplashWindow& s) { return Now() / s.frequency; }

SplashWindow* State(HWND hwnd) { return reinterpret_cast<SplashWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

void LoadLogo(SplashWindow& s, int width) {
  const bool large = SplashIsLarge(width);
  const std::string path = FolderFile(ProgramFolder, large ? "splash/logo840.bmp" : "splash/logo420.bmp");
  int64_t size = 0;
  void* data = ReadWholeFile(path.c_str(), &size);
  s.logo.clear();
  if (data && size > kDibHeaderBytes && DibBits(DibBytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + kDibHeaderBytes)) == 32)
    s.logo.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  if (!s.logo.empty() && s.logo.size() < kDibHeaderBytes + DibRowBytes(DibWidth(s.logo), 32) * DibHeight(s.logo))
    s.logo.clear();
  std::free(data);
}

void UpdateShown(SplashWindow& s) {
  DibBytes frame;
  if (s.pictures.Frame(s.large, Seconds(s), &frame))
    s.shown.Set(frame);
  else
    s.shown.Clear();
}

void Layout(SplashWindow& s) {
  RECT c;
  GetClientRect(s.hwnd, &c);
  s.large = SplashIsLarge(c.right);
  s.hiDpi = IsHighDpi(GetParent(s.hwnd));
  s.off.Make(c.right, c.bottom);
  LoadLogo(s, c.right);
  s.layout = LayoutSplash(c.right, c.bottom, s.logo.empty() ? SplashLogoWidth(c.right) : DibWidth(s.logo), RecentFileCount());
}

void Repaint(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

// A pre-multiplied 32-bit bitmap stretched over r: colour + background x (1 - alpha / 255).
void Blend(Surface& d, const DibBytes& b, const RECT& r) {
  const int bw = DibWidth(b), bh = DibHeight(b);
  if (b.empty() || DibBits(b) != 32 || bw <= 0 || bh <= 0 || r.right <= r.left || r.bottom <= r.top) return;
  GdiFlush();
  const int w = r.right - r.left, h = r.bottom - r.top;
  for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(d.height, static_cast<int>(r.bottom)); ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y - r.top) * bh / h);
    const uint8_t* srow = DibPixels(b) + DibRowBytes(bw, 32) * (bh - 1 - sy);
    uint8_t* drow = d.pixels + size_t{4} * d.width * y;
    for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(d.width, static_cast<int>(r.right)); ++x) {
      const uint8_t* sp = srow + 4 * static_cast<int>(static_cast<int64_t>(x - r.left) * bw / w);
      uint8_t* dp = drow + 4 * x;
      const int keep = 255 - sp[3];
      for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(std::min(255, sp[c] + (dp[c] * keep + 127) / 255));
    }
  }
}

RECT ToRect(const SplashRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

void Paint(SplashWindow& s, HDC target) {
  if (!s.off.dc) return;
  HDC dc = s.off.dc;
  const int W = s.off.width, H = s.off.height;
  // The picture, cropped to the client's proportions.
  if (s.shown.bitmap) {
    const SplashRect band = SplashCropBand(s.shown.w, s.shown.h, W, H);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, s.shown.bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, W, H, mem, band.left, band.top, band.right - band.left, band.bottom - band.top, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  } else {
    RECT all = {0, 0, W, H};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  }
  Blend(s.off, s.logo, RECT{10, 10, 10 + DibWidth(s.logo), 10 + DibHeight(s.logo)});
  HGDIOBJ oldFont = SelectObject(dc, GetPrefFont(s.hiDpi ? DialogBoldFontHiDpi : DialogBoldFont));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTextColor);
  // The notice line at the bottom right.
  RECT m = {0, 0, W, H};
  const int th = DrawTextBlock(dc, kNotice, &m, 1024 | 32);
  SIZE ext = {0, 0};
  GetTextExtentPoint32A(dc, kNotice, static_cast<int>(std::strlen(kNotice)), &ext);
  RECT notice = {W - 20 - ext.cx, H - 20 - th, W - 20, H - 20};
  if (s.pictures.Custom())
    Blend(s.off, s.fillPlate, RECT{notice.left - 6, notice.top - 6, notice.right + 6, notice.bottom + 6});
  DrawTextBlock(dc, kNotice, &notice, 2 | 32);
  if (s.overlay) {
    static const char* const captions[] = {"New", "Open", "Import"};
    for (int i = 0; i < 3; ++i) {
      RECT r = ToRect(s.layout.buttons[i]);
      Blend(s.off, s.hover == -1 - i ? s.fillHover : s.fillNormal, r);
      DrawTextBlock(dc, captions[i], &r, 1 | 4 | 32);
    }
    for (size_t k = 0; k < s.layout.recent.size(); ++k) {
      RECT r = ToRect(s.layout.recent[k]);
      if (r.right < r.left || r.bottom < r.top) continue;
      Blend(s.off, s.hover == static_cast<int>(k) ? s.fillHover : s.fillNormal, r);
      std::string name;
      bool found = true;
      if (s.check && !s.check->Entry(static_cast<int>(k), &name, &found)) {
        Str n;
        RecentFile(static_cast<int32_t>(k), n);
        name = n.Text();
      }
      const std::string label = SplashRecentLabel(name, r.right - r.left - 12, [dc](const std::string& t) {
        SIZE e = {0, 0};
        GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &e);
        return static_cast<int>(e.cx);
      });
      SetTextColor(dc, found ? kTextColor : kMissingColor);
      DrawTextBlock(dc, label.c_str(), &r, 1 | 4 | 32);
      SetTextColor(dc, kTextColor);
    }
  }
  SelectObject(dc, oldFont);
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_GRID_LINES, 0));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, W, H);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  BitBlt(target, 0, 0, W, H, dc, 0, 0, SRCCOPY);
}

void Create(HWND hwnd) {
  auto* s = new SplashWindow;
  s->hwnd = hwnd;
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  s->frequency = f.QuadPart > 0 ? static_cast<double>(f.QuadPart) : 1.0;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
  std::vector<std::string> custom;
  FindCustomSplashImages(ProgramFolder, UserFolder, &custom);
  s->pictures.Setup(custom, &s->source);
  const bool c = s->pictures.Custom();
  s->fillNormal = c ? MakeSolidBitmap(235, 235, 235, 128) : MakeSolidBitmap(75, 129, 235, 64);
  s->fillHover = c ? MakeSolidBitmap(235, 235, 235, 192) : MakeSolidBitmap(75, 129, 235, 192);
  if (c) s->fillPlate = MakeSolidBitmap(235, 235, 235, 128);
  UpdateShown(*s);
  Layout(*s);
  std::vector<std::string> names;
  for (int32_t k = 0, n = RecentFileCount(); k < n; ++k) {
    Str name;
    RecentFile(k, name);
    names.emplace_back(name.Text());
  }
  s->check = RecentFileCheck::Start(names);
  SetTimer(hwnd, kTimerSlides, 8000, nullptr);
  ShowWindow(hwnd, SW_SHOW);
}

void Destroy(HWND hwnd) {
  SplashWindow* s = State(hwnd);
  if (!s) return;
  KillTimer(hwnd, kTimerSlides);
  KillTimer(hwnd, kTimerFade);
  if (s->check) s->check->Release();
  delete s;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
}

// The "Import" sub-menu of the main menu's first menu, opened at the click.
void OpenImportMenu(SplashWindow& s, int x, int y, bool right) {
  HMENU bar = AppMainWnd ? GetMenu(AppMainWnd) : nullptr;
  if (!bar || !AppDoc) return;
  InitMainMenu(*AppDoc, bar);
  HMENU first = GetSubMenu(bar, 0);
  if (!first) return;
  for (int i = 0, n = GetMenuItemCount(first); i < n; ++i) {
    char text[256] = "";
    if (GetMenuStringA(first, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION) <= 0) continue;
    std::string t;
    for (const char* p = text; *p && *p != '\t'; ++p)
      if (*p != '&') t += *p;
    if (lstrcmpiA(t.c_str(), "Import") != 0) continue;
    HMENU sub = GetSubMenu(first, i);
    if (!sub) return;
    POINT pt = {x, y};
    ClientToScreen(s.hwnd, &pt);
    TrackPopupMenu(sub, right ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON, pt.x, pt.y, 0, s.hwnd, nullptr);
    return;
  }
}

LRESULT Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    Create(hwnd);
    return 0;
  }
  SplashWindow* s = State(hwnd);
  if (!s) return DefWindowProcA(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_DESTROY: Destroy(hwnd); return 0;
    case WM_SIZE:
      Layout(*s);
      UpdateShown(*s);
      DragAcceptFiles(hwnd, TRUE);
      Repaint(hwnd);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Paint(*s, dc);
      EndPaint(hwnd, &ps);
      s->pictures.AfterPaint();
      return 0;
    }
    case WM_TIMER:
      if (wparam == kTimerSlides) {
        const bool minimised = AppMainWnd && IsIconic(AppMainWnd);
        if (s->pictures.Tick(minimised, Seconds(*s))) {
          UpdateShown(*s);
          SetTimer(hwnd, kTimerFade, 50, nullptr);
          Repaint(hwnd);
        }
      } else if (wparam == kTimerFade) {
        if (s->pictures.FadeStep(Seconds(*s)) || !s->pictures.Fading()) KillTimer(hwnd, kTimerFade);
        UpdateShown(*s);
        Repaint(hwnd);
      }
      return 0;
    case WM_MOUSEMOVE: {
      const int hit = SplashHit(s->layout, static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      if (hit != s->hover) {
        s->hover = hit;
        Repaint(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      if (!AppDoc || !s->overlay) return 0;
      const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
      const int hit = SplashHit(s->layout, x, y);
      if (hit == kSplashHitImport) {
        OpenImportMenu(*s, x, y, msg == WM_RBUTTONDOWN);
        return 0;
      }
      const int cmd = SplashClickCommand(hit);
      // The command may replace the views and this window with them: nothing after it.
      if (cmd && AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(cmd), 0);
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        s->overlay = !s->overlay;
        Repaint(hwnd);
        return 0;
      }
      if (wparam == VK_SPACE) {
        s->pictures.ToggleSlideshow();
        return 0;
      }
      return AppMainWnd ? SendMessageA(AppMainWnd, msg, wparam, lparam) : 0;
    case WM_COMMAND: return AppMainWnd ? SendMessageA(AppMainWnd, msg, wparam, lparam) : 0;
    case WM_DROPFILES:
      if (AppMainWnd) PostMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}
