// Creating scene items with the mouse in a 3-D view: primitive and custom
// meshes shaped by one to three drags, extra points and flexes. The whole
// creation, drags included, is one undo unit. Also the custom mesh library
// (the "Custom Meshes" folders) and the "Creation Object" menu's items.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
struct UiMenu;

// Creation types (the document's create_type); 14 and up: custom mesh
// type - 14 of the library.
enum : int32_t {
  CREATE_BOX = 0, CREATE_PYRAMID, CREATE_PLANE, CREATE_SPHERE, CREATE_CYLINDER, CREATE_CONE, CREATE_EARTHLING,
  CREATE_TEAPOT, CREATE_MATRIX, CREATE_EXTRA, CREATE_FLEX, CREATE_DISK, CREATE_DUMMYCAM, CREATE_HEMISPHERE,
  CREATE_CUSTOM = 14,
};
// The menu id of a creation type (custom: 56000 + i).
int32_t CreateTypeMenuId(int32_t type);
constexpr int32_t kCustomMeshMenuFirst = 56000;
constexpr int32_t kCustomMeshMax = 100;

// What the view under the mouse offers the creation.
class OCreator {
 public:
  virtual ~OCreator() = default;
  // The placement (world transform) for an item under a window point.
  virtual Transform PlaceAt(int32_t x, int32_t y) = 0;
  // The 3-D point under a window point; false when there is none.
  virtual bool PointAt(int32_t x, int32_t y, Vector& out) = 0;
  // Pixels per world unit at a window point.
  virtual double ScaleAt(int32_t x, int32_t y) = 0;
};

// What creation needs of meshes, flexes and the views. The base class is
// the headless form: rows are made in the scene, meshes get no geometry.
class CreateHooks {
 public:
  virtual ~CreateHooks() = default;
  virtual int32_t NewMesh(SceneDoc& doc);
  // Builds a primitive's geometry (reset: default segments); false when the
  // type has no generator.
  virtual bool RegenerateMesh(SceneDoc& doc, int32_t mesh, int32_t type, bool reset) {
    return (void)doc, (void)mesh, (void)type, (void)reset, false;
  }
  // Writes a built-in shape; false for a type without one.
  virtual bool LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t type) {
    return (void)doc, (void)mesh, (void)type, false;
  }
  // Reads a mesh file into the mesh; false with error set when it cannot.
  virtual bool ReadMeshFileByType(SceneDoc& doc, int32_t mesh, const char* path, std::string& error);
  virtual Transform MeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame);
  virtual void SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& xf);
  // The mesh's bounding box in its own coordinates; false when it has none.
  virtual bool GetMeshBBox(SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi);
  virtual int32_t NewFlex(SceneDoc& doc);
  // Makes the new mesh, extra point, flex or object the current item.
  virtual void SetCurrentThing(SceneDoc& doc, int32_t table, int32_t row);
  // The program-wide generator's next value (mixed into mesh colours).
  virtual int32_t NextRandom();
};

CreateHooks* SetCreateHooks(CreateHooks* hooks);
CreateHooks& CurrentCreateHooks();

// The creation's user interface: the refreshes, the cursor, Shift and the
// error message. The base class is the headless form.
class CreateUiHooks {
 public:
  virtual ~CreateUiHooks() = default;
  virtual void Refresh3DPanel(SceneDoc& doc) { (void)doc; }
  virtual void RefreshAll(SceneDoc& doc) { (void)doc; }
  virtual void WrapCursor() {}
  virtual bool ShiftDown() { return false; }
  // Tells the user why the creation ended.
  virtual void ShowError(SceneDoc& doc, const std::string& text) { (void)doc, (void)text; }
};

CreateUiHooks* SetCreateUiHooks(CreateUiHooks* hooks);
CreateUiHooks& CurrentCreateUiHooks();

// The four calls of a creation, in this order: the first press, every
// mouse move, every release (1 when finished and accepted) and the early
// end (a flex is finished, anything else cancelled).
void CreateAtPress(SceneDoc& doc, OCreator& creator, int32_t x, int32_t y);
void CreateDrag(SceneDoc& doc, OCreator& creator, int32_t x, int32_t y);
int32_t CreateRelease(SceneDoc& doc, int32_t x, int32_t y);
void CreateEnd(SceneDoc& doc);
// The stage of the creation under way (0 before the first release).
int32_t CreateStage();

// ---- custom mesh library ----
// The base name of a path: after the last "/" or "\" and a drive, without
// the extension (a "." followed only by digits, or by nothing, is kept).
std::string MeshBaseName(const std::string& path);
bool CompareMeshPaths(const std::string& a, const std::string& b);
std::vector<std::string>& CustomMeshLibrary();
void ScanMeshFolder(const std::string& folder);
// Rebuilds the library from the program's and the user's "Custom Meshes"
// folders (the user's is made when missing); sorted, at most 100.
void LoadCustomMeshList(SceneDoc& doc);
// Adds the library to the sub-menu whose first item is "Box" (once).
void AddCustomMeshMenuItems(SceneDoc& doc, UiMenu& menu);
// The check state of every creation item of that sub-menu.
std::vector<std::pair<int32_t, bool>> CreateTypeMenuChecks(SceneDoc& doc, const UiMenu& menu);
