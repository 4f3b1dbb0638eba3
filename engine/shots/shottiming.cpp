/*
 * Converts timecode stamps to frame counts, takes snapshots of a shot's timing, and compares an
 * old and a new snapshot to find how far the animation must shift when the images change.
 * GetShotTiming blanks a stamp that TimecodeToFrames refuses, and LineUpChangedImages reads the
 * blank as having no timecode. ChangeShotImages runs the command itself: it asks for the lens
 * workflow, adjusts the shot, runs the setup and refills the object paths. Its edits sit in undo
 * groups inside one dialog undo, so they are accepted or cancelled together.
 */
#include "shots/shottiming.h"

#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "foundation/uihooks.h"
#include "imageio/reader.h"
#include "imaging/image.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/shotpre.h"
#include "scene/timeshift.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"

int32_t TimecodeToFrames(const char* text, double rate) {
  if (!text || !*text) return -1;
  int h = 0, m = 0, s = 0, f = 0;
  char c1 = 0, c2 = 0, c3 = 0;
  // Each %c takes whatever single character separates the numbers, so "01:02:03;04" yields 7
  // items; fewer means a field is missing and the text is refused.
  if (std::sscanf(text, "%d%c%d%c%d%c%d", &h, &c1, &m, &c2, &s, &c3, &f) != 7) return -1;
  const int64_t r = std::llround(rate);
  // The count is built from the magnitude of the hours and negated at the end, so that minutes,
  // seconds and frames add in the same direction.
  const int64_t hh = h < 0 ? -static_cast<int64_t>(h) : h;
  const int64_t n = ((hh * 60 + m) * 60 + s) * r + f;
  int64_t res = n;
  // Drop-frame skips labels 0 and 1 at the start of each minute except every tenth, 18 labels in
  // ten minutes at a nominal 30. "00:10:00;00" at 29.97 gives n = 18000, b = 1, rem = 0 and the
  // result 17982.
  if ((c1 != c2 || c2 != c3) && r > 0) {
    const int64_t b = n / (600 * r), rem = n % (600 * r);
    res = n - 18 * b;
    if (rem > 1) {
      const int64_t mm = rem / (60 * r);
      if (mm > 0) {
        res -= 2 * mm;
        const int64_t ff = rem % (60 * r);
        // Labels 0 and 1 do not exist in a dropped minute, so both land on the last frame before
        // it: "00:01:00;00" becomes 1800 - 2 + 1 and "00:01:00;01" becomes 1801 - 2, both 1799.
        if (ff == 0 || ff == 1) res += 1 - ff;
      }
    }
  }
  if (h < 0) res = -res;
  // The sum is kept in 64 bits so that a huge hour count is caught here instead of wrapping in the
  // cast.
  if (res < 0 || res > INT32_MAX) return -1;
  return static_cast<int32_t>(res);
}

// The result is reset first, so a shot whose frame 0 can't be fetched ends with an empty timecode
// and a count of 0.
void GetShotTiming(ShotTiming& out, SceneDoc& doc, int32_t shot) {
  out = ShotTiming();
  ShotCacheTable& t = DocShotCacheTable(doc);
  Str file;
  out.hasFrameFiles = ShotFrameFileName(t, shot, 0, file) ? 1 : 0;
  out.firstFrameNumber = ShotFirstFrameNumber(t, shot);
  out.start = ShotRow(doc, shot).Start();
  out.end = ShotRow(doc, shot).End();
  out.frameCount = ShotReaderFrameCount(t, shot);
  out.rate = ShotRow(doc, shot).Rate();
  ImgBuffer* img = FetchShotFrameAt(t, shot, 0);
  if (img) {
    out.timecode.Assign(img->MetaValue("timecode"));
    img->Release();
  }
  const int32_t tc = TimecodeToFrames(out.timecode.Text(), out.rate);
  // A stamp of "00:00:00:00" counts 0, the same number an unusable stamp gets. The text tells them
  // apart, because it is cleared only for the unusable one.
  out.timecodeFrames = tc > 0 ? tc : 0;
  if (tc < 0) out.timecode.Clear();
}

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text longer than 1199 characters is cut, since vsnprintf keeps within the buffer and reserves
// the last byte for the terminator.
std::string Format(const char* fmt, ...) {
  char buf[1200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace

// Both modes reduce to a and b, the numbers of the first old and first new image; the rest of the
// method differs only in its wording.
int32_t LineUpChangedImages(SceneDoc& doc, void* owner, const ShotTiming& old, const ShotTiming& now,
                            ShotSetupRecord& rec, bool byTimecode) {
  (void)owner;
  const int32_t shot = rec.shot >= 0 ? rec.shot : 0;
  int32_t a, b;
  const char* t;
  if (!byTimecode) {
    if (ShotRow(doc, shot).Int(SHOT_MATCHFNO, 0) == 0 || !old.hasFrameFiles || !now.hasFrameFiles) return 0;
    a = old.firstFrameNumber;
    b = now.firstFrameNumber;
    t = "frame numbers";
  } else {
    if (old.timecode.Len() == 0 || now.timecode.Len() == 0) return 0;
    a = old.timecodeFrames;
    b = now.timecodeFrames;
    t = "time codes";
  }
  // s is the place old frame 0 takes among the new images. Old images 100 to 149 and new ones 90
  // to 159 give s = 10, so old frame 5 becomes frame 15, and endGain = 70 - 50 - 10 = 10 more
  // frames follow at the end.
  const int32_t s = a - b, v = old.frameCount, u = now.frameCount;
  // The two ranges must share at least one number. Old images 100 to 149 and new ones starting at
  // 150 only touch, so they are turned down.
  if (!(b < a + v && a < b + u)) {
    std::string w =
        byTimecode
            ? Format("The timecodes (old: %s for %df, new: %s for %df) indicate that these shots don't overlap. The "
                     "timecodes may be wrong or unhelpful. You should examine the situation and adjust the Time-Shift "
                     "Animation, Start Frame, and/or End Frame values on the Shot Settings panel, which that will "
                     "appear next.",
                     old.timecode.Text(), v, now.timecode.Text(), u)
            : Format("The frame numbers (old: %d...%d, new: %d...%d) indicate that these shots don't overlap. You "
                     "should examine the situation and adjust the Time-Shift Animation, Start Frame, and/or End Frame "
                     "values on the Shot Settings panel, which that will appear next.",
                     a, a + v - 1, b, b + u - 1);
    UiMessageBox("Zentrovue", w.c_str(), UIB_OK | UII_WARNING);
    return 0;
  }
  int32_t p = 1, S = 0, E = 0;
  std::string msg;
  // Frames count from 0, so v - 1 is the old last image. An End there is taken to mean the whole
  // tail was in use.
  const bool oldAtEnd = old.end == v - 1;
  if (s == 0) {
    if (u == v) return 2;
    if (u > v) {
      if (oldAtEnd) {
        E = u - 1;
        p = 2;
        msg = Format("The %s line up on the first frame; the shot is extended at the end by %d frames. We'll extend "
                     "the shot range to include the new frames. ",
                     t, u - v);
      } else {
        E = old.end;
        msg = Format("The %s line up on the first frame; the shot is extended at the end by %d frames; but the End "
                     "Frame was not at the end of the shot. We'll leave the End Frame setting for you to adjust. ",
                     t, u - v);
      }
    } else {
      // An End beyond the new last frame must come in even if it was not at the old end: with u =
      // 80, an old End of 90 becomes 79.
      if (oldAtEnd || old.end >= u) {
        E = u - 1;
        p = 2;
        msg = Format("The %s line up on the first frame; the shot is shortened by %d frames. We'll reduce the shot "
                     "range to eliminate those frames. ",
                     t, v - u);
      } else {
        E = old.end;
        msg = Format("The %s line up on the first frame; the shot is shortened by %d frames; but the End Frame was "
                     "not at the end of the shot. We'll leave the End Frame setting for you to adjust. ",
                     t, v - u);
      }
    }
    S = old.start;
    if (E < S) {
      S = 0;
      msg += "Also, the old start frame is past the end of the new shot, so we'll set it back to the beginning of the "
             "shot. ";
    }
  } else {
    const int32_t endGain = u - v - s;
    if (old.start == 0 && oldAtEnd) {
      S = 0;
      E = u - 1;
      p = 2;
      msg = Format("Based on the %s, the new shot has %d frames %s at the beginning, and %d frames %s at the end. "
                   "Since the shot previously included all frames, we'll time-shift the animation %d frames to "
                   "match, and adjust the frame range to include all frames of the new shot. ",
                   t, std::abs(s), s >= 0 ? "added" : "removed", std::abs(endGain),
                   endGain >= 0 ? "added" : "removed", s);
    } else {
      msg = Format("Based on the %s, the new shot has %d frames %s at the beginning, and %d frames %s at the end. "
                   "We'll time-shift it %d frames to match. ",
                   t, std::abs(s), s >= 0 ? "added" : "removed", std::abs(endGain),
                   endGain >= 0 ? "added" : "removed", s);
      std::string endText;
      // A shifted End of exactly u - 1 takes the other branch, which gives the same number but
      // tells the user it is at the end of the shot.
      if (old.end + s >= 0 && old.end + s <= u - 2 && !oldAtEnd) {
        E = old.end + s;
        endText = "The old End Frame falls inside the old and new shots; we'll leave it as-is for you to adjust as "
                  "needed. ";
      } else {
        E = u - 1;
        endText = "We'll put the End Frame at the end of the shot. ";
      }
      if (old.start == 0) {
        S = 0;
        // The shifted Start is kept only while it stays below E; otherwise the range would be
        // empty or reversed, and it falls back to 0.
        msg += "We'll keep the Start Frame at the beginning of the shot. ";
      } else if (old.start + s > 0 && old.start + s < E) {
        S = old.start + s;
        msg += "The old Start Frame falls inside the old and new shots; we'll leave it as-is for you to adjust as "
               "needed. ";
      } else {
        S = 0;
        msg += "We'll put the Start Frame at the beginning of the shot. ";
      }
      msg += endText;
    }
  }
  msg +=
      "\r\n \r\nTo do it differently, click Cancel then adjust the Time Shift Animation and Start/End frame controls "
      "on the upcoming Shot Settings panel.";

  ShotSetupHooks& hooks = CurrentShotSetupHooks();
  const int32_t oldCurrent = doc.currentFrame;
  // The edits are made before the question is asked, so the view behind the message box already
  // shows the proposed timing. The answer then accepts or abandons the group.
  doc.BeginUndo();
  if (s != 0) TimeShiftShot(doc, shot, s);
  // Start and End are read again after the time shift, so only values that still differ are
  // written.
  if (ShotRow(doc, shot).Start() != S) ShotEdit(doc, shot).SetStart(S);
  if (ShotRow(doc, shot).End() != E) ShotEdit(doc, shot).SetEnd(E);
  int32_t c = oldCurrent + s;
  if (c == old.start)
    c = S;
  else if (c == old.end)
    c = E;
  else
    c = c < S ? S : (c > E ? E : c);
  hooks.FitTimeBar(doc);
  SetCurrentFrame(doc, c);
  hooks.RedrawAll(doc);
  const char* title = byTimecode ? "Change Shot Images : Match Timecode" : "Change Shot Images : Match Frame Numbers";
  if (UiMessageBox(title, msg.c_str(), UIB_OKCANCEL | UII_QUESTION) == UIA_OK) {
    doc.AcceptUndo("Timing adjustments");
    return p;
  }
  doc.AbandonUndo();
  // Cancelling drops the edits but leaves the computed shift in the setup record.
  rec.timeShift = s;
  hooks.FitTimeBar(doc);
  SetCurrentFrame(doc, oldCurrent);
  hooks.RedrawAll(doc);
  return 0;
}

bool ChangeShotImages(SceneDoc& doc, int32_t shot, void* owner) {
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotSetupHooks& hooks = CurrentShotSetupHooks();
  const int32_t task = hooks.AskLensWorkflow(doc);
  // Any other answer leaves before an undo scope is opened, so there is nothing to unwind.
  if (task != LENSWF_SAVED && task != LENSWF_REDISTORT && task != LENSWF_OTHER) return false;
  doc.BeginDialogUndo();
  doc.BeginUndo();
  if (task == LENSWF_SAVED) {
    CurrentShotHooks().ResetShotPreprocessing(doc, shot);
    InitShotStabParams(doc, shot, true);
  } else if (task == LENSWF_REDISTORT) {
    ShotCacheTable& t = DocShotCacheTable(doc);
    // Read before the setters below run, because the old aspect serves both as the new reference
    // aspect and as the base for rescaling the splines.
    const double oldAspect = ShotRow(doc, shot).Aspect(0.0);
    ShotEdit(doc, shot).SetGyroOutWidth(ShotReaderWidth(t, shot));
    ShotEdit(doc, shot).SetGyroOutHeight(ShotReaderHeight(t, shot));
    ShotEdit(doc, shot).SetGyroOutAspect(ShotRow(doc, shot).SrcAspect());
    // The OR keeps the mode bits that are already set.
    ShotEdit(doc, shot).SetGyroMode(ShotRow(doc, shot).GyroMode() | 0x80);
    ShotEdit(doc, shot).SetRefAspect(oldAspect);
    if (ShotRow(doc, shot).VrMode() == 2) ShotEdit(doc, shot).SetVrMode(3);
    ShotEdit(doc, shot).SetPreApply(true);
    UpdateShotAspects(t, shot, 0);
    hooks.RescaleSplinesForAspect(doc, shot, oldAspect);
  }
  doc.AcceptUndo("Shot setup adjustment");
  // The dialog undo also encloses the group accepted just above, so a refused setup cancels the
  // workflow's edits as well.
  if (!RunShotSetup(doc, shot, owner, 1, 0)) {
    doc.CancelDialogUndo();
    return false;
  }
  doc.BeginUndo();
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    if (ObjectRow(doc, o).Shot() != shot) continue;
    FillObjPathFromKeys(doc, o, false, false);
    // The field of view is refilled only for an object that is its own parent; other objects of
    // the shot get just their path.
    if (ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o) FillObjFovFromKeys(doc, o, false, false);
  }
  hooks.FitTimeBar(doc);
  doc.AcceptUndo("post-edit wraps");
  doc.AcceptDialogUndo("Change Shot Images");
  CurrentDocHooks().UpdateWindowTitle(doc);
  return true;
}
