// Finalizing trackers: the tracked path of each selected tracker smoothed
// over a frame range with a Blackman window, short gaps filled by a
// least-squares quadratic, the result written back and the tracker locked;
// and the finalize dialog apart from its window (its settings, the live
// preview held in one open undo group, OK and Cancel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;

// One tracked position of the working lists.
struct TrackPoint {
  int32_t frame = 0;
  double u = 0, v = 0;
};

// Appends point a of pts smoothed: the Blackman-weighted mean over the
// symmetric run of consecutive frames around it (half-width at most
// halfWidth, never across a gap), blended with the point by strength.
void SmoothTrackPoint(const std::vector<TrackPoint>& pts, int32_t a, int32_t halfWidth, double strength,
                      std::vector<TrackPoint>& out);
// Appends point a, then, when the gap to point a + 1 is 2 .. maxGap frames,
// the frames between them on a least-squares quadratic through the points
// within window frames of the gap's ends (the line when only the two ends).
void FillTrackGap(const std::vector<TrackPoint>& pts, int32_t a, int32_t maxGap, int32_t window,
                  std::vector<TrackPoint>& out);

// Stores every frame's record of t again with the enabled state folded into
// its flags, as the record reads while t is unlocked.
void BakeTrkEnables(SceneDoc& doc, int32_t t);
// Smooths and gap-fills t's valid frames first .. last, writes them back and
// locks t. The caller unlocks t and holds the undo group.
void FinalizeTracker(SceneDoc& doc, int32_t t, int32_t filterFrames, int32_t maxGap, int32_t gapWindow,
                     double strength, int32_t first, int32_t last);

// ---------------------------------------------------------------- the dialog

enum : int32_t {
  IDD_FINALIZE = 144,
  FZC_FILTER = 1307,
  FZC_MAXGAP = 1309,
  FZC_WINDOW = 1311,
  FZC_COUNT = 1312,
  FZC_STRENGTH = 1315,
  FZC_LIVE = 1317,
  FZC_ENTIRE = 1318,
  FZC_PLAYRANGE = 1319,
  FZC_BEGIN = 1321,
  FZC_END = 1323,
};

// One spinner of the dialog: range and step; integer spinners round.
struct FinalizeSpinner {
  int32_t id;
  const char* label;
  double minimum, maximum, step;
  bool integer;
};
// The four settings' spinners; the frame spinners' range is the active shot's.
extern const FinalizeSpinner kFinalizeSpinners[4];

struct FinalizeSettings {
  int32_t filterFrames = 7, maxGap = 4, gapWindow = 4;
  double strength = 1.0;
  int32_t first = 0, last = 0;
};

// The process-wide "Live Update" state (off at start).
bool& FinalizeLiveUpdate();

// The active object's settings, clamped into their spinners' ranges, and
// the active shot's whole range.
FinalizeSettings FinalizeDefaults(SceneDoc& doc);
// The active shot's first and last frame.
void FinalizeShotRange(SceneDoc& doc, int32_t& first, int32_t& last);
// Clamps every value into its spinner's range (the frames into the shot's).
void ClampFinalizeSettings(SceneDoc& doc, FinalizeSettings& s);
// "%d affected trackers" over the active object's selection.
std::string FinalizeCountText(SceneDoc& doc);

// Stores the settings in the active object and finalizes every selected
// tracker, when live is set or force is; otherwise changes nothing.
void ApplyFinalize(SceneDoc& doc, const FinalizeSettings& s, bool live, bool force);

// The dialog's undo protocol. Open: the group opens and the preview is
// applied. Change: the preview so far is rolled back and applied again.
// live: the state of "Live Update". Ok: it ticks and the settings are applied anyway. End: the
// group is accepted as "Finalize Trackers" (ok) or rolled back.
void FinalizeOpen(SceneDoc& doc, const FinalizeSettings& s);
void FinalizeChange(SceneDoc& doc, const FinalizeSettings& s, bool live);
void FinalizeOk(SceneDoc& doc, const FinalizeSettings& s);
void FinalizeEnd(SceneDoc& doc, bool ok);
