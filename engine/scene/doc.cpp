/*
 * Connects scene operations to the rest of the program through replaceable hooks, and runs the
 * document's clock, set-up, teardown and solver log. Each hook pointer starts null and its Current
 * function then answers a static headless object, so callers always get a usable reference. The
 * clock times the document's stopwatches and paces how often a running solve shows its log.
 */
#include "scene/doc.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "scene/newscene.h"
#include "scenedb/node.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/schema.h"

SceneDoc* AppDoc = nullptr;

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Atomic because solver threads may read the clock while another thread installs a new one.
std::atomic<DocClockFn> docClock{nullptr};

DocHooks headlessHooks;
DocHooks* installedHooks = nullptr;
DocRoomHooks headlessRoomHooks;
DocRoomHooks* installedRoomHooks = nullptr;
DocTrackHooks headlessTrackHooks;
DocTrackHooks* installedTrackHooks = nullptr;
DocMeshHooks headlessMeshHooks;
DocMeshHooks* installedMeshHooks = nullptr;

}  // namespace

void DocRoomHooks::StoreRoomsInScene(SceneDoc& doc) {
  if (doc.GetSafeType(A_SCENE, SCENE_ROOMS) != DT_NOD) doc.MakeNode(A_SCENE, SCENE_ROOMS);
  const int32_t old = doc.GetCount(A_SCENE, SCENE_ROOMS);
  if (old > 0) doc.DeleteItems(old, A_SCENE, SCENE_ROOMS, 0);
  // Counts only the texts copied, so a skipped preference entry leaves no gap: text, number, text
  // becomes scene rows 0 and 1.
  int32_t n = 0;
  if (AppPrefs && AppPrefs->GetSafeType(PREF_ROOMS) == DT_NOD) {
    const int32_t count = AppPrefs->GetCount(PREF_ROOMS);
    for (int32_t i = 0; i < count; ++i) {
      if (AppPrefs->GetType(PREF_ROOMS, i) != DT_STR) continue;
      Str text;
      AppPrefs->GetString(text, PREF_ROOMS, i);
      doc.SetString(text.Text(), A_SCENE, SCENE_ROOMS, n++);
    }
  }
  doc.SetInt(doc.currentRoom, A_SCENE, SCENE_CURROOM);
}

DocHooks* SetDocHooks(DocHooks* hooks) {
  DocHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

DocHooks& CurrentDocHooks() { return installedHooks ? *installedHooks : headlessHooks; }

DocRoomHooks* SetDocRoomHooks(DocRoomHooks* hooks) {
  DocRoomHooks* old = installedRoomHooks;
  installedRoomHooks = hooks;
  return old;
}

DocRoomHooks& CurrentDocRoomHooks() { return installedRoomHooks ? *installedRoomHooks : headlessRoomHooks; }

DocTrackHooks* SetDocTrackHooks(DocTrackHooks* hooks) { return std::exchange(installedTrackHooks, hooks); }
DocTrackHooks& CurrentDocTrackHooks() { return installedTrackHooks ? *installedTrackHooks : headlessTrackHooks; }

DocMeshHooks* SetDocMeshHooks(DocMeshHooks* hooks) { return std::exchange(installedMeshHooks, hooks); }
DocMeshHooks& CurrentDocMeshHooks() { return installedMeshHooks ? *installedMeshHooks : headlessMeshHooks; }

void ComplainLocked() { CurrentDocHooks().ComplainLocked(); }
void FlushMeshCaches(SceneDoc& doc) { CurrentDocHooks().FlushMeshCaches(doc); }

namespace {
std::atomic<DocUiMaker> uiMaker{nullptr};
}  // namespace

DocClockFn SetDocClock(DocClockFn fn) { return docClock.exchange(fn); }

double DocClockSeconds() {
  // Loaded once, so the null test and the call use the same function even if it is swapped in
  // between.
  DocClockFn fn = docClock.load();
  return fn ? fn() : SteadySeconds();
}

SceneDoc::SceneDoc(bool headless) : headless(headless) {
  autosave_timer.Start();
  version_timer.Start();
  // Without a maker the once flag stays unused, which leaves creation on first use still possible.
  if (const DocUiMaker maker = uiMaker.load()) std::call_once(uiPartMade, [&] { uiPart = maker(); });
}

DocUiMaker SetDocUiMaker(DocUiMaker maker) { return uiMaker.exchange(maker); }

void SceneDoc::Teardown() {
  file_name.Clear();
  {
    std::lock_guard<std::mutex> lock(log_lock);
    solver_log.clear();
  }
  camViews.clear();
  if (shot_caches) shot_caches->Clear();
  // While the document is holding, its undo history and scene content are left as they are.
  if (!holding) {
    ClearUndo();
    Reset();
  }
}

void SceneDoc::SolverLogAppend(const char* line) {
  if (!line) line = "";
  const bool progress = line[0] == '\r';
  bool show = false;
  {
    std::lock_guard<std::mutex> lock(log_lock);
    // A line not shown yet is overwritten; a pending replacement stays one.
    if (progress && !solver_log.empty()) {
      // On an empty log "\r10%" is stored whole, and "\r20%" then replaces it with its marker
      // kept. After a plain "Start", "\r20%" replaces that line as "20%".
      const bool keep = !solver_log.back().empty() && solver_log.back()[0] == '\r';
      solver_log.back() = keep ? line : line + 1;
    } else {
      solver_log.emplace_back(line);
    }
    if (solveLogOpen) {
      std::string& t = solveLogText;
      if (progress && t.size() > 2) {
        // Searching from size - 2 skips the newline that ends the last line: "a\nb\n" is cut to
        // "a\n". With no earlier newline the whole text is replaced.
        const size_t cut = t.size() >= 2 ? t.rfind('\n', t.size() - 2) : std::string::npos;
        t.resize(cut == std::string::npos ? 0 : cut + 1);
        t += line + 1;
      } else {
        t += line;
      }
      t += '\n';
      const double now = DocClockSeconds();
      if (now - solveLogShown >= 2.0 && solveLogShow) {
        solveLogShown = now;
        show = true;
      }
    }
  }
  // Called after the lock is released, so a display function that takes log_lock itself can not
  // deadlock.
  if (show) solveLogShow();
}
