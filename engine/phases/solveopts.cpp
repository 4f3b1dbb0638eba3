/*
 * Builds a solve's options in layers: built-in defaults, then the preferences, then the scene's
 * own settings, which overwrite their fields even when the scene lacks the cell.
 */
#include "phases/solveopts.h"

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"

namespace {

// Accepts either numeric type, so a count stored as a double still works; SceneSolveOptions then
// truncates it, 20.7 to 20.
double SceneValue(const SceneDoc& doc, int32_t attr) {
  switch (doc.GetSafeType(A_SCENE, attr)) {
    case DT_INT:
      return doc.GetInt(A_SCENE, attr);
    case DT_DBL:
      return doc.GetDouble(A_SCENE, attr);
    default:
      return 0.0;
  }
}

SolveOptions PrefSolveOptions() {
  SolveOptions o;  // a preference missing from the store keeps the option's default
  o.newKeyTypes = PrefPathKeyTypes();
  o.reduceBlock = PrefInt(PREF_reduceBlock, o.reduceBlock);
  Str text;
  PrefString(PREF_cutset, text, o.cutset.c_str());
  o.cutset = text.Text();
  o.selectAfterSolve = PrefInt(PREF_selectAfterSolve, o.selectAfterSolve);
  return o;
}

}  // namespace

SolveOptions SceneSolveOptions(const SceneDoc& doc) {
  SolveOptions o = PrefSolveOptions();
  o.maxIterations = static_cast<int32_t>(SceneValue(doc, SCENE_MAXITERS));
  o.stopOnIterations = static_cast<int32_t>(SceneValue(doc, SCENE_STOPONITERS));
  o.stopOnErrorHpix = SceneValue(doc, SCENE_STOPONHPIX);
  o.troubleMode = static_cast<int32_t>(SceneValue(doc, SCENE_TROUBLEMODE));
  o.keepWorldSize = static_cast<int32_t>(SceneValue(doc, SCENE_KEEPWORLDSIZE));
  return o;
}

// Without a document the scene's fields, such as maxIterations, keep the defaults of SolveOptions.
SolveOptions PhaseSolveOptions(const SceneDoc* doc) { return doc ? SceneSolveOptions(*doc) : PrefSolveOptions(); }
