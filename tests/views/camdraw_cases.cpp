// Camera view tracker overlays drawn by GDI into memory bitmaps: each tracker
// kind alone; every drawn pixel of its body, marks and handles hits, and no
// point further than the pick radius plus one from every drawn pixel hits
// (in the larger axis; handle squares answer within their tolerance of the
// centre). The drawn pen colours are the preference entries of the state.
#include "controls/gui.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/prefgdi.h"
#include "prefs/prefs.h"
#include "tests/controls/hostkit.h"
#include "tracking/trkrec.h"
#include "views/camvu.h"

namespace {

// The view rectangle and the bitmap share this size, so a shape coordinate indexes a pixel
// directly with no offset or scaling.
constexpr int32_t W = 640, H = 480;

// Owns the device context and the bitmap selected into it for one drawing; the previously selected
// bitmap is kept so that it can be put back.
struct Canvas {
  Canvas() {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = W;
    // A negative height makes the bitmap top-down, so row y starts at y * W. A positive one would
    // store the rows bottom-up and mirror every pixel against the hit test.
    bi.bmiHeader.biHeight = -H;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel fills one uint32_t and rows need no padding, which is why At can use W as
    // the stride.
    bi.bmiHeader.biBitCount = 32;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bmp);
    // Zero stands for "not drawn" in the scans below, so the background has to start black.
    std::memset(bits, 0, static_cast<size_t>(W * H * 4));
  }
  ~Canvas() {
    // GDI does not delete a bitmap that is still selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // 0x00RRGGBB of a pixel.
  uint32_t At(int32_t x, int32_t y) const { return bits[y * W + x] & 0xFFFFFFu; }
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  // This memory belongs to bmp and goes away with it.
  uint32_t* bits = nullptr;
};

// A COLORREF keeps red in the low byte while the bitmap keeps blue there. The own colour 0x3080F0
// has red F0, green 80 and blue 30, and becomes 0xF08030.
uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

CamTrkView View(int32_t s) {
  CamTrkView v;
  v.geom.FitImage(640, 480, 640.0 / 480.0, W, H);
  v.obj = 0, v.shot = 0;
  // Only h follows s: it is 2 for s 0 and 4 for s 1, while w stays 2.
  v.s = s, v.w = 2, v.h = 2 << s, v.slop = 2;
  v.viewFlags = CAMVU_SHOW_TRACKERS | CAMVU_SHOW_3D_POINTS | CAMVU_SHOW_3D_SEEDS;
  v.taffyFlags = CAMTAF_CENTRAL_DOT;
  return v;
}

CamTrkState Supervised() {
  CamTrkState st;
  st.shown = st.own = st.inShot = st.supervised = true;
  st.S = TRK_VALID | TRK_ENABLED;
  st.z = Point(0.1, 0.1);
  st.m = Point(0.05, 0.05);
  return st;
}

struct Kind {
  const char* name;
  CamTrkState st;
  // An entry of -2 means that no pen colour is expected, which skips the colour check.
  int32_t entry;  // the pen's colour entry, -1 for the own colour
};

std::vector<Kind> Kinds() {
  std::vector<Kind> k;
  CamTrkState s = Supervised();
  k.push_back({"supervised", s, 10});
  s.selected = true, s.predicted = true, s.handles = true, s.S |= TRK_KEY;
  k.push_back({"selected with search area and handles", s, 9});
  // Each kind starts again from the base state, so flags set for the one before do not leak into
  // it.
  s = Supervised();
  s.offsetOn = true, s.Q = Point(0.04, 0.05);
  k.push_back({"offset", s, 10});
  s = Supervised();
  s.locked = true;
  k.push_back({"locked", s, 10});
  s = Supervised();
  s.supervised = false;
  k.push_back({"automatic", s, 115});
  s = Supervised();
  s.zwt = true;
  k.push_back({"zwt", s, 114});
  s = Supervised();
  s.own = false;
  k.push_back({"other object", s, 24});
  s = Supervised();
  s.cross = true;
  k.push_back({"cross", s, 288});
  s = Supervised();
  s.colour = 0x3080F0;
  k.push_back({"own colour", s, -1});
  s = Supervised();
  s.S = 0;
  s.seedShown = true, s.seedPx = {120, 110};
  s.solvedShown = true, s.solvedPx = {500, 380};
  k.push_back({"seed and solved marks only", s, -2});
  return k;
}

HOST_CASE(CamTrackerHitEqualsDrawn) {
  for (int32_t s : {0, 1}) {
    const CamTrkView view = View(s);
    const int32_t R = PickRadius.load(), T = view.T();
    for (const Kind& k : Kinds()) {
      CamTrkShapes sh;
      BuildCamTrkShapes(k.st, view, sh, false, true);
      // Cleared before both drawing and hit testing, so the two work on the same shapes without a
      // label.
      sh.label = false;
      Canvas c;
      DrawCamShapes(c.dc, sh, "", s);
      std::vector<std::pair<int32_t, int32_t>> drawn;
      int32_t colourOk = 0;
      const uint32_t want = k.entry >= 0 ? Rgb(PrefColorRef(k.entry)) : k.entry == -1 ? 0xF08030u : 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
          if (c.At(x, y)) {
            drawn.push_back({x, y});
            if (c.At(x, y) == want) ++colourOk;
          }
      CHECK(!drawn.empty());
      // One matching pixel is enough, since a kind may also draw marks in other colours.
      if (k.entry != -2 && colourOk == 0) HostFail(__FILE__, __LINE__, std::string(k.name) + ": no pixel of its pen");
      int32_t missed = 0;
      for (auto [x, y] : drawn)
        if (!HitCamShapes(sh, x, y, T)) {
          // Only the first three misses of a kind are reported.
          if (missed++ < 3)
            HostFail(__FILE__, __LINE__,
                     std::string(k.name) + ": drawn pixel " + std::to_string(x) + "," + std::to_string(y) +
                         " does not hit (s " + std::to_string(s) + ")");
        }
      // Distance to the nearest drawn pixel in the larger axis, up to R + 2.
      std::vector<uint8_t> on(static_cast<size_t>(W * H), 0);
      for (auto [x, y] : drawn) on[static_cast<size_t>(y * W + x)] = 1;
      // One more than the allowed distance R + 1. With R = 4 the search spans 6 pixels each way,
      // and a result of 7 means nothing drawn was found there.
      const int32_t lim = R + 2;
      auto dist = [&](int32_t x, int32_t y) {
        int32_t best = lim + 1;
        for (int32_t dy = -lim; dy <= lim; ++dy)
          for (int32_t dx = -lim; dx <= lim; ++dx) {
            const int32_t xx = x + dx, yy = y + dy;
            // The bounds come before the lookup; otherwise an x past the edge would read a pixel
            // of the neighbouring row.
            if (xx < 0 || yy < 0 || xx >= W || yy >= H || !on[static_cast<size_t>(yy * W + xx)]) continue;
            best = std::min(best, std::max(std::abs(dx), std::abs(dy)));
          }
        return best;
      };
      int32_t stray = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          // The hit test runs first, so the costly window search is made only for points that hit.
          if (!HitCamShapes(sh, x, y, T) || dist(x, y) <= R + 1) continue;
          bool nearHandle = false;
          // A filled handle answers within T of its centre on both axes, which can reach beyond R
          // + 1 from its drawn pixels, so such points are not strays.
          for (const CamShape& h : sh.shapes)
            if (h.kind == CAMSH_FILL && std::abs(x - h.cx) <= T && std::abs(y - h.cy) <= T) nearHandle = true;
          if (!nearHandle && stray++ < 3)
            HostFail(__FILE__, __LINE__,
                     std::string(k.name) + ": " + std::to_string(x) + "," + std::to_string(y) +
                         " hits far from every drawn pixel (s " + std::to_string(s) + ")");
        }
      std::printf("  %s (s %d): %zu drawn pixels, %d of its pen colour, all hit; nothing hits beyond R + 1\n", k.name,
                  s, drawn.size(), colourOk);
    }
  }
}

// Every object selected into the device context is put back.
HOST_CASE(CamTrackerDrawRestoresTheDc) {
  Canvas c;
  // Taken before any drawing; all kinds then share this one context, and the comparison follows
  // the last of them.
  const HGDIOBJ pen = GetCurrentObject(c.dc, OBJ_PEN), brush = GetCurrentObject(c.dc, OBJ_BRUSH);
  for (const Kind& k : Kinds()) {
    CamTrkShapes sh;
    BuildCamTrkShapes(k.st, View(0), sh);
    DrawCamShapes(c.dc, sh, "Tracker", 0);
  }
  CHECK(GetCurrentObject(c.dc, OBJ_PEN) == pen);
  CHECK(GetCurrentObject(c.dc, OBJ_BRUSH) == brush);
  // The pen cache answers the same pen for the same colour and width.
  CHECK(TrkPenCache(0x123456, 2) == TrkPenCache(0x123456, 2));
  // Width is part of the key, so the same colour at another width must give a different pen.
  CHECK(TrkPenCache(0x123456, 2) != TrkPenCache(0x123456, 0));
}

}  // namespace
