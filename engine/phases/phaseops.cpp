/*
 * Walks object parents up to a camera, measures an object's shot, and carries out the frame and
 * tracker-set buttons on a phase node. The buttons change the document inside an undo step, then
 * reach the views through one process-wide hooks pointer, which points at a headless object until
 * another is installed. The node supplies the parameters and the stored tracker set, while the
 * scene's own selection comes from the document's tracker access.
 */
#include "phases/phaseops.h"

#include <atomic>

#include "phases/phasenode.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

PhaseUiHooks gHeadless;
// Holds a plain pointer and does not own it, so installed hooks must outlive their use. It is
// never null, which lets CurrentPhaseUiHooks dereference it unchecked.
std::atomic<PhaseUiHooks*> gHooks{&gHeadless};

}  // namespace

PhaseUiHooks* SetPhaseUiHooks(PhaseUiHooks* hooks) { return gHooks.exchange(hooks ? hooks : &gHeadless); }
PhaseUiHooks& CurrentPhaseUiHooks() { return *gHooks.load(); }

int32_t PhaseRootCamera(const SceneDoc& doc, int32_t o) {
  const int32_t n = TableRows(doc, A_OBJECT);
  // The step count is bounded by the row count, so parents that form a loop end in -1 instead of
  // running forever.
  for (int32_t guard = 0; o >= 0 && o < n && guard <= n; ++guard) {
    const int32_t p = ObjectRow(doc, o).Parent();
    if (p == o) return o;
    o = p;
  }
  return -1;
}

int32_t PhaseRootOf(const ObjectScene& objects, int32_t o) {
  for (int32_t step = 0, n = objects.ObjCount(); o >= 0 && o < n && step <= n; ++step) {
    const int32_t p = objects.ObjParent(o);
    if (p == o) return o;
    o = p;
  }
  return -1;
}

int32_t PhaseShotFrames(const SceneDoc& doc, int32_t o) {
  const int32_t s = ObjectRow(doc, o).Shot();
  if (!RowExists(doc, A_SHOT, s)) return 0;
  int32_t n = ShotRow(doc, s).FrameCount();
  const int32_t il = ShotRow(doc, s).Int(SHOT_INTLC, 0);
  if (il == 1 || il == 2) n *= 2;
  return n > 0 ? n : 0;
}

// Example with 100 frames, pa 120 and pb 110: pa is pulled down to 110, then cut to 99, and pb is
// cut to 99.
void ClampPhaseFrameParams(PhaseNode& ph, int32_t pa, int32_t pb) {
  int32_t m = -1;
  if (!ph.doc || ph.GetMainObj(m) < 0) return;
  const int32_t n = PhaseShotFrames(*ph.doc, m);
  int32_t a = ph.GetParamInt(pa), b = ph.GetParamInt(pb);
  const int32_t a0 = a, b0 = b;
  if (a < 0) a = 0;
  if (b < a) a = b;
  if (a >= n) a = n - 1;
  if (b < a) b = a;
  if (b >= n) b = n - 1;
  // Writes back just the values that changed, so a range already inside the shot causes no write.
  if (a != a0) ph.SetParamInt(pa, a);
  if (b != b0) ph.SetParamInt(pb, b);
}

void SetPhaseFrameFromCurrent(PhaseNode& ph, int32_t p) {
  if (!ph.doc || ph.row < 0) return;
  SceneDoc& doc = *ph.doc;
  doc.BeginUndo();
  if (doc.GetSafeType(A_PHASE, ph.row, PHASE_SOLVED) != DT_INT || doc.GetInt(A_PHASE, ph.row, PHASE_SOLVED) != 0)
    doc.SetInt(0, A_PHASE, ph.row, PHASE_SOLVED);
  ph.SetParamInt(p, doc.currentFrame);
  ph.ParamsChanged();
  doc.AcceptUndo("Set frame from current");
  CurrentPhaseUiHooks().RedrawAll(doc);
}

bool PhaseTrackerSetButton(PhaseNode& ph, int32_t button, const char* storeName, const char* selectName) {
  if (button < 0 || button > 2) return false;
  if (!ph.doc || ph.row < 0) return true;
  SceneDoc& doc = *ph.doc;
  TrkAxs& axs = Trk(doc);
  auto stored = [&] {
    std::vector<int32_t> out;
    for (int32_t i = 0, n = ph.TkNSelected(); i < n; ++i) {
      int32_t t = -1;
      if (ph.TkNthSelected(t, i) >= 0) out.push_back(t);
    }
    return out;
  };
  if (button == 0) {
    // Copied out before the undo step starts, so that clearing and refilling the node's set works
    // from a fixed list.
    std::vector<int32_t> sel;
    for (int32_t i = 0, n = axs.NSelected(); i < n; ++i) sel.push_back(axs.NthSelected(i));
    doc.BeginUndo();
    ph.TkClearSelection();
    for (int32_t t : sel) ph.TkSetSelected(t, true);
    doc.AcceptUndo(storeName);
  } else if (button == 1) {
    CurrentPhaseUiHooks().FlashViews(doc, stored());
  } else {
    const std::vector<int32_t> set = stored();
    doc.BeginUndo();
    axs.ClearTrkSelection();
    for (int32_t t : set) axs.SetTrkSelected(t, true);
    doc.AcceptUndo(selectName);
    CurrentPhaseUiHooks().FlashViews(doc, set);
  }
  CurrentPhaseUiHooks().RedrawAll(doc);
  return true;
}
