// The Set Key Value(s) dialog's model.
#include "viewmodel/panels/keyvalues.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "scene/doc.h"
#include "viewmodel/graph/gredit.h"

using namespace zv;

namespace {

constexpr int32_t kDistanceKind = 5;
constexpr double kDistanceRange = 100000000.0;
// Indexed like the nine digit cells of KeyValueDigits: entry 4 is the units, entry 8 the
// ten-thousandths.
const double kDigitSteps[9] = {1e4, 1e3, 1e2, 10, 1, 0.1, 0.01, 0.001, 0.0001};

bool FirstValue(const KeyList& keys, double& v) {
  if (keys.Count() == 0 || keys[0]->values.Count() == 0) return false;
  v = keys[0]->values[0];
  return true;
}

// Range and title from the first entry; the group opened and the keys applied.
bool Start(Gredit& g, KeyValueContext& c, bool channelCount) {
  CaptureKeyValues(c.keys);
  double v = 0;
  if (!FirstValue(c.keys, v)) return false;
  c.doc = g.doc, c.editor = &g, c.value = v, c.shiftAll = 0;
  ChannelNode* node = c.keys[0]->node;
  const int32_t channel = c.keys[0]->Channel();
  int32_t kind, slot;
  double lo, ref, hi, frac;
  g.ChannelMapping(node, channel, kind, slot, lo, ref, hi, frac);
  c.minimum = lo, c.maximum = hi;
  // Distance channels ignore the mapping's limits and use this wide range, which
  // KeyValueSpinnerStep later recognises by its size.
  if (node->ChannelKind(channel) == kDistanceKind) c.minimum = -kDistanceRange, c.maximum = kDistanceRange;
  c.title.Clear();
  node->GetName(c.title);
  c.title.Append("/");
  Str name;
  node->ChannelName(channel, name);
  c.title.Append(name.Text());
  if (channelCount && c.keys.Count() > 1) {
    c.title.Append(" (");
    c.title.AppendInt(c.keys.Count());
    c.title.Append(" chan)");
  }
  // A step still open from elsewhere is dropped, so the one begun next belongs to the dialog
  // alone.
  if (c.doc->holding) c.doc->AbandonUndo();
  c.doc->BeginUndo();
  c.value = std::clamp(c.value, c.minimum, c.maximum);
  // With shiftAll at 0, opening already gives every collected key the first key's clamped value;
  // cancelling takes that back.
  ApplyKeyValues(c);
  return true;
}

}  // namespace

KeyValueContext::~KeyValueContext() { FreeKeyList(keys); }

bool OpenKeyValues(Gredit& g, KeyValueContext& c) {
  FreeKeyList(c.keys);
  std::unique_ptr<ChannelRoot> root(g.NewChannelRoot());
  g.CollectSelectedKeys(root.get(), c.keys);
  c.undoLabel = "Set Key value(s)";
  // The nodes belong to this tree: keep it for the dialog's life.
  if (!Start(g, c, true)) {
    FreeKeyList(c.keys);
    return false;
  }
  c.root = std::move(root);
  return true;
}

// The caller's node is only borrowed and c.root is not set here, so the node has to outlive the
// dialog.
bool OpenKeyValue(Gredit& g, ChannelNode* node, int32_t channel, int32_t frame, KeyValueContext& c) {
  FreeKeyList(c.keys);
  auto* en = new KeyListEntry;
  en->node = node;
  en->address = GetKeySelAddress(node, channel);
  en->frames.Append(frame);
  c.keys.Append(en);
  c.undoLabel = "Set Key value";
  if (!Start(g, c, false)) {
    FreeKeyList(c.keys);
    return false;
  }
  return true;
}

// With keys at 2 and 5 and a value of 3, shifting adds 1 and gives 3 and 6; otherwise both become
// 3. The second capture reads back what was really stored, and c.value follows the first key.
void ApplyKeyValues(KeyValueContext& c) {
  CaptureKeyValues(c.keys);
  double first = 0;
  if (!FirstValue(c.keys, first)) return;
  const double d = c.value - first;
  for (int32_t i = 0; i < c.keys.Count(); ++i) {
    KeyListEntry& en = *c.keys[i];
    for (int32_t k = 0; k < en.values.Count(); ++k) en.values[k] = c.shiftAll ? en.values[k] + d : c.value;
  }
  StoreKeyValues(c.keys);
  CaptureKeyValues(c.keys);
  FirstValue(c.keys, c.value);
}

void ChangeKeyValue(KeyValueContext& c, double value) {
  // Clamping would let a NaN through, so non-finite input is dropped before it reaches the keys.
  if (!std::isfinite(value)) return;
  c.value = std::clamp(value, c.minimum, c.maximum);
  // Going back to the original keys before each change keeps shifts from adding up: a first key at
  // 2 moved to 3 and then 4 is shifted by 2 in total.
  if (c.doc->holding) c.doc->AbandonUndo();
  c.doc->BeginUndo();
  ApplyKeyValues(c);
}

void ChooseKeyValueMode(KeyValueContext& c, int32_t shiftAll, double value) {
  c.shiftAll = shiftAll ? 1 : 0;
  ChangeKeyValue(c, value);
}

void FinishKeyValues(KeyValueContext& c, bool ok) {
  if (c.doc && c.doc->holding) {
    if (ok)
      c.doc->AcceptUndo(c.undoLabel);
    else
      c.doc->AbandonUndo();
  }
  // The entries point at nodes of the tree, so they are freed before the tree goes.
  FreeKeyList(c.keys);
  c.root.reset();
}

double KeyValueSpinnerStep(const KeyValueContext& c, double worldSize) {
  const double r = c.maximum - c.minimum;
  // Distance channels span twice kDistanceRange and step by world size instead. Other ranges are
  // cut into 1000 steps, so 360 gives 0.36.
  if (r >= kDistanceRange) return worldSize * 0.005;
  // A range of one nominal value still steps.
  return r > 0 ? r / 1000 : kDigitSteps[8];
}

// Fills the cells from the right, always printing four decimals and the units. For -12.5 the
// scaled number is 125000: cells 3 to 8 read 1, 2, 5, 0, 0, 0, cell 2 takes the minus sign and the
// rest stay empty.
void KeyValueDigits(double value, std::string digits[9]) {
  double a = std::round(std::fabs(value) * 10000);
  bool sign = value < 0;
  for (int32_t p = 8; p >= 0; --p) {
    const int32_t low = 8 - p;  // 0 the ten-thousandths
    if (low < 5 || a > 0) {
      digits[p] = std::string(1, static_cast<char>('0' + static_cast<int32_t>(std::fmod(a, 10))));
    } else if (sign) {
      digits[p] = "-";
      sign = false;
    } else {
      digits[p] = "";
    }
    a = std::floor(a / 10);
  }
}

double KeyValueDigitButton(double value, int32_t i, bool plus, bool right) {
  if (i < 0 || i > 8) return value;
  const double step = kDigitSteps[i];
  if (!right) return plus ? value + step : value - step;
  // A right click rounds to the next higher place, clearing this digit and those below: on the
  // units, 12.34 becomes 10, while the ties 25 and 35 become 20 and 40.
  const double q = value / (10 * step);
  return std::nearbyint(q) * 10 * step;  // halfway to even in the default rounding mode
}
