// The menu commands of the script run-time: the script menus' ranges, "Export
// Again", "Find new scripts", "Tidy up scripts" and the script folders.
#pragma once

#include <cstdint>

#include "commands/cmdids.h"
#include "commands/keymap.h"
#include "viewmodel/panels/solverpanel.h"

class SceneDoc;

// Main-menu commands that run a shipped tool script of a given title.
struct ToolScriptCommand {
  int32_t id;
  const char* title;
};
constexpr ToolScriptCommand kToolScriptCommands[] = {
    {IDM_TRACK_FINDERRA, "Find Erratic Trackers script"}, {IDM_TRACK_APRILTAG, "AprilTags Detector Script"},
    {IDM_SHOT_ADDRENDER, "Add Render Camera script"},      {IDM_SHOT_LENSMASTER, "Lens Master Calibration"},
    {IDM_SHOT_RECTIFYGRID, "Rectify Lens Grid script"},
};

// Registers the commands (those above included) and serves the four script ranges.
void RegisterScriptMenuCommands();
// Set by a rescan: the menus hold the old lists until they are built again.
extern bool ScriptMenusStale;
// The script-folder verification, then the three scan steps; the lens files,
// colour maps and the key map's script actions follow the new lists. tidy:
// "Tidy up scripts" (the verification's dialog shown in any case).
void RescanScripts(SceneDoc& doc, bool tidy);
// The lens files of the last script-folder scan in the lens-map cache, under
// the preferences' map suffix (start-up, "Find new scripts", "Tidy up scripts").
void ScanLensFilesStep();
// The titles of the exporter, importer and tool lists, in menu order.
ScriptMenuNames CurrentScriptMenuNames();

// The panels' requests for tool scripts by title, through PostRunScript.
class ScriptSolverPanelHooks : public SolverPanelHooks {
 public:
  int32_t PostRunScript(SceneDoc& doc, const char* title) override;
};
