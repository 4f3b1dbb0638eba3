// Boolean key tracks: a sorted list of DT_ENAKEY transitions (frame in bits
// 0-30, value in bit 31) describing an on/off state over all frames. A forward
// track holds each value from its frame on, a backward track from its frame
// back. Edits go through the database and are undoable in the caller's group.
#pragma once

#include <cstdint>

class SceneDb;

constexpr uint32_t kEnaOn = 0x80000000u;
constexpr uint32_t kEnaFrameMask = 0x7FFFFFFFu;

inline int32_t EnaKey(int32_t frame, bool on) {
  return static_cast<int32_t>((static_cast<uint32_t>(frame) & kEnaFrameMask) | (on ? kEnaOn : 0u));
}
inline int32_t EnaFrame(int32_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k) & kEnaFrameMask); }
inline bool EnaValue(int32_t k) { return (static_cast<uint32_t>(k) & kEnaOn) != 0; }

// RemoveKey flags.
constexpr int32_t kEnaRemoveBeyond = 4;  // every key at f and beyond in the track's direction
constexpr int32_t kEnaRemoveAll = 8;     // every key

class BinKeys {
 public:
  // Binds the list at (table, row, attribute); a missing list reads as empty
  // (and is made on the first edit).
  BinKeys(SceneDb& scene, int32_t table, int32_t row, int32_t attribute);

  bool ValueAt(int32_t frame, bool backward) const;
  // The state from frame on (frame >= 0).
  void SetKey(int32_t frame, bool value, bool backward);
  // 1 when something was done (always for the all and beyond forms), 0 when
  // the single key to remove does not exist.
  int32_t RemoveKey(int32_t frame, int32_t how, bool backward);
  // Rewrites the track for the other direction so it keeps the same state.
  void FlipDirection(bool toBackward, int32_t endFrame, int32_t boundaryFrame);

  // Index of the key exactly at frame, or -1.
  int32_t Find(int32_t frame) const;
  int32_t Frame(int32_t i) const { return EnaFrame(keys[i]); }
  bool Value(int32_t i) const { return EnaValue(keys[i]); }

  SceneDb& scene;
  int32_t table, row, attribute;
  int32_t count = 0;
  const int32_t* keys = nullptr;

 private:
  void Reload();
  void EnsureList();
  // Key at frame, else the last before it; -1 when none.
  int32_t AtOrBefore(int32_t frame) const;
  // Key at frame, else the first after it; count when none.
  int32_t AtOrAfter(int32_t frame) const;
};
