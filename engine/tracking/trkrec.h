// The tracker row: per-frame payloads as scene files store them, the flag
// bits of tracked frames, tracker types and the values the row starts with.
#pragma once

#include <cstdint>

#include "scenedb/rowattr.h"

// A position key: TrackerKey (scenedb/rowattr.h).

// A tracked-frame record: TrackerHist (scenedb/rowattr.h).

// A per-frame 3-D path sample: IndividKey (scenedb/rowattr.h).

// TrackerHist flags.
constexpr uint32_t TRK_PROCESSED = 1;
constexpr uint32_t TRK_ENABLED = 2;
constexpr uint32_t TRK_VALID = 4;
constexpr uint32_t TRK_KEY = 8;
constexpr uint32_t TRK_BORDER = 16;
// Reported only: a valid record on a disabled frame.
constexpr uint32_t TRK_VALID_DISABLED = 0x40;

// Stored combinations.
constexpr uint32_t TRK_FLAGS_KEY = 15;
constexpr uint32_t TRK_FLAGS_TRACKED = 7;
constexpr uint32_t TRK_FLAGS_LOST = 3;
constexpr uint32_t TRK_FLAGS_DISABLED = 1;

// TRACKER_TYPE: TrackerKind.

// Colour value meaning "the preference colour".
constexpr int32_t kTrkPrefColor = 0x818283;

// Values a new tracker starts with (its size and search: scenedb/rowattr.h).
constexpr double kTrkPlnRotMax = 0.04363323129985824;

// The locked-item message.
constexpr const char* kLockedText = "Trying to change something that is locked!";
