// The top of the channel tree: the root the graph editor builds for each
// operation, the group rows of shots, cameras and objects, phases, lights and
// meshes, the active-trackers group with its summary channels and the
// per-object tracker groups, and the operations the graph editor calls on any
// node of the tree.
#pragma once

#include <cstdint>

#include "channels/chnode.h"

namespace zv {

// Makers of the item nodes that the groups list. The node classes of shots,
// objects, phases, lights, meshes, stereo pairs and the tracker sub-nodes
// install theirs here; a group whose maker is missing lists no children.
struct ChannelMakers {
  ChannelNode* (*shot)(ChannelContext* ctx, int32_t shot, int32_t cameraObject) = nullptr;
  ChannelNode* (*object)(ChannelContext* ctx, int32_t object, bool isCamera) = nullptr;
  // The phase row with the ascending list of its animated parameters.
  ChannelNode* (*phase)(ChannelContext* ctx, int32_t row, const int32_t* params, int32_t count) = nullptr;
  ChannelNode* (*light)(ChannelContext* ctx, int32_t light) = nullptr;
  ChannelNode* (*mesh)(ChannelContext* ctx, int32_t mesh) = nullptr;
  // The left-eye shots of the matched stereo pairs, in shot order.
  ChannelNode* (*stereo)(ChannelContext* ctx, const int32_t* leftShots, int32_t count) = nullptr;
  // Tracker sub-nodes, given the tracker and the shot of its own object.
  ChannelNode* (*crosshair)(ChannelContext* ctx, int32_t tracker, int32_t shot) = nullptr;
  ChannelNode* (*corner)(ChannelContext* ctx, int32_t tracker, int32_t shot) = nullptr;
  ChannelNode* (*pose)(ChannelContext* ctx, int32_t tracker, int32_t shot) = nullptr;
};
// The makers a context's tree uses: its own, else the library's.
const ChannelMakers& ChannelMakersOf(const ChannelContext* ctx);

// Group kinds (the group's index under the root).
constexpr int32_t CHFORK_SHOTS = 0;
constexpr int32_t CHFORK_OBJECTS = 1;
constexpr int32_t CHFORK_PHASES = 3;
constexpr int32_t CHFORK_LIGHTS = 5;
constexpr int32_t CHFORK_MESHES = 6;
// Root children of other classes.
constexpr int32_t CHROOT_STEREO = 2;
constexpr int32_t CHROOT_ACTTRACKERS = 4;

class ChannelRoot : public ChannelNode {
 public:
  // Takes the sort mode and the selected-only switch from the context.
  explicit ChannelRoot(ChannelContext* ctx);

  void GetName(Str& out) override;
  int32_t Flags() override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  bool IsExpanded(int32_t view) override;
  void SetExpanded(int32_t view, bool on) override;

  int32_t sortMode;
  int32_t selectedOnly;
};

class ChannelFork : public ChannelNode {
 public:
  ChannelFork(ChannelContext* ctx, int32_t kind) : ChannelNode(ctx), kind(kind) {}

  void GetName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;

  int32_t kind;

 private:
  // The scene table of the kind, -1 for another kind.
  int32_t Table() const;
};

// The active object's trackers, in the graph editor's order, or only its
// selected ones; its five channels count the trackers followed per frame and
// show the solve error.
class ActTrackerFork : public ChannelNode {
 public:
  // The document's active object at this moment.
  ActTrackerFork(ChannelContext* ctx, int32_t sortMode, int32_t selectedOnly);
  ~ActTrackerFork() override;

  void GetName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t FindTrackerChild(int32_t tracker) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  bool ChannelHasKeys(int32_t channel) override;

  Tab<int32_t> trackers;
  int32_t sortMode;
  int32_t selectedOnly;
  int32_t hasSolve = 0;
  int32_t object = -1;
};

// All trackers of one camera or object, in the order of its tracker list.
class TrackerFork : public ChannelNode {
 public:
  TrackerFork(ChannelContext* ctx, int32_t object);
  ~TrackerFork() override;

  void GetName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t FindTrackerChild(int32_t tracker) override;

  int32_t object;
  Tab<int32_t> trackers;
};

// The first present channel whose name equals name byte for byte; -1 none.
int32_t FindChannelByName(ChannelNode* node, const char* name);
// The first child whose address code is code; null when none.
ChannelNode* FindChildByCode(ChannelNode* node, int32_t code);
// Merges the ascending list from into the ascending list into; a frame in
// both is taken once.
void MergeFrameLists(Tab<int32_t>& into, const Tab<int32_t>& from);
// Position of tracker in list: at its own index when it sits there, else the
// first position holding it; -1 when absent.
int32_t FindTrackerInList(const Tab<int32_t>& list, int32_t tracker);

}  // namespace zv
