/*
 * Edits the caller's flags word in place while a modal dialog is up. Setup keeps a copy, each
 * click passes the word through AlignLinksFlagsAfter, the refresh shows the result, and Cancel
 * writes the copy back. The caller's word is thus live from the first click, and a return of true
 * means that OK let the changes stand.
 */
#include "tools/alignlinks.h"

#include "controls/panelhost.h"
#include "controls/panels.h"
#include "viewmodel/persp/alignlinks.h"

namespace {

// What the dialog works on: the caller's flags word and the copy Cancel restores.
struct AlignLinksRecord {
  SceneDoc* doc = nullptr;
  int32_t* flags = nullptr;
  int32_t kept = 0;
};

void SetChecked(HWND dlg, int id, bool on) {
  SendDlgItemMessageA(dlg, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Keep(HWND, AlignLinksRecord& rec) { rec.kept = *rec.flags; }

bool Restore(HWND, AlignLinksRecord& rec) {
  *rec.flags = rec.kept;
  return true;
}

void Change(HWND, AlignLinksRecord& rec, const PanelEvent& e) { *rec.flags = AlignLinksFlagsAfter(*rec.flags, e.id); }

// Normalises the flags word and shows it in the check boxes and the radio pair.
void Show(HWND dlg, AlignLinksRecord& rec) {
  bool checked[5];
  AlignLinksShownState(*rec.flags, checked);
  // The five control ids must be consecutive from IDC_ALIGNLINKS_MESH, in the order
  // AlignLinksShownState fills the array.
  for (int i = 0; i < 5; ++i) SetChecked(dlg, IDC_ALIGNLINKS_MESH + i, checked[i]);
}

constexpr ModalCommandRow kCommands[] = {
    {IDC_ALIGNLINKS_MESH, ModalFn<Change>},    {IDC_ALIGNLINKS_WORLD, ModalFn<Change>},
    {IDC_ALIGNLINKS_UNIFORM, ModalFn<Change>}, {IDC_ALIGNLINKS_PERAXIS, ModalFn<Change>},
    {IDC_ALIGNLINKS_STORE, ModalFn<Change>},   {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "Align Mesh and Trackers Using Links",
    .dialog = IDD_ALIGNLINKS,
    .setup = ModalFn<Keep>,
    .refresh = ModalFn<Show>,
    .commands = kCommands,
    .cancel = ModalFn<Restore>,
    .okResult = 1,
    .cancelResult = 0,
};

class Win32AlignLinksHooks final : public AlignLinksHooks {
 public:
  // The leading :: picks the free function; the bare name would find this method again.
  bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags) override { return ::RunAlignLinksDialog(doc, flags); }
};
Win32AlignLinksHooks g_hooks;

}  // namespace

bool RunAlignLinksDialog(SceneDoc& doc, int32_t& flags) {
  AlignLinksRecord rec;
  rec.doc = &doc;
  rec.flags = &flags;
  // okResult is 1, so Cancel's 0 and a failed dialog both give false.
  return RunModalDialog(kHost, AppMainWnd, &rec) == 1;
}

AlignLinksHooks& ProgramAlignLinksHooks() { return g_hooks; }
