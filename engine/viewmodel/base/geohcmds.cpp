/*
 * Binds a table of menu commands to one shared handler, Toggle, which acts on the current
 * selection if it is a movable object or camera that IsGeoHObj accepts. The option flip and the
 * tracking from the topmost parent fall inside one undo step, followed by a redraw. Installs are
 * counted, so handlers are registered on the first install and replaced by null on the last
 * uninstall.
 */
#include "viewmodel/base/geohcmds.h"

#include <unordered_set>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "geoh/geohnode.h"
#include "geoh/jeosolve.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/base/thing.h"

namespace {

int gInstalls = 0;

void Flip(SceneDoc& doc, int32_t id, int32_t o, int32_t frame) {
  switch (id) {
    // This option is read and written at a frame; the other four belong to the object as a whole.
    case IDM_JEO_AFFECTPAR: SetGeoHEnabled(doc, o, frame, !IsGeoHEnabled(doc, o, frame)); break;
    case IDM_JEO_CAREFUL: SetGeoHCareful(doc, o, GetGeoHCareful(doc, o) ? 0 : 1); break;
    case IDM_JEO_ISFINE: SetGeoHFine(doc, o, GetGeoHFine(doc, o) ? 0 : 1); break;
    case IDM_JEO_SPINNY: SetGeoHSpinny(doc, o, GetGeoHSpinny(doc, o) ? 0 : 1); break;
    case IDM_JEO_UNBOUND: SetGeoHUnbound(doc, o, GetGeoHUnbound(doc, o) ? 0 : 1); break;
    default: break;
  }
}

void Toggle(SceneDoc& doc, int32_t id, const char* name) {
  SelThing cur;
  if (!CurrentThing(doc, cur) || (cur.kind != TK_MOVOBJ && cur.kind != TK_CAMERA) || !IsGeoHObj(doc, cur.index)) return;
  const int32_t o = cur.index, frame = doc.currentFrame;
  doc.BeginUndo();
  Flip(doc, id, o, frame);
  int32_t top = o;
  std::unordered_set<int32_t> met{o};
  // The set of visited objects ends the climb if parents form a loop: 7, 3, 1, none gives top 1,
  // while 7, 3, 7 stops at 3.
  for (int32_t p = GetGeoHParent(doc, top); p >= 0 && met.insert(p).second; p = GetGeoHParent(doc, p)) top = p;
  GeoHTrackFrame(doc, top, frame, -99, true);
  doc.AcceptUndo(name);
  CurrentMenuHooks().RedrawAll(doc);
}

struct Entry {
  int32_t id;
  const char* name;
};
constexpr Entry kCommands[] = {
    {IDM_JEO_AFFECTPAR, "Set GeoH Affect Parent"}, {IDM_JEO_CAREFUL, "Set GeoH Careful"},
    {IDM_JEO_ISFINE, "Set GeoH IsFine"},           {IDM_JEO_SPINNY, "Set GeoH Spinny"},
    {IDM_JEO_UNBOUND, "Set GeoH Unbound"},
};

}  // namespace

void InstallGeoHCommands() {
  if (gInstalls++ > 0) return;
  for (const Entry& e : kCommands)
    RegisterMenuCommand(e.id, [id = e.id, name = e.name](SceneDoc& doc, int32_t) { Toggle(doc, id, name); });
}

void UninstallGeoHCommands() {
  if (gInstalls == 0 || --gInstalls > 0) return;
  for (const Entry& e : kCommands) RegisterMenuCommand(e.id, nullptr);
}
