// The preprocessor window's own commands: OK and Cancel, undo inside the
// window's group, frame navigation and key search, the view buttons, the
// checkline Delete button and the prepset box.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/prepset.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/prepckl.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/prep/prepsetmgr.h"
#include "viewmodel/prep/prepui.h"

namespace {

// The preference counts against the prompts: they appear only while it reads 0.
bool FlushMessagesOn() { return PrefInt(PREF_noFlushMsg, 1) == 0; }

// The prepset rows of the shot, in table order.
std::vector<int32_t> ShotPrepsets(const SceneDoc& doc, int32_t shot) {
  // PrepsetBoxCommand builds this list again to turn a box entry back into a row, so its order
  // must stay the one RefreshPrepsetList used. Rows whose shot cell is not an integer are left out
  // of both.
  std::vector<int32_t> rows;
  const int32_t n = doc.GetSafeCount(A_PREPSET);
  for (int32_t r = 0; r < n; ++r)
    if (doc.GetSafeType(A_PREPSET, r, PREPSET_SHOT) == DT_INT && doc.GetInt(A_PREPSET, r, PREPSET_SHOT) == shot)
      rows.push_back(r);
  return rows;
}

}  // namespace

bool PrepUI::Confirm(const char* text) {
  return UiMessageBox("Zentrovue", text, UIB_OKCANCEL | UII_WARNING) == UIA_OK;
}

bool PrepUI::Ask(const char* text) {
  return UiMessageBox("Zentrovue", text, UIB_YESNO | UII_QUESTION) == UIA_YES;
}

void PrepUI::Message(const char* text) { UiMessageBox("Zentrovue", text, UIB_OK | UII_WARNING); }

// The five fixed entries come first, and their positions 0 to 4 are the case numbers in
// PrepsetBoxCommand, so the two must change together. Entry 4, "No prepset", stays selected unless
// a row of this shot is marked active. Without a document the panel is not refreshed.
void PrepUI::RefreshPrepsetList() {
  prepsetItems = {"Delete", "Rename/Alter", "Reset", "New Prepset", "No prepset"};
  prepsetSel = 4;
  if (!doc) return;
  for (int32_t r : ShotPrepsets(*doc, shot)) {
    Str name;
    if (doc->GetSafeType(A_PREPSET, r, PREPSET_NAME) == DT_STR) doc->GetString(name, A_PREPSET, r, PREPSET_NAME);
    // The size before the push is the index this row is about to get: the first prepset becomes
    // entry 5. If several rows were marked active, the last would win.
    if (doc->GetSafeType(A_PREPSET, r, PREPSET_ACTIVE) == DT_INT && doc->GetInt(A_PREPSET, r, PREPSET_ACTIVE))
      prepsetSel = static_cast<int32_t>(prepsetItems.size());
    // A row without a name is pushed too; skipping it would shift the later entries against the
    // rows they stand for.
    prepsetItems.push_back(name.Text());
  }
  RefreshPanel();
}

// Callers pass the frame as a and the frame divided by 2 on interlaced shots as b. The curves and
// pages 1, 2 and 9 look keys up by b, the other pages by a. With interlacing, a blur key at 5
// therefore answers for frames 10 and 11, while a distortion key at 10 answers for frame 10 alone.
bool PrepUI::PageHasKeyAt(int32_t a, int32_t b) const {
  const SceneDoc& d = *doc;
  const int32_t s = shot;
  // With the curve window open, its keys count on whatever page is showing.
  if (kurvesWnd && ShotCurvesKeyedAt(d, s, -1, b)) return true;
  // Only receives the values the lookups write; the answer is whether a key exists.
  double x[4];
  switch (page) {
    case 1:
      return FindShotPreBlurKey(d, s, b) >= 0 || FindShotPreHiPassKey(d, s, b) >= 0 ||
             FindShotPreLumaBlurKey(d, s, b) >= 0 || FindShotPreChromaBlurKey(d, s, b) >= 0 ||
             FindShotPreDenoiseKey(d, s, b) >= 0;
    case 2:
      return GetShotLevelsAt(d, s, b, &x[0], &x[1], &x[2]) || FindShotPreColorKey(d, s, b) >= 0 ||
             FindShotPreHueKey(d, s, b) >= 0;
    case 9: return GetShotRoiAt(d, s, b, &x[0], &x[1], &x[2], &x[3]);
    case 7:
      return FindShotGyroFixMotKey(d, s, a) >= 0 || FindShotGyroFixRotKey(d, s, a) >= 0 ||
             FindShotGyroFixSclKey(d, s, a) >= 0;
    case 5: return FindShotGyroFixFovKey(d, s, a) >= 0 || FindShotPreScaleKey(d, s, a) >= 0;
    case 6:
      return FindShotPreDistortKey(d, s, a) >= 0 || FindShotPreCubicKey(d, s, a) >= 0 ||
             FindShotPreQuarticKey(d, s, a) >= 0 || FindShotPreVScaleKey(d, s, a) >= 0 ||
             FindShotPreEccentricKey(d, s, a) >= 0;
    case 4: return FindShotGyroFreqKey(d, s, a) >= 0;
    default: return false;
  }
}

void PrepUI::Refresh() {
  RefreshPrepsetList();
  RefreshViews(0);
}

void PrepUI::NavigateTo(int32_t f) {
  const int32_t lo = ShotRow(*doc, shot).Start(), hi = ShotRow(*doc, shot).End();
  // The inner max keeps the bounds in order when the end lies before the start, since std::clamp
  // needs low <= high; such a shot lands on its start.
  f = std::clamp(f, lo, std::max(lo, hi));
  spinFrame = f;
  SetCurrentFrame(*doc, f);
  RefreshPrepsetList();
  RefreshViews(0);
}

// PREP_GOON keeps the window open; only commands 1 and 2, and the box command through its own
// result, can answer otherwise. While an undo group is held, just those two get through.
int32_t PrepUI::OnCommand(int32_t c, int32_t code) {
  if (!doc) return PREP_GOON;
  const int32_t lo = ShotRow(*doc, shot).Start(), hi = ShotRow(*doc, shot).End();
  const int32_t cur = GetFrame();
  const int32_t d = Interlaced() ? 2 : 1;
  // Commands arrive between other commands; one inside a group is dropped.
  if (doc->holding && c != 1 && c != 2) return PREP_GOON;
  switch (c) {
    case 1: return ConfirmClose();
    case 2: return PREP_CLOSE_CANCEL;
    case 1406:
    case 1407:
      if (c == 1406) doc->UndoStep();
      else doc->RedoStep();
      BroadcastMain();
      RefreshPrepsetsAndViews();
      return PREP_GOON;
    case 1055: NavigateTo(lo); return PREP_GOON;
    case 1060: NavigateTo(std::max(cur - 1, lo)); return PREP_GOON;
    case 1063: NavigateTo(std::min(cur + 1, hi)); return PREP_GOON;
    case 1064: NavigateTo(hi); return PREP_GOON;
    case 1071: {
      if (cur == lo) return PREP_GOON;
      // The search starts one frame back, so a key on the current frame is not found again. From
      // frame 10 with a key at 6 it steps 9, 8, 7 and stops at 6; with no key before it, it ends
      // on the first frame.
      int32_t f = cur - 1;
      while (f > lo && !PageHasKeyAt(f, f / d)) --f;
      NavigateTo(f > lo ? f : lo);
      return PREP_GOON;
    }
    case 1075: {
      if (cur == hi) return PREP_GOON;
      // The mirror of the backward search: without a later key it ends on the last frame.
      int32_t f = cur + 1;
      while (f < hi && !PageHasKeyAt(f, f / d)) ++f;
      NavigateTo(f < hi ? f : hi);
      return PREP_GOON;
    }
    case 1399: makekeys = ButtonState(c); RefreshViews(0); return PREP_GOON;
    case 1425: ++cachedImageReleased; RefreshViews(0); return PREP_GOON;
    case 1562: dtype = ButtonState(c); RefreshViews(0); return PREP_GOON;
    case 1565: uptype = ButtonState(c); RefreshViews(0); return PREP_GOON;
    case 1567: show_trackers = ButtonState(c); RefreshViews(0); return PREP_GOON;
    case 1892: create_ckl_mode = ButtonState(c); RefreshViews(0); return PREP_GOON;
    case 1893: DeleteCheckline(); return PREP_GOON;
    case 2385:
      OpenPrepSetManager(*doc, frameWnd);  // modal over this window
      RefreshPrepsetList();
      RefreshViews(0);
      return PREP_GOON;
    case 1397:
      if (code == 1) ChangeSubsample();
      return PREP_GOON;
    case 1400: return code == 1 ? PrepsetBoxCommand() : PREP_GOON;  // selection changes only
    default: OnPageControl(c, code); return PREP_GOON;
  }
}

void PrepUI::RefreshPrepsetsAndViews() {
  RefreshPrepsetList();
  RefreshViews(0);
}

// OK: the stale frames flushed from the cache, asked first when there are many.
int32_t PrepUI::ConfirmClose() {
  ShotCacheTable& t = DocShotCacheTable(*doc);
  // A shot index outside the cache table counts as no stale frames, so OK closes without a
  // question.
  const int32_t n = shot >= 0 && shot < t.Count() ? FlushShotStaleFrames(t, shot, false) : 0;
  // Up to three frames pass without asking; the question starts at four. Declining it keeps the
  // window open.
  if (n >= 4 && FlushMessagesOn()) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d frames will be flushed from the cache. Proceed?\r(To hide this popup, see the preference in "
                  "the 'Image Input' section)",
                  n);
    if (!Confirm(text)) return PREP_GOON;
  }
  return PREP_CLOSE_OK;
}

void PrepUI::DeleteCheckline() {
  const int32_t n = static_cast<int32_t>(PrepChecklines.size());
  // The selection packs the checkline's index times 4 plus the part picked: 9 is part 1 of
  // checkline 2. Whatever the part, the whole line goes. The test comes before BeginUndo, so an
  // empty or outdated selection leaves no undo step.
  if (PrepChecklineSel < 0 || PrepChecklineSel / 4 >= n) return;
  doc->BeginUndo();
  // Created before the erase, while the list and the selection still hold the line.
  doc->PutUndo(new PrepCheckUndo());
  PrepChecklinesModified = 1;
  PrepChecklines.erase(PrepChecklines.begin() + PrepChecklineSel / 4);
  // Later lines have moved down one place, so the old number would now select a different
  // checkline.
  PrepChecklineSel = -1;
  doc->AcceptUndo("Delete Checkline");
  RefreshViews(0);
}

// The subsample buttons: the shot cache is flushed at once (asked first).
void PrepUI::ChangeSubsample() {
  // Buttons 0, 1 and 2 give subsampling by 1, 2 and 4.
  const int32_t v = 1 << std::clamp(ButtonState(1397), 0, 2);
  const int32_t was = ShotRow(*doc, shot).Int(SHOT_PRESUB, 1);
  // A stored 0 means the same as 1. Pressing the button already in force ends here, with no
  // question and no undo step.
  if (v == (was == 0 ? 1 : was)) return;
  if (FlushMessagesOn() &&
      !Confirm("This operation will require that the shot cache be flushed immediately, proceed?\r(To hide this "
               "popup, see the preference in the 'Image Input' section)")) {
    // Nothing has been written yet; this call ends in RefreshPanel, which updates the panel after
    // the refused press.
    RefreshPrepsetList();
    return;
  }
  doc->BeginUndo();
  doc->PutUndo(new UndoValidateShot(doc, shot, 0, 0));
  SetShotPreSub(*doc, shot, v);
  ValidateShot(1);
  doc->AcceptUndo("Change subsample");
  RefreshViews(0);
}

// The prepset box's entries: delete, rename, reset, new, deactivate, then the prepsets.
int32_t PrepUI::PrepsetBoxCommand() {
  const int32_t entry = ButtonState(1400);
  // Looked up before any entry changes the rows; the activation below still needs the outgoing
  // prepset's row.
  const int32_t active = FindActivePrepSet(*doc, shot);
  // Wraps a change that alters the shot's preprocessing: one undo group with the validation record
  // ahead of the change and ValidateShot after it, then the box and views refreshed once the group
  // is closed.
  auto validated = [&](const char* name, const std::function<void()>& f) {
    doc->BeginUndo();
    doc->PutUndo(new UndoValidateShot(doc, shot, 0, 0));
    f();
    ValidateShot(1);
    doc->AcceptUndo(name);
    RefreshPrepsetsAndViews();
  };
  switch (entry) {
    case 0:
      if (active < 0) {
        Message("No prepset to delete");
      } else if (Ask("Delete active prepset?")) {
        doc->BeginUndo();
        doc->DeleteItems(1, A_PREPSET, active);
        doc->AcceptUndo("Delete prepset");
      }
      // Also reached when the user declines or nothing is active, so that the box leaves "Delete"
      // and shows the active entry again.
      RefreshPrepsetsAndViews();
      return PREP_GOON;
    case 1:
      if (active < 0) Message("No prepset to rename");
      else Message("Prepsets cannot be renamed or altered from here in this version.");
      RefreshPrepsetsAndViews();
      return PREP_GOON;
    case 2:
      validated("Reset image preprocessor", [&] {
        ResetShotPreprocessing(*doc, shot);
        InitShotStabParams(*doc, shot, false);
        UpdateShotAspects(DocShotCacheTable(*doc), shot, 0);
      });
      return PREP_GOON;
    case 3:
      Message("New prepsets cannot be made from here in this version.");
      RefreshPrepsetsAndViews();
      return PREP_GOON;
    case 4:
      doc->BeginUndo();
      // Only the active mark is cleared; no preprocessing setting of the shot is written, so this
      // entry does without the validation wrapper.
      SetActivePrepSet(*doc, shot, -1);
      doc->AcceptUndo("Deactivate prepset");
      RefreshPrepsetsAndViews();
      return PREP_GOON;
    default: {
      const std::vector<int32_t> rows = ShotPrepsets(*doc, shot);
      // Entry 5 is the first prepset row, so entry 7 is rows[2]. A number past the list only
      // refreshes the box.
      const int32_t k = entry - 5;
      if (k < 0 || k >= static_cast<int32_t>(rows.size())) {
        RefreshPrepsetsAndViews();
        return PREP_GOON;
      }
      const int32_t row = rows[size_t(k)];
      validated("Activate image preprocessor prepset", [&] {
        // Must run before ApplyPrepSet, while the shot still holds the settings used under the
        // outgoing prepset.
        if (active >= 0) CopyShotPreprocessing(*doc, shot, active);
        ApplyPrepSet(*doc, shot, row);
        SetActivePrepSet(*doc, shot, row);
        UpdateShotAspects(DocShotCacheTable(*doc), shot, 0);
      });
      return PREP_GOON;
    }
  }
}
