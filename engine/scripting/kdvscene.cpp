/*
 * Connects the script interpreter to the scene document, mostly by forwarding each hook to a scene
 * function or to the preferences.
 */
#include "scripting/kdvscene.h"

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/axes.h"
#include "shots/saveseq.h"
#include "scripting/zvxwrap.h"


int32_t SceneKdvHost::CurrentFrame(SceneDoc* doc) { return doc ? doc->currentFrame : 0; }

std::string SceneKdvHost::SystemScriptFolder() {
  Str s;
  if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_SCRIPT) == DT_STR)
    AppPrefs->GetString(s, PREF_FOLDER, PREF_FOLDER_SCRIPT);
  return s.Text();
}

void SceneKdvHost::RegisterSceneGlobals(KdvInterp& interp, bool minimal) { ::RegisterSceneGlobals(interp, minimal); }

void SceneKdvHost::ApplyDeletions(KdvInterp& interp) { ApplySceneDeletions(interp); }

void SceneKdvHost::Poll(KdvInterp& interp) {
  // Stores a stop request for the interpreter to see; runs without a document or outside batch
  // mode are never stopped here.
  if (interp.doc && interp.doc->batch_job && SaveSeqProgress().cancelRequested) interp.stopRequest.store(1);
}

int32_t SceneKdvHost::AxisXforms(SceneDoc* doc, int32_t mode, Transform* toInternal, Transform* toUser) {
  // The mode is checked before the document, so a bad mode gives -2 even when doc is null.
  if (mode < -1 || mode > 2) return -2;
  if (!doc) return KdvHost::AxisXforms(doc, mode, toInternal, toUser);
  return GetAxisXforms(*doc, toInternal, toUser, mode);
}
