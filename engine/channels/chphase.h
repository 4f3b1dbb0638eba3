// The phase rows of the channel tree and the scene as each phase sees it.
// A phase row's channels are its animated parameters; under it, "Stereo
// Pairs" and "Cameras & Objects" mirror the ordinary tree's rows with the
// values the phase answers (its own results, or its inputs' and in the end
// the scene's). The phase-side rows are read-only, report no keys, and keep
// their expanded state per phase, apart from the ordinary rows at the same
// scene address. Every operation builds the phase object, asks it and drops
// it before returning.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "channels/chnode.h"
#include "channels/chobject.h"
#include "channels/chstereo.h"
#include "channels/chtracker.h"
#include "channels/chtree.h"
#include "phases/phaserows.h"
#include "scenedb/node.h"
#include "scenedb/ruid.h"

namespace zv {

// The phase object of a row, as MakePhase builds it for one operation.
using PhaseObject = decltype(MakePhase(std::declval<SceneDoc&>(), 0));

// Scratch id of a phase-side expanded state: 'G', 'p', 0, 0.
constexpr int32_t kPhaseScratchId = 0x47700000;

// The expanded state of a phase-side row for one phase: key is the plain
// expanded-state id the row would use without a phase.
class PhaseScratch final : public NodeScratch {
 public:
  PhaseScratch(int32_t value, int32_t key, RUID phase) : NodeScratch(kPhaseScratchId, value), key(key), phase(phase) {}
  NodeScratch* Clone() const override { return new PhaseScratch(value, key, phase); }
  int64_t Size() const override { return 40; }

  int32_t key;
  RUID phase;
};

// The expanded state of node under the phase row: its own record, else the
// ordinary tree's state of the same address; and the setter, which never
// touches the ordinary state.
bool PhaseIsExpanded(ChannelNode& node, int32_t phaseRow, int32_t view);
void PhaseSetExpanded(ChannelNode& node, int32_t phaseRow, int32_t view, bool on);

class ChannelPhase : public ChannelNode {
 public:
  // params: the ascending animated parameters of the row.
  ChannelPhase(ChannelContext* ctx, int32_t phase, const int32_t* params, int32_t count);

  void GetName(Str& out) override;
  int32_t SetName(const char* text) override;
  int32_t Delete() override;
  int32_t Flags() override;
  int32_t GetColor() override;
  void SetColor(int32_t color) override;
  bool IsSelected() override;
  void Select(bool on, bool add) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t phase;
  Tab<int32_t> parameters;

 private:
  // The scene attribute of a channel's parameter, -1 for no such channel.
  int32_t ParamAttr(int32_t channel) const;
};

// The shared behaviour of the phase-side rows over their ordinary twins.
template <class Twin>
class PhaseSide : public Twin {
 public:
  template <class... Args>
  PhaseSide(int32_t phaseRow, ChannelContext* ctx, Args... args) : Twin(ctx, args...), phaseRow(phaseRow) {}

  bool IsExpanded(int32_t view) override { return PhaseIsExpanded(*this, phaseRow, view); }
  void SetExpanded(int32_t view, bool on) override { PhaseSetExpanded(*this, phaseRow, view, on); }
  bool Deglitch(int32_t, int32_t) override { return false; }
  void BeginEdit() override {}
  void SetChannelValue(int32_t, int32_t, double) override {}
  int32_t GetKeyType(int32_t, int32_t) override { return -1; }
  void SetKeyType(int32_t, int32_t, int32_t) override {}
  void DeleteKey(int32_t, int32_t) override {}
  void EndEdit() override { this->dirtyChannels = 0; }
  int32_t LinkedChannel(int32_t) override { return -1; }
  int32_t GetKeyFrames(int32_t, int32_t, Tab<FrameList*>& perChannel) override {
    perChannel.DeleteAll();
    perChannel.SetCount(this->NumChannels());
    for (int32_t c = 0; c < perChannel.Count(); ++c) perChannel[c] = nullptr;
    return 0;
  }

  int32_t phaseRow;

 protected:
  PhaseObject MakeThePhase();
};

class PhStereoFork : public PhaseSide<StereoFork> {
 public:
  PhStereoFork(ChannelContext* ctx, int32_t phaseRow);

  bool IsExpanded(int32_t view) override { return ChannelNode::IsExpanded(view); }
  void SetExpanded(int32_t view, bool on) override { ChannelNode::SetExpanded(view, on); }
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  ChannelNode* MakeChild(int32_t i) override;
};

class PhChannelStereo : public PhaseSide<ChannelStereo> {
 public:
  PhChannelStereo(ChannelContext* ctx, int32_t phaseRow, const StereoPairRows& pair)
      : PhaseSide<ChannelStereo>(phaseRow, ctx, pair) {}
  ChannelNode* MakeChild(int32_t k) override;
};

class PhChannelSubStereo : public PhaseSide<ChannelSubStereo> {
 public:
  PhChannelSubStereo(ChannelContext* ctx, int32_t phaseRow, const StereoPairRows& pair, int32_t kind)
      : PhaseSide<ChannelSubStereo>(phaseRow, ctx, pair, kind) {}
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
};

// "Cameras & Objects" under a phase (kind 1; any other kind lists nothing).
class PhChannelFork : public ChannelNode {
 public:
  PhChannelFork(ChannelContext* ctx, int32_t phaseRow, int32_t kind) : ChannelNode(ctx), phaseRow(phaseRow), kind(kind) {}

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;

  int32_t phaseRow;
  int32_t kind;
};

class PhChannelObject : public PhaseSide<ChannelObject> {
 public:
  PhChannelObject(ChannelContext* ctx, int32_t phaseRow, int32_t object);

  int32_t Delete() override;
  int32_t Flags() override;
  bool IsShown() override { return ChannelNode::IsShown(); }
  void SetShown(bool) override {}
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
};

class PhChannelSubObject : public PhaseSide<ChannelSubObject> {
 public:
  PhChannelSubObject(ChannelContext* ctx, int32_t phaseRow, int32_t object, int32_t kind)
      : PhaseSide<ChannelSubObject>(phaseRow, ctx, object, kind) {}
  int32_t ChannelId(int32_t channel) override;
  void GroupName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
};

class PhChannelLockObject : public PhaseSide<ChannelLockObject> {
 public:
  PhChannelLockObject(ChannelContext* ctx, int32_t phaseRow, int32_t object, int32_t kind)
      : PhaseSide<ChannelLockObject>(phaseRow, ctx, object, kind) {}
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
};

class PhTrackerFork : public PhaseSide<TrackerFork> {
 public:
  PhTrackerFork(ChannelContext* ctx, int32_t phaseRow, int32_t object) : PhaseSide<TrackerFork>(phaseRow, ctx, object) {}
  int32_t Flags() override;
  ChannelNode* MakeChild(int32_t i) override;
};

class PhChannelTracker : public PhaseSide<ChannelTracker> {
 public:
  PhChannelTracker(ChannelContext* ctx, int32_t phaseRow, int32_t tracker, int32_t object);

  void GetTags(Str& out) override;
  int32_t Flags() override;
  void SetColor(int32_t color) override;
  bool IsSelected() override;
  void Select(bool, bool) override {}
  bool IsEnabledAt(int32_t) override { return false; }
  void SetEnabledAt(int32_t, bool) override {}
  bool IsLocked() override { return false; }
  void SetLocked(bool) override {}
  void Exactify(int32_t) override {}
  int32_t NumChildren() override { return 0; }
  ChannelNode* MakeChild(int32_t) override { return nullptr; }
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override { return 0x38000; }
  bool ChannelHasKeys(int32_t channel) override;
};

// The maker of the "Phases" group's rows.
ChannelNode* MakeChannelPhase(ChannelContext* ctx, int32_t row, const int32_t* params, int32_t count);

}  // namespace zv
