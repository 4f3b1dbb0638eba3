// The camera view's colour display settings and the modes that drag them out
// of its movable toolbar (gamma, exposure, roto alpha): press remembers the
// value and the press point, every move sets start + d * 0.002 with
// d = (x - xs) - (y - ys) (five times with Shift, a tenth with Ctrl) held to
// the mode's range, the right button or Escape puts the start value back.
// Also the display commands of the view and its button texts.
#pragma once

#include <cstdint>
#include <string>

#include "viewmodel/base/movbars.h"

// The display values of one camera view; they never change the shot.
struct CamDisplay {
  double gamma = 1.0;
  double exposure = 0.0;
  uint32_t channel = 0;  // 0 RGB, 2 red, 3 green, 4 blue, 5 alpha
  int32_t rotoView = 0;
  double rotoAlpha = 0.5;
};

// Key flags of the mouse messages the modes are given.
constexpr uint32_t kCamModeShift = 0x0004;
constexpr uint32_t kCamModeCtrl = 0x0008;

// The view a mode works on (the toolbar hands it over as its view).
class CamModeView {
 public:
  virtual ~CamModeView() = default;
  virtual double& Gamma() = 0;
  virtual double& Exposure() = 0;
  virtual double& RotoAlpha() = 0;
  virtual int32_t& RotoView() = 0;
  // After each drag step: the cursor may wrap at the monitor edge, moving the
  // press point (xs, ys) by as much.
  virtual void WrapCursor(int32_t x, int32_t y, int32_t& xs, int32_t& ys) { (void)x, (void)y, (void)xs, (void)ys; }
};

class CamMode : public MovableTool {
 public:
  CamMode(double lo, double hi) : lo_(lo), hi_(hi) {}
  virtual const char* Name() const = 0;
  // Not called by the view or its bars.
  virtual int32_t Second() { return 0; }
  // Remembers the value and the press point; 0 without a view.
  int32_t Begin(void* view, int32_t x, int32_t y, uint32_t keys) override;
  // 1: the cursor goes back to the press point.
  int32_t End(void* view, int32_t x, int32_t y, uint32_t keys) override;
  // Sets the value; 2 (every view redraws).
  int32_t Drag(void* view, int32_t x, int32_t y, uint32_t keys) override;
  void Cancel(void* view) override;
  bool HidesCursor(void* view) override { return (void)view, false; }

  double Low() const { return lo_; }
  double High() const { return hi_; }

 protected:
  virtual double& Value(CamModeView& v) = 0;

 private:
  const double lo_, hi_;
  int32_t pressX_ = 0, pressY_ = 0;
  double start_ = 0;
};

// Gamma 0.01 to 10.
class CamGammaCMode final : public CamMode {
 public:
  CamGammaCMode() : CamMode(0.01, 10.0) {}
  const char* Name() const override { return "CamGammaCMode"; }

 protected:
  double& Value(CamModeView& v) override { return v.Gamma(); }
};

// Exposure -10 to 10 (half stops).
class CamExposeCMode final : public CamMode {
 public:
  CamExposeCMode() : CamMode(-10.0, 10.0) {}
  const char* Name() const override { return "CamExposeCMode"; }

 protected:
  double& Value(CamModeView& v) override { return v.Exposure(); }
};

// Roto overlay alpha 0 to 1; the press also shows the overlay (and a cancel
// leaves it shown).
class CamRotoAlphaCMode final : public CamMode {
 public:
  CamRotoAlphaCMode() : CamMode(0.0, 1.0) {}
  const char* Name() const override { return "CamRotoAlphaCMode"; }
  int32_t Begin(void* view, int32_t x, int32_t y, uint32_t keys) override;

 protected:
  double& Value(CamModeView& v) override { return v.RotoAlpha(); }
};

// The three modes, one object each, for every camera view's toolbar.
CamGammaCMode& CamGammaMode();
CamExposeCMode& CamExposeMode();
CamRotoAlphaCMode& CamRotoAlphaMode();

// A display command of the view (code: the high word of the command):
// "Gamma control", "Exposure control" and "View Roto" with code 1 reset
// gamma to 1, exposure to 0, the roto view off; "View RGB" shows all
// channels; "View R/G/B/A" show that channel, or all again when it was shown.
// True when the id is one of them (the view then redraws).
bool CamDisplayCommand(CamDisplay& d, int32_t id, int32_t code);
// Whether the display command's button is on (the channel buttons and View Roto).
bool CamDisplayButtonOn(const CamDisplay& d, int32_t id, bool& on);

