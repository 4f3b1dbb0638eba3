/*
 * Runs the detector first and opens the undo step only afterwards, so a rejected object leaves the
 * undo history alone.
 */
#include "viewmodel/base/erraticcmd.h"

#include <vector>

#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "tracking/erratic.h"
#include "tracking/trkaxs.h"

int32_t FindErraticTrackers(SceneDoc& doc, int32_t object, const char* options, std::string& report) {
  if (object < 0) object = doc.activeObject;
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) {
    report = "There is no such object.\n";
    return -1;
  }
  std::vector<int32_t> erratic;
  // The inner block destroys the detector before the selection is edited; only the row list and
  // count outlive it.
  int32_t n = 0;
  {
    ErraticDetector det(doc, object);
    det.SetOptions(options ? options : "");
    n = det.Run(erratic, report);
  }
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  axs.ClearTrkSelection();
  for (int32_t t : erratic) axs.SetTrkSelected(t, true);
  doc.AcceptUndo("Select Erratic Trackers");
  return n;
}
