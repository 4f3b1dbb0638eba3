// The progress dialog (template 186) of long engine jobs, and the UV map
// commands that use it.
#pragma once

class ProgressJobHooks;

// The dialog as the engine's progress-job hook.
ProgressJobHooks& ProgramProgressHooks();
// Serves "Write Distortion Maps" and the two UV map sequence commands.
void RegisterProgressCommands();
