// The hooks of the panels that the perspective views and the viewports call
// as well: the 3-D panel's and the lock controls'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;

// What the 3-D panel needs of the program (the perspective view opens the
// texture panel through it too).
// The base class is the headless form: questions answer their default, the
// texture panel and vertex-cache dialog are not available.
class ThreeDHooks {
 public:
  virtual ~ThreeDHooks() = default;
  // The box's answer: 0 OK/Yes, 1 No, 2 Cancel; buttons 0 OK+Cancel, 1 Yes+No+Cancel.
  virtual int32_t Ask(SceneDoc& doc, const char* text, int32_t buttons) {
    return (void)doc, (void)text, (void)buttons, 0;
  }
  // An information or warning box.
  virtual void Tell(SceneDoc& doc, const char* text) { (void)doc, (void)text; }
  virtual void Beep() {}
  // Opens the texture panel; false when the program has none.
  virtual bool OpenTexturePanel(SceneDoc& doc) { return (void)doc, false; }
  // Opens or closes the vertex-cache dialog for the mesh; false when the program has none.
  virtual bool ToggleVertexCacheDialog(SceneDoc& doc, int32_t mesh) { return (void)doc, (void)mesh, false; }
  // Alt, Ctrl and Shift as the spinner editing reads them.
  virtual bool AltDown() { return false; }
  virtual bool CtrlDown() { return false; }
  virtual bool ShiftDown() { return false; }
  // The creation under way has taken a view click.
  virtual bool CreationInProgress(SceneDoc& doc);
  // The custom primitive files of the creation list.
  virtual std::vector<std::string> CustomFiles(SceneDoc& doc);
};
ThreeDHooks* SetThreeDHooks(ThreeDHooks* hooks);
ThreeDHooks& CurrentThreeDHooks();

// What the lock controls need of spinal editing (the viewports drag through
// it too); the base is the headless form:
// no spinal drag opens.
class LockControlsHooks {
 public:
  virtual ~LockControlsHooks() = default;
  virtual int32_t SpinalBegin(SceneDoc& doc, int32_t kind) { return (void)doc, (void)kind, 0; }
  virtual int32_t SpinalDrag(SceneDoc& doc) { return (void)doc, 0; }
  virtual int32_t SpinalRelease(SceneDoc& doc) { return (void)doc, 0; }
  virtual int32_t SpinalAbort(SceneDoc& doc) { return (void)doc, 0; }
};
LockControlsHooks* SetLockControlsHooks(LockControlsHooks* hooks);
LockControlsHooks& CurrentLockControlsHooks();
