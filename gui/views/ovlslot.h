// What the panels' camera-view overlays share: the host's view handling, and
// the one overlay of a panel (installing it replaces the old one and takes the
// camera view's mouse; removing it gives the mouse back when it still has it).
#pragma once

#include <utility>

#include "commands/ctlcmd.h"
#include "views/camvu.h"

// An overlay host over the camera view it last had a message from.
template <class Interface>
class CamOverlayHost : public Interface {
 public:
  void Refresh() override {
    if (view && IsWindow(view)) InvalidateRect(view, nullptr, FALSE);
    if (doc) RefreshAfterCommand(*doc);
  }
  void Capture(bool on) override {
    if (on && view)
      SetCapture(view);
    else if (!on && view && GetCapture() == view)
      ReleaseCapture();
  }
  void ShowCursor(bool on) override {
    if (on != shown) ::ShowCursor(on ? TRUE : FALSE);
    shown = on;
  }
  SceneDoc* doc = nullptr;
  HWND view = nullptr, panel = nullptr;
  bool shown = true;
};

template <class Overlay>
class OverlaySlot {
 public:
  template <class... Args>
  Overlay& Install(Args&&... args) {
    Remove();
    overlay_ = new Overlay(std::forward<Args>(args)...);
    CamViewMouseOverlay = overlay_;
    return *overlay_;
  }
  void Remove() {
    if (!overlay_) return;
    if (CamViewMouseOverlay == overlay_) CamViewMouseOverlay = nullptr;
    delete overlay_;
    overlay_ = nullptr;
  }
  Overlay* Get() const { return overlay_; }

 private:
  Overlay* overlay_ = nullptr;
};
