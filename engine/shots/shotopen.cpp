/*
 * Wraps camera creation, activation and match-frame changes in undo steps of their own.
 */
#include "shots/shotopen.h"

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

NewShotCamera NewCameraForShot(SceneDoc& doc, bool survey) {
  NewShotCamera out;
  doc.BeginUndo();
  out.camera = NewCamera(doc);
  doc.AcceptUndo("New camera");
  // NewCamera returns just the camera, so its shot is read back from the object row.
  out.shot = ObjectRow(doc, out.camera).Int(OBJ_SHOT, 0);
  if (survey) {
    doc.BeginUndo();
    ShotEdit(doc, out.shot).SetSurvey(true);
    doc.AcceptUndo("Survey shot");
  }
  return out;
}

void ActivateShotCamera(SceneDoc& doc, int32_t camera) {
  doc.BeginUndo();
  SetActiveObject(doc, camera);
  doc.AcceptUndo("Active object");
}

bool ShotMatchFramesDiffer(const SceneDb& db, int32_t shot, int32_t match) {
  // The range test comes first to protect the row read; an unset value counts as 0.
  return shot >= 0 && shot < TableRows(db, A_SHOT) && match != ShotRow(db, shot).Int(SHOT_MATCHFNO, 0);
}

void SetShotMatchFrames(SceneDoc& doc, int32_t shot, int32_t match) {
  doc.BeginUndo();
  ShotEdit(doc, shot).SetMatchFrameNumbers(match);
  // Called before the step is accepted, so renumbering falls in the same undo step as the setting.
  CurrentDocHooks().UpdateFirstFrameNumber(doc, shot);
  doc.AcceptUndo("Update match frame numbers");
}
