// Moving dominance between the cameras of a stereo pair: the new value, and
// on request the flip-flop of the links between the eyes (solver modes of
// each object pair swapped, cross links reversed, seeds and locks moved to
// the new dominant eye's trackers).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// The saved link state of one tracker.
struct StereoLinkState {
  Vector seed;
  double distance = 0.0;
  int32_t tracker = -1;
  int32_t link = -1;
  int32_t lock = 0;    // low four bits of the axis-lock word
  int32_t pegged = 0;  // 0 or 1
  int32_t polar = 0;
  int32_t seedFlag = 0;
};

// The Yes/No/Cancel question of the change: answers UIA_YES, UIA_NO or UIA_CANCEL.
using StereoAskFn = std::function<int32_t(const char* title, const char* text)>;

// Stores the new dominance of the left-eye shot; when it moves to the other
// camera asks whether to flip-flop the links and does so on Yes. False when
// the user cancelled (nothing changed). Runs inside the caller's undo group.
bool ChangeStereoDominance(SceneDoc& doc, const StereoAskFn& ask, int32_t leftShot, int32_t dominance);

// Appends the object's trackers that have an X/Y/Z lock or a link: those
// linked into another object to a (the cross links), the others to b, and
// every one of them to c.
void CollectStereoLinks(SceneDoc& doc, int32_t object, std::vector<StereoLinkState>& a,
                        std::vector<StereoLinkState>& b, std::vector<int32_t>& c);

// Writes each state onto its tracker.
void ApplyStereoLinks(SceneDoc& doc, const std::vector<StereoLinkState>& list);
