// Turning a picked file into a set-up shot: choosing and checking the file,
// measuring its images, writing the shot's defaults, the settings flow that
// ends in the shot information dialog, and the right eye of a stereo pair.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class SceneDoc;
class IFLReader;
struct ShotSetupRecord;

// Working record of one settings flow, shared with the shot dialogs.
struct ShotSetupRecord {
  void* dialog = nullptr;   // open shot information dialog, if any
  void* tooltip = nullptr;  // its tooltip window
  int32_t full = 1;         // 1 full dialog, 0 simplified
  Str imageName;
  int32_t nativeDepth = -1;  // depth code of the first frame as read
  int32_t frameBytes = 0;    // one processed frame (with alpha when kept); x2 for stereo
  int32_t alphaBytes = 0;
  int32_t frameCount = 0;  // in fields
  int32_t srcWidth = 0, srcHeight = 0;
  int32_t procWidth = 0, procHeight = 0;
  int32_t aspectWidth = 0, aspectHeight = 0;
  double sensorUnit = 1.0;  // 1 mm, 25.4 inches
  int32_t changingImages = 0;
  int32_t timeShift = 0;
  SceneDoc* doc = nullptr;
  int32_t shot = -1;
  int32_t fieldsPerFrame = 1;
};

// What the flows need of the user interface. The base class is the headless
// form: dialogs answer OK, nothing is drawn.
class ShotSetupHooks {
 public:
  virtual ~ShotSetupHooks() = default;
  // Runs the shot information dialog (rec.full: 1 full, 0 simplified);
  // answers 1 OK, 0 Cancel, 2 "More...".
  virtual int32_t ShowShotInfo(ShotSetupRecord& rec) {
    (void)rec;
    return 1;
  }
  // Shows or clears the long-opening note on the status line and title.
  virtual void IndexingMessage(SceneDoc& doc, bool done) { (void)doc, (void)done; }
  // Redraws the main views and refreshes the object selector and panels.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  virtual void FitTimeBar(SceneDoc& doc) { (void)doc; }
  // Moves the shot's roto control points from the old aspect to the current one.
  virtual void RescaleSplinesForAspect(SceneDoc& doc, int32_t shot, double oldAspect) {
    (void)doc, (void)shot, (void)oldAspect;
  }
  // The preset-name dialog; false when cancelled.
  virtual bool AskPresetName(Str& name) {
    (void)name;
    return false;
  }
  // The changing-images assistant: 1897, 1898, 1899 or 2 (cancel).
  virtual int32_t AskLensWorkflow(SceneDoc& doc) {
    (void)doc;
    return 1899;
  }
  // The survey list editor over the edited reader: 1 OK (after a
  // successful SurveyListAccept), 2 Cancel. Headless: OK when the list writes.
  virtual int32_t RunSurveyEditor(SceneDoc& doc, IFLReader& edited);
  // The status line and the error log.
  virtual void StatusText(const char* text) { (void)text; }
  virtual void ErrorLog(const char* text) { (void)text; }
};

ShotSetupHooks* SetShotSetupHooks(ShotSetupHooks* hooks);
ShotSetupHooks& CurrentShotSetupHooks();

// File dialog filters ("|"-separated description and pattern pairs).
extern const char kShotFilesFilter[];
extern const char kSceneOrImageFilter[];
extern const char kMoviePatterns[];
extern const char kImagePatterns[];

void InitShotSetupRecord(ShotSetupRecord& rec);
void ShowIndexingMessage(SceneDoc& doc, bool done);

// Chooses (when name is empty) and checks a file for a shot; a negative shot
// only chooses. 1 done, 0 failed or cancelled.
int32_t OpenShot(SceneDoc& doc, int32_t& shot, void* owner, Str& name, bool quiet);
// Makes the right-eye shot of the left one; 1 added, -1 not.
int32_t AddShot(SceneDoc& doc, void* owner, int32_t left, int32_t& right, Str& name);
// The settings flow; false when it failed or was cancelled.
bool RunShotSetup(SceneDoc& doc, int32_t shot, void* owner, int32_t changingImages, int32_t fullOnly);
// 0 cancelled or refused, 1 an image or movie, 2 a scene, 3 a .wdl file.
int32_t OpenSceneOrImage(SceneDoc& doc, Str& name, void* owner);
// Measures the record's images; with applyDefaults writes the shot's
// defaults (inside the caller's undo group).
bool MeasureShot(ShotSetupRecord& rec, bool applyDefaults);

// Fields per frame of an interlace code.
inline int32_t FieldsPerFrame(int32_t interlace) { return interlace == 1 || interlace == 2 ? 2 : 1; }
