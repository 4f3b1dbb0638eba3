/*
 * Stores a document's view settings in a VucEntry, reads them back, and sets the document's room,
 * panel, play range and frame from the scene's attributes. Tables pair a stored name with a
 * DocIntField, so saving and loading walk the same lists whichever object owns the integer. Saving
 * writes in a fixed order, while loading looks values up by name and leaves the current setting
 * alone when a text is missing or unusable.
 */
#include "viewmodel/base/viewstate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "commands/menucmd.h"

namespace {

constexpr uint32_t kKeepViewBits = 2;  // bit 1 of view_flags stays the document's

// Both directions use the name as the key, so renaming an entry makes values stored under the old
// name go unread.
struct IntField {
  const char* name;
  DocIntField field;
};

// Int fields in storing order; the two computed values and the double and
// matrix fields are placed by position.
const IntField kIntsA[] = {
    {"float_panel", &DocUiState::float_panel},
};
// view_type belongs to the menus' state, not to DocUiState; DocIntField hides the difference from
// the loops.
const IntField kIntsB[] = {
    {"burnin_mode", &DocUiState::burnin_mode},   {"panToFollow", &DocUiState::panToFollow},
    {"tool_type", &DocUiState::tool_type},       {"tool_cosys", &DocUiState::tool_cosys},
    {"sort_alpha", &DocUiState::sort_alpha},     {"only_selected", &DocUiState::only_selected},
    {"view_type", &MenuDocState::viewType},
};
const IntField kIntsC[] = {
    {"create_trk_mode", &DocUiState::create_trk_mode},
    {"create_ckl_mode", &DocUiState::create_ckl_mode},
    {"create_msh_mode", &DocUiState::create_msh_mode},
    {"create_type", &DocUiState::create_type},
    {"should_lock", &DocUiState::should_lock},
    {"delete_trk_mode", &DocUiState::delete_trk_mode},
    {"affect_whole", &DocUiState::affect_whole},
    {"whole_affects_meshes", &DocUiState::whole_affects_meshes},
    {"peel_mode", &DocUiState::peel_mode},
    {"stop_on_autokey", &DocUiState::stop_on_autokey},
    {"preroll", &DocUiState::preroll},
    {"enable_zwt_calc", &TrkAxs::enable_zwt_calc},
    {"search_from_solved", &DocUiState::search_from_solved},
    {"key_all_roto", &DocUiState::key_all_roto},
    {"key_all_flex", &DocUiState::key_all_flex},
    {"safe_mask", &DocUiState::safe_mask},
    {"rectangular_lasso", &DocUiState::rectangular_lasso},
    {"lasso_meshes", &DocUiState::lasso_meshes},
    {"zdrop_lock", &DocUiState::zdrop_lock},
    {"group_by_color", &DocUiState::group_by_color},
    {"show_path", &DocUiState::show_path},
    {"show_seed_keys", &DocUiState::show_seed_keys},
    {"show_obj_color_path", &DocUiState::show_obj_color_path},
    {"edit_pivots", &DocUiState::edit_pivots},
    {"edit_offsets", &DocUiState::edit_offsets},
    {"lock_children", &DocUiState::lock_children},
    {"adjust_rig", &DocUiState::adjust_rig},
    {"tbar_bkg", &DocUiState::tbar_bkg},
    {"autogen_mode", &DocUiState::autogen_mode},
    {"autosmooth", &DocUiState::autosmooth},
};
const IntField kIntsD[] = {
    {"local_handles", &DocUiState::local_handles},
    {"path_handles", &DocUiState::path_handles},
    {"spinal_mode", &DocUiState::spinal_mode},
    {"show_viewport_spacing", &DocUiState::show_viewport_spacing},
};

// Accepts a text only when all of it is one decimal number: "12" passes, "12x" and an empty or
// null text fail. On failure out is untouched.
bool ParseInt(const std::string* s, int64_t& out) {
  if (!s || s->empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so a stale value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s->c_str(), &end, 10);
  if (errno || *end) return false;
  out = v;
  return true;
}

// Like ParseInt, the whole text must be used up: "24.5" passes, "24 fps" fails and leaves out as
// it was.
bool ParseDbl(const std::string* s, double& out) {
  if (!s || s->empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s->c_str(), &end);
  if (*end) return false;
  out = v;
  return true;
}

template <size_t N>
void SaveInts(const SceneDoc& doc, VucEntry& e, const IntField (&t)[N]) {
  for (const IntField& f : t) e.SetInt(f.name, f.field.Of(doc));
}

template <size_t N>
void LoadInts(SceneDoc& doc, const VucEntry& e, const IntField (&t)[N]) {
  for (const IntField& f : t) {
    int64_t v;
    // The range test comes before the narrowing cast, so 2147483648 is skipped instead of wrapping
    // to a negative setting. One bad entry does not stop the rest.
    if (ParseInt(e.TextOf(f.name, "i"), v) && v >= INT32_MIN && v <= INT32_MAX) f.field.Of(doc) = static_cast<int32_t>(v);
  }
}

bool LoadFlags(const VucEntry& e, const char* name, uint32_t& out) {
  int64_t v;
  // Flags are saved as signed 32-bit integers, so a mask with its top bit set is stored negative.
  // Both forms are accepted: -2147483648 and 2147483648 each become 0x80000000.
  if (!ParseInt(e.TextOf(name, "i"), v) || v < INT32_MIN || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// The sequence of calls fixes the storing order, which is why the integers are split into four
// tables around the values that need other handling. noPanel and hasTime come from the caller, and
// LoadViewState does not apply them.
void SaveViewState(const SceneDoc& doc, VucEntry& e, bool noPanel, bool hasTime) {
  SaveInts(doc, e, kIntsA);
  e.SetDouble("pbrate", MenuStateOf(doc).pbrate);
  e.SetInt("view_flags", static_cast<int32_t>(UiState(doc).view_flags));
  e.SetInt("taffy_flags", static_cast<int32_t>(UiState(doc).taffy_flags));
  e.SetInt("burnin_when", static_cast<int32_t>(UiState(doc).burnin_when));
  SaveInts(doc, e, kIntsB);
  e.SetInt("no_panel", noPanel ? 1 : 0);
  e.SetInt("has_time", hasTime ? 1 : 0);
  SaveInts(doc, e, kIntsC);
  e.SetMatrix("custom_grid", UiState(doc).custom_grid);
  SaveInts(doc, e, kIntsD);
}

void LoadViewState(SceneDoc& doc, const VucEntry& e) {
  LoadInts(doc, e, kIntsA);
  double d;
  if (ParseDbl(e.TextOf("pbrate", "d"), d)) MenuStateOf(doc).pbrate = d;
  uint32_t flags;
  // Bit 1 is taken from the document and the others from the entry: stored 0x100 with a current
  // value of 0x2 gives 0x102.
  if (LoadFlags(e, "view_flags", flags)) UiState(doc).view_flags = (flags & ~kKeepViewBits) | (UiState(doc).view_flags & kKeepViewBits);
  if (LoadFlags(e, "taffy_flags", flags)) UiState(doc).taffy_flags = flags;
  if (LoadFlags(e, "burnin_when", flags)) UiState(doc).burnin_when = flags;
  LoadInts(doc, e, kIntsB);
  LoadInts(doc, e, kIntsC);
  if (const std::string* s = e.TextOf("custom_grid", "x")) {
    // Parsed into a local first, so a broken text cannot leave the grid half changed.
    Transform t;
    const char* p = s->c_str();
    int32_t k = 0;
    for (; k < 12 && *p; ++k) {
      char* end = nullptr;
      // Fills four rows of three, row by row: the eighth number (k = 7) lands in m[2][1].
      t.m[k / 3][k % 3] = std::strtod(p, &end);
      if (end == p) break;
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
    // Exactly twelve numbers are required; eleven, or a thirteenth left unread, keep the old grid.
    // Trailing commas and spaces have been skipped by now and do no harm.
    if (k == 12 && !*p) UiState(doc).custom_grid = t;
  }
  LoadInts(doc, e, kIntsD);
}

// Reads float_panel from the user-interface state, so a view state that should influence the
// choice of room has to be loaded before this runs.
void SetupDocFromScene(SceneDoc& doc) {
  DocHooks& hooks = CurrentDocHooks();
  // The type is checked before the read, so an attribute that is absent or not an integer yields
  // the default.
  auto sceneInt = [&](int32_t a, int32_t dflt) {
    return doc.GetSafeType(A_SCENE, a) == DT_INT ? doc.GetInt(A_SCENE, a) : dflt;
  };
  doc.currentRoom = sceneInt(SCENE_CURROOM, -1);
  RefreshActiveObject(doc);
  const int32_t anims = sceneInt(SCENE_ANIMS, -1);
  if (anims >= 0) {
    doc.playFirst = anims;
    // With a start but no stored end, the range is one frame: a start of 10 plays 10 to 10. With
    // no usable start, the active shot's range is used if it has one; otherwise the play range
    // stays as it is.
    doc.playLast = sceneInt(SCENE_ANIME, anims);
  } else if (ShotRow(doc, doc.activeShot).HasFrameRange()) {
    doc.playFirst = ShotRow(doc, doc.activeShot).Start();
    doc.playLast = ShotRow(doc, doc.activeShot).End();
  }
  int32_t panel = sceneInt(SCENE_CURPANEL, 9);
  if (panel < 0) panel = 9;
  // With docked panels, the room holding the panel wins over the stored one: stored room 2 and a
  // panel found in room 4 give 4. If no room has the panel, the stored room stays.
  if (!UiState(doc).float_panel) {
    const int32_t room = CurrentDocRoomHooks().FindRoomByPanel(doc, panel);
    if (room >= 0) doc.currentRoom = room;
  }
  doc.currentPanel = panel;
  const int32_t frame = sceneInt(SCENE_CURFRAME, -1);
  // A missing or negative frame leaves the current frame alone.
  if (frame >= 0) SetCurrentFrame(doc, frame);
  // The bars and title are refreshed last, once room, panel, range and frame are all settled.
  hooks.RefreshPlayBar(doc);
  hooks.UpdateWindowTitle(doc);
  hooks.RebuildRoomBar(doc);
}
