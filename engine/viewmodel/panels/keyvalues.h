// The Set Key Value(s) dialog without its window: the keys it changes, the
// value with its range, the two choices (set all, shift all), live
// application from the keys as they were at the opening, the digit read-out
// and the digit buttons. The caller's undo group stays open while the dialog
// runs; each change abandons and re-applies inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/str.h"
#include "viewmodel/graph/keylist.h"

class SceneDoc;

namespace zv {
class ChannelNode;
}
class Gredit;

struct KeyValueContext {
  SceneDoc* doc = nullptr;
  Gredit* editor = nullptr;
  double value = 0, minimum = 0, maximum = 0;
  int32_t shiftAll = 0;
  Str title;
  KeyList keys;
  const char* undoLabel = "Set Key value(s)";
  // The tree the listed nodes belong to, when the dialog built it.
  std::unique_ptr<zv::ChannelNode> root;
  KeyValueContext() = default;
  KeyValueContext(const KeyValueContext&) = delete;
  KeyValueContext& operator=(const KeyValueContext&) = delete;
  ~KeyValueContext();
};

// The selected keys (false, nothing opened, when there are none); opens the
// undo group and applies at once, so every key takes the first one's value.
bool OpenKeyValues(Gredit& g, KeyValueContext& c);
// One channel's key at a frame ("Set Key value").
bool OpenKeyValue(Gredit& g, zv::ChannelNode* node, int32_t channel, int32_t frame, KeyValueContext& c);
// Sets (shift all: moves by the same amount) from the keys as they are now;
// the value becomes the first key's value as stored.
void ApplyKeyValues(KeyValueContext& c);
// A new value: clamped to the range, the group abandoned and opened again, applied.
void ChangeKeyValue(KeyValueContext& c, double value);
// A new choice at the value: re-applied from the keys as they were.
void ChooseKeyValueMode(KeyValueContext& c, int32_t shiftAll, double value);
// OK accepts the group under the undo label; Cancel abandons it.
void FinishKeyValues(KeyValueContext& c, bool ok);
// The spinner's step: half a percent of the world size for ranges of 1e8
// and more, a thousandth of the range, and a small step for an empty range.
double KeyValueSpinnerStep(const KeyValueContext& c, double worldSize);
// The nine digit texts, ten-thousands first.
void KeyValueDigits(double value, std::string digits[9]);
// Digit button i (0 ten-thousands .. 8 ten-thousandths): + or - its step,
// or with right the value rounded to ten steps (halfway to even).
double KeyValueDigitButton(double value, int32_t i, bool plus, bool right);
