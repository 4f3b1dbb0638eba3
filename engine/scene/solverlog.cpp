/*
 * Guards the document's queued lines and run text with log_lock, held just for short copies and
 * swaps, while SCENE_SOLVELOG is written after the lock is released.
 */
#include "scene/solverlog.h"

#include <mutex>

#include "scene/doc.h"
#include "scenedb/schema.h"

void SolverLogAppend(SceneDoc& doc, const char* line) { doc.SolverLogAppend(line); }

void SolverLogClear(SceneDoc& doc) {
  std::lock_guard<std::mutex> lock(doc.log_lock);
  // Swapping with a temporary releases the capacity, which clear() would keep.
  std::vector<std::string>().swap(doc.solver_log);
}

void SolverLogOpen(SceneDoc& doc) {
  {
    std::lock_guard<std::mutex> lock(doc.log_lock);
    doc.solveLogText.clear();
    doc.solveLogOpen = 1;
    doc.solveLogShown = DocClockSeconds();
  }
  doc.SetString("", A_SCENE, SCENE_SOLVELOG);
}

void SolverLogStore(SceneDoc& doc) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(doc.log_lock);
    if (!doc.solveLogOpen) return;
    text = doc.solveLogText;
  }
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) == DT_STR) {
    Str old;
    doc.GetString(old, A_SCENE, SCENE_SOLVELOG);
    if (text == old.Text()) return;
  }
  doc.SetString(text.c_str(), A_SCENE, SCENE_SOLVELOG);
}

void SolverLogClose(SceneDoc& doc) {
  // Storing comes first: once solveLogOpen is 0, SolverLogStore returns without writing. It also
  // takes log_lock itself, so it cannot run under the lock below.
  SolverLogStore(doc);
  std::lock_guard<std::mutex> lock(doc.log_lock);
  doc.solveLogOpen = 0;
  doc.solveLogText.clear();
}

std::vector<std::string> SolverLogTake(SceneDoc& doc) {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(doc.log_lock);
  out.swap(doc.solver_log);
  return out;
}
