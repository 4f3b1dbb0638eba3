// Screenshots read back by the test script: check boxes and radio dots equal
// the natively rendered shapes over "UI Background"; button faces at rest,
// hovered and held, and each row of the shaded faces; the group box rim.
#include "controls/gui.h"

#include <cmath>
#include <memory>
#include <string>

#include "controls/butt.h"
#include "controls/control.h"
#include "prefs/prefs.h"
#include "shell/ctlgeom.h"
#include "shell/dingbat.h"
#include "tests/controls/hostkit.h"

namespace {

COLORREF Pref(int32_t index) { return static_cast<COLORREF>(PrefColor(index) & 0xFFFFFF); }

// Expects the natively rendered shape, blended over the background, at the
// box position of a check box with that client rectangle on the screen.
void ExpectBox(ShotPhase& shot, HWND box, std::unique_ptr<Dingbat> d, const char* what) {
  RECT rc;
  GetClientRect(box, &rc);
  const int32_t c = (13 << HostDpi) + HostDpi;
  const int32_t top = (rc.bottom + 1) / 2 - (c + 1) / 2;
  const POINT o = ScreenOf(box, 0, top);
  d->Prepare(c, c);
  const COLORREF bg = Pref(CLR_UI_BACKGROUND);
  const int32_t bgc[3] = {GetRValue(bg), GetGValue(bg), GetBValue(bg)};
  for (int32_t row = 0; row < c; ++row) {
    for (int32_t col = 0; col < c; ++col) {
      const uint8_t* p = &d->pixels[static_cast<size_t>(((c - 1 - row) * c + col) * 4)];
      const int32_t a = p[3];
      const int32_t src[3] = {p[2], p[1], p[0]};
      int32_t out[3];
      for (int k = 0; k < 3; ++k) out[k] = static_cast<int32_t>(std::lround(src[k] + bgc[k] * (255 - a) / 255.0));
      shot.Pixel(o.x + col, o.y + row, RGB(out[0], out[1], out[2]), 1, what);
    }
  }
}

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
    ControlOf<Butt>(large)->large = 1;
    ControlOf<Butt>(checked)->check = 1;
    EnableWindow(disabled, FALSE);
    MouseTo(POINT{1200, 1000});
  }
  // The face colour left of the text, and the outline.
  void Expect(ShotPhase& shot, HWND b, int32_t middle, int32_t box, const char* what) {
    const POINT p = ScreenOf(b, 3, H / 2);
    shot.Pixel(p.x, p.y, Pref(middle), 1, what);
    const POINT q = ScreenOf(b, 0, 0);
    shot.Pixel(q.x, q.y, Pref(box), 1, (std::string(what) + " outline").c_str());
    const POINT r = ScreenOf(b, W - 1, H - 1);
    shot.Pixel(r.x, r.y, Pref(box), 1, (std::string(what) + " outline").c_str());
  }
};

}  // namespace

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
    SendMessageA(w, BM_SETCHECK, static_cast<WPARAM>(r.check), 0);
    if (!r.enabled) EnableWindow(w, FALSE);
    std::unique_ptr<Dingbat> d;
    if (r.radio)
      d = std::make_unique<RadioDot>(r.variant, HostDpi);
    else
      d = std::make_unique<Chexbox>(r.variant);
    Pump(50);
    ExpectBox(shot, w, std::move(d), r.what);
    ++i;
  }
  shot.Show();
}

SHOT_CASE(ShotButtonFaces) {
  SetPrefInt(PREF_btn_gradient, 0);
  Faces f;
  {
    ShotPhase shot("faces-rest");
    f.Expect(shot, f.plain, CLR_BUTTON_INTERIOR, CLR_BUTTON_BOX, "at rest");
    f.Expect(shot, f.large, CLR_BUTTON_MONSTER_INTERIOR, CLR_BUTTON_BOX, "large at rest");
    f.Expect(shot, f.checked, CLR_BUTTON_CHECKED_MIDDLE, CLR_BUTTON_BOX, "checked");
    f.Expect(shot, f.disabled, CLR_BUTTON_INTERIOR, CLR_BUTTON_DISABLED_BOX, "disabled");
    shot.Show();
  }
  {
    MouseTo(f.plain, f.W / 2, f.H / 2);
    Pump(100);
    ShotPhase shot("faces-hover");
    f.Expect(shot, f.plain, CLR_BUTTON_HOVER, CLR_BUTTON_BOX, "hovered");
    shot.Show();
  }
  {
    LeftDown();
    ShotPhase shot("faces-held");
    f.Expect(shot, f.plain, CLR_BUTTON_PUSHED, CLR_BUTTON_BOX, "held");
    shot.Show();
    LeftUp();
  }
  {
    MouseTo(f.large, f.W / 2, f.H / 2);
    LeftDown();
    ShotPhase shot("faces-large-held");
    f.Expect(shot, f.large, CLR_BUTTON_MONSTER_PUSHED, CLR_BUTTON_BOX, "large held");
    shot.Show();
    LeftUp();
    MouseTo(POINT{1200, 1000});
  }
}

SHOT_CASE(ShotShadedFaces) {
  SetPrefInt(PREF_btn_gradient, 1);
  Faces f;
  ShotPhase shot("faces-shaded");
  // Every row between the outlines, enabled (split 0.5) and disabled (0.3).
  for (int32_t y = 1; y < f.H - 1; ++y) {
    const int32_t on = FaceRowColor(PrefColor(CLR_BUTTON_TOP), PrefColor(CLR_BUTTON_INTERIOR),
                                    PrefColor(CLR_BUTTON_BOTTOM), 0, f.H, 0.5, y);
    const int32_t off = FaceRowColor(PrefColor(CLR_BUTTON_TOP), PrefColor(CLR_BUTTON_INTERIOR),
                                     PrefColor(CLR_BUTTON_BOTTOM), 0, f.H, 0.3, y);
    const int32_t chk = FaceRowColor(PrefColor(CLR_BUTTON_CHECKED_TOP), PrefColor(CLR_BUTTON_CHECKED_MIDDLE),
                                     PrefColor(CLR_BUTTON_CHECKED_BOTTOM), 0, f.H, 0.5, y);
    const std::string row = "row " + std::to_string(y);
    POINT p = ScreenOf(f.plain, 3, y);
    shot.Pixel(p.x, p.y, static_cast<COLORREF>(on), 1, ("shaded " + row).c_str());
    p = ScreenOf(f.disabled, 3, y);
    shot.Pixel(p.x, p.y, static_cast<COLORREF>(off), 1, ("shaded disabled " + row).c_str());
    p = ScreenOf(f.checked, 3, y);
    shot.Pixel(p.x, p.y, static_cast<COLORREF>(chk), 1, ("shaded checked " + row).c_str());
  }
  shot.Show();
  SetPrefInt(PREF_btn_gradient, 0);
}

SHOT_CASE(ShotGroupRim) {
  HWND host = HostWindow(40, 40, Px(300), Px(200));
  HWND g = Child(host, "Groupr", "Group", 90, 0, Px(10), Px(10), Px(200), Px(120));
  ShotPhase shot("group-rim");
  const int32_t rims = 2 << HostDpi;
  for (int32_t i = 0; i < rims; ++i) {
    POINT p = ScreenOf(g, i, Px(60));
    shot.Pixel(p.x, p.y, Pref(CLR_GROUPBOX_RIM), 1, "left rim");
    p = ScreenOf(g, Px(100), Px(120) - 1 - i);
    shot.Pixel(p.x, p.y, Pref(CLR_GROUPBOX_RIM), 1, "bottom rim");
  }
  shot.Show();
}
