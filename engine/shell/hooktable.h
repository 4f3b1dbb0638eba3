// The one table of the engine's hook interfaces: which implementation each
// has installed, what the program and batch runs install, and the issue that
// fills one still on its headless default. Batch runs install the engine's
// own implementations through InstallBatchHookTable; the program installs its
// window forms, derived from those, in its own table.
#pragma once

#include <string>
#include <vector>

struct HookProbe {
  const char* name;              // the interface
  std::string (*installed)();    // class of the installed implementation; "default" for the headless form
  const char* program;           // what the program installs ("default" when nothing does yet)
  const char* batch;             // what batch runs install
  const char* pending;           // the work that will fill a default, empty when none is due
};

const std::vector<HookProbe>& EngineHookProbes();

// Installs the engine's implementations (tracker layer, automatic tracking,
// key marks, batch tracking, blip and phase hooks); calls nest.
void InstallBatchHookTable();
void UninstallBatchHookTable();

// One line per probe: name, installed class and what the program installs,
// tab-separated.
std::string HookTableText();
// Writes HookTableText to the file named by ZENTROVUE_HOOK_DUMP when set.
void DumpHookTableIfAsked();
