// The whole scene as scripts see it ("Scene"): program facts, the play range
// and display state, file names, preferences, the selection and the plain
// scene attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "scene/kdvattr.h"
#include "scene/kdvwrap.h"

extern const AttrDesc kSceneAttrs[];

// What the Scene needs of the program's windows and screen. The base is the
// headless form: texts kept in memory, one 1920 by 1080 monitor.
class ZvxSceneHooks {
 public:
  virtual ~ZvxSceneHooks() = default;
  virtual void GetClipboardText(Str& out) { out.Assign(clipboard_.c_str()); }
  virtual void PutClipboardText(const char* text) { clipboard_ = text ? text : ""; }
  virtual void GetStatusText(Str& out) { out.Assign(status_.c_str()); }
  virtual void SetStatusText(const char* text) { status_ = text ? text : ""; }
  // Release of the scene file the open scene came from: the version the last
  // opening recorded, as a release number, while the scene is the one it
  // opened; 0 for a new scene or another one since.
  virtual int32_t ReleaseAsWritten(SceneDoc& doc);
  // The note being edited (the notes editor's current note) was set to an
  // existing note: an open editor shows it.
  virtual void ShowEditedNote(SceneDoc& doc) { (void)doc; }
  // Hands an address or document to the shell's open verb. Headless: nothing.
  virtual void OpenInBrowser(const char* address) { (void)address; }
  // The simple system beep. Headless: the sound hooks' beep.
  virtual void Beep();
  // Every solver-output view scrolled to its last line. Headless: none.
  virtual void ScrollSolverViews(SceneDoc& doc) { (void)doc; }
  // The window that owns dialogs and progress boxes the scripts open.
  // Headless: none.
  virtual void* DialogOwner() { return nullptr; }
  // A shot's "Render": the program's save-sequence dialog; headless, the
  // shot's stored output settings written at once. 1 when written.
  virtual int32_t RenderShot(SceneDoc& doc, int32_t shot);
  // The monitors; monitor k's rectangle: left, top, right, bottom, false when
  // there is none.
  virtual int32_t MonitorCount() { return 1; }
  virtual bool MonitorRect(int32_t k, int32_t rect[4]);

  // Document state that the program keeps beside the scene; the headless
  // form keeps it here: the four alternative play ranges (start, end), the
  // undo branch name and the preferences' multi-export list.
  int32_t altRange[8] = {};
  std::string branchName, multiExportPref;
  // The TCP port of "HTTP_Get" and "HTTP_Post" (80; a test server's elsewhere).
  int32_t httpPort = 80;

 private:
  std::string clipboard_, status_;
};
ZvxSceneHooks* SetZvxSceneHooks(ZvxSceneHooks* hooks);
ZvxSceneHooks& CurrentZvxSceneHooks();

class ZvxSceneThing : public ZvxThing {
 public:
  ZvxSceneThing(KdvInterp* interp, int32_t line);

  // The methods of meshes, scene exchange, images, colour maps, lens files,
  // presets and textures, reached once the dispatch matched name and
  // arguments: a result, or null with done set to this when the call was
  // taken (a null answer or a reported error). Null with done left alone
  // declines the call and the dispatch searches on.
  KdvRef* IoCall(const char* name, Tab<KdvRef*>& args, int32_t line, KdvRef*& done);

 protected:
  ZvxThing* Copy() override { return new ZvxSceneThing(interp, line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
  // Picks the method by name, argument count and kinds; no match gives the
  // base's "Call, but not a function, or no member functions".
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;

 private:
  KdvRef* FileCall(int32_t method, Tab<KdvRef*>& args, int32_t line);
  KdvRef* WorkCall(int32_t method, Tab<KdvRef*>& args, int32_t line);
  KdvRef* DataCall(const char* name, Tab<KdvRef*>& args, int32_t line);
};

// The Scene's method table, in the order the dispatch tries it: the name,
// the argument kinds ('s' string, 'n' number, 'v' vector, 'o' any value but
// null, 'x' any value or null, a final '*' any further arguments) and the
// group that serves it ('f' files and preferences, 'i' import and images,
// 'w' work and views, 'd' data and web).
struct ZvxSceneMethod {
  const char* name;
  const char* pattern;
  char group;
  int32_t method;
};
extern const ZvxSceneMethod kZvxSceneMethods[];
extern const int32_t kZvxSceneMethodCount;
// The names in a folder that a pattern's last part ("*" and "?") matches, in
// listing order, without "." and ".."; "*.*" matches every name.
std::vector<std::string> ZvxListDirectory(const char* pattern);
// The file dialogs' filter for a description and space-separated extensions:
// "label|patterns" ("*.*" for none).
std::string ZvxFileFilter(const char* description, const char* extensions);
// Whether the arguments fit a pattern of the table.
bool ZvxArgsMatch(const char* pattern, Tab<KdvRef*>& args);
