// The camera view's picking, hover tooltip, command states, movable
// toolbars, zoom presets and near clip: the window half of viewmodel's
// campick and camcmds.
#include "views/camvu.h"

#include <cstring>

#include "commands/cmdids.h"
#include "foundation/folders.h"
#include "scene/doc.h"
#include "viewmodel/camera/camcmds.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/base/thing.h"
#include "viewports/movbars.h"
#include "viewports/ogltip.h"
#include "viewmodel/base/uistate.h"

namespace {

class CamViewTip final : public OGLTip {
 public:
  explicit CamViewTip(CamView& view) : view_(view) {}
  bool TipText(HWND, int32_t x, int32_t y, std::string& text) override { return view_.TipText(x, y, text); }
  void Redraw() override { view_.RedrawNow(); }

 private:
  CamView& view_;
};

class CamBarsOwner final : public OGLMovableBarsOwner {
 public:
  explicit CamBarsOwner(CamView& view) : view_(view) {}
  void* ToolView() override { return &view_; }
  void RefreshBars() override { view_.RefreshBars(); }
  void RedrawAll() override {
    for (CamView* v : std::vector<CamView*>(OpenCamViews()))
      if (v->doc == view_.doc) InvalidateRect(v->hwnd, nullptr, FALSE);
  }

 private:
  CamView& view_;
};

// Takes a snapshot of the view for the portable command code. barVisible follows the order of
// bars->created and stays empty while the view has no bars.
CamCmdView CommandView(const CamView& v) {
  CamCmdView c;
  c.doc = v.doc;
  c.channel = v.channel;
  c.rotoView = v.rotoView;
  if (v.bars)
    for (const auto& bar : v.bars->created) c.barVisible.push_back(bar->visible ? 1 : 0);
  return c;
}

}  // namespace

// The caller owns the new tip; CamView deletes it in its destructor.
OGLTip* MakeCamViewTip(CamView& view) { return new CamViewTip(view); }

Thing* CamView::Pick(int32_t frame, LPARAM point) {
  // Mouse coordinates are signed 16-bit values: during a capture a point left of the window can
  // arrive as 0xFFFB and has to become -5, not 65531.
  const int32_t x = static_cast<int16_t>(LOWORD(point)), y = static_cast<int16_t>(HIWORD(point));
  // The fit fills mapState, which the mapper is built from, so it has to come first.
  FitImage();
  if (!geom.HasImage()) return nullptr;
  Map3DCamView mapper(mapState);
  int32_t cam = object;
  mapper.Prepare(Transform(), frame, cam);
  GatherShownSelection();
  CamPickView v;
  v.trk = TrackerView();
  v.shownSel = shownSel;
  v.highDpi = highDpi;
  return CamPick(*doc, v, mapper, frame, x, y);
}

bool CamView::TipText(int32_t x, int32_t y, std::string& out) {
  tipTopic = CAMTIP_TOPIC;
  out.clear();
  // The toolbars lie over the picture, so their tips win; only then are a note and the scene under
  // the cursor tried.
  if (bars && bars->TipAt(x, y, out)) return true;
  FitImage();
  if (!geom.HasImage()) return false;
  const int32_t f = doc->currentFrame;
  CamHoverInputs in;
  // -1 stands for no note, also when notes are hidden and so cannot be hovered.
  in.note = ViewFlag(CAMVU_SHOW_NOTES) ? PickNote(x, y, f) : -1;
  Map3DCamView mapper(mapState);
  int32_t cam = object;
  mapper.Prepare(Transform(), f, cam);
  GatherShownSelection();
  in.view.trk = TrackerView();
  in.view.shownSel = shownSel;
  in.view.highDpi = highDpi;
  in.frame = f;
  in.x = x, in.y = y;
  in.trackerPanelOpen = in.view.trk.trackerPanelOpen;
  int32_t topic = CAMTIP_TOPIC;
  const bool got = CamHoverText(*doc, in, mapper, out, topic);
  tipTopic = topic;
  return got;
}

int32_t CamView::CommandState(int32_t id, uint32_t& state) {
  const CamCmdView c = CommandView(*this);
  return CamCommandState(c, id, state);
}

void CamView::RefreshBars() {
  if (!bars) return;
  const CamCmdView c = CommandView(*this);
  CamViewOracle oracle(c);
  bars->RefreshFromOracle(oracle);
  // Texts that changed only: a new text lays its bar out again.
  auto text = [&](int32_t id, const std::string& t) {
    for (const auto& bar : bars->created) {
      const int32_t i = bar->FindButton(id);
      // A negative index means the bar lacks the button. One outdated label is enough:
      // SetButtonText takes the id, not the bar, so the search stops there.
      if (i >= 0 && bar->buttons[static_cast<size_t>(i)]->label != t) {
        bars->SetButtonText(id, t);
        return;
      }
    }
  };
  text(IDM_CAM_GAMMA_CONTROL, CamGammaButtonText(gamma));
  text(IDM_CAM_EXPOSURE_CONTROL, CamExposeButtonText(exposure));
  text(IDM_CAM_VIEW_ROTO, CamRotoButtonText(rotoView, rotoAlpha));
}

void CamView::CreateBars() {
  delete bars;
  // The owner survives a rebuild of the bars and is deleted in OnDestroy.
  if (!barOwner) barOwner = new CamBarsOwner(*this);
  bars = new OGLMovableBars(hwnd);
  bars->owner = barOwner;
  // Measured with the OpenGL font when the view draws with OpenGL, else through GDI.
  bars->ReadXmlFrom(UserFolder, ProgramFolder, "camtool14.xml", glFont, "Cam");
  // The saved settings go on top of the bars read from the XML file, and the layout comes last so
  // that it sees both.
  if (!barSettings.empty()) bars->Deserialize(barSettings);
  bars->Layout();
}

double CamView::NearClip() const { return CamViewNearClip(*doc, object); }

void CamView::Zoom(int32_t mode) {
  // Zooming the view of the active object or of its stereo partner switches pan-to-follow off, or
  // the next paint could move the picture again.
  if (object == doc->activeObject || (partnerObj >= 0 && partnerObj == doc->activeObject)) UiState(*doc).panToFollow = 0;
  RECT r{};
  GetClientRect(hwnd, &r);
  // This fit brings geom up to date before the preset changes it; the second one carries the new
  // zoom and pan to mapState before the repaint.
  FitImage();
  const double aspect = CamShotAspect(*doc, shot);
  CamZoomPreset(geom, mode, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0, aspect, r.right - r.left,
                r.bottom - r.top);
  FitImage();
  RedrawNow();
}

bool CamView::PickCommand(int32_t id) {
  // A negative type means the id is no line-type command, and the zoom commands are tried instead.
  const int32_t type = CheckLineTypeOfCommand(id);
  if (type >= 0) {
    SetCheckLineTypeCommand(*doc, type);
    return true;
  }
  switch (id) {
    case CMD_RESET_ZOOM:
    case IDM_CAM_RESET_ZOOM: Zoom(1); return true;
    case IDM_CAM_FILL_50: Zoom(4); return true;
    case IDM_CAM_FILL_100: Zoom(3); return true;
    case IDM_CAM_FILL_200: Zoom(5); return true;
    default: return false;
  }
}
