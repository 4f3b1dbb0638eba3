// Feature candidates ("blips"): the 32-byte record stored per shot and frame
// under A_BLIP, the store operations shared by detection, object assignment and
// linking, and the conversion of a chain of linked blips into a locked tracker.
#pragma once

#include <cstdint>
#include <memory>

class SceneDoc;
class ShotHooks;
class TimeShiftHooks;
class ListHdr;

// Bits of Blip::type.
constexpr int16_t BLIP_WHITE = 0x0001;
constexpr int16_t BLIP_NEURAL = 0x0040;
constexpr int16_t BLIP_CORNER = 0x2000;
constexpr int16_t BLIP_BIG = 0x4000;

// Scene-file layout (little-endian, 32 bytes); DT_BLIP elements.
struct Blip {
  int64_t trk = -1;  // RUID of the tracker made from the chain, -1 none
  float u = 0, v = 0;
  int32_t previous = -1, following = -1;
  int16_t type = -1;  // -1: an empty element
  int16_t size = 0;
  uint16_t amplitude = 0;  // 65535 stands for 1.0
  int16_t obj = -1;
};
static_assert(sizeof(Blip) == 32, "Blip is a file format");

// The default element of every blip list.
const Blip& DefaultBlip();

// Two blip types can be matched: equal, or corners whose direction codes agree
// within one step around the circle.
bool BlipTypesCompatible(int32_t a, int32_t b);

// True when a frame is flagged in SHOT_SKIPFRAME.
bool IsShotFrameSkipped(const SceneDoc& doc, int32_t shot, int32_t frame);

// ---- the store, (A_BLIP, shot, frame) ----
bool HasBlipList(const SceneDoc& doc, int32_t shot, int32_t frame);
void EnsureBlipList(SceneDoc& doc, int32_t shot, int32_t frame);
// frame < 0: every frame of the shot; else the frame's list is emptied (kept).
void ClearBlips(SceneDoc& doc, int32_t shot, int32_t frame);
// A detached list of n default elements, installed by the caller with PutNode.
ListHdr* NewBlipList(int32_t n);
// Number of blips of a frame (0 without a list) and one blip (the default
// element past the end or without a list).
int32_t BlipCount(const SceneDoc& doc, int32_t shot, int32_t frame);
Blip GetBlip(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t i);
// The frame's blips read straight from the list (null when none); valid until
// the list is replaced.
const Blip* BlipData(const SceneDoc& doc, int32_t shot, int32_t frame);

// Makes a locked tracker in object o from the chain through blip b of frame f;
// answers the tracker's index. A chain ends at the shot's last frame or at a
// link to a missing list or index.
int32_t TrackerFromBlip(SceneDoc& doc, int32_t o, int32_t f, int32_t b);

// Stores the blip-detection defaults in SHOT_BLIPAR: flags bit 0 the spot
// settings, bit 1 the edge and corner settings.
void SetBlipDefaults(SceneDoc& doc, int32_t shot, int32_t flags);
// The blips of frame 0 of the shot no longer link to a previous frame.
void UnlinkFirstBlips(SceneDoc& doc, int32_t shot);

// Automatic tracking's forms of the shot-creation and time-shift hooks, each
// made anew over the form below it (which serves their other calls); the
// batch table's row installs them.
std::unique_ptr<ShotHooks> MakeBlipShotForm(ShotHooks& below);
std::unique_ptr<TimeShiftHooks> MakeBlipTimeShiftForm(TimeShiftHooks& below);
