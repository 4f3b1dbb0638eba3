// The scene as scripts first meet it: the sixteen global lists and objects
// that every full interpreter starts with, the object, camera and shot-object
// lists, shot metadata and the anamorphic-distance compensator, and the
// table lists of the other kinds (counted, indexed and looked up by name;
// their items' attributes come with their own classes).
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "scene/kdvwrap.h"
#include "scene/objaxs.h"

// Every wrapper class this frame knows, by type name.
namespace zvx {
extern const ZvxClass Obj, ObjList, CamList, ShotObjList, ADCompensator, ShotMeta;
extern const ZvxClass Trk, TrkList, Mesh, MeshList, Lite, LiteList, Shot, ShotList, Scene, ExtraPt, ExtraPtList, Flex,
    FlexList, Curve, CurveList, Phase, PhaseList, PrefList, ColorPrefList, FolderPrefList, Note, NoteList;
}  // namespace zvx

// Makes the item wrapper of a row of a table kind. The frame installs the
// object maker; the classes of trackers, meshes, shots and the others install
// theirs when they land (until then an item wrapper of the base with its type
// name, description, comparison and queued deletion).
using ZvxItemMaker = KdvRef* (*)(KdvInterp* interp, int32_t row, int32_t line);
ZvxItemMaker SetZvxItemMaker(int32_t table, ZvxItemMaker maker);
KdvRef* ZvxMakeItem(KdvInterp* interp, int32_t table, int32_t row, int32_t line);

// A global list over every row of one table: count, index and lookup by the
// name attribute (-1: no lookup); table lists with user attributes answer
// "AddAttr", "RemAttr" and "DefAttr".
class ZvxTableListThing : public ZvxThing {
 public:
  ZvxTableListThing(KdvInterp* interp, int32_t line, const ZvxClass& cls, int32_t table, int32_t nameAttr,
                    int32_t userAttr);

 protected:
  ZvxThing* Copy() override;
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

  int32_t table_, nameAttr_, userAttr_;
};

// "Obj": every object row, cameras included.
class ZvxObjListThing : public ZvxTableListThing {
 public:
  ZvxObjListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxObjListThing(interp, line); }
};

// "Cam": the camera rows in row order; new makes a camera with its own shot.
class ZvxCamListThing : public ZvxThing {
 public:
  ZvxCamListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxCamListThing(interp, line); }
  int32_t Elements() override;
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
  KdvRef* Create() override;
};

// A shot's objects (its camera included); new makes a moving object on it.
class ZvxShotObjListThing : public ZvxThing {
 public:
  ZvxShotObjListThing(KdvInterp* interp, int32_t line, int32_t shot);

 protected:
  ZvxThing* Copy() override { return new ZvxShotObjListThing(interp, line, Row()); }
  int32_t Elements() override;
  int32_t ElementRow(int32_t i) override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  KdvRef* Create() override;
};

// Image metadata of a shot at the script frame: texts, or numbers when the
// numeric flag is set. Never an error.
class ZvxShotMetaThing : public ZvxThing {
 public:
  ZvxShotMetaThing(KdvInterp* interp, int32_t line, int32_t shot, int32_t numeric);

 protected:
  ZvxThing* Copy() override { return new ZvxShotMetaThing(interp, line, Row(), Index(1)); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
};

// The anamorphic-distance warp of an object at one frame, prepared when made
// (and afresh for a clone): "Compensate"(vector) and "Decompensate"(vector).
class ZvxADCompensatorThing : public ZvxThing {
 public:
  ZvxADCompensatorThing(KdvInterp* interp, int32_t object, int32_t mesh, int32_t scale, const Transform& t,
                        int32_t frame, int32_t line);
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override;
  const AnaDistWarp& Warp() const { return warp_; }

 protected:
  ZvxThing* Copy() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  int32_t mesh_, scale_, frame_;
  Transform t_;
  AnaDistWarp warp_;
};

// The text at (table, row, attr) into out, empty when none is stored; false
// without a document or for a negative row or attribute.
bool ZvxRowName(SceneDoc* doc, int32_t table, int32_t row, int32_t attr, Str& out);

// A script's "isSelected" = 0 on the current item: the cached tracker
// selection rebuilt, trackers and meshes deselected, the current item cleared.
void ZvxClearSelection(SceneDoc& doc);

// Defines the sixteen scene globals (unless minimal), then "frame",
// "axisMode", "rotOrder" and "null" from the document.
void RegisterSceneGlobals(KdvInterp& interp, bool minimal);

// Carries out the queued deletions of a run, kind by kind, highest row first
// (the lists sorted): notes, phases, trackers, meshes, extra points, lights,
// presets, splines, then objects with the active object kept active when it
// survives. Every change lands in the run's undo group.
void ApplySceneDeletions(KdvInterp& interp);
