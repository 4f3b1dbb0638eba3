/*
 * Opens and runs the Image Preprocessor on one shot and works out the geometry its window needs.
 * OpenImagePreprocessor checks that it may run, starts a dialog-wide undo, loads the camera's
 * checklines into working copies, runs the window through the hooks, and then keeps or cancels the
 * edits. Warp plans carry points between the source, padded and final planes, for the view as well
 * as for the checklines. ActivePrepUI and gLending let other views use the working lines while the
 * window runs, so both have to be reset before the window object goes.
 */
#include "viewmodel/prep/prepui.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <string>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/errlog.h"
#include "foundation/hookform.h"
#include "foundation/uihooks.h"
#include "prep/prepwarp.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/prepckl.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/base/thingrows.h"

using thingrows::ListInt;

// Does not own the object. While it is set, MayOpenPreprocessor refuses a second window.
PrepUI* ActivePrepUI = nullptr;
int32_t StickyPrepPage = 2;
// Carries makekeys from one window to the next, after a cancel as well.
int32_t StickyMakeKeys = 0;
int32_t create_ckl_mode = 0;

PrepUI::PrepUI(SceneDoc* d, int32_t s) {
  doc = d;
  shot = s;
  makekeys = StickyMakeKeys;
  spinFrame = d ? d->currentFrame : 0;
}

PrepUI::~PrepUI() = default;

int32_t PrepUI::GetFrame() { return static_cast<int32_t>(std::lround(spinFrame)); }

void PrepUI::SetFrame(int32_t frame) {
  spinFrame = frame;
  if (doc) SetCurrentFrame(*doc, frame);
}

// Modes 1 and 2 alternate in opposite order: frame 7 gives 1 in mode 1 and 0 in mode 2. An
// unlisted mode gives -1, which BuildPlan raises to 0.
int32_t PrepFieldOf(int32_t interlace, int32_t frame) {
  switch (interlace) {
    case 0:
    case 3: return 0;
    case 1: return frame & 1;
    case 2: return 1 - (frame & 1);
    case 4: return 1;
    default: return -1;
  }
}

namespace {

// The plan of the shot at the frame, with both stages.
std::unique_ptr<PrepWarpPlan> BuildPlan(SceneDoc& doc, int32_t shot, int32_t frame, int32_t flags) {
  ShotCacheTable& t = DocShotCacheTable(doc);
  const int32_t w = ShotReaderWidth(t, shot), h = ShotReaderHeight(t, shot);
  const int32_t intlc = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  FetchRequest r;
  BuildFetchRequest(r, doc, shot, frame, BOTH_STAGES);
  // A damaged interlace mode reads as progressive.
  const int32_t field = std::max(0, PrepFieldOf(intlc, frame));
  return std::unique_ptr<PrepWarpPlan>(MakePrepWarpPlan(r, field, w, h, flags));
}

int32_t ShotCamera(SceneDoc& doc, int32_t shot) { return ShotCameraObject(doc, shot); }

}  // namespace

// With a view, the plan is for the window's own frame and the rectangle is remembered; with null
// it is for the document's current frame. If no plan results, the last view_aspect is kept.
void PrepUI::RebuildWarpPlan(const PrepRect* view, int32_t flags) {
  if (!doc) return;
  if (view) view_rect = *view;
  apply_first = ShotRow(*doc, shot).Int(SHOT_PREAPPLY, 0);
  const int32_t frame = view ? GetFrame() : doc->currentFrame;
  warp_plan = BuildPlan(*doc, shot, frame, flags);
  if (!warp_plan) return;
  view_aspect = apply_first ? warp_plan->srcAspect
                            : dtype == PREP_PLANE_FINAL ? warp_plan->outAspect : warp_plan->paddedAspect;
}

// Fits the given aspect into w by h. For 800 by 400 at 1.6 the full width would need 500 rows, so
// the height limits it and the width becomes 400 * 800 / 500 = 640; for 800 by 600 the answer is
// 800 by 500.
void PrepFitImage(int32_t w, int32_t h, double aspect, int32_t& outW, int32_t& outH) {
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
  const int32_t c = static_cast<int32_t>(std::lround(w / aspect));
  if (h < c) {
    outH = h;
    outW = c > 0 ? static_cast<int32_t>(std::lround(double(h) * w / c)) : w;
  } else {
    outW = w;
    outH = c;
  }
}

void PrepUI::FittedSize(int32_t& w, int32_t& h) const {
  PrepFitImage(view_rect.Width(), view_rect.Height(), view_aspect, w, h);
}

// Takes a point in coordinates from -1 to 1 to the plane on show, then inward by the margin, then
// to pixels: in an image 641 wide, -1, 0 and 1 land on 0, 320 and 640. A point that cannot be
// mapped goes to the centre.
void PrepUI::ViewPointFromImage(const Point& p, int32_t kind, int32_t& x, int32_t& y) const {
  double in[2] = {p.x, p.y}, q[2] = {p.x, p.y};
  int ok = 1;
  const bool fin = dtype == PREP_PLANE_FINAL;
  if (warp_plan) {
    if (kind == PREP_PT_SOURCE)
      ok = warp_plan->MapPoint(fin ? 14 : 12, in, q);
    else if (kind == PREP_PT_PADDED && fin)
      ok = warp_plan->MapPoint(2, in, q);
    else if (kind == PREP_PT_FINAL && !fin)
      ok = warp_plan->MapPoint(3, in, q);
  }
  if (!ok) q[0] = q[1] = 0;
  // A margin of 0.5 halves the image, so a point at the edge, 1, is drawn at 0.5.
  if (xmargin != 0) q[0] /= 2 * xmargin + 1, q[1] /= 2 * xmargin + 1;
  int32_t W = 0, H = 0;
  FittedSize(W, H);
  x = static_cast<int32_t>(std::lround((W - 1) * (q[0] * 0.5 + 0.5)));
  y = static_cast<int32_t>(std::lround((H - 1) * (q[1] * 0.5 + 0.5)));
}

// Reverses the steps of ViewPointFromImage; the answer is in source coordinates whichever plane is
// shown. A side of one pixel or less has no span to divide by and reads as the centre.
Point PrepUI::ImagePointFromView(double px, double py) const {
  int32_t W = 0, H = 0;
  FittedSize(W, H);
  double in[2] = {W > 1 ? px / (W - 1) * 2 - 1 : 0, H > 1 ? py / (H - 1) * 2 - 1 : 0};
  if (xmargin != 0) in[0] *= 2 * xmargin + 1, in[1] *= 2 * xmargin + 1;
  double out[2] = {in[0], in[1]};
  if (warp_plan && !warp_plan->MapPoint(dtype == PREP_PLANE_FINAL ? 15 : 13, in, out)) out[0] = out[1] = 0;
  return Point(out[0], out[1]);
}

void PrepUI::LoadChecklines() {
  RebuildWarpPlan(nullptr, 0);
  // With these values, closing without a checkline edit writes nothing back, and a frame of -1
  // leaves the camera's checkline frame alone.
  PrepChecklineFrame = -1;
  PrepChecklinesModified = 0;
  const int32_t cam = ShotCamera(*doc, shot);
  const int32_t n = cam >= 0 ? ObjectRow(*doc, cam).ListCount(OBJ_CKLINE) / 2 : 0;
  PrepChecklines.assign(size_t(n), PrepCheckline());
  for (int32_t j = 0; j < n; ++j) {
    PrepCheckline& c = PrepChecklines[size_t(j)];
    for (int32_t e = 0; e < 2; ++e) {
      const Point p = GetObjCkline(*doc, cam, j, e);
      // The camera keeps its lines on the final plane and the working copies are on the source
      // plane. Map 15 goes from final to source; StoreChecklines uses 14 to return.
      double in[2] = {p.x, p.y}, out[2] = {0, 0};
      if (warp_plan) warp_plan->MapPoint(15, in, out);
      else out[0] = in[0], out[1] = in[1];
      (e == 0 ? c.start : c.end) = Point(out[0], out[1]);
    }
    c.type = ListInt(*doc, A_OBJECT, cam, OBJ_CKLTYPE, j, 0);
  }
}

// Maps the working lines with a fresh plan, so they land where the settings in force now put them.
void PrepUI::StoreChecklines() {
  RebuildWarpPlan(nullptr, 0);
  const int32_t cam = ShotCamera(*doc, shot);
  if (cam < 0) return;
  const int32_t n = ObjectRow(*doc, cam).ListCount(OBJ_CKLINE) / 2;
  const int32_t count = static_cast<int32_t>(PrepChecklines.size());
  if (n != count) {
    // Removing from the last down keeps the lower indices valid. The new lines added afterwards
    // get their points in the loop below.
    for (int32_t i = n - 1; i >= 0; --i) {
      ObjectEdit(*doc, cam).RemoveCheckLine(i);
    }
    for (int32_t k = 0; k < count; ++k) AddObjCheckline(*doc, cam);
  }
  for (int32_t k = 0; k < count; ++k) {
    const PrepCheckline& c = PrepChecklines[size_t(k)];
    for (int32_t e = 0; e < 2; ++e) {
      const Point& p = e == 0 ? c.start : c.end;
      double in[2] = {p.x, p.y}, out[2] = {p.x, p.y};
      if (warp_plan) warp_plan->MapPoint(14, in, out);
      const Point was = GetObjCkline(*doc, cam, k, e);
      // Mapping there and back can leave tiny differences, so shifts up to 5e-6 are not written.
      // The finite tests are needed because a stored NaN would make the comparison false and never
      // be replaced.
      if (std::hypot(out[0] - was.x, out[1] - was.y) > 5e-6 || !std::isfinite(was.x) || !std::isfinite(was.y))
        SetObjCkline(*doc, cam, k, e, Point(out[0], out[1]));
    }
    if (ListInt(*doc, A_OBJECT, cam, OBJ_CKLTYPE, k, 0) != c.type) ObjectEdit(*doc, cam).SetCheckType(k, c.type);
  }
}

// ---------------------------------------------------------------- layout

PrepLayoutOut PrepLayoutRects(const PrepLayoutIn& in) {
  PrepLayoutOut o;
  const int32_t g = 4 << in.dpiShift, m = 120 << in.dpiShift;
  if (!in.kurves) {
    o.controls = {0, 0, in.width, in.height};
    return o;
  }
  const int32_t avail = in.height - g;
  int32_t top = static_cast<int32_t>(std::lround(avail * in.gutfrac));
  int32_t panel = avail - top;
  // The 120 units are for the inner view, so whatever surrounds it is added on top.
  const int32_t minTop = m + (in.controlsClientH - in.viewClientH);
  const int32_t minPanel = m + (in.panelWindowH - in.curveClientH);
  if (minTop > top) top = minTop, panel = avail - minTop;
  // Tested last, so the panel's minimum wins when both do not fit. With avail 600, gutfrac 0.9 and
  // minPanel 150, top starts at 540 and panel at 60, then they become 450 and 150.
  if (minPanel > panel) panel = minPanel, top = avail - minPanel;
  o.controls = {0, 0, in.width, top};
  o.gutter = {0, top, in.width, top + g};
  o.panel = {0, top + g, in.width, top + g + panel};
  return o;
}

// With the curve panel shown, the larger of the two widths counts, while the heights and the
// gutter add up.
void PrepMinTrackSize(const PrepMinTrackIn& in, int32_t& width, int32_t& height) {
  const int32_t g = 4 << in.dpiShift, m = 120 << in.dpiShift;
  int32_t w = m + (in.controlsW - in.viewW);
  int32_t h = m + (in.controlsH - in.viewH);
  if (in.kurves) {
    w = std::max(w, m + (in.panelW - in.curveW));
    h += g + m + (in.panelH - in.curveH);
  }
  width = w + in.borderW;
  height = h + in.borderH;
}

std::vector<std::pair<int32_t, bool>> PrepCrowdedControls(const std::function<PrepRect(int32_t)>& rect,
                                                          int32_t dpiShift) {
  const int32_t g = 4 << dpiShift;
  std::vector<std::pair<int32_t, bool>> out;
  const int32_t manTop = rect(2385).top;
  // The flag is true where the control has room. With g = 4 and manTop = 500, a bottom at 495
  // passes and one at 496 does not.
  for (int32_t id : {1894, 1892, 1893}) out.push_back({id, rect(id).bottom < manTop - g});
  const int32_t delBottom = rect(1893).bottom;
  for (int32_t id : {1567, 1564, 1566, 1565, 1562}) out.push_back({id, delBottom + g < rect(id).top});
  const int32_t rewLeft = rect(1055).left;
  for (int32_t id : {2385, 1400}) out.push_back({id, rect(id).right < rewLeft - g});
  const int32_t endRight = rect(1064).right;
  for (int32_t id : {1399, 1425}) out.push_back({id, endRight - g < rect(id).left});
  return out;
}

// ---------------------------------------------------------------- opening

namespace {

PrepUIHooks gDefaultHooks;
PrepUIHooks* gHooks = &gDefaultHooks;

// While the window runs, views borrow its plan and working checklines for
// its shot.
std::atomic<bool> gLending{false};
class OpenPrepViewWarp final : public PrepViewWarpHooks {
 public:
  // Leaves w untouched unless its object belongs to the shot in the open window. The plan is built
  // anew at the document's frame, so w holds one of its own.
  void Fill(PrepViewWarp& w) override {
    PrepUI* ui = ActivePrepUI;
    if (!gLending.load() || !ui || ui->doc != w.doc || !RowExists(*w.doc, A_OBJECT, w.object)) return;
    if (GetObjShot(*w.doc, w.object) != ui->shot) return;
    w.plan = BuildPlan(*w.doc, ui->shot, w.doc->currentFrame, 0);
    for (const PrepCheckline& c : PrepChecklines) w.lines.push_back({c.start, c.end, c.type});
    const int32_t n = static_cast<int32_t>(PrepChecklines.size());
    w.selCode = PrepChecklineSel >= 0 && PrepChecklineSel / 4 < n ? PrepChecklineSel : -1;
  }
};

bool SameAspect(double a, double b) { return a == b; }  // a NaN differs from everything

}  // namespace

// Answers null when the defaults were in place, and null puts them back, so passing the answer in
// again restores the former hooks. gHooks is thus never null.
PrepUIHooks* SetPrepUIHooks(PrepUIHooks* hooks) {
  PrepUIHooks* prev = gHooks == &gDefaultHooks ? nullptr : gHooks;
  gHooks = hooks ? hooks : &gDefaultHooks;
  return prev;
}

PrepUIHooks& CurrentPrepUIHooks() { return *gHooks; }

PrepViewWarpHooks& PrepViewWarpForm() { return HookFormOnce<OpenPrepViewWarp>(); }

namespace {

// Why the preprocessor cannot open on the shot now (false), else true.
bool MayOpenPreprocessor(SceneDoc& doc, PrepUIHooks& hooks, int32_t shot, std::string& why) {
  if (ActivePrepUI) {
    why = "The Image Preprocessor is already open.";
    return false;
  }
  if (!RowExists(doc, A_SHOT, shot)) {
    why = "There is no shot to preprocess.";
    return false;
  }
  if (ShotCameraObject(doc, shot) < 0) {
    why = "This shot has no camera, so the scene is damaged: the Image Preprocessor cannot edit it.";
    return false;
  }
  if (doc.holding) {
    why = "The Image Preprocessor cannot open while another change is under way.";
    return false;
  }
  if (!hooks.CanRun(why)) return false;
  return true;
}

}  // namespace

// Answers -1 when it may not open, with the reason in why, 0 when cancelled or failed, and 1 when
// accepted. Exceptions from the window count as a cancel, so the dialog undo is still closed.
int32_t OpenImagePreprocessor(SceneDoc& doc, void* parent, int32_t shot, int32_t fixAspect, std::string& why) {
  PrepUIHooks& hooks = CurrentPrepUIHooks();
  if (!MayOpenPreprocessor(doc, hooks, shot, why)) return -1;
  if (MenuStateOf(doc).play_state.load() != 0) MenuStateOf(doc).play_state.store(2);
  ShotCacheTable& t = DocShotCacheTable(doc);
  CancelShotPrefetch(t, shot);
  const double oldAspect = ShotRow(doc, shot).Aspect(0);
  doc.BeginDialogUndo();
  doc.BeginUndo();
  // The pointer is kept so that the record can be armed once the window has been accepted.
  auto* rec = new UndoValidateShot(&doc, shot, 0, 0);
  rec->armed = 0;
  doc.PutUndo(rec);
  doc.AcceptUndo("Validate shot");

  std::unique_ptr<PrepUI> ui = hooks.MakeUI(doc, shot);
  ui->fixAspect = fixAspect;
  ui->oldAspect = oldAspect;
  ui->openRecord = rec;
  ui->LoadChecklines();
  ActivePrepUI = ui.get();
  gLending.store(true);
  const bool inTable = shot >= 0 && shot < t.Count();
  if (inTable) SetShotHoldLastRead(t, shot, true);

  int32_t result = 0;
  try {
    result = hooks.RunModal(*ui, parent);
  } catch (const std::exception& e) {
    // The window failed: what it changed is undone, and the program's state is restored.
    LogTimestamped((std::string("Image Preprocessor: ") + e.what()).c_str());
    result = 0;
  } catch (...) {
    LogTimestamped("Image Preprocessor: an unknown failure");
    result = 0;
  }
  // These hold whatever way the window ended.
  if (inTable) SetShotHoldLastRead(t, shot, false);
  PrepUIActive.store(0);
  gLending.store(false);

  if (result) {
    rec->armed = 1;
    if (PrepChecklinesModified) {
      doc.BeginUndo();
      const int32_t cam = ShotCameraObject(doc, shot);
      if (PrepChecklineFrame >= 0 && cam >= 0) ObjectEdit(doc, cam).SetCheckFrame(PrepChecklineFrame);
      ui->StoreChecklines();
      doc.AcceptUndo("Update modified checklines");
    }
    const double nowAspect = ShotRow(doc, shot).Aspect(0);
    if (fixAspect && !SameAspect(nowAspect, oldAspect)) {
      doc.BeginUndo();
      CurrentShotSetupHooks().RescaleSplinesForAspect(doc, shot, oldAspect);
      doc.AcceptUndo("Fixup aspect");
    }
    doc.BeginUndo();
    // The counterpart of rec: that one stands before all the dialog's edits, this one after them.
    doc.PutUndo(new UndoValidateShot(&doc, shot, 1, 0));
    doc.AcceptUndo("Validate shot");
    ActivePrepUI = nullptr;
    doc.AcceptDialogUndo("Image Preprocessor");
    if (shot >= 0 && shot < t.Count()) FlushShotStaleFrames(t, shot, true);
    CurrentDocHooks().FlushMeshCaches(doc);
  } else {
    doc.CancelDialogUndo();
    // Cleared on both paths before ui is destroyed, or the pointer would dangle and later openings
    // would be refused.
    ActivePrepUI = nullptr;
    RefreshActiveObject(doc);
    hooks.RedrawAfterCancel(doc);
  }
  StickyMakeKeys = ui->makekeys;
  return result ? 1 : 0;
}

// ---------------------------------------------------------------- program

namespace {

// After a lens-type change is undone or redone, the advanced-lens page shows
// the controls of the restored type.
void RebuildAdvLensPage(SceneDoc* doc) {
  // An undo can run after the window has closed or for another document, so both are tested first.
  PrepUI* ui = ActivePrepUI;
  if (ui && ui->doc == doc && ui->page == 6) ui->ShowPage(6);
}

}  // namespace

void SetPrepUIActive(bool on) { PrepUIActive.store(on ? 1 : 0); }

// Returns the former value, so a caller can put it back.
int32_t SwapPrepUIActive(int32_t on) { return PrepUIActive.exchange(on); }

ChangePUIAdvLensTypeUndo PrepLensTypeUndo(SceneDoc* doc, int32_t onRedo) {
  return ChangePUIAdvLensTypeUndo(doc, onRedo, &RebuildAdvLensPage);
}

void InstallPrepUICommands() {
  RegisterMenuCommand(IDM_SHOT_IMGPREP, [](SceneDoc& d, int32_t) {
    std::string why;
    // Only a refusal shows a message; a cancel and a window failure both answer 0, and the failure
    // goes to the log.
    if (OpenImagePreprocessor(d, nullptr, d.activeShot, 1, why) < 0)
      UiMessageBox("Zentrovue", why.c_str(), UIB_OK | UII_WARNING);
  });
}
