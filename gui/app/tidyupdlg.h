// The script tidy-up dialog (238) over the script-folder verification.
#pragma once

class ScriptTidyUpHooks;

// The dialog that TidyUpScripts shows once installed.
ScriptTidyUpHooks& ProgramTidyUpDialog();
