// The one table of the engine's hook interfaces: which implementation each
// has installed, what the program and batch runs install, and the work that
// fills one still on its headless default; the batch table's rows of installs
// and the check that holds an install table to the probes. Batch runs install
// the engine's own implementations through InstallBatchHookTable; the program
// installs its window forms in its own table.
#pragma once

#include <span>
#include <string>
#include <typeinfo>
#include <vector>

struct HookProbe {
  const char* name;              // the interface
  std::string (*installed)();    // class of the installed implementation; "default" for the headless form
  const char* program;           // what the program installs ("default" when nothing does yet)
  const char* batch;             // what batch runs install
  const char* pending;           // the work that will fill a default, empty when none is due
};

const std::vector<HookProbe>& EngineHookProbes();

// The probes of the program's own interfaces (its window layer's), held to the
// tables beside the engine's by the install check and in HookTableText; the
// program sets them once, before its rows run.
void SetProgramHookProbes(std::span<const HookProbe> probes);
// The class name a probe answers: "default" when the installed object is of
// the interface's own class, else the installed class without namespaces.
std::string HookClassName(const std::type_info& installed, const std::type_info& iface);

// One row of an install table: what it is, the interfaces it installs as the
// probes name them (comma-separated; "^Name" for one it installs over an
// earlier row's form, which it forwards to; empty for a row that only
// registers commands or fills a hook no probe reads), its install and its
// uninstall (null: nothing to take back).
struct HookInstall {
  const char* what;
  const char* interfaces;
  void (*install)();
  void (*uninstall)();
};

// Which column of the probes a table is held to.
enum class HookSide { batch, program };

// The batch table's rows.
std::span<const HookInstall> BatchHookRows();

// Runs the rows in order, adding a fault for an interface two rows name
// plainly (one installed twice), for a "^" with no earlier row's form under
// it, and for an interface a row installs without naming it.
void InstallHookRows(std::span<const HookInstall> rows, std::vector<std::string>& faults);
// Runs the rows' uninstalls in the reverse order.
void UninstallHookRows(std::span<const HookInstall> rows);
// Adds a fault for every probe whose installed class is not what the side's
// column names: one left on its headless default, or another class.
void CheckInstalledHooks(HookSide side, std::vector<std::string>& faults);

// Installs the engine's implementations, the batch table's rows; calls nest.
void InstallBatchHookTable();
void UninstallBatchHookTable();
// The faults the batch table's rows gave at their last install.
const std::vector<std::string>& BatchHookFaults();

// One line per probe: name, installed class and what the program installs,
// tab-separated.
std::string HookTableText();
// Writes HookTableText to the file named by ZENTROVUE_HOOK_DUMP when set,
// then a line "fault", the text, for each fault given.
void DumpHookTableIfAsked(const std::vector<std::string>& faults);
