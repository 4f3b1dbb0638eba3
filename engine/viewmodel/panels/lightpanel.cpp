/*
 * Fills the light panel's view from the scene and turns its commands, distance spinner and
 * viewport clicks into edits of the current light and ray. The current pair is looked up afresh
 * for each view, command and spinner call, so indices are not kept between calls. Two things do
 * persist: the ray pick mode in the UI state, and the mark of an open spinner drag. Most commands
 * are one closed undo step followed by a refresh, while a drag keeps its step open across several
 * notifications.
 */
#include "viewmodel/panels/lightpanel.h"

#include <cstdio>
#include <memory>

#include "commands/ctlcmd.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/lights.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

// Id of the spinner whose drag is open, 0 when none; later notifications do nothing to the undo
// step unless a begin has set it.
int32_t g_drag = 0;

bool Exists(SceneDoc& doc, int32_t l) { return LiteAxs(doc).IsLight(l); }

// A negative light clears the current thing; ray -1 selects the light without a ray. The Thing is
// owned here, so the pointer handed over is valid only until this returns.
void MakeCurrent(SceneDoc& doc, int32_t light, int32_t ray) {
  if (light < 0) {
    SetCurrentThing(doc, nullptr);
    return;
  }
  std::unique_ptr<Thing> t(LightThing::Make(doc, light, ray));
  SetCurrentThing(doc, t.get());
}

// One undo step, then every view and panel brought up to date.
template <typename Fn>
void Step(SceneDoc& doc, const char* label, Fn fn) {
  doc.BeginUndo();
  fn();
  doc.AcceptUndo(label);
  RefreshAfterCommand(doc);
}

// 0 is off, 1 picks a source, 2 picks a target.
int32_t& PickMode(SceneDoc& doc) { return UiState(doc).rayPickMode; }

}  // namespace

LightPanelView LightPanelValues(SceneDoc& doc) {
  LightPanelView v;
  LiteAxs lites(doc);
  // Names are collected before the early return, so the list is filled even with no current light.
  for (int32_t l = 0; l < lites.NLight(); ++l) v.names.push_back(SlotText(doc, A_LITE, l, LITE_NAME));
  int32_t l, r;
  CurrentLightRay(doc, l, r);
  if (l < 0) return v;
  v.chosen = l;
  v.farEnabled = true;
  // The type is tested first, so an attribute that is not an integer reads as unchecked.
  v.farChecked = doc.GetSafeType(A_LITE, l, LITE_KIND) == DT_INT && doc.GetInt(A_LITE, l, LITE_KIND) != 0;
  v.swatchEnabled = true;
  v.swatchColor = lites.GetLightShownColor(l, doc.currentFrame);
  v.timingEnabled = true;
  v.timing = doc.GetSafeType(A_LITE, l, LITE_TIMODE) == DT_INT ? doc.GetInt(A_LITE, l, LITE_TIMODE) : 0;
  const int32_t n = lites.RayCount(l);
  if (r < 0) {
    char buf[32];
    // With four rays and none chosen this gives "None(4)".
    std::snprintf(buf, sizeof buf, "None(%d)", n);
    v.rayText = n > 0 ? buf : "None";
    return v;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d/%d", r + 1, n);
  v.rayText = buf;
  const int32_t trackers = TableRows(doc, A_TRACKER);
  const int32_t s = lites.RaySource(l, r), t = lites.RayTarget(l, r);
  v.sourceText = s >= 0 && s < trackers ? SlotText(doc, A_TRACKER, s, TRACKER_NAME) : "None";
  // The range test comes before the comparison with the source, so two unset trackers show "None"
  // and not "(highlight)".
  v.targetText = t < 0 || t >= trackers ? "None" : t == s ? "(highlight)" : SlotText(doc, A_TRACKER, t, TRACKER_NAME);
  v.distance = lites.RayDistance(l, r);
  v.distanceShown = true;
  v.rayEnabled = true;
  v.sourcePressed = PickMode(doc) == 1;
  v.targetPressed = PickMode(doc) == 2;
  return v;
}

namespace {

// The light list: a pick makes the light current, an edit renames light l.
void LightListCommand(SceneDoc& doc, int32_t code, const std::string& text, int32_t value, int32_t l) {
  if (code == LIGHT_LIST_SELECT) {
    Step(doc, "Select light", [&] { MakeCurrent(doc, Exists(doc, value) ? value : -1, -1); });
  } else if (code == LIGHT_LIST_EDIT && l >= 0 && text != SlotText(doc, A_LITE, l, LITE_NAME)) {
    // Typing letter by letter makes one step; the panel keeps its text.
    doc.BeginUndoMerge("Change light name");
    doc.SetString(text.c_str(), A_LITE, l, LITE_NAME);
    doc.AcceptUndo("Change light name");
    // Refreshes less than Step does: only the views and list windows.
    ControlHooks& h = CurrentControlHooks();
    h.RedrawViewArea(doc);
    h.RefreshListWindows(doc);
  }
}

}  // namespace

void LightPanelCommand(SceneDoc& doc, int32_t id, int32_t code, const std::string& text, int32_t value) {
  LiteAxs lites(doc);
  int32_t l, r;
  CurrentLightRay(doc, l, r);
  const int32_t n = l >= 0 ? lites.RayCount(l) : 0;
  auto setAttr = [&](int32_t attr, int32_t v, const char* label) {
    if (l >= 0) Step(doc, label, [&] { doc.SetInt(v, A_LITE, l, attr); });
  };
  switch (id) {
    case IDC_LIGHT_NEW:
      Step(doc, "Add Light", [&] { MakeCurrent(doc, lites.NewLight(), -1); });
      return;
    case IDC_LIGHT_DELETE:
      Step(doc, "Kill Light", [&] {
        if (l < 0) return;
        lites.DeleteLight(l);
        // Deleting light 3 selects light 2; deleting light 0 leaves none current.
        MakeCurrent(doc, l >= 1 ? l - 1 : -1, -1);
      });
      return;
    case IDC_LIGHT_LIST: LightListCommand(doc, code, text, value, l); return;
    case IDC_LIGHT_FAR: setAttr(LITE_KIND, value ? 1 : 0, "Change light type"); return;
    case IDC_LIGHT_THIS: setAttr(LITE_TIMODE, 0, "Change light timing mode"); return;
    case IDC_LIGHT_ALL: setAttr(LITE_TIMODE, 1, "Change light timing mode"); return;
    case IDC_LIGHT_LOCK:
      if (l < 0) return;
      Step(doc, "Change light timing mode", [&] {
        // The position is read while the mode is 1, and only then is the mode set to 2 and that
        // position stored. Keep this order, since the mode in force may affect what GetLightPos
        // returns.
        doc.SetInt(1, A_LITE, l, LITE_TIMODE);
        const Vector p = lites.GetLightPos(l, doc.currentFrame);
        doc.SetInt(2, A_LITE, l, LITE_TIMODE);
        doc.SetVector(p, A_LITE, l, LITE_POS);
      });
      return;
    case IDC_LIGHT_SWATCH:
      if (l < 0) return;
      Step(doc, "Change light color", [&] {
        if (lites.IsLightColorAnimated(l))
          lites.SetLightColorRGB(l, doc.currentFrame, value);
        else
          lites.SetLightStaticColor(l, value);
      });
      return;
    case IDC_LIGHT_NEWRAY:
      if (l >= 0)
        Step(doc, "New Ray", [&] {
          // The count taken before the insert is the new ray's index: with three rays, the new one
          // is 3.
          lites.InsertRay(l, n);
          MakeCurrent(doc, l, n);
        });
      // Set after the step has already refreshed, hence the second refresh to show the pressed
      // source button.
      PickMode(doc) = 1;
      RefreshAfterCommand(doc);
      return;
    case IDC_LIGHT_DELRAY:
      if (l >= 0 && r >= 0)
        Step(doc, "Kill Ray", [&] {
          lites.DeleteRay(l, r);
          MakeCurrent(doc, l, -1);
        });
      return;
    case IDC_LIGHT_PREVRAY:
      // Wraps around: with three rays, 2 goes to 1, while 0 or no ray goes to 2.
      if (l >= 0) Step(doc, "Previous Ray", [&] { MakeCurrent(doc, l, n == 0 ? -1 : r <= 0 ? n - 1 : r - 1); });
      return;
    case IDC_LIGHT_NEXTRAY:
      if (l >= 0) Step(doc, "Next Ray", [&] { MakeCurrent(doc, l, n == 0 ? -1 : r < 0 || r == n - 1 ? 0 : r + 1); });
      return;
    case IDC_LIGHT_SOURCE:
    case IDC_LIGHT_TARGET:
      // Both buttons share one mode, so pressing one releases the other.
      PickMode(doc) = value ? (id == IDC_LIGHT_SOURCE ? 1 : 2) : 0;
      RefreshAfterCommand(doc);
      return;
    default: return;
  }
}

// The flag bits are 1 begin, 2 change, 4 accept and 8 abandon, tested in that order, so one call
// may carry several.
void LightPanelSpinner(SceneDoc& doc, int32_t flags, double value) {
  int32_t l, r;
  CurrentLightRay(doc, l, r);
  if (l < 0 || r < 0) return;
  if (flags & 1) {
    if (doc.holding) doc.AcceptUndo("Distance to Light");  // a group left open by a lost end
    doc.BeginUndo();
    doc.MarkSubUndo();
    g_drag = IDC_LIGHT_DIST;
  }
  if ((flags & 2) && doc.holding && g_drag) {
    // Returns to the mark set at the begin, so values do not pile up: dragging through 12 to 15
    // leaves just the change to 15 in the step.
    doc.RollbackSubUndo();
    LiteAxs(doc).SetRayDistance(l, r, value);
  }
  if ((flags & 4) && doc.holding && g_drag) {
    doc.AcceptUndo("Distance to Light");
    g_drag = 0;
  }
  if ((flags & 8) && doc.holding && g_drag) {
    doc.AbandonUndo();
    g_drag = 0;
  }
  RefreshAfterCommand(doc);
}

int32_t LightSpinnerDrag() { return g_drag; }

// Drops an unfinished drag and ends picking, so neither outlives the panel.
void LightPanelClosed(SceneDoc& doc) {
  if (g_drag && doc.holding) doc.AbandonUndo();
  g_drag = 0;
  UiState(doc).rayPickMode = 0;
}

// False means no pick was under way and the click was not used here.
bool LightRayViewClick(SceneDoc& doc, int32_t tracker) {
  if (UiState(doc).rayPickMode == 0) return false;
  doc.BeginUndo();
  PickLightRayTracker(doc, tracker);
  doc.AcceptUndo("Set ray to tracker");
  RefreshAfterCommand(doc);
  return true;
}
