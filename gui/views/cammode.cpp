// The camera view's colour display modes and commands on its window.
#include "views/cammode.h"

#include <map>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "viewmodel/camera/camview.h"
#include "views/camvu.h"
#include "viewports/movbars.h"

namespace {

// What the bars and the modes reach of one view.
class CamModeLink final : public CamModeView, public OGLMovableBarsOwner {
 public:
  explicit CamModeLink(CamView& v) : view(v) {}

  double& Gamma() override { return view.gamma; }
  double& Exposure() override { return view.exposure; }
  double& RotoAlpha() override { return view.rotoAlpha; }
  int32_t& RotoView() override { return view.rotoView; }
  void WrapCursor(int32_t x, int32_t y, int32_t& xs, int32_t& ys) override {
    view.forms.wrap.Wrap(view.hwnd, POINT{x, y}, &xs, &ys);
  }

  // The link has two bases, so the cast fixes which one the untyped pointer addresses: a reader
  // that casts it back to CamModeView needs exactly that subobject.
  void* ToolView() override { return static_cast<CamModeView*>(this); }
  void RefreshBars() override { RefreshCamBars(view); }
  void RedrawAll() override {
    for (CamView* v : OpenCamViews())
      if (v->doc == view.doc) RedrawWindow(v->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  void RefreshActiveObject() override { RefreshCamBars(view); }


  CamView& view;
};

// The map owns the links, keyed by view address, and is made on first use. An entry has to go
// before its view does, since the link holds a reference to the view.
std::map<const CamView*, std::unique_ptr<CamModeLink>>& Links() {
  static std::map<const CamView*, std::unique_ptr<CamModeLink>> links;
  return links;
}

}  // namespace

void AttachCamModes(CamView& view) {
  if (!view.bars) return;
  auto& link = Links()[&view];
  link = std::make_unique<CamModeLink>(view);
  // Replaces the owner that CamView::CreateBars set, so this has to run after the bars are made.
  view.bars->owner = link.get();
  view.bars->BindCamTool(IDM_CAM_GAMMA_CONTROL, &CamGammaMode());
  view.bars->BindCamTool(IDM_CAM_EXPOSURE_CONTROL, &CamExposeMode());
  view.bars->BindCamTool(IDM_CAM_VIEW_ROTO, &CamRotoAlphaMode());
  RefreshCamBars(view);
}

void DetachCamModes(CamView& view) {
  auto it = Links().find(&view);
  if (it == Links().end()) return;
  // The owner is cleared only while it is still this link, so an owner set later by other code
  // stays. This comes before the erase, which destroys the link the bars point to.
  if (view.bars && view.bars->owner == it->second.get()) view.bars->owner = nullptr;
  Links().erase(it);
}

CamDisplay CamViewDisplay(const CamView& view) {
  CamDisplay d;
  d.gamma = view.gamma;
  d.exposure = view.exposure;
  d.channel = view.channel;
  d.rotoView = view.rotoView;
  d.rotoAlpha = view.rotoAlpha;
  return d;
}

void SetCamViewDisplay(CamView& view, const CamDisplay& d) {
  view.gamma = d.gamma;
  view.exposure = d.exposure;
  view.channel = d.channel;
  view.rotoView = d.rotoView;
  view.rotoAlpha = d.rotoAlpha;
}

bool CamViewDisplayCommand(CamView& view, WPARAM wparam) {
  // The command works on a copy that is stored back only when it was a display command; any other
  // command leaves the view as it was.
  CamDisplay d = CamViewDisplay(view);
  if (!CamDisplayCommand(d, LOWORD(wparam), HIWORD(wparam))) return false;
  SetCamViewDisplay(view, d);
  RefreshCamBars(view);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  return true;
}

void RefreshCamBars(CamView& view) { view.RefreshBars(); }

// The frame is the document's current one. Converted rows live in the view's dispBits, not in out,
// so they last no longer than the view.
bool GetCamViewDib(CamView& view, CamFrameDib& out) {
  RefreshCamBars(view);
  return GetCamDisplayDib(*view.doc, view.shot, view.doc->currentFrame, CamViewDisplay(view), view.dispBits, out);
}

namespace {

// A failed blur preview is passed on as false, while roto alpha and the screen key fall back to
// the normal picture, so a failure there does not blank the view.
bool SourceDib(CamView& view, const CamSourceChoice& choice, int32_t frame, DibBuffer& own, CamFrameDib& out) {
  SceneDoc& doc = *view.doc;
  switch (choice.source) {
    case CAMSRC_BLUR: return CamBlurPreviewDib(doc, view.shot, frame, choice.viewType, own, out);
    case CAMSRC_ROTO_ALPHA:
      // Without the shot's image size: the plain frame.
      if (CamRotoAlphaDib(doc, view.shot, view.object, frame, own, out)) return true;
      return GetCamViewDib(view, out);
    case CAMSRC_GREEN_SCREEN:
    case CAMSRC_GREEN_MATTE: {
      // Unreadable for the key: the plain frame.
      const int32_t matte = choice.source == CAMSRC_GREEN_MATTE ? 1 : 0;
      if (CamScreenKeyDib(doc, view.shot, frame, matte, own, out)) return true;
      return GetCamViewDib(view, out);
    }
    default: return GetCamViewDib(view, out);
  }
}

}  // namespace

// SourceDib fills out first and the roto overlay then works on that bitmap. The overlay's result
// is not checked: a picture without it still counts as success.
bool CamSourceDib(CamView& view, const CamSourceChoice& choice, int32_t frame, DibBuffer& own, CamFrameDib& out) {
  if (!SourceDib(view, choice, frame, own, out)) return false;
  // The roto overlay of the active object over every picture but the alpha channel's.
  if (view.rotoView && view.channel != CAMVU_CHANNEL_ALPHA)
    CamRotoOverlayDib(*view.doc, view.doc->activeObject, frame, view.rotoAlpha, own, out);
  return true;
}
