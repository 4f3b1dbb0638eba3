// The program-wide brush settings every GeoH and mesh brush of the
// perspective views shares: values, defaults, drag limits, persistence with
// the main window's view state ("g." keys), the parameter drags of the
// toolbar buttons, the wheel rule and the toolbar read-out texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "viewmodel/base/toolsettings.h"
#include "viewmodel/persp/jeomodes.h"
#include "viewmodel/persp/perspview.h"

class PEMVBuffer;
class ParallelTaskPool;
class VucEntry;

// The numeric setting a toolbar command id stands for (the kernel as a
// double), and setting it (the kernel truncated).
double BrushParamValue(int32_t commandId, const BrushSettings& s = Brush());
void SetBrushParamValue(int32_t commandId, double value, BrushSettings& s = Brush());
// The value after a drag of (dx, dy) pixels from the press with the live
// keys (PMK_SHIFT five times faster, else PMK_CONTROL ten times slower),
// within the setting's limits; the kernel truncated toward zero.
double BrushParamDrag(int32_t commandId, double savedValue, int32_t dx, int32_t dy, int32_t keys);

// The wheel factor 1.1^notches.
double BrushWheelFactor(int32_t notches);
// A brush size after the wheel, held to 1..1000 px.
double BrushWheelSize(double size, int32_t notches);

// The brush buttons' texts by command id ("Brush: %.0lf px", ...).
std::vector<std::pair<int32_t, std::string>> BrushToolbarTexts(const BrushSettings& s = Brush());
// The pin buttons' texts by command id for the current item: its pin flags,
// pin shot and frame when it is a mesh, else the generic texts.
std::vector<std::pair<int32_t, std::string>> PinToolbarTexts(SceneDoc& doc);

// "GeoH Paint Parameters": a toolbar button dragged changes its setting
// live; Cancel puts the value of the press back.
class JeoPaintParamPMode final : public PerspectMode {
 public:
  explicit JeoPaintParamPMode(int32_t id) : commandId(id) {}
  const char* Name() override { return "GeoH Paint Parameters"; }
  int32_t Which() override { return commandId; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t HidesCursor(Perspect& v) override { return (void)v, 0; }

  int32_t commandId = 0;
  double savedValue = 0;
  std::vector<Point> circle;  // the brush circle while the size is dragged
  StrokeForms forms = StrokeForms::Installed();
};

// The paint rule at pixel distance r: full strength inside a third of the
// radius, falling linearly to 0 at the rim (strength in percent).
double GeoHPaintAmount(double r, double radius, double strength);
// The airbrush's change over dt seconds at distance r: a quarter cosine
// times 10^(flow - 1) times strength / 100 times 0.1 per second.
double GeoHAirbrushAmount(double r, double radius, double strength, double flow, double dt);

// The GeoH weight brushes' stroke: the current object's weights on the mesh
// it drives (Shift: a new child), the vertices under the brush circle, one
// undo step a stroke re-applied from the press at every step.
class JeoBrushPMode : public JeoPMode {
 public:
  ~JeoBrushPMode();
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect& v, int32_t id) override;
  int32_t MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) override;
  // The projection of the blocking planes and the mesh at the view frame.
  void RebuildProjectionCache(Perspect& v);

  std::vector<Point> circle;
  std::unique_ptr<PEMVBuffer> projCache;
  double cacheTime = 0, lastStepTime = 0;
  int32_t previewTimerOn = 0, stepTimerOn = 0;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();

 protected:
  explicit JeoBrushPMode(bool spray);
  // The new weight of a brushed vertex at distance r.
  virtual float Apply(float weight, double r, int32_t keys, double dt) = 0;
  virtual const char* UndoName() const = 0;
  bool spray_;
};

// "GeoH Paint": weights raised to the paint profile (never lowered), with
// Control at the press lowered to its complement (never raised).
class JeoPaintLassoPMode final : public JeoBrushPMode {
 public:
  JeoPaintLassoPMode();
  ~JeoPaintLassoPMode();
  const char* Name() override { return "GeoH Paint"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t addValue = 1;

 protected:
  float Apply(float weight, double r, int32_t keys, double dt) override;
  const char* UndoName() const override;
};

// "GeoH Airbrush": weights grow (Control: shrink) for as long as the brush
// is over them, also while held still (timer 39).
class JeoAirBrushPMode final : public JeoBrushPMode {
 public:
  JeoAirBrushPMode();
  ~JeoAirBrushPMode();
  const char* Name() override { return "GeoH Airbrush"; }

 protected:
  float Apply(float weight, double r, int32_t keys, double dt) override;
  const char* UndoName() const override;
};

// The GeoH lassos: the current object's vertices (Shift: a new child's) under
// the lasso join its set, or with Control leave it; applied live from the
// press at every move, one undo step at the release.
class JeoLassoPMode : public JeoPMode {
 public:
  ~JeoLassoPMode();
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect&, int32_t) override {}
  int32_t MouseWheel(Perspect&, int32_t, int32_t, int32_t) override { return 0; }

  int32_t addValue = 1;
  std::vector<Point> lasso;  // client pixels
  std::unique_ptr<PEMVBuffer> projCache;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();

 protected:
  explicit JeoLassoPMode(bool surface);
  bool surface_;
};

// "GeoH Surface Lasso": the visible surface's vertices with their twins.
class JeoSurfLassoPMode final : public JeoLassoPMode {
 public:
  JeoSurfLassoPMode();
  ~JeoSurfLassoPMode();
  const char* Name() override { return "GeoH Surface Lasso"; }
};

// "GeoH Thru Lasso": every vertex projecting inside, front and back.
class JeoThruLassoPMode final : public JeoLassoPMode {
 public:
  JeoThruLassoPMode();
  ~JeoThruLassoPMode();
  const char* Name() override { return "GeoH Thru Lasso"; }
};
