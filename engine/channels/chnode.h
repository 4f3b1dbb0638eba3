// The channel tree: every animatable parameter of the scene as rows of named
// channels grouped under items. A node is a thin view over the scene built for
// one graph-editor operation: it keeps which item it stands for and a few
// caches, reads every value from the scene when asked, and writes through the
// undoable setters inside the caller's undo group (the caller opens it, calls
// BeginEdit, edits, EndEdit, and accepts it under its own name). Display
// settings (expanded, drawn, included, curve colours) live as scratch
// annotations on the scene node of the node's address, per view.
// User-interface thread only; no locks.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "tracking/trkimp.h"

class GeoHJointHooks;
class ObjHooks;
class SceneDoc;
class SceneDb;

namespace zv {

class ChannelHooks;
class ChannelItemHooks;
class ChannelNode;

// The hook forms a tree's nodes use, bound when its context is made.
struct ChannelForms {
  ChannelHooks& keys;
  ChannelItemHooks& items;
  GeoHJointHooks& joints;
  ObjHooks& objects;
  // The forms installed now.
  static ChannelForms Installed();
};

// A channel's scene address, as GetChannelRef fills it.
struct ChannelRef {
  int32_t table, row, attribute, code, channel;
};

// Ascending frames of one channel (selected keys, key lists).
struct FrameList {
  Tab<int32_t> frames;
  int32_t channel = -1;
};

// Value codes of a sampled curve.
constexpr uint8_t kCurveNone = 0;   // no value at the frame
constexpr uint8_t kCurveValue = 1;  // a value
constexpr uint8_t kCurveKey = 2;    // a value that is a key

// One channel sampled over a frame range; owned by the caller of GetCurves.
struct ChannelCurve {
  ChannelCurve() = default;
  ~ChannelCurve();
  ChannelCurve(const ChannelCurve&) = delete;
  ChannelCurve& operator=(const ChannelCurve&) = delete;

  // first frame = first; both tables last - first + 1 zeroed entries (none
  // when last < first).
  void Resize(int32_t first, int32_t last);
  // Takes a copy of the text.
  void SetKeyText(const char* text);
  int32_t Count() const { return values.Count(); }

  int32_t rowId = -1;
  int32_t channel = -1;
  int32_t firstFrame = 0;
  char* keyText = nullptr;
  int32_t color = 0;
  Tab<float> values;
  Tab<uint8_t> codes;
};

// Frees every curve of the table and empties it.
void FreeCurves(Tab<ChannelCurve*>& curves);
// Frees every list of the table and empties it.
void FreeFrameLists(Tab<FrameList*>& lists);

// What nodes read of the graph editor that builds the tree: the document, the
// caller's view number and its list settings, and the two error curves. The
// graph editor derives its own context and may replace the error curves by
// its parallel cache; this form computes them serially.
struct ChannelMakers;
class ChannelContext {
 public:
  explicit ChannelContext(SceneDoc* doc) : ChannelContext(doc, ChannelForms::Installed()) {}
  ChannelContext(SceneDoc* doc, const ChannelForms& forms) : doc(doc), forms(forms) {}
  virtual ~ChannelContext() = default;

  // How tracker lists are ordered in a mode (< 0: the user's); this form
  // orders by name when mode < 0, with no colour groups, forwards.
  virtual TrkListOrder TrackerListOrder(int32_t mode) const {
    TrkListOrder order;
    if (mode >= 0) order.mode = mode;
    return order;
  }

  // Per-frame solve error of the object's solved trackers (only the
  // selected ones when selectedOnly) over first..last: mode 0 root mean
  // square, 1 maximum; code 1 where a value exists, else 0. The curve is
  // sized to first..last.
  virtual void FillErrorCurve(int32_t object, int32_t first, int32_t last, bool selectedOnly, int32_t mode,
                              ChannelCurve& curve);
  // A tracker's error in pixels over first..last (code 1 on frames with a
  // valid position and a solved point); the curve is sized to first..last.
  virtual void FillTrkErrorCurve(int32_t tracker, int32_t first, int32_t last, ChannelCurve& curve);

  SceneDoc* doc;
  ChannelForms forms;
  int32_t view = 0;
  int32_t sortMode = -1;      // tracker list order (< 0: the user's)
  int32_t selectedOnly = 0;   // list only the active object's selected trackers
  int32_t openSelected = 0;
  const ChannelMakers* makers = nullptr;  // the nodes' makers; null: the channel library's
};

// What nodes need of the user interface. The base class is the headless form.
class ChannelHooks {
 public:
  virtual ~ChannelHooks() = default;
  // Whether the Shift key is held now. Headless: never.
  virtual bool ShiftHeld() { return false; }
};
// Installs the hooks (null restores the headless form); answers the previous ones.
ChannelHooks* SetChannelHooks(ChannelHooks* hooks);
ChannelHooks& CurrentChannelHooks();

// Capability flags (Flags).
constexpr int32_t CHF_COLOR = 0x1;
constexpr int32_t CHF_SELECT = 0x2;
constexpr int32_t CHF_ENABLE = 0x4;
constexpr int32_t CHF_SHOWN = 0x8;
constexpr int32_t CHF_LOCK = 0x10;
constexpr int32_t CHF_DRAWALL = 0x20;
constexpr int32_t CHF_EXACTIFY = 0x40;
constexpr int32_t CHF_ALWAYSOPEN = 0x1000;
constexpr int32_t CHF_NOEXPANDSEL = 0x2000;
constexpr int32_t CHF_INCLUDEALL = 0x4000;
constexpr int32_t CHF_GROUP = 0x8000;
constexpr int32_t CHF_STATUSBAR = 0x10000;

// Address codes.
constexpr int32_t kChanCodeNone = 255;
constexpr int32_t kChanCodeActTrackers = 254;
constexpr int32_t kChanCodeCorner = 128;
constexpr int32_t kChanCodePose = 129;
constexpr int32_t kChanCodeCrosshair = 130;

// Scratch id of a display setting: 'G', the letter, the address code, the low byte.
constexpr int32_t ChannelScratchId(char letter, int32_t code, int32_t low) {
  return static_cast<int32_t>((0x47u << 24) | ((static_cast<uint32_t>(letter) & 0xFFu) << 16) |
                              ((static_cast<uint32_t>(code) & 0xFFu) << 8) | (static_cast<uint32_t>(low) & 0xFFu));
}

class ChannelNode {
 public:
  explicit ChannelNode(ChannelContext* context);
  ChannelNode(const ChannelNode&) = delete;
  ChannelNode& operator=(const ChannelNode&) = delete;

  // The operations, in their fixed order.
  virtual ~ChannelNode();
  virtual void GetName(Str& out) = 0;
  virtual int32_t SetName(const char* text);
  virtual void GetFullName(Str& out);
  virtual void GetTags(Str& out);
  virtual int32_t Delete();
  virtual bool HasFlag(int32_t mask);
  virtual int32_t Flags();
  virtual int32_t GetColor();
  virtual void SetColor(int32_t color);
  virtual bool IsSelected();
  virtual void Select(bool on, bool add);
  virtual bool IsEnabledAt(int32_t frame);
  virtual void SetEnabledAt(int32_t frame, bool on);
  virtual bool IsShown();
  virtual void SetShown(bool on);
  virtual bool IsLocked();
  virtual void SetLocked(bool on);
  virtual int32_t DrawnState(int32_t view);
  virtual void SetDrawnAll(int32_t view, bool on);
  virtual void Exactify(int32_t frame);
  virtual void DeselectTree();
  virtual bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute);
  virtual int32_t GetChannelRef(int32_t channel, ChannelRef& out);
  virtual bool IsLeaf();
  virtual int32_t NumChildren();
  virtual ChannelNode* Child(int32_t i);
  virtual ChannelNode* MakeChild(int32_t i);
  virtual bool IsExpanded(int32_t view);
  virtual void SetExpanded(int32_t view, bool on);
  virtual void SetExpandedTree(int32_t view, bool on);
  virtual void ExpandSelected(int32_t view, bool on);
  virtual int32_t GetTracker();
  virtual int32_t FindTrackerChild(int32_t tracker);
  virtual int32_t GetMesh();
  virtual int32_t NumChannels();
  virtual void ChannelName(int32_t channel, Str& out);
  virtual bool IsChannelPresent(int32_t channel);
  virtual int32_t ChannelGroup(int32_t channel);
  virtual int32_t GetChannelColor(int32_t channel);
  virtual void SetChannelColor(int32_t channel, int32_t color);
  virtual int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out);
  virtual bool IsDrawn(int32_t view, int32_t channel);
  virtual void SetDrawn(int32_t view, int32_t channel, bool on);
  virtual int32_t DefaultDrawnMask();
  virtual bool IsChannelDrawable(int32_t channel);
  virtual bool ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut);
  virtual bool Deglitch(int32_t channel, int32_t frame);
  virtual int32_t ChannelKind(int32_t channel);
  virtual int32_t ChannelId(int32_t channel);
  virtual int32_t ChannelColorIndex(int32_t channel);
  virtual void GetSelectedKeys(int32_t channel, Tab<int32_t>& frames);
  virtual void SetSelectedKeys(int32_t channel, const int32_t* frames, int32_t count);
  virtual int32_t GetShot();
  virtual void GetFrameRange(int32_t& first, int32_t& last);
  virtual bool IsFrameInRange(int32_t frame);
  virtual void BeginEdit();
  virtual void SetChannelValue(int32_t channel, int32_t frame, double value);
  virtual int32_t GetKeyType(int32_t channel, int32_t frame);
  virtual void SetKeyType(int32_t channel, int32_t frame, int32_t type);
  virtual void DeleteKey(int32_t channel, int32_t frame);
  virtual void EndEdit();
  virtual int32_t SummaryChannel();
  virtual int32_t FrameStatusColor(int32_t frame);
  virtual int32_t TrackDirection();
  virtual int32_t IncludedState(int32_t view);
  virtual void SetIncludedAll(int32_t view, bool on);
  virtual bool IsIncluded(int32_t view, int32_t channel);
  virtual void SetIncluded(int32_t view, int32_t channel, bool on);
  virtual int32_t DefaultIncludedMask();
  virtual void GroupName(int32_t channel, Str& out);
  virtual bool ChannelHasKeys(int32_t channel);
  virtual bool IsOnOffChannel(int32_t channel);
  virtual bool IsOnAt(int32_t channel, int32_t frame);
  virtual int32_t GetKeyFrames(int32_t first, int32_t last, Tab<FrameList*>& perChannel);
  // The master of the channels keyed together with channel (a key made or
  // deleted on one is made or deleted on all); -1 for an independent channel.
  virtual int32_t LinkedChannel(int32_t channel);

  ChannelContext* context;
  SceneDoc* document;
  ChannelNode* parent = nullptr;
  int32_t index = 0;
  int32_t rowId = -1;
  int32_t firstRow = 0, endRow = 0;
  int32_t nodeTag = 0;  // the graph editor's number of the node in this tree
  uint32_t dirtyChannels = 0;
  int32_t rangeFirst = -1, rangeLast = -1;
  Tab<ChannelNode*> children;
  Tab<FrameList*> selectedKeys;

 protected:
  // The scene node of the address and the scratch code; false without one
  // (or when the node is missing from the scene).
  bool ScratchPath(int32_t& code, int32_t path[3]);
  // The scratch value, or dflt when there is none.
  int32_t ReadScratch(char letter, int32_t low, int32_t dflt);
  void WriteScratch(char letter, int32_t low, int32_t value);
  // A new curve for a channel with the node's row id, the key text and colour.
  ChannelCurve* NewCurve(int32_t channel, const char* keyText);
};

// The parent's full name (empty without a parent), '/', then the node's name.
void AppendToParentName(ChannelNode* node, Str& out);
// Run-wide channel ids: the first call for a class number gives it a block
// of count ids; every call answers the block's base plus channel.
int32_t ChannelIdBase(int32_t classNumber, int32_t count, int32_t channel);
// Default vertical range of a value kind: low, reference (the zero line),
// high and the reference's place in the range. W, the mean world size of
// the scene's objects, scales kinds 5, 6 and 30.
void ChannelKindRange(const SceneDb& db, int32_t kind, double& low, double& reference, double& high,
                      double& fraction);
// The family of kinds sharing one vertical scale; -1 for none.
int32_t ChannelKindFamily(int32_t kind);

// Removes the null entries of a curve table, keeping the order; answers the count.
int32_t CompactCurves(Tab<ChannelCurve*>& out);

}  // namespace zv
