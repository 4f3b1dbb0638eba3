/*
 * Runs the user's choice of a shot's alpha sequence from file dialog to finished edit. All
 * questions come before the undo step opens, so a cancel leaves the scene untouched. The edits sit
 * between two validation records, and the shot is reloaded afterwards so that its frames are read
 * under the new setting.
 */
#include "shots/sepalphacmd.h"

#include <atomic>

#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"

namespace {

// Atomic, so the test can be installed while another thread loads it; null means the auto-tracking
// question is skipped.
std::atomic<FullFrameSplineTest> fullFrameTest{nullptr};

// Labels and pattern lists alternate, separated by bars, and the patterns within a list by
// semicolons. A new entry needs both halves.
const char kAlphaFilter[] =
    "Image Files|*.ari;*.bmp;*.cin;*.dng;*.dpx;*.exr;*.jpg;*.jpeg;*.png;*.psd;*.rgb;*.sgi;*.tga;*.tif;*.tiff|"
    "Just Open It|*.*|"
    "ARRI Files|*.ari|"
    "Bitmap Files|*.bmp|"
    "Cineon Files|*.cin|"
    "DNG Files|*.dng|"
    "OpenEXR Files|*.exr|"
    "JPEG Files|*.jpg;*.jpeg|"
    "Photoshop Files|*.psd|"
    "PNG Files|*.png|"
    "SGI RGB Files|*.sgi;*.rgb|"
    "SMPTE DPX Files|*.dpx|"
    "Targa Files|*.tga|"
    "TIFF Files|*.tif;*.tiff";

const char kCaption[] = "Zentrovue";

}  // namespace

// Hands back the previous test, so a caller can restore it.
FullFrameSplineTest SetFullFrameSplineTest(FullFrameSplineTest test) { return fullFrameTest.exchange(test); }

bool SetSeparateAlpha(SceneDoc& doc, int32_t shot) {
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  Str old = ShotRow(doc, shot).AlphaName();
  Str path(old);
  const bool chosen =
      CurrentDocHooks().AskFileName(doc, false, path, kAlphaFilter, "Select Alpha Image Sequence", nullptr);
  bool configure = false;
  if (chosen) {
    FullFrameSplineTest test = fullFrameTest.load();
    if (test && test(doc, shot)) {
      const int32_t answer = UiMessageBox(
          kCaption,
          "Configure for camera auto-tracking with a binary matte by ignoring the default spline, then setting the "
          "shot alpha levels to 2 and the camera's alpha value to 255 (1.0)?",
          UIB_YESNOCANCEL);
      if (answer == UIA_CANCEL) return false;
      configure = answer == UIA_YES;
    }
  } else {
    // Dismissing the file dialog leads to the offer to remove the present sequence; with none
    // present there is nothing to do.
    if (old.Len() == 0) return false;
    if (UiMessageBox(kCaption, "Remove the existing separate alpha sequence?", UIB_YESNO) != UIA_YES) return false;
  }
  doc.BeginUndo();
  // Undo runs the records in reverse, so this first one acts last, once the old values are back.
  // Its counterpart below, with 1, acts at the end of a redo.
  doc.PutUndo(new UndoValidateShot(&doc, shot, 0, 1));
  if (chosen) {
    ShotEdit(doc, shot).SetAlphaName(path.Text());
    ShotEdit(doc, shot).SetKeepAlpha(true);
    if (configure) {
      ShotEdit(doc, shot).SetAlphaLevels(2);
      const int32_t cam = ShotCameraObject(DocShotCacheTable(doc), shot);
      if (cam >= 0) ObjectEdit(doc, cam).SetAlphaLevel(1.0);
      if (ShotRow(doc, shot).SplineCount() > 0) {
        const int32_t first = ShotRow(doc, shot).SplineAt(0);
        // Ignoring the default spline keeps the full-frame rectangle from competing with the
        // matte. The index is checked first because it comes from stored data.
        if (first >= 0 && first < doc.GetSafeCount(A_SPLINE)) doc.SetInt(1, A_SPLINE, first, SPLINE_IGNORE);
      }
    }
  } else {
    ShotEdit(doc, shot).SetAlphaName("");
    ShotEdit(doc, shot).SetKeepAlpha(false);
  }
  doc.PutUndo(new UndoValidateShot(&doc, shot, 1, 1));
  doc.AcceptUndo(chosen ? "Set separate alpha sequence" : "Clear separate alpha sequence");
  DocShotCacheTable(doc).ReloadShot(shot);
  ::FlushMeshCaches(doc);
  return true;
}
