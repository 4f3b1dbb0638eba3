// Pinning a mesh in a locked perspective view: the mode that creates, moves,
// slides and deletes pins (each edit one undo step with the fit's result),
// and the toolbar buttons that switch the fit's options, step its target,
// re-run it at the pin frame, or clear a GeoH object's painting.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "viewmodel/persp/perspview.h"

// "Create/edit pins": a press on a face makes a pin, on a pin moves it on the
// image (keeping the grab offset), with Shift slides it on the surface, with
// Ctrl deletes it. The view must be locked to a camera or object.
class PinataPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Create/edit pins"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;

  int32_t mesh = -1;
  int32_t pinFrame = 0;
  Vector pinPos;
  int32_t pinIndex = -1;
  double aspect = 1;
  Point grabOffset;
  int32_t grabOffsetSet = 0;
  int32_t sliding = 0;
  Point pinUV;
  int32_t undo = 0;
  StrokeForms forms = StrokeForms::Installed();

 private:
  // The mesh-coordinate point of a world point at the pin frame (a zero
  // scale component divides by 1).
  Vector ToMesh(Perspect& v, const Vector& world) const;
};

// The image position of a client pixel as pins store it: u in half image
// widths to the right, v in half image heights down, relative to the centre.
Point PerspPinUV(const Perspect& v, int32_t x, int32_t y, double aspect);

// A toolbar button that acts at its press, without a drag; Which is its
// command id.
class ButtonPMode : public PerspectMode {
 public:
  explicit ButtonPMode(int32_t id) : commandId(id) {}
  int32_t Which() override { return commandId; }
  int32_t ButtonUp(Perspect&, int32_t, int32_t, int32_t, int32_t) override { return 1; }
  int32_t Drag(Perspect&, int32_t, int32_t, int32_t, int32_t) override { return 2; }
  int32_t HidesCursor(Perspect&) override { return 0; }
  const int32_t commandId;
};

// One toolbar button of the pin options.
class PinParamPMode final : public ButtonPMode {
 public:
  using ButtonPMode::ButtonPMode;
  const char* Name() override { return "Pin Parameters"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
};

// The pin flags after a press of a pin option button (the flags unchanged for
// another id); name receives the undo step's name.
int32_t PinParamFlags(int32_t id, int32_t flags, const char** name);

// "Clear GeoH Painting": a GeoH object's painting and do-not-track list.
class JeoParamPMode final : public ButtonPMode {
 public:
  using ButtonPMode::ButtonPMode;
  const char* Name() override { return "GeoH Parameters"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
};
