/*
 * Asks for the alignment options, runs the alignment on the edit mesh or else the selected meshes,
 * and keeps the result as one undo step or abandons it. The dialog is reached through a
 * replaceable hooks object, whose built-in stand-by answers as Cancel. The dialog helpers and the
 * command work on the same kind of flags word, which the command keeps in the tool settings.
 */
#include "viewmodel/persp/alignlinks.h"

#include "commands/menucmd.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "mesh/meshalign.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/toolsettings.h"

namespace {

AlignLinksHooks g_headless;
AlignLinksHooks* g_hooks = &g_headless;

const char kTitle[] = "Align Via Links dialog";

}  // namespace

AlignLinksHooks* SetAlignLinksHooks(AlignLinksHooks* hooks) {
  AlignLinksHooks* prev = g_hooks;
  // A null argument brings back the headless hooks, so g_hooks is never null when it is
  // dereferenced. The returned pointer lets the caller restore the previous hooks.
  g_hooks = hooks ? hooks : &g_headless;
  return prev;
}

AlignLinksHooks& CurrentAlignLinksHooks() { return *g_hooks; }

void AlignLinksShownState(int32_t& flags, bool checked[5]) {
  flags = zv::NormalizeAlignFlags(flags);
  const bool world = (flags & zv::kAlignWorld) != 0;
  checked[0] = !world;
  checked[1] = world;
  checked[2] = (flags & zv::kAlignUniform) != 0;
  checked[3] = (flags & zv::kAlignPerAxis) != 0;
  checked[4] = (flags & zv::kAlignConstraints) != 0;
}

int32_t AlignLinksFlagsAfter(int32_t flags, int32_t control) {
  switch (control) {
    // Check boxes toggle, while the radio pair sets or clears one bit, so a second click on the
    // same radio leaves that bit alone.
    case IDC_ALIGNLINKS_UNIFORM: flags ^= zv::kAlignUniform; break;
    case IDC_ALIGNLINKS_PERAXIS: flags ^= zv::kAlignPerAxis; break;
    case IDC_ALIGNLINKS_STORE: flags ^= zv::kAlignConstraints; break;
    case IDC_ALIGNLINKS_WORLD: flags |= zv::kAlignWorld; break;
    case IDC_ALIGNLINKS_MESH: flags &= ~zv::kAlignWorld; break;
    default: return flags;
  }
  return zv::NormalizeAlignFlags(flags);
}

int32_t AlignViaLinksCommand(SceneDoc& doc, int32_t lockObj, int32_t frame) {
  // A reference, so choices accepted in the dialog stay in the tool settings even when the command
  // then stops.
  int32_t& options = AppToolSettings.meshAlignFlags;
  if (!CurrentAlignLinksHooks().RunAlignLinksDialog(doc, options)) return 0;
  const bool world = (options & zv::kAlignWorld) != 0;
  if (world && lockObj < 0) {
    UiMessageBox(kTitle, "Perspective window must be locked to a camera for this option", UIB_OK | UII_WARNING);
    return 0;
  }
  const int32_t u = world ? lockObj : -1;
  doc.BeginUndo();
  Str message;
  bool ok = false;
  const int32_t edit = GetMeshEdit(doc);
  const int32_t selected = zv::NMeshSelected(doc);
  if (edit >= 0) {
    ok = zv::AlignViaLinks(doc, edit, frame, message, options, u) != 0;
  } else if (selected > 0) {
    // A world move takes one mesh only: with a locked camera and three meshes selected, nothing is
    // aligned and the message is shown.
    if (u < 0 || selected == 1) {
      // Every selected mesh is tried; their own failures leave the step standing.
      for (int32_t n = 0; n < selected; ++n) {
        const int32_t m = zv::NthSelectedMesh(doc, n);
        if (m >= 0) zv::AlignViaLinks(doc, m, frame, message, options, u);
      }
      ok = true;
    } else {
      message.Assign("There must be only one mesh selected");
    }
  } else {
    message.Assign("No edit mesh and no meshes selected?");
  }
  if (ok)
    doc.AcceptUndo(kTitle);
  else
    doc.AbandonUndo();
  CurrentMenuHooks().RedrawAll(doc);
  if (message.Len() > 0) UiMessageBox(kTitle, message.Text(), ok ? UIB_OK : UIB_OK | UII_WARNING);
  return ok ? 1 : 0;
}

int32_t AlignViaLinksCommand(Perspect& view) {
  if (!view.doc) return 0;
  return AlignViaLinksCommand(*view.doc, view.lockObj, view.lockFrame >= 0 ? view.lockFrame : view.doc->currentFrame);
}
