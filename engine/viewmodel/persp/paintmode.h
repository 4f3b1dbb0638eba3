// Alpha painting in the perspective view, the portable half: the program-wide
// brush values for new strokes and the hit of a pixel's ray on a mesh in
// texture space.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "numeric/xform.h"
#include "viewmodel/persp/perspview.h"

// Brush values shared by every view: the global view settings "g.spn_size",
// "g.spn_density" and "g.spn_sharp" of AppToolSettings.
extern double& paintSize;
extern double& paintDensity;
extern double& paintSharpness;
// A paint or pen press started a stroke: the parameter buttons edit it.
extern int32_t strokeEditing;

// Where the ray through the client pixel meets the mesh at the view frame:
// the world point, the face's normal, the face and the texture coordinate
// mixed from the face's corners by the point's barycentric weights. False
// when the ray misses, the mesh has no texture coordinates, or the face has
// no area (no weights to mix).
struct PaintHit {
  Point uv;
  Vector P, normal;
  int32_t face = -1;
};
bool PaintRayHit(Perspect& view, int32_t mesh, int32_t x, int32_t y, PaintHit& out);

// "Paint Alpha": a press starts a stroke on the one selected mesh with the
// program-wide brush values (straight segments); each drag step over the
// mesh adds the hit's texture coordinate ("Paint loop": keeps the stroke
// closed by repeating its first point last); the release renders the alpha,
// one undo step "Alpha paint stroke".
class PaintPMode final : public PerspectMode {
 public:
  explicit PaintPMode(int32_t loop) : loopStroke(loop) {}
  const char* Name() override { return "Paint Alpha"; }
  int32_t Which() override { return which; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t loopStroke = 0;
  int32_t which = 0;  // the toolbar's variant
  int32_t mesh = -1;
  int32_t undo = 0;  StrokeForms forms = StrokeForms::Installed();
};

// "Pen Alpha": each press adds one point to the pen stroke of the kind
// (1 "Pen Z alpha", 0 "Pen S alpha"), a new stroke when asked, when the mesh
// has none or when the last is of the other kind; the drag moves that point;
// each press is one undo step "Alpha pen stroke".
class PenPMode final : public PerspectMode {
 public:
  explicit PenPMode(int32_t kind) : strokeKind(kind) {}
  const char* Name() override { return "Pen Alpha"; }
  int32_t Which() override { return which; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t newStroke = 1;
  int32_t strokeKind = 1;
  int32_t which = 0;  // the toolbar's variant
  int32_t mesh = -1;
  int32_t undo = 0;  StrokeForms forms = StrokeForms::Installed();
};

// "Paint Parameters": a drag on the size (40382), density (40381) or
// sharpness (40383) button changes the edited last stroke's value (one undo
// step "Brush size", "Brush density" or "Brush sharpness") or, without one,
// the program-wide value; up and right increase, Shift 5 times, Ctrl a tenth.
class PaintParamPMode final : public PerspectMode {
 public:
  explicit PaintParamPMode(int32_t id) : paramId(id) {}
  const char* Name() override { return "Paint Parameters"; }
  int32_t Which() override { return which; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t paramId = 0;
  double savedValue = 0;
  int32_t which = 0;  // the toolbar's variant
  int32_t mesh = -1;
  int32_t undo = 0;
  bool recording = false;
  StrokeForms forms = StrokeForms::Installed();
};
// The parameter's value after a drag of d pixels (keys: the live modifiers)
// from the value at the press, within its range.
double PaintParamValue(int32_t paramId, double saved, double d, int32_t keys);

// "Opaque" (1) and "Transparent" (-1): the edited last stroke's density
// ("Set Density"), else the program-wide density for new strokes.
void SetStrokeDensity(Perspect& v, double value);

// The brush buttons' texts (40382 size x 1000, 40381 density, 40383
// sharpness, "%.3f"). While a stroke is being edited on the one selected mesh
// with strokes, the brush values are first taken from its last stroke and
// each text ends in "*".
std::vector<std::pair<int32_t, std::string>> PaintToolbarTexts(SceneDoc* doc);
