// The channel nodes of cameras and moving objects: the object row with its
// ten item channels (solved, hold, zero-weight frame, path filter, the
// geometric-hierarchy tracks, anamorphic distance, focus); under it the seed
// path, solved path and solved velocity, the active locks and soft-lock
// weights, the advanced lens parameters of a camera, and the joint variables,
// velocities, lock values and lock enables of a geometric-hierarchy object.
#pragma once

#include <cstdint>
#include <memory>

#include "channels/chnode.h"

class HandedXform;
class SceneDoc;

namespace zv {

// The document's current item as the object rows see it. The base class is
// the headless form: the item's kind and row in the scene's selection
// attributes, nothing else.
class ChannelItemHooks {
 public:
  virtual ~ChannelItemHooks() = default;
  // Whether the current item is the camera or moving object o.
  virtual bool IsCurrentObject(SceneDoc& doc, int32_t o);
  // Makes o (a camera when camera is set, else a moving object) the current item.
  virtual void SetCurrentObject(SceneDoc& doc, int32_t o, bool camera);
  // Leaves no current item.
  virtual void ClearCurrent(SceneDoc& doc);
  // Whether the current item is mesh m.
  virtual bool IsCurrentMesh(SceneDoc& doc, int32_t m);
  // Whether the current item is light l itself (not one of its rays).
  virtual bool IsCurrentLight(SceneDoc& doc, int32_t l);
  // Makes light l itself the current item.
  virtual void SetCurrentLight(SceneDoc& doc, int32_t l);
};
// Installs the hooks (null restores the headless form); answers the previous ones.
ChannelItemHooks* SetChannelItemHooks(ChannelItemHooks* hooks);
ChannelItemHooks& CurrentChannelItemHooks();

// The camera at the root of o's OBJ_PARENT chain; o itself when the chain
// does not end in a camera within the object count (a damaged loop).
int32_t ChannelRootCamera(const SceneDoc& doc, int32_t o);
// The object node's maker for the "Cameras & Objects" group.
ChannelNode* MakeChannelObject(ChannelContext* ctx, int32_t object, bool isCamera);

// Object item channels.
enum ObjChannel : int32_t {
  OBJCH_SOLVED = 0,
  OBJCH_HOLD = 1,
  OBJCH_ZWF = 2,
  OBJCH_FILTFRQ = 3,
  OBJCH_FILTSTR = 4,
  OBJCH_GEOHAFFECT = 5,
  OBJCH_GEOHKEY = 6,
  OBJCH_GEOHERR = 7,
  OBJCH_ANADIST = 8,
  OBJCH_FOCUS = 9,
  OBJCH_COUNT = 10
};

// Children of an object row, by index.
enum ObjChild : int32_t {
  OBJKID_SEED = 0,
  OBJKID_SOLVED = 1,
  OBJKID_VELOCITY = 2,
  OBJKID_LOCKS = 3,
  OBJKID_WEIGHTS = 4,
  OBJKID_TRACKERS = 5,
  OBJKID_LENS = 6,         // cameras with an advanced lens
  OBJKID_JOINTS = 6,       // geometric-hierarchy objects
  OBJKID_JOINTVEL = 7,
  OBJKID_LOCKVALUES = 8,
  OBJKID_LOCKENABLES = 9,
};

// Path and lock channels: X, Y, Z, pan, tilt, roll, field of view, distance.
enum PathChannel : int32_t {
  PCH_X = 0,
  PCH_Y = 1,
  PCH_Z = 2,
  PCH_PAN = 3,
  PCH_TILT = 4,
  PCH_ROLL = 5,
  PCH_FOV = 6,
  PCH_DIST = 7,
  PCH_COUNT = 8
};

class ChannelObject : public ChannelNode {
 public:
  ChannelObject(ChannelContext* ctx, int32_t object, bool isCamera);

  void GetName(Str& out) override;
  int32_t SetName(const char* text) override;
  void GetFullName(Str& out) override;
  int32_t Delete() override;
  int32_t Flags() override;
  int32_t GetColor() override;
  void SetColor(int32_t color) override;
  bool IsSelected() override;
  void Select(bool on, bool add) override;
  bool IsShown() override;
  void SetShown(bool on) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t object;
  bool isCamera;

 private:
  bool IsGeoH();
  bool HasAnaDist();
  // The key list of a keyed channel (3, 4, 8, 9), -1 for the others.
  static int32_t KeyAttr(int32_t channel);
};

// Seed path (kind 0), solved path (1) and solved velocity (2).
class ChannelSubObject : public ChannelNode {
 public:
  ChannelSubObject(ChannelContext* ctx, int32_t object, int32_t kind);
  ~ChannelSubObject() override;

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  bool ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void BeginEdit() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  void EndEdit() override;

  int32_t object;
  int32_t kind;
  std::unique_ptr<HandedXform> converter;
  int32_t camera;
  bool axisSwap;

 private:
  bool Seed() const { return kind == 0; }
  // The path component of a position or angle channel, with the axis swap.
  int32_t Component(int32_t channel) const;
};

// Active locks (kind 3) and soft-lock weights (4).
class ChannelLockObject : public ChannelNode {
 public:
  ChannelLockObject(ChannelContext* ctx, int32_t object, int32_t kind);

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void BeginEdit() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t object;
  int32_t kind;
  int32_t camera;
  bool axisSwap;

 private:
  // The row a channel lives on: the camera for the field of view.
  int32_t RowOf(int32_t channel) const;
  int32_t LockBit(int32_t channel) const;
  int32_t WeightIndex(int32_t channel) const;
};

// The advanced lens parameters of a camera.
class ChannelObjectLens : public ChannelNode {
 public:
  ChannelObjectLens(ChannelContext* ctx, int32_t object);

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t object;

 private:
  int32_t Model();
};

// Stored-to-shown factor of lens parameter i of the camera's model: degrees
// for the rotation of models 3 and 7 (22) and 5 and 8 (13), else 1.
double AdvParmDisplayScale(ChannelObjectLens* node, int32_t i);

// Joint variables (kind 6), joint velocities (7) and lock values (8) of a
// geometric-hierarchy object.
class ChannelJeoObject : public ChannelNode {
 public:
  ChannelJeoObject(ChannelContext* ctx, int32_t object, int32_t kind);

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  bool ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t object;
  int32_t kind;
  bool axisSwap;
  int32_t parameterMap[7];
};

// Lock enables of a geometric-hierarchy object's joint parameters.
class ChannelJeoLockObject : public ChannelNode {
 public:
  ChannelJeoLockObject(ChannelContext* ctx, int32_t object);

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t object;
  bool axisSwap;
  int32_t parameterMap[7];
};

}  // namespace zv
