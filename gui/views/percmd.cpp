// The perspective window's movable toolbars and its lock menu: the bars
// built from pertool14.xml with the interaction modes bound to their
// buttons, saved as the personal file and restored from it or from the
// factory file, their states pushed from the view's oracle, and the camera
// list at the end of the context menu.
#include "views/perspect.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/control.h"
#include "controls/testdoors.h"
#include "foundation/folders.h"
#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/brushes.h"
#include "viewmodel/persp/persbar.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/persmeshcmd.h"
#include "viewmodel/persp/perspdoors.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"
#include "viewports/movbars.h"

namespace {

// Toolbar input reaches the scene through two adapters: the bars talk to a PerspBarsOwner, which
// names the active ToolMode, and that forwards mouse events with the Alt state to the mode behind
// it. One ToolMode table serves all windows, and its rows follow PerspectModeAt, so bindings and
// the active mode are matched by row. State travels the other way in UpdateToolbarStates and
// UpdateToolbarTexts, which do nothing without bars or a document. Rebuilt bars need a Layout with
// the window's size, which ToolbarCommand gives them. A list of registered windows lets a change
// of lock object reach the views of a document.
Perspect* ViewOf(void* v) { return static_cast<Perspect*>(v); }
// GetKeyState returns a SHORT whose top bit means "down", so a held key reads as negative.
int32_t AltDown() { return GetKeyState(VK_MENU) < 0 ? 1 : 0; }

// A program-wide mode as a toolbar button drives it.
class ToolMode final : public MovablePerspMode {
 public:
  // Not owned; ToolModes sets it before it hands out the table, so the overrides use it without a
  // null check.
  PerspectMode* mode = nullptr;
  int32_t ButtonDown(void* view, void* item, int32_t x, int32_t y, uint32_t keys) override {
    return mode->ButtonDown(*ViewOf(view), static_cast<Thing*>(item), x, y, static_cast<int32_t>(keys), AltDown());
  }
  int32_t ButtonUp(void* view, int32_t x, int32_t y, uint32_t keys) override {
    return mode->ButtonUp(*ViewOf(view), x, y, static_cast<int32_t>(keys), AltDown());
  }
  int32_t Drag(void* view, int32_t x, int32_t y, uint32_t keys) override {
    return mode->Drag(*ViewOf(view), x, y, static_cast<int32_t>(keys), AltDown());
  }
  void Cancel(void* view) override { mode->Cancel(*ViewOf(view)); }
  bool HidesCursor(void* view) override { return mode->HidesCursor(*ViewOf(view)) != 0; }
};

// The table is static, so pointers into it stay valid when a window's bars are deleted and
// rebuilt. Row i always wraps PerspectModeAt(i), which lets ActiveMode turn a row back into an
// adapter.
ToolMode* ToolModes() {
  static ToolMode modes[PERSPECT_MODE_COUNT];
  static bool made = false;
  if (!made) {
    for (int32_t i = 0; i < PERSPECT_MODE_COUNT; ++i) modes[i].mode = PerspectModeAt(i);
    made = true;
  }
  return modes;
}

// Keeps a reference to its window, so it must not outlive it. CreateToolbars makes it once and
// uses it again for later sets of bars.
class PerspBarsOwner final : public OGLMovableBarsOwner {
 public:
  explicit PerspBarsOwner(PerspectWindow& v) : v_(v) {}
  // The cast to Perspect matters: ViewOf turns the void pointer straight back into a Perspect, so
  // the address must already be that of the Perspect part.
  void* ToolView() override { return static_cast<Perspect*>(&v_); }
  void RefreshBars() override { v_.UpdateToolbarStates(); }
  void RedrawAll() override {
    if (v_.doc) v_.forms.nav->RedrawAll(*v_.doc);
  }
  // A mode that is not in the table has a negative row and is reported as row 0, the same mode
  // that SetActiveMode(nullptr) selects.
  MovablePerspMode* ActiveMode() override {
    const int32_t row = PerspectModeRow(v_.mode);
    return &ToolModes()[row < 0 ? 0 : row];
  }
  void SetActiveMode(MovablePerspMode* m) override {
    v_.mode = m ? static_cast<ToolMode*>(m)->mode : PerspectModeAt(0);
  }
  int32_t ModeFlags() override { return v_.navModifier; }
  void SetModeFlags(int32_t f) override { v_.navModifier = f; }
  void SetTemporaryMode(bool on) override { v_.barDrag = on ? 1 : 0; }
  // The picked Thing belongs to item_, so the returned pointer is good only until the next ItemAt
  // call or the end of this owner. Null when the pick finds nothing.
  void* ItemAt(int32_t x, int32_t y) override {
    item_.reset();
    const int32_t point[2] = {x, y};
    item_.reset(v_.PickThing(v_.ViewFrame(), point, nullptr, 0));
    return item_.get();
  }

 private:
  PerspectWindow& v_;
  std::unique_ptr<Thing> item_;
};

// Holds plain pointers and owns no window; a window has to unregister before it goes away.
std::vector<PerspectWindow*>& Views() {
  static std::vector<PerspectWindow*> views;
  return views;
}

int Ask(const char* text, UINT flags) {
  return MessageBoxA(AppMainWnd, text, kPerspViewCaption, flags);
}

}  // namespace

void RegisterPerspectView(PerspectWindow& v) { Views().push_back(&v); }
void UnregisterPerspectView(PerspectWindow& v) {
  auto& views = Views();
  views.erase(std::remove(views.begin(), views.end(), &v), views.end());
}

// Walks a copy of the list, so a view that registers or unregisters during SetLock cannot
// invalidate the loop. A negative lock means unlocked, hence the test of from: with from -1 every
// unlocked view of the document would match.
void RelockPerspectiveViews(SceneDoc& doc, int32_t from, int32_t to) {
  for (PerspectWindow* v : std::vector<PerspectWindow*>(Views()))
    if (v->doc == &doc && v->lockObj == from && from >= 0) {
      v->SetLock(to);
      v->UpdateToolbarStates();
      v->RedrawNow();
    }
}

// May be called again at any time, as the old bars go first. The modes are bound after the file is
// read, and each binding's modeRow indexes the table directly, so it must lie in 0 to
// PERSPECT_MODE_COUNT - 1.
void PerspectWindow::CreateToolbars() {
  DestroyToolbars();
  if (!barOwner) barOwner = new PerspBarsOwner(*this);
  bars = new OGLMovableBars(Wnd());
  bars->owner = barOwner;
  bars->perspView = true;
  const std::string path = PerspBarsPath(UserFolder, ProgramFolder);
  // A missing or unreadable file leaves the view without bars.
  if (!path.empty()) bars->ReadXml(path.c_str(), glContext ? glFont : nullptr, nullptr, kPerspBarsPrefix);
  int32_t n = 0;
  const PerspModeBinding* b = PerspModeBindings(n);
  SetPerspModeVariants();
  for (int32_t i = 0; i < n; ++i) bars->BindPerspTool(b[i].id, &ToolModes()[b[i].modeRow], b[i].value);
}

// Gives the mouse back before the bars go, or a drag begun on one would leave the window capturing
// with no bar to finish it. Harmless without bars; barOwner is kept.
void PerspectWindow::DestroyToolbars() {
  if (bars && GetCapture() == Wnd()) ReleaseCapture();
  delete bars;
  bars = nullptr;
}

// Answers 1 only if there are bars, a personal path and a successful write; the tests run in that
// order.
int32_t PerspectWindow::SaveToolbarDefaults() {
  const std::string path = PerspPersonalBarsPath(UserFolder);
  return bars && !path.empty() && bars->WriteXml(kPerspBarsTag, path.c_str()) ? 1 : 0;
}

bool PerspectWindow::RestoreFactoryToolbars() {
  const std::string path = PerspPersonalBarsPath(UserFolder);
  // A personal file that does not exist (ENOENT) counts as deleted, so restoring twice works. With
  // the file gone, CreateToolbars has only the factory file to find.
  if (!path.empty() && std::remove(path.c_str()) != 0 && errno != ENOENT) {
    // The file stays: so do the bars.
    const std::string text = "Cannot delete " + path + ": " + std::strerror(errno);
    Ask(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  CreateToolbars();
  return true;
}

// True means the id belongs to the toolbars, even if the user cancelled or the save failed; false
// leaves it to the caller.
bool PerspectWindow::ToolbarCommand(int32_t id) {
  switch (id) {
    case IDM_PERSP_SAVEBAR:
      if (!SaveToolbarDefaults()) Ask("Cannot save the perspective toolbars to the user folder.", MB_OK | MB_ICONEXCLAMATION);
      return true;
    case IDM_PERSP_DEFAULTBAR:
      // Reads the bars afresh, dropping changes that were not saved.
      CreateToolbars();
      if (bars) bars->Layout(width, height);
      return true;
    case IDM_PERSP_RESTOREBAR:
      if (Ask("Delete your personal perspective toolbar preferences, and use the factory perspective toolbars instead "
              "(which you can then customize and save if you desire)?",
              MB_OKCANCEL) != IDOK)
        return true;
      if (RestoreFactoryToolbars() && bars) bars->Layout(width, height);
      return true;
    default:
      break;
  }
  if (id >= kPerspBarFirst && id <= kPerspBarLast) {
    // A bar past the last one: nothing.
    if (bars) bars->ToggleCommand(id);
    return true;
  }
  return false;
}

// Flips the first bar of that name and stops there; false when no bar has it.
bool PerspectWindow::ToggleMovableToolbar(const char* name) {
  if (!bars || !name) return false;
  for (const auto& bar : bars->created) {
    if (bar->name != name) continue;
    bar->visible ^= 1;
    bars->Layout(width, height);
    // Posted, not sent, so the command runs after this method has finished with the bars.
    if (!bar->visible) PostMessageA(Wnd(), WM_COMMAND, IDM_PERSP_NAVIG, 0);
    bars->Redraw();
    return true;
  }
  return false;
}

namespace {

// Carries the arguments through the LPARAM. It can live on the caller's stack because the
// enumeration ends before the caller returns.
struct ToggleWalk {
  SceneDoc* doc;
  const char* name;
};

BOOL CALLBACK ToggleIn(HWND w, LPARAM lp) {
  auto* walk = reinterpret_cast<ToggleWalk*>(lp);
  char cls[32] = "";
  GetClassNameA(w, cls, sizeof cls);
  // The class is checked before the user data is read: in a window of another class that slot
  // holds something else, and the cast would be wrong.
  if (std::strcmp(cls, "Perspect") == 0)
    if (auto* v = reinterpret_cast<PerspectWindow*>(GetWindowLongPtrA(w, GWLP_USERDATA)); v && v->doc == walk->doc)
      v->ToggleMovableToolbar(walk->name);
  return TRUE;
}

// EnumChildWindows already visits descendants at every depth, so ToggleIn must not recurse; a view
// visited twice would be toggled back.
BOOL CALLBACK ToggleTop(HWND w, LPARAM lp) {
  ToggleIn(w, lp);
  EnumChildWindows(w, ToggleIn, lp);
  return TRUE;
}

}  // namespace

void ToggleViewToolbars(SceneDoc& doc, const char* name) {
  ToggleWalk walk{&doc, name};
  EnumThreadWindows(GetCurrentThreadId(), ToggleTop, reinterpret_cast<LPARAM>(&walk));
  RefreshAfterCommand(doc);
}

// A command may have buttons on several bars, so the colour goes to each button with this id.
void PerspectWindow::SetNavButton(uint32_t state, int32_t command, uint32_t colour) {
  if (!bars) return;
  bars->SetButtonState(command, state);
  for (const auto& bar : bars->created)
    for (const auto& b : bar->buttons)
      if (b->id == command) b->colour = colour;
}

// barShown is renewed before the oracle is built over this window, so it matches the bars when the
// oracle runs. The mesh and navigation buttons are set after RefreshFromOracle, so their values
// are the ones that stand.
void PerspectWindow::UpdateToolbarStates() {
  if (!bars || !doc) return;
  barShown.clear();
  for (const auto& bar : bars->created) barShown.push_back(bar->visible ? 1 : 0);
  PerspViewOracle oracle(*this, PerspHighlight(*this));
  bars->RefreshFromOracle(oracle);
  bars->SetButtonState(kPerspHideMeshButton, PerspHideMeshChecked(*doc) ? 1 : 0);
  // At most one of the five navigation buttons is on: the loop turns off those whose id differs.
  // All five get the same colour, chosen by whether the mode is row 0.
  const int32_t checked = PerspCheckedNavButton(*this, modKeys);
  const uint32_t colour =
      static_cast<uint32_t>(PrefColor(mode == PerspectModeAt(0) ? kPerspCreateHighlight : kPerspNavHighlight));
  for (const int32_t id : {IDM_PERSP_PANBUT, IDM_PERSP_LOOKBUT, IDM_PERSP_ORBITBUT, IDM_PERSP_DOLLYBUT,
                           IDM_PERSP_PAN2DBUT})
    SetNavButton(id == checked ? 1 : 0, id, colour);
}

void PerspectWindow::FillLockMenu(HMENU m) {
  if (!m) return;
  // Runs backwards because deleting by position moves the later items down: going forwards,
  // deleting item 5 would turn item 6 into item 5 and skip it.
  for (int i = GetMenuItemCount(m) - 1; i >= 0; --i) {
    // A submenu has the id 0xFFFFFFFF, which the unsigned comparison leaves outside the lock
    // range.
    const UINT id = GetMenuItemID(m, i);
    if (id >= static_cast<UINT>(kPerspLockFirst) && id <= static_cast<UINT>(kPerspLockLast))
      DeleteMenu(m, static_cast<UINT>(i), MF_BYPOSITION);
  }
  std::vector<wchar_t> wide;
  for (const PerspLockEntry& e : PerspLockMenuEntries(*this)) {
    // The length -1 makes the count include the terminator: "Cam" gives 4. A failed conversion
    // gives 0, and the entry is then added with an empty text.
    const int len = MultiByteToWideChar(CP_UTF8, 0, e.text.c_str(), -1, nullptr, 0);
    wide.assign(static_cast<size_t>(len > 0 ? len : 1), 0);
    if (len > 0) MultiByteToWideChar(CP_UTF8, 0, e.text.c_str(), -1, wide.data(), len);
    AppendMenuW(m, MF_STRING | (e.checked ? MF_CHECKED : MF_UNCHECKED), static_cast<UINT_PTR>(e.id), wide.data());
  }
}

void PerspectWindow::UpdateToolbarTexts() {
  if (!bars || !doc) return;
  // Texts that changed only: a new text lays its bar out again.
  auto apply = [&](const std::vector<std::pair<int32_t, std::string>>& texts) {
    for (const auto& [id, text] : texts)
      for (const auto& bar : bars->created) {
        // SetButtonText works by id, so one outdated label is enough to call it, and the search
        // for this id ends.
        const int32_t i = bar->FindButton(id);
        if (i >= 0 && bar->buttons[static_cast<size_t>(i)]->label != text) {
          bars->SetButtonText(id, text);
          break;
        }
      }
  };
  // One button of each group tells whether its bar is shown; the texts of a hidden bar are not
  // even built.
  if (bars->IsCommandShown(IDM_PERSP_JEOBRUSHSIZEMD)) apply(BrushToolbarTexts());
  if (bars->IsCommandShown(IDM_PERSP_PINFOVMD)) apply(PinToolbarTexts(*doc));
}

void PerspectWindow::DrawToolbars() {
  if (!bars || width <= 0 || height <= 0) return;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit per pixel with y running down, as in client coordinates: in a view 600 high, y 0 is
  // the top edge and y 600 the bottom.
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  bars->DrawGL(highDpi ? 2 : 1);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// Answers 1 when the request was carried out, and 0 for an unknown id, a file that cannot be
// opened or a missing document or bars.
LRESULT PerspectToolsDoor(PerspectWindow& v, int32_t k) {
  if (k == IDT_PERSP_TOOLS_STATE) {
    // The view's mode, lock, 2-D view, camera and every bar with its buttons.
    FILE* f = std::fopen(TestDoorFile("persptools.txt").c_str(), "w");
    if (!f) return 0;
    std::fprintf(f, "mode %d\nlock %d %d %d %lld\nframe %d\nzoom %.17g %.17g %.17g\nnav %d\nvuloc", PerspectModeRow(v.mode),
                 v.lockObj, v.lockToHost, v.lockPosOnly, static_cast<long long>(v.restoreLockRuid), v.lockFrame, v.zoom,
                 v.panOffset.x, v.panOffset.y, v.navModifier);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) std::fprintf(f, " %.17g", v.viewXform.m[i][j]);
    std::fprintf(f, "\ngrid %d %.17g %d %.17g", v.gridMode, v.gridPos, v.gridObj, v.worldSize);
    if (v.doc) {
      // Meshes, the edit mesh and its vertex count, the active object's
      // trackers and the selected ones, and the last undo step's name.
      SceneDoc& d = *v.doc;
      const int32_t e = PerspEditMesh(d);
      TrkAxs& trk = Trk(d);
      Str undo;
      if (!d.GetUndoText(undo, 0)) undo.Assign("-");
      std::fprintf(f, "\nmesh %d %d %d\ntrackers %d %d\nundo %s", zv::NMesh(d), e, e >= 0 ? zv::NMeshVtx(d, e) : 0,
                   trk.NTrkInObj(d.activeObject), trk.NSelected(), undo.Text());
    }
    std::fprintf(f, "\nbars %d\n", v.bars ? static_cast<int>(v.bars->created.size()) : 0);
    if (v.bars)
      for (size_t i = 0; i < v.bars->created.size(); ++i) {
        const OGLMovableBar& b = *v.bars->created[i];
        std::fprintf(f, "bar %zu %u %u %d %d %d %d %s\n", i, b.visible, b.stacked, b.rect.left, b.rect.top, b.rect.right,
                     b.rect.bottom, b.name.c_str());
        for (const auto& btn : b.buttons)
          std::fprintf(f, "button %zu %d %u %u %d %d %d %d %s\n", i, btn->id, btn->state, btn->colour, btn->rect.left,
                       btn->rect.top, btn->rect.right, btn->rect.bottom, btn->label.c_str());
      }
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_MENU_ITEMS) {
    // The context menu's items as it opens: position, id, checked, text.
    HMENU m = reinterpret_cast<HMENU>(SendMessageA(v.Wnd(), WM_REBUILD_MENUS, 0, 0));
    FILE* f = m ? std::fopen(TestDoorFile("perspmenu.txt").c_str(), "w") : nullptr;
    if (!f) return 0;
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
      char text[256] = "";
      GetMenuStringA(m, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      const UINT state = GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
      std::fprintf(f, "%d %d %d %s\n", i, static_cast<int>(GetMenuItemID(m, i)), (state & MF_CHECKED) ? 1 : 0, text);
    }
    std::fclose(f);
    return 1;
  }
  if (k == IDT_PERSP_TOOLS_SCENE && v.doc) {
    // The newest undo step, the selected trackers and the scene as saved.
    SceneDoc& d = *v.doc;
    FILE* f = std::fopen(TestDoorFile("perspsel.txt").c_str(), "w");
    if (!f) return 0;
    std::fputs(PerspDoorSelectionText(d, v.ViewFrame()).c_str(), f);
    std::fclose(f);
    return PerspDoorWriteScene(d, TestDoorFile("perspdb.zvj").c_str()) ? 1 : 0;
  }
  // Static, so one list serves all views: a show gives back what the latest hide recorded, and
  // must follow it on the same view.
  static std::vector<uint32_t> hidden;
  if (k == IDT_PERSP_BARS_HIDE && v.bars) {
    hidden.clear();
    for (const auto& b : v.bars->created) hidden.push_back(b->visible), b->visible = 0;
    v.RedrawNow();
    return 1;
  }
  if (k == IDT_PERSP_BARS_SHOW && v.bars) {
    // Bounded by both sizes, since the bars may have been rebuilt with another count after the
    // hide.
    for (size_t i = 0; i < v.bars->created.size() && i < hidden.size(); ++i) v.bars->created[i]->visible = hidden[i];
    v.UpdateToolbarStates();
    v.RedrawNow();
    return 1;
  }
  return 0;
}
