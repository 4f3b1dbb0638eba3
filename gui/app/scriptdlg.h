// The script dialog window: dialog 151 filled with one row per item of a
// script's dialog object, shown modally by "Show" or kept open by "Detach".
#pragma once

class ScriptDialogHooks;

ScriptDialogHooks& ProgramScriptDialogHooks();
