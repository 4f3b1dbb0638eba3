// What the phase kinds' buttons and parameter checks share: the views they
// redraw and blink, the root camera and frame limit of an object, the frame
// buttons, the clamp of a frame range to its object's shot and the stored
// tracker-set buttons.
#pragma once

#include <cstdint>
#include <vector>

class ObjectScene;
class PhaseNode;
class SceneDoc;

// What the phase buttons ask of the user interface. The base class is the
// headless form: it draws nothing.
class PhaseUiHooks {
 public:
  virtual ~PhaseUiHooks() = default;
  // Redraws the time bar and the views and refreshes every open panel.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  // Blinks the trackers in every view (the views keep the list as theirs).
  virtual void FlashViews(SceneDoc& doc, const std::vector<int32_t>& trackers) { (void)doc, (void)trackers; }
  // The trackers the user selected in the camera view, in the order picked;
  // the headless form names none (the selection cache's order is used).
  virtual std::vector<int32_t> PickedTrackers(SceneDoc& doc) { return (void)doc, std::vector<int32_t>(); }
  // A warning box titled "Zentrovue"; the headless form shows nothing.
  virtual void Warn(SceneDoc& doc, const char* text) { (void)doc, (void)text; }
};

// Installs the hooks (null restores the headless form); answers the previous ones.
PhaseUiHooks* SetPhaseUiHooks(PhaseUiHooks* hooks);
PhaseUiHooks& CurrentPhaseUiHooks();

// The regular scene's camera of object o (following OBJ_PARENT until an
// object is its own parent); -1 for no object or a broken chain.
int32_t PhaseRootCamera(const SceneDoc& doc, int32_t o);
// The same through a scene's object queries (a phase's view of the hierarchy).
int32_t PhaseRootOf(const ObjectScene& objects, int32_t o);
// The number of frames of object o's shot (fields for interlaced shots); 0
// when it has none.
int32_t PhaseShotFrames(const SceneDoc& doc, int32_t o);
// Keeps the frame parameters pa <= pb inside the main object's shot, in the
// order: pa below 0, pb below pa (pa pulled down), pa past the end, pb below
// pa, pb past the end. Nothing without a main object.
void ClampPhaseFrameParams(PhaseNode& ph, int32_t pa, int32_t pb);
// Sets parameter p to the document's current frame as one undo step "Set
// frame from current", leaves the phase unsolved and applies its parameter
// checks; then redraws.
void SetPhaseFrameFromCurrent(PhaseNode& ph, int32_t p);

// The stored tracker-set buttons: 0 stores the active object's selected
// trackers, 1 blinks the stored ones, 2 selects them in the scene (undo
// names as given). Answers false for another button number.
bool PhaseTrackerSetButton(PhaseNode& ph, int32_t button, const char* storeName, const char* selectName);
