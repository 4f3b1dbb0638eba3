// A shot's timing before and after its images change, and lining the new
// images up with the old ones by frame numbers or timecodes.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class SceneDoc;
struct ShotSetupRecord;

struct ShotTiming {
  int32_t hasFrameFiles = 0;
  int32_t firstFrameNumber = 0;
  int32_t start = 0, end = 0;
  int32_t frameCount = 0;  // reader frames, in fields when interlaced
  double rate = 0;
  Str timecode;
  int32_t timecodeFrames = 0;
  void Free() { timecode.Clear(); }
};

// Frames of a "hh:mm:ss:ff" stamp at the rate (rounded); unequal separators
// mean drop-frame. -1 when the text is no timecode.
int32_t TimecodeToFrames(const char* text, double rate);

void GetShotTiming(ShotTiming& out, SceneDoc& doc, int32_t shot);

// 0 not applicable, not overlapping or cancelled; 1 lined up; 2 lined up
// completely (the settings dialog is skipped).
int32_t LineUpChangedImages(SceneDoc& doc, void* owner, const ShotTiming& old, const ShotTiming& now,
                            ShotSetupRecord& rec, bool byTimecode);

// Workflow answers of the changing-images assistant.
enum : int32_t { LENSWF_SAVED = 1897, LENSWF_REDISTORT = 1898, LENSWF_OTHER = 1899 };

// The Change Shot Images command on a shot; true when the change was accepted.
bool ChangeShotImages(SceneDoc& doc, int32_t shot, void* owner);
