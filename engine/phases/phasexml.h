// Phase files and the phase clipboard: a set of phases with their parameters,
// tracker sets and the connections among them as XML text (root element
// "PhaseClipboard"). Reading adds new rows with new RUIDs, renumbers the
// connections onto them and leaves the new phases selected. Files come from
// outside: unknown kinds and elements are skipped with a log line, parameter,
// key and pin numbers are bounded, connections to phases not in the file read
// as unconnected and a connection that would close a cycle is left open.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/xform.h"

class SceneDoc;

// Bounds on what a file may ask for.
constexpr int32_t kPhaseXmlMaxPins = 64;
constexpr int32_t kPhaseXmlMaxKeys = 100000;

// Writes every phase row (all) or the selected phases in selection order;
// positions relative to the group centre. Answers whether the file was written.
bool WritePhasesXml(SceneDoc& doc, const char* path, bool all);
// Adds the phases of the file centred on offset; false, with the scene
// unchanged, when the file is no XML or its root is not "PhaseClipboard".
bool ReadPhasesXml(SceneDoc& doc, const char* path, Point offset);

// The system clipboard as UTF-8 text. The base class is the headless form: a
// text held in memory.
class PhaseClipboardHooks {
 public:
  virtual ~PhaseClipboardHooks() = default;
  // False when the clipboard holds no text.
  virtual bool GetText(std::string& out);
  virtual void PutText(const std::string& text);

 private:
  std::string held_;
  bool has_ = false;
};
PhaseClipboardHooks* SetPhaseClipboardHooks(PhaseClipboardHooks* hooks);
PhaseClipboardHooks& CurrentPhaseClipboardHooks();

// "phaseclip.xml" in the user folder.
std::string PhaseClipFile();
// Writes the selection to the clipboard file and puts its text on the
// clipboard; a file that cannot be written or read back leaves the clipboard
// as it was (false).
bool CopyPhases(SceneDoc& doc);
// Writes the clipboard's text to the clipboard file (beside it, then renamed
// into place; a failed write keeps the old file and logs why) and reads it.
bool PastePhases(SceneDoc& doc, Point offset);
