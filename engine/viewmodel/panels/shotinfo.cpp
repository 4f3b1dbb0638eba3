/*
 * Applies the shot settings dialog's controls to one shot, named by a ShotSetupRecord, and builds
 * the texts and lists the dialog shows. Control ids choose the action. Most values live in the
 * shot's database row, while the record carries the frame count, fields per frame, pixel sizes,
 * sensor unit and time shift. A spinner drag keeps one undo hold open from its begin to its end or
 * cancel; buttons and lists that edit the scene open and accept a step of their own, and those
 * that change depth, interlace, alpha or stereo then measure the shot again.
 */
#include "viewmodel/panels/shotinfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sstream>

#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/framecache.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"

namespace {

// One entry of the resampling list: its text and the two shot attributes it stands for.
struct HiRez {
  const char* text;
  int32_t hirez, filter;
};
// An entry's index is its position in the list. The first must stay the pair 1, 0, because an
// unknown pair is shown as entry 0 and a position outside the list is stored as 1, 0.
const HiRez kHiRez[] = {{"No resampling", 1, 0}, {"Linear x 4", 4, 0},   {"Lanczos2 x 4", 4, 1},
                        {"Lanczos3 x 4", 4, 2},  {"Mitchell2 x 4", 4, 3}, {"Linear x 8", 8, 0},
                        {"Lanczos2 x 8", 8, 1},  {"Lanczos3 x 8", 8, 2},  {"Mitchell2 x 8", 8, 3}};

SceneDoc& Doc(const ShotSetupRecord& rec) { return *rec.doc; }
// An absent slot reads as 0, here and in GD, so the code below tests the squeeze for 0 before
// dividing by it.
int32_t GI(const ShotSetupRecord& rec, int32_t a) { return ShotRow(*rec.doc, rec.shot).Int(a, 0); }
double GD(const ShotSetupRecord& rec, int32_t a) { return ShotRow(*rec.doc, rec.shot).Dbl(a, 0.0); }
// Raw: the dialog's controls name their slot in its table (SI and SD write any of them).
void SI(ShotSetupRecord& rec, int32_t a, int32_t v) { rec.doc->SetInt(v, A_SHOT, rec.shot, a); }
// Raw: as SI, for the real values.
void SD(ShotSetupRecord& rec, int32_t a, double v) { rec.doc->SetDouble(v, A_SHOT, rec.shot, a); }
// Follows the writes of SHOT_REFASP inside the same undo hold, so that what it updates is undone
// together with the aspect.
void Aspects(ShotSetupRecord& rec) { UpdateShotAspects(DocShotCacheTable(*rec.doc), rec.shot, 0); }

// The other eye of a stereo pair, -1 when none.
int32_t OtherEye(const ShotSetupRecord& rec) {
  const int32_t st = GI(rec, SHOT_STEREO);
  // A left eye (1) has its partner in the next shot, a right eye (2) in the previous one.
  const int32_t other = st == 1 ? rec.shot + 1 : st == 2 ? rec.shot - 1 : -1;
  if (other < 0 || other >= TableRows(*rec.doc, A_SHOT)) return -1;
  // 3 - st is the opposite eye: shot 4 marked 1 pairs with shot 5 only if that holds 2. A
  // neighbour with another mark gives -1.
  return ShotRow(*rec.doc, other).Int(SHOT_STEREO, 0) == 3 - st ? other : -1;
}

void Measure(ShotSetupRecord& rec) { MeasureShot(rec, false); }

// Writes a spinner's value into the scene.
void WriteSpinner(ShotSetupRecord& rec, int32_t id, double v) {
  switch (id) {
    case 1031: {
      int32_t s = static_cast<int32_t>(std::rint(v));
      const int32_t end = GI(rec, SHOT_END);
      // Kept between 0 and the end frame: with the end at 99, 120.4 is rounded to 120 and stored
      // as 99.
      s = s < 0 ? 0 : (s > end ? end : s);
      SI(rec, SHOT_START, s);
      // Both eyes of a pair get the same start, inside the same undo hold.
      const int32_t o = OtherEye(rec);
      if (o >= 0) ShotEdit(*rec.doc, o).SetStart(s);
      return;
    }
    case 1035: {
      int32_t e = static_cast<int32_t>(std::rint(v));
      const int32_t start = GI(rec, SHOT_START);
      // The last frame limits first and the start second, so the start wins if the two conflict.
      // With 100 frames and the start at 10, 150 becomes 99 and 5 becomes 10.
      e = e > rec.frameCount - 1 ? rec.frameCount - 1 : e;
      e = e < start ? start : e;
      SI(rec, SHOT_END, e);
      const int32_t o = OtherEye(rec);
      if (o >= 0) ShotEdit(*rec.doc, o).SetEnd(e);
      return;
    }
    case 1043: SD(rec, SHOT_RATE, v); return;
    case 1021: SD(rec, SHOT_REFASP, v); Aspects(rec); return;
    case 1039:
      // Turns a pixel aspect into an image aspect: 1 at 1920 x 1080 stores 1.778.
      if (rec.aspectHeight > 0) SD(rec, SHOT_REFASP, rec.aspectWidth * v / rec.aspectHeight);
      Aspects(rec);
      return;
    case 1146: {
      // Taken before the squeeze is written, since it is worked out from the old squeeze. The
      // sensor aspect is what stays fixed: aspect 2.4 with squeeze 2 gives 1.2, so a squeeze of
      // 1.5 makes the aspect 1.8.
      const double sensor = ShotInfoSpinnerShown(rec, 1152);
      SD(rec, SHOT_SQEZ, v);
      SD(rec, SHOT_REFASP, v * sensor);
      Aspects(rec);
      return;
    }
    case 1152: SD(rec, SHOT_REFASP, v * GD(rec, SHOT_SQEZ)); Aspects(rec); return;
    case 1138: SD(rec, SHOT_PLATEW, v * rec.sensorUnit); return;
    case 1142: {
      const double sq = GD(rec, SHOT_SQEZ);
      // The height has no slot of its own and is stored as the width that gives it: sensor aspect
      // 1.2 and height 10 store width 12 when the unit is 1.
      if (sq != 0) SD(rec, SHOT_PLATEW, GD(rec, SHOT_REFASP) / sq * v * rec.sensorUnit);
      return;
    }
    case 1027:
      if (GD(rec, SHOT_RANGEADJ) != v) {
        SD(rec, SHOT_RANGEADJ, v);
        if (ShotCacheRef c = DocShotCacheTable(*rec.doc).At(rec.shot))
          if (c->fetcher) {
            // Held only for the drop and released at the end of this block, so the redraw runs
            // without the lock. Only the current frame is dropped.
            std::lock_guard<std::recursive_mutex> hold(ImageCacheLock());
            c->fetcher->Cache().Drop(rec.doc->currentFrame);
          }
        CurrentShotSetupHooks().RedrawAll(*rec.doc);
      }
      return;
    case 2135: SD(rec, SHOT_ROLLFRAC, v); return;
    // Only noted in the record; no scene data moves here.
    case 1330: rec.timeShift = static_cast<int32_t>(std::rint(v)); return;
    default: return;
  }
}

void Group(ShotSetupRecord& rec, const char* name, void (*f)(ShotSetupRecord&, int32_t), int32_t arg) {
  rec.doc->BeginUndo();
  f(rec, arg);
  rec.doc->AcceptUndo(name);
}

}  // namespace

const std::vector<ShotInfoSpinnerRow>& ShotInfoSpinnerRows() {
  // The start and end rows carry 0 as their maximum because ShotInfoSpinnerRange puts the last
  // frame there instead.
  static const std::vector<ShotInfoSpinnerRow> rows = {
      {1031, 1, 0, 0, 1, "Start frame"},
      {1035, 1, 0, 0, 1, "End frame"},
      {1043, 0, 1, 500, 1, "Frame rate"},
      {1021, 0, 0.05, 20, 0.001, "Aspect"},
      {1039, 0, 0.05, 20, 0.001, "Pixel aspect"},
      {1146, 0, 0.1, 10, 0.001, "Anamorphic squeeze"},
      {1152, 0, 0.05, 20, 0.001, "Sensor aspect"},
      {1138, 0, 0.001, 1000, 0.02, "Plate width"},
      {1142, 0, 0.001, 1000, 0.02, "Plate height"},
      {1027, 0, -20, 20, 0.1, "Range Adjust"},
      {2135, 0, -1.25, 1.25, 0.0005, "Rolling Shutter"},
      {1330, 1, -10000, 10000, 1, "Time-shift scene"},
  };
  return rows;
}

void ShotInfoSpinnerRange(const ShotSetupRecord& rec, const ShotInfoSpinnerRow& row, double& lo, double& hi) {
  lo = row.minimum;
  // Frames count from 0, so 100 frames give a highest value of 99.
  hi = row.id == 1031 || row.id == 1035 ? rec.frameCount - 1 : row.maximum;
}

// The inverse of WriteSpinner, in the same units; a change to one conversion needs the matching
// change in the other. The squeeze spinner also calls it for the sensor aspect while writing.
double ShotInfoSpinnerShown(const ShotSetupRecord& rec, int32_t id) {
  const double sq = GD(rec, SHOT_SQEZ), asp = GD(rec, SHOT_REFASP);
  // The aspect without the squeeze, 2.4 / 2 = 1.2, or 0 when there is no squeeze to divide by.
  const double sensor = sq != 0 ? asp / sq : 0;
  switch (id) {
    case 1031: return GI(rec, SHOT_START);
    case 1035: return GI(rec, SHOT_END);
    case 1043: return GD(rec, SHOT_RATE);
    case 1021: return asp;
    case 1039: return rec.aspectWidth > 0 ? asp / rec.aspectWidth * rec.aspectHeight : 0;
    case 1146: return sq;
    case 1152: return sensor;
    case 1138: return GD(rec, SHOT_PLATEW) / rec.sensorUnit;
    // Plate width 24 with sensor aspect 1.2 is a height of 20, shown as about 0.787 when the unit
    // is 25.4.
    case 1142: return sensor != 0 ? GD(rec, SHOT_PLATEW) / sensor / rec.sensorUnit : 0;
    case 1027: return GD(rec, SHOT_RANGEADJ);
    case 2135: return GD(rec, SHOT_ROLLFRAC);
    case 1330: return rec.timeShift;
    default: return 0;
  }
}

bool ShotInfoSpinner(ShotSetupRecord& rec, int32_t id, int32_t kind, double value) {
  const ShotInfoSpinnerRow* row = nullptr;
  for (const ShotInfoSpinnerRow& r : ShotInfoSpinnerRows())
    if (r.id == id) row = &r;
  if (!row) return false;
  SceneDoc& doc = Doc(rec);
  switch (kind) {
    case SPINNER_BEGIN:
    // A step is a whole edit in one call: the hold opens here and is accepted after the write.
    case SPINNER_STEP:
      if (doc.holding) doc.AbandonUndo();  // a drag that never ended
      doc.BeginUndo();
      doc.MarkSubUndo();
      break;
    case SPINNER_DRAG:
      // Without an open hold there is no mark to return to, so a stray drag or end is refused.
      if (!doc.holding) return false;
      // Each move is applied to the state at the start of the drag, so moving from 1 over 1.2 to
      // 1.5 leaves a single change from 1 to 1.5.
      doc.RollbackSubUndo();
      break;
    case SPINNER_END:
      if (!doc.holding) return false;
      doc.RollbackSubUndo();
      break;
    case SPINNER_CANCEL:
      if (doc.holding) doc.AbandonUndo();
      return true;
    default: return false;
  }
  // Begin, drag, end and step all write the value; only the last two close the undo step.
  WriteSpinner(rec, id, value);
  if (kind == SPINNER_END || kind == SPINNER_STEP) doc.AcceptUndo(row->undoName);
  return true;
}

void ApplyInterlaceChoice(ShotSetupRecord& rec, int32_t code) {
  // Choosing the present code again must not leave an empty undo step.
  if (code == GI(rec, SHOT_INTLC)) return;
  rec.doc->BeginUndo();
  ShotEdit(*rec.doc, rec.shot).SetInterlace(code);
  const int32_t was = rec.fieldsPerFrame, now = FieldsPerFrame(code);
  // Read before the writes below, which work from the old range.
  const int32_t start = GI(rec, SHOT_START), end = GI(rec, SHOT_END);
  const double rate = GD(rec, SHOT_RATE);
  // From frames to fields everything doubles, and the extra 1 takes in the second field of the
  // last frame: frames 10 to 19 at 25 become 20 to 39 at 50.
  if (was == 1 && now == 2) {
    rec.frameCount *= 2;
    SI(rec, SHOT_START, start * 2);
    SD(rec, SHOT_RATE, rate * 2);
    SI(rec, SHOT_END, end * 2 + 1);
  } else if (was == 2 && now == 1) {
    // The way back relies on whole-number division: 39 / 2 gives 19 again. Changes between codes
    // with equal field counts leave range and rate alone.
    rec.frameCount /= 2;
    SI(rec, SHOT_START, start / 2);
    SD(rec, SHOT_RATE, rate / 2);
    SI(rec, SHOT_END, end / 2);
  }
  rec.doc->AcceptUndo("Shot interlace");
  rec.fieldsPerFrame = now;
}

// The reverse of the button mapping in ShotInfoButton: codes 0 to 3 have consecutive ids from 1011
// and 4 stands apart. An unknown code shows as 1011.
int32_t InterlaceRadio(int32_t code) { return code == 4 ? 1435 : 1011 + (code >= 0 && code <= 3 ? code : 0); }

namespace {

// The aspect buttons: a standard aspect, the one of the image's pixel size,
// or square and 2.0 pixels in turn.
void AspectButton(ShotSetupRecord& rec, int32_t id, double pixelAspectShown) {
  SceneDoc& doc = Doc(rec);
  switch (id) {
    case 1015: case 1016: case 1017:
      doc.BeginUndo();
      SD(rec, SHOT_REFASP, id == 1015 ? 1.333 : id == 1016 ? 1.777 : 2.35);
      // With squeeze 1 the sensor aspect equals the image aspect just set.
      SD(rec, SHOT_SQEZ, 1);
      Aspects(rec);
      doc.AcceptUndo("Set aspect");
      return;
    case 1037:
      if (rec.aspectHeight <= 0) return;
      doc.BeginUndo();
      // The cast prevents whole-number division, which would make 1920 / 1080 come out as 1.
      SD(rec, SHOT_REFASP, static_cast<double>(rec.aspectWidth) / rec.aspectHeight);
      Aspects(rec);
      doc.AcceptUndo("Set aspect");
      return;
    case 2409: {
      if (rec.aspectHeight <= 0) return;
      // Switches on the pixel aspect shown: about 2 goes to 1, anything else to 2. At 1920 x 1080
      // the aspect then becomes 1.778 or 3.556, with the squeeze following.
      const double q = std::fabs(pixelAspectShown - 2) < 1e-4 ? 1 : 2;
      doc.BeginUndo();
      SD(rec, SHOT_REFASP, rec.aspectWidth * q / rec.aspectHeight);
      SD(rec, SHOT_SQEZ, q);
      Aspects(rec);
      doc.AcceptUndo("Set 2.0 pixel aspect");
      return;
    }
  }
}

}  // namespace

// Returns false only for an id it does not handle; a button that finds nothing to change still
// returns true.
bool ShotInfoButton(ShotSetupRecord& rec, int32_t id, int32_t state, double pixelAspectShown) {
  SceneDoc& doc = Doc(rec);
  auto rateTo = [&](double r) {
    doc.BeginUndo();
    SD(rec, SHOT_RATE, r);
    doc.AcceptUndo("Set rate");
  };
  auto depth = [&](int32_t attr, int32_t v, const char* name) {
    doc.BeginUndo();
    SI(rec, attr, v);
    // The new source depth is already in the scene when the processing depth is asked for. If the
    // source is the lower of the two, the output slot is set to -1 in the same undo step.
    if (attr == SHOT_16BITSRC && v < ShotProcessingDepth(DocShotCacheTable(doc), rec.shot)) SI(rec, SHOT_16BITOUT, -1);
    doc.AcceptUndo(name);
    Measure(rec);
  };
  switch (id) {
    case 1008: rateTo(24); return true;
    case 2121: rateTo(23.976); return true;
    case 1009: rateTo(25); return true;
    case 1010: rateTo(29.97); return true;
    case 1011: case 1012: case 1013: case 1014: case 1435:
      // 1011 to 1014 give codes 0 to 3, so 1013 is code 2.
      ApplyInterlaceChoice(rec, id == 1435 ? 4 : id - 1011);
      Measure(rec);
      return true;
    case 1918: depth(SHOT_16BITSRC, 0, "Set 8bit shot"); return true;
    case 1919: depth(SHOT_16BITSRC, 1, "Set 16bit shot"); return true;
    case 2334: depth(SHOT_16BITSRC, 2, "Set half shot"); return true;
    case 1920: depth(SHOT_16BITSRC, 3, "Set float shot"); return true;
    case 1921: depth(SHOT_16BITOUT, 0, "Set 8bit-out shot"); return true;
    case 1922: depth(SHOT_16BITOUT, 1, "Set 16bit-out shot"); return true;
    case 1923: depth(SHOT_16BITOUT, 2, "Set half-out shot"); return true;
    case 1924: depth(SHOT_16BITOUT, 3, "Set float-out shot"); return true;
    case 1576:
      doc.BeginUndo();
      SI(rec, SHOT_KEEPALPHA, state ? 1 : 0);
      doc.AcceptUndo("Set keep-alpha status");
      Measure(rec);
      return true;
    case 1870:
      doc.BeginUndo();
      SI(rec, SHOT_MATCHFNO, state ? 1 : 0);
      doc.AcceptUndo("Set match-frame status");
      // The first frame number is updated ahead of the redraw, so the redraw comes after the new
      // setting has taken effect. The current frame is then set to itself, which keeps the
      // position.
      CurrentDocHooks().UpdateFirstFrameNumber(doc, rec.shot);
      CurrentShotSetupHooks().RedrawAll(doc);
      SetCurrentFrame(doc, doc.currentFrame);
      return true;
    case 1876: {
      const int32_t st = GI(rec, SHOT_STEREO);
      int32_t next = 0;
      // From off, a shot right after a left eye becomes its right eye, and otherwise a left eye.
      // Pressing on shot 0 and then on shot 1 makes a pair; pressing on a shot already marked
      // turns it off.
      if (st == 0)
        next = rec.shot > 0 && ShotRow(doc, rec.shot - 1).Int(SHOT_STEREO, 0) == 1 ? 2 : 1;
      doc.BeginUndo();
      SI(rec, SHOT_STEREO, next);
      doc.AcceptUndo("Stereo Mode");
      Measure(rec);
      return true;
    }
    case 1015: case 1016: case 1017: case 1037: case 2409:
      AspectButton(rec, id, pixelAspectShown);
      return true;
    // Changes only the unit in which plate sizes are shown and typed, so there is no undo step.
    // With 25.4, a stored width of 25.4 shows as 1.
    case 1436: rec.sensorUnit = state == 1 ? 25.4 : 1.0; return true;
    case 2134:
      doc.BeginUndo();
      SI(rec, SHOT_ROLLENA, state ? 1 : 0);
      doc.AcceptUndo("Set rolling-shutter enable");
      return true;
    default: return false;
  }
}

bool ShotInfoCombo(ShotSetupRecord& rec, int32_t id, int32_t sel, const char* text) {
  SceneDoc& doc = Doc(rec);
  switch (id) {
    case 2335: {
      // atof stops at the first character that is no part of a number, so the list's own "12.5
      // fps*" reads as 12.5. Text without a leading number gives 0 and is refused.
      const double r = text ? std::atof(text) : 0;
      if (r <= 0) return false;
      doc.BeginUndo();
      SD(rec, SHOT_RATE, r);
      doc.AcceptUndo("Set frame rate");
      return true;
    }
    case 2337:
      if (sel < 0 || sel > 3) return false;
      doc.BeginUndo();
      SI(rec, SHOT_16BITSRC, sel);
      if (sel < ShotProcessingDepth(DocShotCacheTable(doc), rec.shot)) SI(rec, SHOT_16BITOUT, -1);
      doc.AcceptUndo("Set bits per channel");
      Measure(rec);
      return true;
    case 1022: {
      // Position 6 stores 8 and 1. Unlike the other lists here, a position outside this one is not
      // refused but stored as no resampling.
      const bool in = sel >= 0 && sel < static_cast<int32_t>(std::size(kHiRez));
      doc.BeginUndo();
      SI(rec, SHOT_HIREZ, in ? kHiRez[sel].hirez : 1);
      SI(rec, SHOT_SUPVFILT, in ? kHiRez[sel].filter : 0);
      doc.AcceptUndo("Set supv filtering");
      return true;
    }
    case 2249:
      // The position is stored as it is, so it must match the order of VrModeEntries.
      if (sel < 0 || sel > 3) return false;
      doc.BeginUndo();
      SI(rec, SHOT_360VR, sel);
      doc.AcceptUndo("Change VR Mode");
      return true;
    default: return false;
  }
}

std::string ShotInfoTitle(const ShotSetupRecord& rec) {
  char buf[1200];
  std::snprintf(buf, sizeof buf, rec.full ? "%s Settings (%d Frames)" : "%s Simplified Settings (%d Frames)",
                rec.imageName.Text(), rec.frameCount);
  return buf;
}

std::string ShotDetailsText(const ShotSetupRecord& rec) {
  char line[400];
  std::string out;
  const double aspect = GD(rec, SHOT_ASPECT);
  // The pixel aspect of the processed image: 1440 x 1080 at 1.778 gives 1.333, noted as " pa
  // 1.333". Square pixels, or a width not yet known, leave the note empty.
  const double p = rec.procWidth > 0 ? aspect / rec.procWidth * rec.procHeight : 1;
  char note[40] = "";
  if (std::fabs(p - 2) < 1e-6)
    std::snprintf(note, sizeof note, " pa 2");
  else if (std::fabs(p - 1) > 1e-6)
    std::snprintf(note, sizeof note, " pa %.3f", p);
  std::snprintf(line, sizeof line, "Images %d x %d, aspect %.3f%s", rec.procWidth, rec.procHeight, aspect, note);
  out += line;
  const int32_t fpf = rec.fieldsPerFrame > 0 ? rec.fieldsPerFrame : 1;
  // The range includes both ends and counts fields for interlaced shots: 20 to 39 with two fields
  // per frame is 10 frames.
  const int32_t frames = (GI(rec, SHOT_END) - GI(rec, SHOT_START) + 1) / fpf;
  std::snprintf(line, sizeof line, "\r%d frames, %.1lf MB each, %g fps", frames, rec.frameBytes / 1048576.0,
                GD(rec, SHOT_RATE));
  out += line;
  const double images = std::rint(static_cast<double>(rec.frameBytes) * frames / 1048576.0);
  const int64_t cacheBytes = ImageMemoryLimitBytes() - ImageMemoryReserve();
  const double cache = std::rint(cacheBytes / 1048576.0);
  std::snprintf(line, sizeof line, "\rImages %d MB; Cache %d MB", static_cast<int>(images), static_cast<int>(cache));
  out += line;
  // Compares the rounded megabytes, and an exact tie goes to the counted text. With 8 MB frames,
  // 100 frames need 800 MB, and a cache of 500 MB reports 62 frames.
  if (images < cache)
    out += " (all frames fit)";
  else {
    std::snprintf(line, sizeof line, " (%d frames fit)",
                  rec.frameBytes > 0 ? static_cast<int>(std::floor(cache * 1048576.0 / rec.frameBytes)) : 0);
    out += line;
  }
  return out;
}

const char* ShotStereoCaption(const ShotSetupRecord& rec) {
  const int32_t st = GI(rec, SHOT_STEREO);
  return st == 1 ? "Left" : st == 2 ? "Right" : "Stereo off";
}

std::vector<std::string> RateComboEntries(double rate, int32_t& selected) {
  Str text;
  PrefString(PREF_stdFrameRates, text, "23.976 24 25 29.97 30 59.94 50 60 119.88 239.76");
  std::vector<std::string> out;
  selected = -1;
  const char* p = text.Text();
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // Nothing was converted, so the word is skipped up to the next blank; without this the loop
    // would stand still on it.
    if (end == p) {
      while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
      continue;
    }
    p = end;
    if (v < 0) continue;
    char e[64];
    std::snprintf(e, sizeof e, "%lg fps", v);
    // The tolerance lets 24000/1001, about 23.97602, match the entry 23.976. The first match wins.
    if (selected < 0 && std::fabs(v - rate) < 0.001) selected = static_cast<int32_t>(out.size());
    out.emplace_back(e);
  }
  // A rate missing from the list is added at the end with a star, so the selection is valid on
  // return.
  if (selected < 0) {
    char e[64];
    std::snprintf(e, sizeof e, "%lg fps*", rate);
    selected = static_cast<int32_t>(out.size());
    out.emplace_back(e);
  }
  return out;
}

std::vector<std::string> DepthComboEntries(int32_t nativeDepth) {
  const char* names[] = {"8 bit", "16 bit", "Half", "Float"};
  std::vector<std::string> out;
  // The star marks the native depth; a value outside 0 to 3 marks none. The positions are the
  // depth codes that ShotInfoCombo stores.
  for (int32_t i = 0; i < 4; ++i) out.push_back(std::string(names[i]) + (i == nativeDepth ? "*" : ""));
  return out;
}

const std::vector<const char*>& HiRezEntries() {
  // Built once from kHiRez, so the texts cannot drift from the values stored for them.
  static const std::vector<const char*> v = [] {
    std::vector<const char*> t;
    for (const HiRez& h : kHiRez) t.push_back(h.text);
    return t;
  }();
  return v;
}

// The pair 8, 2 is entry 7. A pair not in the table, such as 0, 0 from unset slots, shows as "No
// resampling".
int32_t HiRezEntryOf(int32_t hirez, int32_t filter) {
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kHiRez)); ++i)
    if (kHiRez[i].hirez == hirez && kHiRez[i].filter == filter) return i;
  return 0;
}

const std::vector<const char*>& VrModeEntries() {
  static const std::vector<const char*> v = {"None", "Present", "Remove", "Apply"};
  return v;
}
