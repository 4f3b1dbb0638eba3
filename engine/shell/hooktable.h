// The engine's hook slots, probed by type: which form each holds, and the
// work that fills one still on its headless form; the batch table's rows and
// the check that holds an install table to the probes. Batch runs install the
// engine's own forms through InstallBatchHookTable; the program installs its
// window forms in its own table.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "foundation/hookrows.h"

const std::vector<HookProbe>& EngineHookProbes();

// The probes of the program's own interfaces (its window layer's), held to the
// tables beside the engine's by the install check and in HookTableText; the
// program sets them once, before its rows run.
void SetProgramHookProbes(std::span<const HookProbe> probes);

// The batch table's slot rows and its other installs.
std::span<const HookRow> BatchSlotRows();
std::span<const HookInstall> BatchHookRows();

// The install steps and checks of foundation/hookrows.h over the engine's
// probes and the program's.
void InstallRows(std::span<const HookRow> rows, HookRowsInstalled& state, std::vector<std::string>& faults);
void InstallHookRows(std::span<const HookInstall> rows, std::vector<std::string>& faults);
void KeepInstalledHooks();
void CheckInstalledHooks(HookSide side, std::vector<std::string>& faults);
std::string HookTableText();
void DumpHookTableIfAsked(const std::vector<std::string>& faults);

// Installs the engine's implementations, the batch table's rows; calls nest.
void InstallBatchHookTable();
// The same with a table above it (the program's) made in the same pass: each
// of its rows goes over the batch table's form of its slot, and every form
// that takes another slot's is given the one the two tables install there.
// The rows above are taken back by UninstallRows(above).
void InstallBatchHookTable(std::span<const HookRow> rowsAbove, HookRowsInstalled& above);
void UninstallBatchHookTable();
// The faults the batch table's rows (and those above it) gave at their last install.
const std::vector<std::string>& BatchHookFaults();
