// Selectable scene items: the Thing handle that every view, panel and command
// uses to act on the item the user picked (tracker, seed position, extra
// point, mesh, camera or moving object, light or ray, flex or point, curve or
// control point, checkline or end, roto spline), and the current-item rules.
//
// A handle holds only the document and an index word; every answer is read
// from the scene when asked. Handles are made for one use on the
// user-interface thread and deleted by whoever made them. Writes go into the
// caller's open undo group.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "numeric/xform.h"

class SceneDoc;

// Item kinds; the same code is stored in SCENE_SELECTEDKIND. 5 is not used.
enum ThingKind : int32_t {
  TK_TRACKER = 1,
  TK_SEED = 2,
  TK_EXTRA = 3,
  TK_MESH = 4,
  TK_CAMERA = 6,
  TK_MOVOBJ = 7,
  TK_LIGHT = 8,
  TK_FLEX = 9,
  TK_CURVE = 10,
  TK_CHECKLINE = 11,
  TK_SPLINE = 12,
};

// What an item can do (bits of Abilities).
enum ThingAbility : int32_t {
  TA_OBJECT = 0x001,    // cameras and moving objects
  TA_MOVE = 0x002,      // position editable (CM_POSITION)
  TA_ROTATE = 0x004,    // orientation editable (CM_ROTATION)
  TA_SCALE = 0x008,     // size editable (CM_SIZE)
  TA_DELETE = 0x010,
  TA_CAMERA = 0x020,    // angles carry the camera correction
  TA_SEGMENTS = 0x040,  // primitive mesh with editable segment counts
  TA_COLOR = 0x080,
  TA_HIDE = 0x100,
  TA_EXPORT = 0x200,
  // What an item that is drawn and exported with the scene can do besides moving.
  TA_SCENE_ITEM = TA_DELETE | TA_COLOR | TA_HIDE | TA_EXPORT,
};

// Coordinate modes of GetCoord and SetCoord (the 3-D tools' tool_type).
enum CoordMode : int32_t { CM_POSITION = 0, CM_ROTATION = 1, CM_SIZE = 2, CM_SEGMENTS = 3 };

// The colour meaning "the preference colour of the item's kind".
constexpr uint32_t kThingPrefColor = 0x818283;

// ---- index words ----
// Lights, flexes and curves: row in the high 16 bits, part in the low 16 bits,
// both read sign-extended. Rows 0..32767 and parts -32768..32767 pack.
constexpr int32_t kThingRowMax = 32767;
bool PackRowPart(int32_t row, int32_t part, int32_t& word);
inline int32_t WordRow(int32_t word) { return word >> 16; }
inline int32_t WordPart(int32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
// Checklines: object in bits 18-31 (unsigned, 0..16383), checkline number in
// bits 2-17 (0..65535), end + 1 in bits 0-1 (end -1 the whole line, 0 start, 1 end).
constexpr int32_t kChecklineObjectMax = 16383;
bool PackCheckline(int32_t object, int32_t number, int32_t end, int32_t& word);
inline int32_t CheckWordObject(int32_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word) >> 18); }
inline int32_t CheckWordNumber(int32_t word) { return (word >> 2) & 0xFFFF; }
inline int32_t CheckWordEnd(int32_t word) { return (word & 3) - 1; }

// The scene's axis convention (SCENE_AXES): 0 Z up, 1 and 2 Y up; anything
// else in a damaged scene reads as 0.
int32_t SceneAxes(const SceneDoc& doc);

class Thing {
 public:
  Thing(SceneDoc& doc, int32_t word) : doc_(&doc), word_(word) {}
  virtual ~Thing() = default;
  Thing(const Thing&) = delete;
  Thing& operator=(const Thing&) = delete;

  virtual Thing* Clone() const = 0;
  virtual ThingKind Kind() const = 0;
  virtual int32_t Index() const { return word_; }
  virtual bool SameAs(const Thing& other) const;
  // Each writes its answer (-1: not this kind) through out and returns out.
  virtual int32_t* MeshIndex(int32_t* out) const;
  virtual int32_t* TrackerIndex(int32_t* out) const;
  virtual int32_t* ObjectIndex(int32_t* out) const;
  virtual int32_t LightIndex() const { return -1; }
  virtual int32_t PartIndex() const { return -1; }
  virtual int32_t FlexIndex() const { return -1; }
  virtual int32_t CurveIndex() const { return -1; }
  virtual int32_t* OwnerObject(int32_t* out) const;
  virtual void GetName(Str& out) const = 0;
  virtual void SetName(const char* text) = 0;
  virtual void Delete() = 0;
  // Moves the item by W * M (W its world transform); a factor other than 1
  // first scales its distance from the world origin and its size. Always 0
  // for the base form; a non-finite factor or transform changes nothing.
  virtual int32_t TransformBy(int32_t frame, double factor, const Transform& m);
  virtual void GetWorldTransform(int32_t frame, Transform& out) const;
  virtual void SetWorldTransform(int32_t frame, const Transform& t);
  virtual bool IsKeyAt(int32_t frame) const;
  virtual uint32_t GetColor() const { return 0; }
  virtual void SetColor(uint32_t color) { (void)color; }
  virtual bool IsHidden() const { return false; }
  virtual void SetHidden(bool hidden) { (void)hidden; }
  virtual bool IsExportable() const { return true; }
  virtual void SetExportable(bool on) { (void)on; }
  virtual void GetCoord(CoordMode mode, int32_t frame, Vector& out) const;
  virtual void SetCoord(CoordMode mode, int32_t frame, const Vector& v);
  virtual bool Can(int32_t bits) const { return (bits & Abilities()) != 0; }
  virtual void GetLocalTransform(int32_t frame, Transform& out) const = 0;
  virtual void SetLocalTransform(int32_t frame, const Transform& t) = 0;
  virtual void GetSize(Vector& out) const { out = Vector(1, 1, 1); }
  virtual void SetSize(const Vector& v) { (void)v; }
  virtual void GetParentTransform(int32_t frame, Transform& out) const = 0;
  virtual int32_t Abilities() const = 0;
  virtual Thing* WholeItem() const { return nullptr; }

  SceneDoc& Doc() const { return *doc_; }

 protected:
  SceneDoc* doc_;
  int32_t word_;
};

class TrackerThing : public Thing {
 public:
  TrackerThing(SceneDoc& doc, int32_t tracker) : Thing(doc, tracker) {}
  Thing* Clone() const override { return new TrackerThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_TRACKER; }
  int32_t* TrackerIndex(int32_t* out) const override;
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetParentTransform(int32_t frame, Transform& out) const override;
  int32_t Abilities() const override;
};

// A tracker's seed position as an item of its own.
class SeedThing : public Thing {
 public:
  SeedThing(SceneDoc& doc, int32_t tracker) : Thing(doc, tracker) {}
  Thing* Clone() const override { return new SeedThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_SEED; }
  int32_t* TrackerIndex(int32_t* out) const override;
  void GetName(Str& out) const override;
  void SetName(const char* text) override { (void)text; }
  void Delete() override {}
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetParentTransform(int32_t frame, Transform& out) const override;
  int32_t Abilities() const override { return TA_MOVE | TA_COLOR | TA_HIDE | TA_EXPORT; }
};

class ExtraThing : public Thing {
 public:
  ExtraThing(SceneDoc& doc, int32_t extra) : Thing(doc, extra) {}
  Thing* Clone() const override { return new ExtraThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_EXTRA; }
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  int32_t Abilities() const override { return TA_MOVE | TA_SCENE_ITEM; }
};

// A light (part -1) or one of its rays (part n >= 0).
class LightThing : public Thing {
 public:
  // Null when the row or part cannot be packed into an index word.
  static LightThing* Make(SceneDoc& doc, int32_t light, int32_t part);
  LightThing(SceneDoc& doc, int32_t word) : Thing(doc, word) {}
  Thing* Clone() const override { return new LightThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_LIGHT; }
  int32_t LightIndex() const override { return WordRow(word_); }
  int32_t PartIndex() const override { return WordPart(word_); }
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  int32_t Abilities() const override { return TA_MOVE | TA_SCENE_ITEM; }
};

// A checkline of an object (end -1) or one of its ends (0 start, 1 end).
class ChecklineThing : public Thing {
 public:
  // Null when the object or number cannot be packed into an index word.
  static ChecklineThing* Make(SceneDoc& doc, int32_t object, int32_t number, int32_t end);
  ChecklineThing(SceneDoc& doc, int32_t word) : Thing(doc, word) {}
  Thing* Clone() const override { return new ChecklineThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_CHECKLINE; }
  int32_t* OwnerObject(int32_t* out) const override;
  int32_t LightIndex() const override { return CheckWordNumber(word_); }
  int32_t PartIndex() const override { return CheckWordEnd(word_); }
  void GetName(Str& out) const override;
  void SetName(const char* text) override { (void)text; }
  void Delete() override;
  void GetLocalTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  void SetLocalTransform(int32_t frame, const Transform& t) override { (void)frame, (void)t; }
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  int32_t Abilities() const override { return TA_DELETE; }
};

class DeleteHooks;
class ThingHooks;

// Deletes through the deletion forms installed when it is made.
class SplineThing : public Thing {
 public:
  SplineThing(SceneDoc& doc, int32_t spline);
  SplineThing(SceneDoc& doc, int32_t spline, DeleteHooks& hooks) : Thing(doc, spline), hooks_(&hooks) {}
  Thing* Clone() const override { return new SplineThing(*doc_, word_, *hooks_); }
  ThingKind Kind() const override { return TK_SPLINE; }
  int32_t* OwnerObject(int32_t* out) const override;
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  void SetLocalTransform(int32_t frame, const Transform& t) override { (void)frame, (void)t; }
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  int32_t Abilities() const override { return TA_DELETE | TA_COLOR | TA_HIDE; }

 private:
  DeleteHooks* hooks_;
};

class MeshThing : public Thing {
 public:
  MeshThing(SceneDoc& doc, int32_t mesh) : Thing(doc, mesh) {}
  Thing* Clone() const override { return new MeshThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_MESH; }
  int32_t* MeshIndex(int32_t* out) const override;
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetSize(Vector& out) const override;
  void SetSize(const Vector& v) override;
  void GetParentTransform(int32_t frame, Transform& out) const override;
  int32_t Abilities() const override;
};

// A camera (moving flag 0) or moving object (1); the flag is taken from
// OBJ_PARENT when the handle is made.
class ObjThing : public Thing {
 public:
  // The short forms bind the thing forms installed now.
  ObjThing(SceneDoc& doc, int32_t object);
  ObjThing(SceneDoc& doc, int32_t object, int32_t moving);
  ObjThing(SceneDoc& doc, int32_t object, int32_t moving, ThingHooks& hooks)
      : Thing(doc, object), moving_(moving), hooks_(&hooks) {}
  Thing* Clone() const override { return new ObjThing(*doc_, word_, moving_, *hooks_); }
  ThingKind Kind() const override { return moving_ == 1 ? TK_MOVOBJ : TK_CAMERA; }
  int32_t* ObjectIndex(int32_t* out) const override;
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override {}
  int32_t TransformBy(int32_t frame, double factor, const Transform& m) override;
  bool IsKeyAt(int32_t frame) const override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetCoord(CoordMode mode, int32_t frame, Vector& out) const override;
  void SetCoord(CoordMode mode, int32_t frame, const Vector& v) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  int32_t Abilities() const override { return moving_ == 1 ? 903 : 935; }
  int32_t Moving() const { return moving_; }

 private:
  int32_t moving_;
  ThingHooks* hooks_;
};

// A flex (part -1), its start (-2) or end (-3) point, or its point n >= 0.
// Transforms and deletion are the flex subsystem's (ThingHooks).

// Moves and deletes through the flex forms installed when it is made.
class FlexThing : public Thing {
 public:
  static FlexThing* Make(SceneDoc& doc, int32_t flex, int32_t part);
  FlexThing(SceneDoc& doc, int32_t word);
  FlexThing(SceneDoc& doc, int32_t word, ThingHooks& hooks) : Thing(doc, word), hooks_(&hooks) {}
  Thing* Clone() const override { return new FlexThing(*doc_, word_, *hooks_); }
  ThingKind Kind() const override { return TK_FLEX; }
  int32_t PartIndex() const override { return WordPart(word_); }
  int32_t FlexIndex() const override { return WordRow(word_); }
  int32_t* OwnerObject(int32_t* out) const override;
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  uint32_t GetColor() const override;
  void SetColor(uint32_t color) override;
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  void GetLocalTransform(int32_t frame, Transform& out) const override;
  void SetLocalTransform(int32_t frame, const Transform& t) override;
  void GetParentTransform(int32_t frame, Transform& out) const override;
  int32_t Abilities() const override;
  Thing* WholeItem() const override;

 private:
  ThingHooks* hooks_;
};

// A curve (part -1) or its control point n >= 0; deleted through the flex
// forms installed when it is made.
class CurveThing : public Thing {
 public:
  static CurveThing* Make(SceneDoc& doc, int32_t curve, int32_t part);
  CurveThing(SceneDoc& doc, int32_t word);
  CurveThing(SceneDoc& doc, int32_t word, ThingHooks& hooks) : Thing(doc, word), hooks_(&hooks) {}
  Thing* Clone() const override { return new CurveThing(*doc_, word_, *hooks_); }
  ThingKind Kind() const override { return TK_CURVE; }
  int32_t PartIndex() const override { return WordPart(word_); }
  int32_t CurveIndex() const override { return WordRow(word_); }
  void GetName(Str& out) const override;
  void SetName(const char* text) override;
  void Delete() override;
  void GetLocalTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  void SetLocalTransform(int32_t frame, const Transform& t) override { (void)frame, (void)t; }
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  int32_t Abilities() const override { return TA_DELETE; }
  Thing* WholeItem() const override;

 private:
  ThingHooks* hooks_;
};

// ---- what the handles need of lights, whole-solution moves, flexes and curves ----
// The base class is the headless form: a light's position is never solved, a
// whole-solution move does nothing, flex parts sit at their flex's origin and
// cannot be moved or deleted.
class ThingHooks {
 public:
  virtual ~ThingHooks() = default;
  // Moves an object with everything that hangs on it; non-zero when rotation
  // constraints will undo the move at the next solve.
  virtual int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                                  int32_t flags, int32_t moveMeshes) {
    return (void)doc, (void)object, (void)frame, (void)factor, (void)m, (void)flags, (void)moveMeshes, 0;
  }
  // Gives up the mouse capture before a message box.
  virtual void ReleaseMouseCapture(SceneDoc& doc) { (void)doc; }
  // A flex part's transform within its flex, and its parent object's transform.
  virtual void GetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, Transform& out) {
    (void)doc, (void)flex, (void)part, (void)frame, out.SetIdentity();
  }
  virtual void SetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, const Transform& t) {
    (void)doc, (void)flex, (void)part, (void)frame, (void)t;
  }
  virtual void GetFlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out);
  // Deletes a whole flex (part -1) or one of its points.
  virtual void DeleteFlex(SceneDoc& doc, int32_t flex, int32_t part) { (void)doc, (void)flex, (void)part; }
  // Deletes a whole curve with its auxiliary row (part -1) or one control point.
  virtual void DeleteCurve(SceneDoc& doc, int32_t curve, int32_t part) { (void)doc, (void)curve, (void)part; }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
ThingHooks* SetThingHooks(ThingHooks* hooks);
ThingHooks& CurrentThingHooks();

// ---- the current item ----
// The program-wide count of selection changes.
int64_t GlobalChangeCount();

// A handle for a kind code and index word as SCENE_SELECTEDKIND and
// SCENE_SELECTEDTHING store them, while the item exists; null otherwise.
Thing* MakeThing(SceneDoc& doc, int32_t kind, int32_t word);
// The one selected tracker, else the one selected mesh, else the stored
// current item while it exists; null when none. The caller deletes it.
Thing* CurrentThing(SceneDoc& doc);
// Clears the tracker and mesh selections and makes thing (null: nothing) the
// current item; recorded in the caller's undo group.
void SetCurrentThing(SceneDoc& doc, const Thing* thing);
void ClearCurrentThing(SceneDoc& doc);
// Selected meshes plus selected trackers when any, else 1 when there is a
// current item, else 0.
int32_t HasSelection(SceneDoc& doc);
// Deletes what list holds and fills it with a new handle for each selected
// item, each item once; answers the count.
int32_t GetSelectedThings(SceneDoc& doc, Tab<Thing*>& list);
