// Screenshots read back by the test script: check boxes and radio dots equal
// the natively rendered shapes over "UI Background"; button faces at rest,
// hovered and held, and each row of the shaded faces; the group box rim.
#include "controls/gui.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dib.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "prefs/prefs.h"
#include "uikit/ctlgeom.h"
#include "uikit/dibpixels.h"
#include "uikit/dingbat.h"
#include "uikit/textblock.h"
#include "tests/controls/hostkit.h"

namespace {

// Only the low 24 bits are kept, because the top byte of a COLORREF carries a type flag to GDI and
// is not part of the colour.
COLORREF Pref(int32_t index) { return static_cast<COLORREF>(PrefColor(index) & 0xFFFFFF); }

// Expects the natively rendered shape, blended over the background, at the
// box position of a check box with that client rectangle on the screen.
void ExpectBox(ShotPhase& shot, HWND box, std::unique_ptr<Dingbat> d, const char* what) {
  // The box stands at the client's left edge and is centred in its height. In a client 20 high
  // with HostDpi 0, c is 13 and top is 10 - 7 = 3; in one 40 high with HostDpi 1, c is 27 and top
  // is 20 - 14 = 6.
  RECT rc;
  GetClientRect(box, &rc);
  const int32_t c = (13 << HostDpi) + HostDpi;
  const int32_t top = (rc.bottom + 1) / 2 - (c + 1) / 2;
  const POINT o = ScreenOf(box, 0, top);
  d->Prepare(c, c);
  const COLORREF bg = Pref(PREFCOLOR_UI_BACKGROUND);
  const int32_t bgc[3] = {GetRValue(bg), GetGValue(bg), GetBValue(bg)};
  for (int32_t row = 0; row < c; ++row) {
    for (int32_t col = 0; col < c; ++col) {
      // The shape's rows are stored bottom up while the screen counts down, so screen row 0 of a
      // 13 pixel box reads stored row 12. The bytes of a pixel are blue, green, red, alpha.
      const uint8_t* p = &d->pixels[static_cast<size_t>(((c - 1 - row) * c + col) * 4)];
      const int32_t a = p[3];
      const int32_t src[3] = {p[2], p[1], p[0]};
      int32_t out[3];
      // The shape's channels are already multiplied by their alpha, so only the background is
      // scaled. With alpha 128, a background channel of 100 adds 49.8 to the stored value; with
      // alpha 255 it adds nothing.
      for (int k = 0; k < 3; ++k) out[k] = static_cast<int32_t>(std::lround(src[k] + bgc[k] * (255 - a) / 255.0));
      shot.Pixel(o.x + col, o.y + row, RGB(out[0], out[1], out[2]), 1, what);
    }
  }
}

// Four buttons in one window, one for each state with colours of its own. The button style
// preference must be set before this is built, so that the first paint already uses it.
struct Faces {
  HWND host, plain, large, checked, disabled;
  int32_t W, H;
  Faces() {
    host = HostWindow(40, 40, Px(500), Px(300));
    W = Px(80);
    H = Px(24);
    plain = Child(host, "Butt", "Face", 71, 0, Px(200), Px(10), W, H);
    large = Child(host, "Butt", "Big", 72, 0, Px(200), Px(40), W, H);
    checked = Child(host, "Butt", "On", 73, 0, Px(200), Px(70), W, H);
    disabled = Child(host, "Butt", "Off", 74, 0, Px(200), Px(100), W, H);
    // These fields are written straight into the control objects, without a message or a click
    // that could change other state on the way.
    ControlOf<Butt>(large)->large = 1;
    ControlOf<Butt>(checked)->check = 1;
    EnableWindow(disabled, FALSE);
    // Parks the cursor outside the window, which even at HostDpi 1 has a client area ending at
    // (1040, 640). Otherwise a button under the cursor would show its hover colour.
    MouseTo(POINT{1200, 1000});
  }
  // The face colour left of the text, and the outline.
  void Expect(ShotPhase& shot, HWND b, int32_t middle, int32_t box, const char* what) {
    // Three pixels in is past the outline and still left of the centred caption, so the pixel
    // shows the bare face.
    const POINT p = ScreenOf(b, 3, H / 2);
    shot.Pixel(p.x, p.y, Pref(middle), 1, what);
    // Two opposite corners stand for the outline: together they touch its four sides, and a button
    // painted at a wrong size misses the second one.
    const POINT q = ScreenOf(b, 0, 0);
    shot.Pixel(q.x, q.y, Pref(box), 1, (std::string(what) + " outline").c_str());
    const POINT r = ScreenOf(b, W - 1, H - 1);
    shot.Pixel(r.x, r.y, Pref(box), 1, (std::string(what) + " outline").c_str());
  }
};

}  // namespace

// Puts a control in each state beside the variant number of the shape it must show. Variant 2 is
// the disabled checked look for boxes and radios alike, and variant 3 the box's third state.
SHOT_CASE(ShotCheckBoxes) {
  HWND host = HostWindow(40, 40, Px(300), Px(260));
  struct Row {
    DWORD style;
    int32_t check;
    bool enabled;
    bool radio;
    int32_t variant;
    const char* what;
  } rows[] = {
      {BS_AUTOCHECKBOX, 0, true, false, 0, "box unchecked"}, {BS_AUTOCHECKBOX, 1, true, false, 1, "box checked"},
      {BS_AUTO3STATE, 2, true, false, 3, "box third state"}, {BS_AUTOCHECKBOX, 1, false, false, 2, "box disabled"},
      {BS_AUTORADIOBUTTON, 0, true, true, 0, "radio unchecked"}, {BS_AUTORADIOBUTTON, 1, true, true, 1, "radio checked"},
      {BS_AUTORADIOBUTTON, 1, false, true, 2, "radio disabled"},
  };
  ShotPhase shot("checkboxes");
  int32_t i = 0;
  for (const Row& r : rows) {
    HWND w = Child(host, "Chekr", r.what, 80 + i, r.style, Px(10), Px(10) + i * Px(30), Px(200), Px(20));
    // The state is set by message, not by clicking, so the third state needs no cycling and the
    // cursor stays out of the picture.
    SendMessageA(w, BM_SETCHECK, static_cast<WPARAM>(r.check), 0);
    if (!r.enabled) EnableWindow(w, FALSE);
    std::unique_ptr<Dingbat> d;
    if (r.radio)
      d = std::make_unique<RadioDot>(r.variant, HostDpi);
    else
      d = std::make_unique<Chexbox>(r.variant);
    // Lets the control paint its new state before the next one is made. The expected pixels come
    // from the shape and the preferences, not from the screen.
    Pump(50);
    ExpectBox(shot, w, std::move(d), r.what);
    ++i;
  }
  // One comparison covers the seven controls; they stand 30 units apart and are 20 high, so none
  // covers another.
  shot.Show();
}

// Takes the plain and the large button through rest and press, with a phase for each look. Every
// phase must be shown before the mouse changes the state again, as the script compares the live
// screen.
SHOT_CASE(ShotButtonFaces) {
  // Without the gradient a face has a single colour, so one pixel is enough to judge it.
  SetPrefInt(PREF_btn_gradient, 0);
  Faces f;
  {
    ShotPhase shot("faces-rest");
    f.Expect(shot, f.plain, PREFCOLOR_BUTTON_INTERIOR, PREFCOLOR_BUTTON_BOX, "at rest");
    f.Expect(shot, f.large, PREFCOLOR_BUTTON_MONSTER_INTERIOR, PREFCOLOR_BUTTON_BOX, "large at rest");
    f.Expect(shot, f.checked, PREFCOLOR_BUTTON_CHECKED_MIDDLE, PREFCOLOR_BUTTON_BOX, "checked");
    f.Expect(shot, f.disabled, PREFCOLOR_BUTTON_INTERIOR, PREFCOLOR_BUTTON_DISABLED_BOX, "disabled");
    shot.Show();
  }
  {
    MouseTo(f.plain, f.W / 2, f.H / 2);
    Pump(100);
    ShotPhase shot("faces-hover");
    f.Expect(shot, f.plain, PREFCOLOR_BUTTON_HOVER, PREFCOLOR_BUTTON_BOX, "hovered");
    shot.Show();
  }
  {
    // The cursor still rests on the plain button from the hover phase. The button stays down
    // through Show and is released only after the comparison.
    LeftDown();
    ShotPhase shot("faces-held");
    f.Expect(shot, f.plain, PREFCOLOR_BUTTON_PUSHED, PREFCOLOR_BUTTON_BOX, "held");
    shot.Show();
    LeftUp();
  }
  {
    MouseTo(f.large, f.W / 2, f.H / 2);
    LeftDown();
    ShotPhase shot("faces-large-held");
    f.Expect(shot, f.large, PREFCOLOR_BUTTON_MONSTER_PUSHED, PREFCOLOR_BUTTON_BOX, "large held");
    shot.Show();
    LeftUp();
    // Leaves the cursor off the buttons, so that the next case does not start with a hover.
    MouseTo(POINT{1200, 1000});
  }
}

// Compares the gradient row by row with FaceRowColor, the function the expected colours come from.
// It therefore checks that the painting uses the right colours, range and split, not the formula
// itself.
SHOT_CASE(ShotShadedFaces) {
  SetPrefInt(PREF_btn_gradient, 1);
  Faces f;
  ShotPhase shot("faces-shaded");
  // Every row between the outlines, enabled (split 0.5) and disabled (0.3).
  for (int32_t y = 1; y < f.H - 1; ++y) {
    // The range runs from 0 to the full height, outlines included, although rows 0 and H - 1 are
    // not compared. At HostDpi 0 the height is 24 and y goes from 1 to 22.
    const int32_t on = FaceRowColor(PrefColor(PREFCOLOR_BUTTON_TOP), PrefColor(PREFCOLOR_BUTTON_INTERIOR),
                                    PrefColor(PREFCOLOR_BUTTON_BOTTOM), 0, f.H, 0.5, y);
    const int32_t off = FaceRowColor(PrefColor(PREFCOLOR_BUTTON_TOP), PrefColor(PREFCOLOR_BUTTON_INTERIOR),
                                     PrefColor(PREFCOLOR_BUTTON_BOTTOM), 0, f.H, 0.3, y);
    const int32_t chk =
        FaceRowColor(PrefColor(PREFCOLOR_BUTTON_CHECKED_TOP), PrefColor(PREFCOLOR_BUTTON_CHECKED_MIDDLE),
                     PrefColor(PREFCOLOR_BUTTON_CHECKED_BOTTOM), 0, f.H, 0.5, y);
    const std::string row = "row " + std::to_string(y);
    POINT p = ScreenOf(f.plain, 3, y);
    shot.Pixel(p.x, p.y, static_cast<COLORREF>(on), 1, ("shaded " + row).c_str());
    p = ScreenOf(f.disabled, 3, y);
    shot.Pixel(p.x, p.y, static_cast<COLORREF>(off), 1, ("shaded disabled " + row).c_str());
    p = ScreenOf(f.checked, 3, y);
    shot.Pixel(p.x, p.y, static_cast<COLORREF>(chk), 1, ("shaded checked " + row).c_str());
  }
  shot.Show();
  // Preferences outlast the case, so the flat faces are set again for whatever runs next.
  SetPrefInt(PREF_btn_gradient, 0);
}

SHOT_CASE(ShotGroupRim) {
  HWND host = HostWindow(40, 40, Px(300), Px(200));
  HWND g = Child(host, "Groupr", "Group", 90, 0, Px(10), Px(10), Px(200), Px(120));
  ShotPhase shot("group-rim");
  // The rim is 2 pixels thick at HostDpi 0 and 4 at HostDpi 1, and each of its pixels is checked.
  const int32_t rims = 2 << HostDpi;
  for (int32_t i = 0; i < rims; ++i) {
    // Both probes sit at the middle of their side, far from the corners and from the caption. The
    // bottom one counts inward from the last client row, Px(120) - 1.
    POINT p = ScreenOf(g, i, Px(60));
    shot.Pixel(p.x, p.y, Pref(PREFCOLOR_GROUPBOX_RIM), 1, "left rim");
    p = ScreenOf(g, Px(100), Px(120) - 1 - i);
    shot.Pixel(p.x, p.y, Pref(PREFCOLOR_GROUPBOX_RIM), 1, "bottom rim");
  }
  shot.Show();
}

namespace {

// A strip of square cells of solid colours with alpha, at both sizes.
DibBitmap* Strip(const std::vector<COLORREF>& colors, const std::vector<int32_t>& alphas) {
  // The strip is handed to the caller as a raw pointer. Both lists must have the same length,
  // because a cell takes its colour and its alpha by the same index.
  auto* d = new DibBitmap;
  // The first pass builds 16 pixel cells for FromBitmap, the second 32 pixel cells for
  // InitFromBmp. Three colours give strips of 48 x 16 and 96 x 32 pixels.
  for (int32_t hi = 0; hi < 2; ++hi) {
    const int32_t cell = 16 << hi, n = static_cast<int32_t>(colors.size());
    std::vector<uint8_t> px(static_cast<size_t>(cell * n * cell * 4));
    for (int32_t y = 0; y < cell; ++y)
      for (int32_t x = 0; x < cell * n; ++x) {
        uint8_t* p = &px[static_cast<size_t>((y * cell * n + x) * 4)];
        // Dividing by the cell size gives the cell: with 16 pixel cells, x = 20 falls in cell 1.
        const COLORREF c = colors[static_cast<size_t>(x / cell)];
        // The colour is written as it is, not multiplied by its alpha; OverBackground does that
        // multiplication for the expected value.
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
        p[3] = static_cast<uint8_t>(alphas[static_cast<size_t>(x / cell)]);
      }
    const std::vector<uint8_t> bmp = MakeBmp32(cell * n, cell, px);
    if (hi)
      d->InitFromBmp(bmp.data(), bmp.size());
    else
      d->FromBitmap(bmp.data(), bmp.size());
  }
  return d;
}

// A colour with alpha blended over "UI Background" as premultiplied pixels are.
COLORREF OverBackground(COLORREF c, int32_t a) {
  // For a channel of 200 at alpha 128 the colour gives about 100, and a background of 50 adds 50 *
  // 127 / 255, about 25, so about 125 is expected. At alpha 255 the background drops out, which is
  // why opaque cells are compared with their plain colour.
  const COLORREF bg = Pref(PREFCOLOR_UI_BACKGROUND);
  auto ch = [&](int32_t v, int32_t b) {
    return static_cast<int32_t>(std::lround(PremultiplyChannel(static_cast<uint32_t>(v), static_cast<uint32_t>(a)) +
                                            b * (255 - a) / 255.0));
  };
  return RGB(ch(GetRValue(c), GetRValue(bg)), ch(GetGValue(c), GetGValue(bg)), ch(GetBValue(c), GetBValue(bg)));
}

}  // namespace

SHOT_CASE(ShotIconButtons) {
  IconSheet sheet;
  sheet.cellWidth = sheet.cellHeight = 16;
  // The six cells of the two strips differ in colour, so a single pixel tells both which strip and
  // which cell was drawn.
  sheet.normal = Strip({RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)}, {255, 128, 255});
  sheet.hover = Strip({RGB(200, 200, 0), RGB(0, 200, 200), RGB(200, 0, 200)}, {255, 255, 255});
  HWND host = HostWindow(40, 40, Px(300), Px(200));
  const int32_t S = Px(24);
  HWND b = Child(host, "Butt", "", 95, 0, Px(20), Px(20), S, S);
  Butt* o = ControlOf<Butt>(b);
  // The button's own icon is cell 0, red, while state 1 selects cell 1, green. Finding green
  // therefore proves that the state's icon wins over the index given here.
  o->SetIcon(sheet, 0);
  o->AddStateIcon(0);
  o->AddStateIcon(1);
  o->AddStateIcon(2);
  o->state = 1;
  HWND c = Child(host, "Butt", "", 96, 0, Px(60), Px(20), S, S);
  ControlOf<Butt>(c)->SetIcon(sheet, 2);
  MouseTo(POINT{1200, 1000});
  // The state was written directly into the object, so the repaint is asked for here.
  RedrawNow(b);
  RedrawNow(c);
  {
    ShotPhase shot("icons-rest");
    const POINT centre = ScreenOf(b, S / 2, S / 2), corner = ScreenOf(b, 0, 0);
    shot.Pixel(centre.x, centre.y, OverBackground(RGB(0, 200, 0), 128), 1, "state icon, half transparent");
    // Tolerance 0, since nothing is blended here: the corner lies outside the icon, and an outline
    // would show in exactly this pixel.
    shot.Pixel(corner.x, corner.y, Pref(PREFCOLOR_UI_BACKGROUND), 0, "unframed background");
    const POINT other = ScreenOf(c, S / 2, S / 2);
    shot.Pixel(other.x, other.y, RGB(0, 0, 200), 1, "icon index");
    shot.Show();
  }
  {
    MouseTo(b, S / 2, S / 2);
    ShotPhase shot("icons-hover");
    const POINT centre = ScreenOf(b, S / 2, S / 2);
    // The state still selects cell 1, now from the hover strip, where that cell is opaque cyan.
    shot.Pixel(centre.x, centre.y, RGB(0, 200, 200), 1, "hover bitmap");
    shot.Show();
    MouseTo(POINT{1200, 1000});
  }
  // The buttons go while the sheet they were given still exists, rather than with the parent after
  // the case.
  DestroyWindow(b);
  DestroyWindow(c);
}

SHOT_CASE(ShotFlyout) {
  SetPrefInt(PREF_macDrop, 0);
  HWND host = HostWindow(40, 40, Px(300), Px(300));
  const int32_t W = Px(80), H = Px(24);
  HWND b = Child(host, "Butt", "", 97, 0, Px(20), Px(20), W, H);
  Butt* o = ControlOf<Butt>(b);
  o->hasFlyout = 1;
  o->AddStateText("one");
  o->AddStateText("two");
  o->AddStateText("three");
  // Makes the second entry, "two", the current one; the band positions below depend on it.
  o->state = 1;
  ClickAt(b, W / 2, H / 2);
  CHECK(o->flyout != nullptr);
  // CHECK records a failure and goes on, so without this return the lines below would use a null
  // window.
  if (!o->flyout) return;
  MouseTo(POINT{1200, 1000});
  RECT fr;
  GetWindowRect(o->flyout, &fr);
  // These sizes describe the list: entries of the button's height H follow one another from margin
  // pixels below the top edge.
  const int32_t margin = 5 << HostDpi, rims = 2 << HostDpi, pad = 2 << HostDpi;
  ShotPhase shot("flyout");
  const int32_t midY = (fr.top + fr.bottom) / 2;
  for (int32_t i = 0; i < rims; ++i) {
    // The right edge of a window rectangle is exclusive, so the last column is fr.right - 1.
    shot.Pixel(fr.left + i, midY, Pref(PREFCOLOR_BUTTON_BOX), 1, "left rim");
    shot.Pixel(fr.right - 1 - i, midY, Pref(PREFCOLOR_BUTTON_BOX), 1, "right rim");
  }
  // One pixel clear of the left rim, where an entry's text should not reach.
  const int32_t x = fr.left + rims + 1;
  // The highlighted (current) entry's band reaches pad pixels past the entry.
  shot.Pixel(x, fr.top + margin + H - pad, Pref(PREFCOLOR_COMBODROP_HIGHL), 1, "band top");
  // At HostDpi 0 entry 1 covers rows 29 to 52 and its band rows 27 to 54. The probes take 27 and
  // 54 inside the band, and 26 and 55 just outside, so a band off by one row fails.
  shot.Pixel(x, fr.top + margin + 2 * H + pad - 1, Pref(PREFCOLOR_COMBODROP_HIGHL), 1, "band bottom");
  shot.Pixel(x, fr.top + margin + H - pad - 1, Pref(PREFCOLOR_UI_BACKGROUND), 1, "above the band");
  shot.Pixel(x, fr.top + margin + 2 * H + pad, Pref(PREFCOLOR_UI_BACKGROUND), 1, "below the band");
  shot.Show();
  // Closed only after the comparison; Escape must also clear the button's flyout handle.
  KeyTap(VK_ESCAPE);
  CHECK(o->flyout == nullptr);
}

namespace {

// Expects the whole client area of a window to look as `draw` paints a
// memory bitmap of its size.
void ExpectRendering(ShotPhase& shot, HWND w, const std::function<void(HDC, const RECT&)>& draw, const char* what) {
  RECT rc;
  GetClientRect(w, &rc);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = rc.right;
  // A negative height makes the bitmap top down, so row y in memory is row y of the window. At 32
  // bits a pixel the rows need no padding.
  bi.bmiHeader.biHeight = -rc.bottom;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  uint8_t* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  draw(dc, rc);
  // GDI may batch its drawing; without the flush the bits could be read before the last calls
  // reached them.
  GdiFlush();
  const POINT o = ScreenOf(w, 0, 0);
  for (int32_t y = 0; y < rc.bottom; ++y)
    for (int32_t x = 0; x < rc.right; ++x) {
      const uint8_t* p = bits + (y * rc.right + x) * 4;
      shot.Pixel(o.x + x, o.y + y, RGB(p[2], p[1], p[0]), 1, what);
    }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first. The bits belong to the bitmap and end with it.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

}  // namespace

// Draws each expected picture with the same text functions and compares whole client areas. What
// is tested is thus the choice of font, colour, alignment and offset for each style, not the
// letter shapes.
SHOT_CASE(ShotLabelsAndButtonTexts) {
  HWND host = HostWindow(40, 40, Px(400), Px(400));
  const char* text = "Two lines\rthe second is longer";
  struct Label {
    DWORD style;
    int32_t flags;
    bool bold;
    COLORREF color;
    const char* what;
  } labels[] = {
      {0, TXB_WORDBREAK, false, Pref(PREFCOLOR_UI_TEXT), "label left"},
      {1, TXB_WORDBREAK | TXB_CENTER | TXB_VCENTER, false, Pref(PREFCOLOR_UI_TEXT), "label centred"},
      {2, TXB_WORDBREAK | TXB_RIGHT, false, Pref(PREFCOLOR_UI_TEXT), "label right"},
      {8, TXB_WORDBREAK, true, Pref(PREFCOLOR_UI_HIGHLIGHT_TEXT), "label bold"},
      {4, TXB_WORDBREAK, false, RGB(255, 64, 64), "label red"},
  };
  ShotPhase shot("labels");
  int32_t i = 0;
  for (const Label& l : labels) {
    HWND w = Child(host, "Textr", text, 110 + i, l.style, Px(10), Px(10) + i * Px(50), Px(220), Px(45));
    Pump(30);
    ExpectRendering(shot, w, [&](HDC dc, const RECT& rc) {
      FillRect(dc, &rc, PrefBrush(PREFCOLOR_UI_BACKGROUND));
      SetBkMode(dc, TRANSPARENT);
      SelectObject(dc, l.bold ? BoldFontFor(HostDpi) : DialogFontFor(HostDpi));
      SetTextColor(dc, l.color);
      // DrawTextBlock takes a pointer to a rectangle it may write, so it gets a copy of the
      // constant one.
      RECT r = rc;
      DrawTextBlock(dc, text, &r, l.flags);
    }, l.what);
    ++i;
  }
  // A toggle of undetermined check shows its text with "?"; a default push
  // button its text in bold with a shadow.
  const int32_t W = Px(100), H = Px(26);
  HWND q = Child(host, "Butt", "Go", 120, 0, Px(260), Px(10), W, H);
  ControlOf<Butt>(q)->check = -1;
  HWND d = Child(host, "Butt", "Default", 121, BS_DEFPUSHBUTTON, Px(260), Px(60), W, H);
  MouseTo(POINT{1200, 1000});
  RedrawNow(q);
  RedrawNow(d);
  Pump(30);
  // Paints a flat button in the order the layers must cover one another: face, outline, shadow,
  // text.
  auto face = [&](HDC dc, const RECT& rc, HFONT font, const char* shown, bool isDefault) {
    HBRUSH b = CreateSolidBrush(Pref(PREFCOLOR_BUTTON_INTERIOR));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    SelectObject(dc, PrefPen(PREFCOLOR_BUTTON_BOX, 0));
    // With the empty brush Rectangle draws only the outline and leaves the filled face alone.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, rc.right, rc.bottom);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    RECT tr = rc;
    // The caption sits one pixel above the centre at either HostDpi; this shift is not scaled.
    OffsetRect(&tr, 0, -1);
    const UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (isDefault) {
      RECT sr = tr;
      // The shadow is offset from the raised caption by 1 pixel, or 2 at HostDpi 1, and is drawn
      // first so that the caption lies over it.
      OffsetRect(&sr, 1 << HostDpi, 1 << HostDpi);
      SetTextColor(dc, Pref(PREFCOLOR_BUTTON_DROP_SHADOW));
      DrawTextU8(dc, shown, -1, &sr, fmt);
    }
    SetTextColor(dc, Pref(isDefault ? PREFCOLOR_BUTTON_DEFAULT : PREFCOLOR_BUTTON_ENABLED_TEXT));
    DrawTextU8(dc, shown, -1, &tr, fmt);
  };
  ExpectRendering(shot, q, [&](HDC dc, const RECT& rc) { face(dc, rc, DialogFontFor(HostDpi), "Go?", false); },
                  "undetermined toggle");
  ExpectRendering(shot, d, [&](HDC dc, const RECT& rc) { face(dc, rc, BoldFontFor(HostDpi), "Default", true); },
                  "default push button");
  shot.Show();
}

SHOT_CASE(ShotImageListButtons) {
  const int32_t cell = 16 << HostDpi;
  // The list has no mask, which is why ImageList_Add below gets a null one.
  HIMAGELIST list = ImageList_Create(cell, cell, ILC_COLOR24, 2, 0);
  {
    // Two cells: orange, then teal.
    std::vector<uint8_t> px(static_cast<size_t>(cell * 2 * cell * 3));
    for (int32_t y = 0; y < cell; ++y)
      for (int32_t x = 0; x < 2 * cell; ++x) {
        // Bitmap rows must be a multiple of 4 bytes long. Here they are 96 or 192 bytes, so the
        // pixels can follow one another without padding.
        uint8_t* p = &px[static_cast<size_t>((y * 2 * cell + x) * 3)];
        const COLORREF c = x < cell ? RGB(230, 120, 20) : RGB(20, 160, 160);
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
      }
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 2 * cell;
    bi.bmiHeader.biHeight = -cell;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    HDC dc = GetDC(nullptr);
    HBITMAP bmp = CreateDIBitmap(dc, &bi.bmiHeader, CBM_INIT, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    ImageList_Add(list, bmp, nullptr);
    // ImageList_Add has copied the pixels, so the bitmap is no longer needed.
    DeleteObject(bmp);
  }
  HWND host = HostWindow(40, 40, Px(200), Px(120));
  const int32_t S = Px(30);
  HWND b = Child(host, "Butt", "", 98, 0, Px(20), Px(20), S, S);
  Butt* o = ControlOf<Butt>(b);
  o->listNormal = list;
  // The cell size is given unscaled, 16 at either HostDpi, although the list's images are 32
  // pixels wide at HostDpi 1.
  o->cellWidth = o->cellHeight = 16;
  o->iconIndex = 1;
  MouseTo(POINT{1200, 1000});
  RedrawNow(b);
  // The icon is centred: at HostDpi 0 a 30 pixel button leaves 7 on each side, and the icon covers
  // 7 to 22.
  const int32_t x0 = (S - cell) / 2, y0 = (S - cell) / 2;
  {
    ShotPhase shot("imagelist-rest");
    POINT p = ScreenOf(b, x0, y0);
    shot.Pixel(p.x, p.y, RGB(20, 160, 160), 1, "icon's first pixel");
    // Pixel 23 is the first one past the icon, on the diagonal, so it must show the face.
    p = ScreenOf(b, x0 + cell, y0 + cell);
    shot.Pixel(p.x, p.y, Pref(PREFCOLOR_BUTTON_INTERIOR), 1, "face past the icon");
    shot.Show();
  }
  {
    MouseTo(b, S / 2, S / 2);
    LeftDown();
    ShotPhase shot("imagelist-held");
    // Held, the icon covers 8 to 23, so the same two points swap roles: 7 now shows the pushed
    // face and 23 the icon.
    POINT p = ScreenOf(b, x0, y0);
    shot.Pixel(p.x, p.y, Pref(PREFCOLOR_BUTTON_PUSHED), 1, "face before the shifted icon");
    p = ScreenOf(b, x0 + cell, y0 + cell);
    shot.Pixel(p.x, p.y, RGB(20, 160, 160), 1, "icon shifted by one");
    shot.Show();
    LeftUp();
  }
  // The button uses the list's handle for painting, so it goes before the list is destroyed.
  DestroyWindow(b);
  ImageList_Destroy(list);
}
