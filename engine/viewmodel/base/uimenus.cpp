/*
 * Binds menu items and 3-D panel buttons to fields of the document's DocUiState. Most items are a
 * pair: a command that changes a field and usually redraws, and a check that reads the same field
 * back, so the mark follows the state however it was changed. Small helpers build the common
 * forms, while items with a side effect, such as a stored preference or a cache flush, register
 * their own handlers. The settings are read elsewhere, for instance by the tracker commands for
 * list order and stop-on-autokey. RegisterUiStateCommands puts all groups in place.
 */
#include "viewmodel/base/uimenus.h"

#include <utility>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/menustate.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "scenedb/objattr.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/uistate.h"

namespace {

void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

using Field = int32_t DocUiState::*;

// An item that sets a field to a value, checked while the field holds it.
void SetItem(int32_t id, Field field, int32_t value) {
  // The handlers run long after this function has returned, so field and value are captured by
  // value. Several items sharing one field act as a radio group, since setting one value unchecks
  // the others.
  RegisterMenuCommand(id, [field, value](SceneDoc& d, int32_t) {
    UiState(d).*field = value;
    Redraw(d);
  });
  RegisterMenuCheck(id, id, [field, value](const SceneDoc& d, int32_t) { return UiState(d).*field == value; });
}

// An item that switches a field on and off, checked while it is on.
void FlipItem(int32_t id, Field field, bool redraw = true) {
  RegisterMenuCommand(id, [field, redraw](SceneDoc& d, int32_t) {
    // Any non-zero value counts as on and flips to 0; 0 flips to 1.
    UiState(d).*field = !(UiState(d).*field);
    if (redraw) Redraw(d);
  });
  RegisterMenuCheck(id, id, [field](const SceneDoc& d, int32_t) { return UiState(d).*field != 0; });
}

// An item that sets a field to a value, or back to 0 when it holds it.
void ModeItem(int32_t id, Field field, int32_t value) {
  RegisterMenuCommand(id, [field, value](SceneDoc& d, int32_t) {
    int32_t& f = UiState(d).*field;
    // Items on one field exclude each other but can also all be off. With spinal_mode at 1,
    // choosing the item for 2 gives 2, and choosing it again gives 0.
    f = f == value ? 0 : value;
    Redraw(d);
  });
  RegisterMenuCheck(id, id, [field, value](const SceneDoc& d, int32_t) { return UiState(d).*field == value; });
}

void RegisterEditItems() {
  SetItem(IDM_EDIT_POLYGON, &DocUiState::rectangular_lasso, 0);
  SetItem(IDM_EDIT_RECTANGLE, &DocUiState::rectangular_lasso, 1);
  SetItem(IDM_EDIT_LASSOTRACKER, &DocUiState::lasso_meshes, 0);
  SetItem(IDM_EDIT_LASSOMESH, &DocUiState::lasso_meshes, 1);
  FlipItem(IDM_EDIT_PIVOTS, &DocUiState::edit_pivots);
  FlipItem(IDM_EDIT_LOCKCHILDREN, &DocUiState::lock_children);
  FlipItem(IDM_EDIT_ADJUSTRIG, &DocUiState::adjust_rig);
  // Just the check is registered here; the field itself is changed by the CMD_LOCK and CMD_WHOLE
  // buttons below.
  RegisterMenuCheck(IDM_VPT_LOCKSEL, IDM_VPT_LOCKSEL, [](const SceneDoc& d, int32_t) { return UiState(d).should_lock != 0; });
  ModeItem(IDM_EDIT_SPINAL_PA, &DocUiState::spinal_mode, 1);
  ModeItem(IDM_EDIT_SPINAL, &DocUiState::spinal_mode, 2);
}

void RegisterNameItems() {
  // Each item owns one bit of the taffy flags. The first three are not independent: FlipTaffyBit
  // clears 0x2 and 0x4 when 0x1 goes on, and the reverse.
  constexpr std::pair<int32_t, uint32_t> kTaffyBits[] = {
      {IDM_VIEW_ALLTKNAME, 0x1},   {IDM_VIEW_TKNAME, 0x2},        {IDM_VIEW_SELTKNAME, 0x4},
      {IDM_VIEW_TKNAMINVPT, 0x8},  {IDM_VIEW_INCLDOTS, 0x10},     {IDM_VIEW_TKASDOTS, 0x20},
      {IDM_VIEW_DOTS3D, 0x40},     {IDM_VIEW_DOTSPER, 0x80},      {IDM_VIEW_ALTCOLOR, 0x100},
      {IDM_VIEW_RADAR, 0x200},     {IDM_VIEW_SHOWSTLINKS, 0x400}, {IDM_VIEW_ONLYSELECTED, 0x800},
      {IDM_VIEW_PLNPYRAM, 0x1000}, {IDM_VIEW_XHAIRS, 0x2000},     {IDM_VIEW_ONLYVIS3D, 0x4000},
  };
  // The bit = bit captures copy the value, because a structured binding cannot be captured by its
  // plain name in C++17. The same form is used in the loops further down.
  for (const auto& [id, bit] : kTaffyBits) {
    RegisterMenuCommand(id, [bit = bit](SceneDoc& d, int32_t) {
      FlipTaffyBit(d, bit);
      Redraw(d);
    });
    RegisterMenuCheck(id, id, [bit = bit](const SceneDoc& d, int32_t) { return UiState(d).TestTaffyFlag(bit); });
  }
}

void RegisterViewItems() {
  SetItem(IDM_VIEW_NOPATH, &DocUiState::show_path, 0);
  SetItem(IDM_VIEW_ALLPATH, &DocUiState::show_path, 1);
  SetItem(IDM_VIEW_SELPATH, &DocUiState::show_path, 2);
  SetItem(IDM_VIEW_SELCHLDPATH, &DocUiState::show_path, 3);
  FlipItem(IDM_VIEW_SHOWSEEDKEYS, &DocUiState::show_seed_keys);
  FlipItem(IDM_VIEW_OBJCOLORPATH, &DocUiState::show_obj_color_path);
  SetItem(IDM_PERSP_BURN_FRAMENO, &DocUiState::burnin_mode, 0);
  SetItem(IDM_PERSP_BURN_FORCEMATCH, &DocUiState::burnin_mode, 1);
  SetItem(IDM_PERSP_BURN_TSTAMP, &DocUiState::burnin_mode, 2);
  SetItem(IDM_PERSP_BURN_TCODE, &DocUiState::burnin_mode, 3);
  // The places where the burn-in shows are bits of burnin_when and combine freely, unlike the four
  // burnin_mode values above. With 5 set, flipping the camera bit 4 leaves 1.
  constexpr std::pair<int32_t, uint32_t> kBurnWhere[] = {
      {IDM_PERSP_BURN_CAMERA, 4}, {IDM_PERSP_BURN_INTACTV, 1}, {IDM_PERSP_BURN_PREVIEW, 2}, {IDM_PERSP_BURN_SAVESEQ, 8}};
  for (const auto& [id, bit] : kBurnWhere) {
    RegisterMenuCommand(id, [bit = bit](SceneDoc& d, int32_t) {
      UiState(d).burnin_when ^= bit;
      Redraw(d);
    });
    RegisterMenuCheck(id, id, [bit = bit](const SceneDoc& d, int32_t) { return (UiState(d).burnin_when & bit) != 0; });
  }
  RegisterMenuCommand(IDM_PERSP_BURN_NEVER, [](SceneDoc& d, int32_t) {
    UiState(d).burnin_when = 0;
    Redraw(d);
  });
  RegisterMenuCommand(IDM_PERSP_BURN_BOTH, [](SceneDoc& d, int32_t) {
    // All four bits of kBurnWhere together: 1 + 2 + 4 + 8.
    UiState(d).burnin_when = 15;
    Redraw(d);
  });
  // The program's windows serve the floating items; their checks follow the setting.
  for (const auto& [id, mode] : {std::pair{IDM_WINDOW_FLTNONE, 0}, std::pair{IDM_WINDOW_FLOAT, 1},
                                 std::pair{IDM_WINDOW_FLTMANY, 2}})
    RegisterMenuCheck(id, id, [mode = mode](const SceneDoc& d, int32_t) { return UiState(d).float_panel == mode; });
  SetItem(IDM_VIEW_TBCACHE, &DocUiState::tbar_bkg, 0);
  SetItem(IDM_VIEW_TBTKCOUNT, &DocUiState::tbar_bkg, 1);
  // FlipItem does not fit these two, because the layout's views have to be created again between
  // the flip and the redraw.
  for (const auto& [id, field] : {std::pair{IDM_VIEW_OGLCAM, &DocUiState::gl_camera_view},
                                  std::pair{IDM_VIEW_OGLVPT, &DocUiState::gl_viewport}}) {
    RegisterMenuCommand(id, [field = field](SceneDoc& d, int32_t) {
      UiState(d).*field = !(UiState(d).*field);
      CurrentMenuViewHooks().CreateLayoutViews(d);
      Redraw(d);
    });
    RegisterMenuCheck(id, id, [field = field](const SceneDoc& d, int32_t) { return UiState(d).*field != 0; });
  }
  // One check serves the whole id range up to the script bar. The position in the range picks the
  // bit modulo 32, so positions 1 and 33 share bit 1; the command below must use the same rule for
  // the marks to agree.
  RegisterMenuCheck(IDM_SAFE_AREA_FIRST, IDM_SCRIPT_BAR_FIRST - 1, [](const SceneDoc& d, int32_t id) {
    return ((static_cast<uint32_t>(UiState(d).safe_mask) >> ((id - IDM_SAFE_AREA_FIRST) % 32)) & 1u) != 0;
  });
  ServeMenuRange(IDM_SAFE_AREA_FIRST, [](SceneDoc& d, int32_t k) {
    int32_t& mask = UiState(d).safe_mask;
    // Done in unsigned arithmetic so that position 31, which reaches the sign bit of the int32_t
    // mask, can be flipped like the others.
    mask = static_cast<int32_t>(static_cast<uint32_t>(mask) ^ (1u << (k % 32)));
    Redraw(d);
  });
}

// The View menu's display bits, the image switch and prefetching.
void RegisterViewBitItems() {
  constexpr std::pair<int32_t, uint32_t> kViewBits[] = {
      {IDM_VIEW_SHOWSEL, 0x1},        {IDM_VIEW_DOUBLE, 0x2},         {IDM_VIEW_SHOWPTS, 0x4},
      {IDM_VIEW_SHOWSEEDS, 0x8},      {IDM_VIEW_SOLID, 0x10},         {IDM_VIEW_TRACKERS, 0x20},
      {IDM_VIEW_TRAILS, 0x100},       {IDM_VIEW_ONLYTHIS, 0x400},     {IDM_VIEW_SHADOW, 0x800},
      {IDM_VIEW_ONLYSELSPL, 0x1000},  {IDM_VIEW_LENSGRID, 0x10000},   {IDM_VIEW_SEED_PATH, 0x20000},
      {IDM_VIEW_TEXALPHA, 0x40000},   {IDM_VIEW_OUTLSOLID, 0x100000}, {IDM_VIEW_TOON, 0x200000},
      {IDM_VIEW_SHOWNOTES, 0x400000}, {IDM_VIEW_SPLINES, 0x800000},
  };
  const auto check = [](int32_t id, uint32_t bit) {
    RegisterMenuCheck(id, id, [bit](const SceneDoc& d, int32_t) { return UiState(d).TestViewFlag(bit); });
  };
  for (const auto& [id, bit] : kViewBits) {
    // Solid, texture alpha, outlined solid and toon also drop the mesh caches, before the redraw,
    // so that it does not reuse meshes cached under the previous setting. A new item that changes
    // how meshes are built belongs in this test.
    const bool flush = bit == 0x10 || bit == 0x40000 || bit == 0x100000 || bit == 0x200000;
    RegisterMenuCommand(id, [bit = bit, flush](SceneDoc& d, int32_t) {
      DocUiState& ui = UiState(d);
      ui.SetViewFlag(bit, !ui.TestViewFlag(bit));
      if (flush) ::FlushMeshCaches(d);
      Redraw(d);
    });
    check(id, bit);
  }
  RegisterMenuCommand(IDM_VIEW_IMAGE, [](SceneDoc& d, int32_t) {
    // The image switch takes effect just while play_state is 0; during playback the choice only
    // redraws. This condition keeps the item out of the table above.
    if (MenuStateOf(d).play_state == 0) UiState(d).SetViewFlag(0x200, !UiState(d).TestViewFlag(0x200));
    Redraw(d);
  });
  check(IDM_VIEW_IMAGE, 0x200);
  RegisterMenuCommand(IDM_SHOT_ENAPREFETCH, [](SceneDoc& d, int32_t) {
    DocUiState& ui = UiState(d);
    ui.SetViewFlag(VIEW_PREFETCH, !ui.TestViewFlag(VIEW_PREFETCH));
    // Switching prefetch off also cancels what is pending for the active shot. The flag is already
    // cleared by then.
    if (!ui.TestViewFlag(VIEW_PREFETCH)) CancelShotPrefetch(DocShotCacheTable(d), d.activeShot);
    Redraw(d);
  });
  check(IDM_SHOT_ENAPREFETCH, VIEW_PREFETCH);
  FlipItem(IDM_VIEW_FRAGGLE, &DocUiState::sw_mesh_render);
}

// The tracker lists' order and what follows a new key; the colour groups
// and the key follow-up are remembered as preferences.
void RegisterListItems() {
  // These values reach TrkListOrderOf, so Next Tracker and Prior Tracker step through the trackers
  // in the order chosen here.
  SetItem(IDM_VIEW_ALPHA, &DocUiState::sort_alpha, 2);
  SetItem(IDM_VIEW_BY_ERROR, &DocUiState::sort_alpha, 3);
  SetItem(IDM_VIEW_BYTIME, &DocUiState::sort_alpha, 0);
  SetItem(IDM_VIEW_BYLIFE, &DocUiState::sort_alpha, 1);
  RegisterMenuCommand(IDM_VIEW_GROUPCOLOR, [](SceneDoc& d, int32_t) {
    int32_t& group = UiState(d).group_by_color;
    group = !group;
    // The new value is stored as a preference as well, which FlipItem does not do.
    SetPrefInt(PREF_groupColor, group);
    Redraw(d);
  });
  RegisterMenuCheck(IDM_VIEW_GROUPCOLOR, IDM_VIEW_GROUPCOLOR,
                    [](const SceneDoc& d, int32_t) { return UiState(d).group_by_color != 0; });
  // Relies on the three ids following each other from IDM_TRACK_GENNONE, so that the offset is the
  // mode: the third item stores 2. KeyFollowUpOf hands the mode on, and nothing is redrawn.
  for (int32_t m = 0; m < 3; ++m) {
    RegisterMenuCommand(IDM_TRACK_GENNONE + m, [m](SceneDoc& d, int32_t) {
      UiState(d).autogen_mode = m;
      SetPrefInt(PREF_autogen, m);
    });
    RegisterMenuCheck(IDM_TRACK_GENNONE + m, IDM_TRACK_GENNONE + m,
                      [m](const SceneDoc& d, int32_t) { return UiState(d).autogen_mode == m; });
  }
  RegisterMenuCommand(IDM_TRACK_AUTOSMOOTH, [](SceneDoc& d, int32_t) {
    int32_t& smooth = UiState(d).autosmooth;
    smooth = !smooth;
    SetPrefInt(PREF_autosmooth, smooth);
  });
  RegisterMenuCheck(IDM_TRACK_AUTOSMOOTH, IDM_TRACK_AUTOSMOOTH,
                    [](const SceneDoc& d, int32_t) { return UiState(d).autosmooth != 0; });
}

void RegisterTrackItems() {
  // The three fields are switched without a redraw. A running TrackFramesToEnd reads
  // stop_on_autokey after each frame that made keys, so a change counts from the next such frame.
  FlipItem(IDM_TRACK_STOP_AUTOKEY, &DocUiState::stop_on_autokey, false);
  FlipItem(IDM_TRACK_PREROLL, &DocUiState::preroll, false);
  FlipItem(IDM_TRACK_ZDROPLOCK, &DocUiState::zdrop_lock, false);
  for (const int32_t mode : {1, 2}) {
    const int32_t id = mode == 1 ? IDM_TRACK_PAN2FOLLOW : IDM_TRACK_PAN2FOLLOW3D;
    RegisterMenuCommand(id, [mode](SceneDoc& d, int32_t) {
      int32_t& pan = UiState(d).panToFollow;
      // The two follow modes exclude each other, and choosing the active one turns following off.
      // From 1, the 3-D item gives 2; chosen again it gives 0.
      pan = pan == mode ? 0 : mode;
      // Pans at once when a mode goes on, rather than leaving the views where they are until the
      // next step calls for it.
      if (pan == mode) CurrentMenuViewHooks().PanCamViewsToFollow(d);
      Redraw(d);
    });
    RegisterMenuCheck(id, id, [mode](const SceneDoc& d, int32_t) { return UiState(d).panToFollow == mode; });
  }
  RegisterMenuCommand(IDM_TRACK_SRCHSOLVED, [](SceneDoc& d, int32_t) {
    int32_t& search = UiState(d).search_from_solved;
    search = !search;
    SetPrefInt(PREF_srchSolved, search);
    Redraw(d);
  });
  RegisterMenuCheck(IDM_TRACK_SRCHSOLVED, IDM_TRACK_SRCHSOLVED,
                    [](const SceneDoc& d, int32_t) { return UiState(d).search_from_solved != 0; });
}

// The 3-D panel's creation: a mesh kind (or a primitive of the menu's range)
// armed for the next click, with the view bit it needs shown.
void Arm(SceneDoc& doc, int32_t type, uint32_t bit) {
  // While a creation is already under way the request is dropped, so its type does not change
  // halfway through.
  if (CurrentMenuToolHooks().CreationState(doc) != 0) return;
  UiState(doc).create_type = type;
  UiState(doc).create_msh_mode = 1;
  // The view bit is only ever switched on here, so that what is about to be created is visible; 0
  // means no bit is needed.
  if (bit) UiState(doc).SetViewFlag(bit, true);
  Redraw(doc);
}

void RegisterCreationItems() {
  // Each row holds the menu id, the create_type it arms and the view bit to show.
  constexpr int32_t kCreation[][3] = {
      {IDM_VPT_CREA_BOX, 0, 1},   {IDM_VPT_CREA_PYR, 1, 1},        {IDM_VPT_CREA_PLN, 2, 1},
      {IDM_VPT_CREA_SPH, 3, 1},   {IDM_VPT_CREA_CYL, 4, 1},        {IDM_VPT_CREA_CON, 5, 1},
      {IDM_VPT_CREA_MAN, 6, 1},   {IDM_VPT_CREA_POT, 7, 1},        {IDM_VPT_CREA_MAT, 8, 1},
      {IDM_VPT_CREA_XPT, 9, 0},   {IDM_VPT_CREA_FLEX, 10, 0x2000}, {IDM_VPT_CREA_DISK, 11, 1},
      {IDM_VPT_CREA_DCAM, 12, 1}, {IDM_VPT_CREA_HEMI, 13, 1}};
  for (const auto& c : kCreation) {
    const int32_t type = c[1];
    const uint32_t bit = static_cast<uint32_t>(c[2]);
    RegisterMenuCommand(c[0], [type, bit](SceneDoc& d, int32_t) { Arm(d, type, bit); });
  }
  // The primitives continue the numbering after the fixed kinds 0 to 13: position 0 arms type 14
  // and position 1 arms type 15.
  ServeMenuRange(IDM_PRIMITIVE_FIRST, [](SceneDoc& d, int32_t k) { Arm(d, 14 + k, 0x1); });
}

// The 3-D panel's tool buttons.
void ToolState(SceneDoc& doc, int32_t id) {
  // The buttons change state alone; no redraw is asked for here, unlike in the menu handlers.
  DocUiState& ui = UiState(doc);
  switch (id) {
    case CMD_LOCK: ui.should_lock = !ui.should_lock; break;
    case CMD_COSYS: ui.tool_cosys = !ui.tool_cosys; break;
    // Choosing any of the four tools also leaves creation mode, so the next click is not taken as
    // the start of a new mesh.
    case CMD_MOVE: ui.tool_type = 0, ui.create_msh_mode = 0; break;
    case CMD_ROTATE: ui.tool_type = 1, ui.create_msh_mode = 0; break;
    case CMD_SCALE: ui.tool_type = 2, ui.create_msh_mode = 0; break;
    case CMD_SEGMENTS: ui.tool_type = 3, ui.create_msh_mode = 0; break;
    case CMD_CREATE:
      // Toggles creation with whatever create_type was armed last. Going on also sets view bit
      // 0x1, the one most rows of kCreation ask for.
      ui.create_msh_mode = !ui.create_msh_mode;
      if (ui.create_msh_mode) UiState(doc).view_flags |= 0x1;
      break;
  }
}

// Whole: the tools act on the active object as a whole, locked while they do.
void Whole(SceneDoc& doc) {
  DocUiState& ui = UiState(doc);
  ui.affect_whole = !ui.affect_whole;
  // Leaving the mode drops the lock, even one set by CMD_LOCK beforehand, and does not touch the
  // selection.
  if (!ui.affect_whole) {
    ui.should_lock = 0;
    return;
  }
  ui.should_lock = 1;
  const int32_t o = doc.activeObject;
  doc.BeginUndo();
  // The last argument is false for an object that is its own parent: object 0 with parent 0 gives
  // false, object 2 with parent 0 gives true. The undo step covers this selection; the two flags
  // are set before it begins.
  CurrentControlThingHooks().SetCurrentObjectThing(doc, o, ObjectRow(doc, o).Int(OBJ_PARENT, 0) != o);
  doc.AcceptUndo("Select active object");
}

}  // namespace

// Registers the panel buttons apart from the menu items, so they can also be set up without the
// menus.
void RegisterUiStateControlCommands() {
  for (int32_t id : {CMD_LOCK, CMD_COSYS, CMD_MOVE, CMD_ROTATE, CMD_SCALE, CMD_SEGMENTS, CMD_CREATE})
    RegisterControlCommand(id, [](SceneDoc& doc, int32_t id, int32_t) { ToolState(doc, id); });
  RegisterControlCommand(CMD_WHOLE, [](SceneDoc& doc, int32_t, int32_t) { Whole(doc); });
  RegisterControlCommand(CMD_HIDE_PANELS, [](SceneDoc& doc, int32_t, int32_t) {
    // Does nothing while a floating panel mode is chosen, that is, when float_panel is 1 or 2.
    if (UiState(doc).float_panel == 0) CurrentControlPanelHooks().HideAllPanels(doc);
  });
}

void FlipTaffyBit(SceneDoc& doc, uint32_t bit) {
  DocUiState& ui = UiState(doc);
  const bool on = !ui.TestTaffyFlag(bit);
  ui.SetTaffyFlag(bit, on);
  // Switching a bit off affects no other bit, so all three name bits can be off together.
  if (!on) return;
  // From 0x6, switching on 0x1 leaves 0x1. Switching on 0x2 after that leaves 0x2, and 0x4 can
  // then join it to give 0x6 again.
  if (bit == 0x1) ui.SetTaffyFlag(0x2 | 0x4, false);
  if (bit == 0x2 || bit == 0x4) ui.SetTaffyFlag(0x1, false);
}

// Includes the control commands, so a caller needs no separate call for them.
void RegisterUiStateCommands() {
  RegisterEditItems();
  RegisterNameItems();
  RegisterViewItems();
  RegisterViewBitItems();
  RegisterListItems();
  RegisterTrackItems();
  RegisterCreationItems();
  RegisterUiStateControlCommands();
}
