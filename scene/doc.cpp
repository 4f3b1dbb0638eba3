/*
 * Sets up and tears down the scene document and keeps the process-wide hooks and clock that scene
 * code calls through. The constructor copies preferences into document fields, so those copies do
 * not follow later preference changes by themselves. Hooks and clock each have a built-in
 * fallback, so callers get a working one when nothing is installed.
 */
#include "scene/doc.h"

#include <atomic>
#include <chrono>

#include "scene/newscene.h"
#include "scene/node.h"
#include "scene/prefs.h"
#include "scene/schema.h"

SceneDoc* AppDoc = nullptr;

namespace {

// Preferences read when a document is made.
constexpr int32_t kPrefPrefetchEna = 32;
constexpr int32_t kPrefShadowEna = 45;
constexpr int32_t kPrefGlCameraView = 62;
constexpr int32_t kPrefGlViewport = 63;
constexpr int32_t kPrefFloatPanel = 66;
constexpr int32_t kPrefShowSolid = 72;
constexpr int32_t kPrefAutogen = 73;
constexpr int32_t kPrefAutosmooth = 74;
constexpr int32_t kPrefGroupColor = 75;
constexpr int32_t kPrefShowTrails = 76;
constexpr int32_t kPrefTaffyFlags = 77;
constexpr int32_t kPrefSearchSolved = 82;
constexpr int32_t kPrefSwRender = 199;
constexpr int32_t kPrefDefaultWam = 298;
constexpr int32_t kPrefTbarBkg = 315;
constexpr int32_t kPrefShowPath = 338;
constexpr int32_t kPrefKeyAllPoints = 345;
constexpr int32_t kPrefShowSeedKeys = 365;
constexpr int32_t kPrefObjColorPath = 423;
constexpr int32_t kPrefShowViewportSpacing = 447;
constexpr int32_t kPrefBurnWhat = 476;
constexpr int32_t kPrefBurnCamera = 478;
constexpr int32_t kPrefBurnPerspective = 479;
constexpr int32_t kPrefBurnPreview = 480;
constexpr int32_t kPrefBurnSaveSeq = 481;
constexpr int32_t kPrefGscreenAlpha = 490;

// Counts from an arbitrary start and does not go backwards, so use it for differences, not for the
// time of day.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Atomic, so the clock can be swapped while other threads read it; null selects SteadySeconds.
std::atomic<DocClockFn> docClock{nullptr};

DocHooks headlessHooks;
DocHooks* installedHooks = nullptr;

}  // namespace

void DocHooks::StoreRoomsInScene(SceneDoc& doc) {
  if (doc.GetSafeType(A_SCENE, kSceneRooms) != DT_NOD) doc.MakeNode(A_SCENE, kSceneRooms);
  const int32_t old = doc.GetCount(A_SCENE, kSceneRooms);
  // Old entries go first, so that a shorter new list leaves no stale texts behind it.
  if (old > 0) doc.DeleteItems(old, A_SCENE, kSceneRooms, 0);
  int32_t n = 0;
  if (AppPrefs && AppPrefs->GetSafeType(kPrefRooms) == DT_NOD) {
    const int32_t count = AppPrefs->GetCount(kPrefRooms);
    for (int32_t i = 0; i < count; ++i) {
      // Entries that are not strings are skipped, and n advances only on a store: string, number,
      // string becomes scene entries 0 and 1.
      if (AppPrefs->GetType(kPrefRooms, i) != DT_STR) continue;
      Str text;
      AppPrefs->GetString(text, kPrefRooms, i);
      doc.SetString(text.Text(), A_SCENE, kSceneRooms, n++);
    }
  }
  doc.SetInt(doc.currentRoom, A_SCENE, kSceneCurrentRoom);
}

// The caller keeps ownership and must keep the object alive while installed. A null result means
// the headless form was in use, and passing it back restores that.
DocHooks* SetDocHooks(DocHooks* hooks) {
  DocHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

DocHooks& CurrentDocHooks() { return installedHooks ? *installedHooks : headlessHooks; }

void ComplainLocked() { CurrentDocHooks().ComplainLocked(); }

DocClockFn SetDocClock(DocClockFn fn) { return docClock.exchange(fn); }

double DocClockSeconds() {
  // Loaded once, so a swap to null between the test and the call does no harm.
  DocClockFn fn = docClock.load();
  return fn ? fn() : SteadySeconds();
}

SceneDoc::SceneDoc(bool headless) : headless(headless) {
  float_panel = PrefInt(kPrefFloatPanel);
  autosave_timer.Start();
  version_timer.Start();
  gl_camera_view = PrefInt(kPrefGlCameraView);
  gl_viewport = PrefInt(kPrefGlViewport);
  sw_mesh_render = PrefInt(kPrefSwRender);

  view_flags = kViewFlagsBase;
  if (PrefInt(kPrefShadowEna)) view_flags |= VIEW_SHADOWS;
  if (PrefInt(kPrefShowTrails)) view_flags |= VIEW_TRAILS;
  // The mask lets through bits 4, 20 and 21 alone, so a preference of 0x11 adds 0x10 and cannot
  // disturb other view flags.
  view_flags |= static_cast<uint32_t>(PrefInt(kPrefShowSolid)) & 0x300010u;
  taffy_flags = static_cast<uint32_t>(PrefInt(kPrefTaffyFlags));
  // Each nonzero preference sets its own bit: camera and save-sequence together give 4 + 8 = 12.
  burnin_when = (PrefInt(kPrefBurnCamera) ? 4u : 0u) | (PrefInt(kPrefBurnPerspective) ? 1u : 0u) |
                (PrefInt(kPrefBurnPreview) ? 2u : 0u) | (PrefInt(kPrefBurnSaveSeq) ? 8u : 0u);
  burnin_mode = PrefInt(kPrefBurnWhat);
  if (PrefInt(kPrefPrefetchEna)) view_flags |= VIEW_PREFETCH;

  whole_affects_meshes = PrefInt(kPrefDefaultWam);
  search_from_solved = PrefInt(kPrefSearchSolved);
  key_all_roto = PrefInt(kPrefKeyAllPoints);
  key_all_flex = PrefInt(kPrefKeyAllPoints);
  group_by_color = PrefInt(kPrefGroupColor);
  show_path = PrefInt(kPrefShowPath);
  show_seed_keys = PrefInt(kPrefShowSeedKeys);
  show_obj_color_path = PrefInt(kPrefObjColorPath);
  tbar_bkg = PrefInt(kPrefTbarBkg);
  autogen_mode = PrefInt(kPrefAutogen);
  autosmooth = PrefInt(kPrefAutosmooth);
  show_viewport_spacing = PrefInt(kPrefShowViewportSpacing);
  gscreen_alpha = PrefDouble(kPrefGscreenAlpha);
}

void SceneDoc::Teardown() {
  file_name.Clear();
  {
    // The inner scope frees the lock before ClearUndo and Reset run; the mutex is not recursive,
    // so appending to the log under it would deadlock.
    std::lock_guard<std::mutex> lock(log_lock);
    solver_log.clear();
  }
  camViews.clear();
  // While holding is set, the undo history and the scene data survive the teardown.
  if (!holding) {
    ClearUndo();
    Reset();
  }
}

void SceneDoc::SolverLogAppend(const char* line) {
  std::lock_guard<std::mutex> lock(log_lock);
  // A null line is stored as an empty entry, because building a std::string from null is
  // undefined.
  solver_log.emplace_back(line ? line : "");
}
