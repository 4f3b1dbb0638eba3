// The perspective view's "Align Via Links dialog" command: the alignment
// options from the dialog, the choice of meshes, one undo step and the
// messages shown afterwards.
#pragma once

#include <cstdint>

class Perspect;
class SceneDoc;

// The alignment dialog and its controls.
enum : int32_t {
  IDD_ALIGNLINKS = 207,
  IDC_ALIGNLINKS_MESH = 2048,     // radio: move the mesh (bit 3 clear)
  IDC_ALIGNLINKS_WORLD = 2049,    // radio: move the world (bit 3 set)
  IDC_ALIGNLINKS_UNIFORM = 2050,  // check: bit 0
  IDC_ALIGNLINKS_PERAXIS = 2051,  // check: bit 1
  IDC_ALIGNLINKS_STORE = 2052,    // check: bit 2
};

// The flags word after a click on one of the dialog's controls, normalised
// as the dialog shows it; other ids leave it as it is.
int32_t AlignLinksFlagsAfter(int32_t flags, int32_t control);
// Normalises the flags word as the dialog shows it; checked[i] is then the
// state of control 2048 + i (the radio pair, then the three check boxes).
void AlignLinksShownState(int32_t& flags, bool checked[5]);

class AlignLinksHooks {
 public:
  virtual ~AlignLinksHooks() = default;
  // Runs the alignment dialog modally over the main window on the flags word;
  // true on OK (flags as the dialog left them), false on Cancel (flags as
  // they came in). Headless: no dialog, answered as Cancel.
  virtual bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags) {
    (void)doc, (void)flags;
    return false;
  }
};
AlignLinksHooks* SetAlignLinksHooks(AlignLinksHooks* hooks);
AlignLinksHooks& CurrentAlignLinksHooks();

// The command for a view locked to lockObj (-1: not locked) showing frame.
// The options are the tool settings' alignment flags word. Answers 1 when
// an alignment was accepted as an undo step, 0 otherwise (also on Cancel).
int32_t AlignViaLinksCommand(SceneDoc& doc, int32_t lockObj, int32_t frame);
// The same for a perspective view: its lock and its frame (lockFrame when
// set, else the document's current frame). Without a document: 0.
int32_t AlignViaLinksCommand(Perspect& view);
