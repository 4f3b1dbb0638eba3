// The progress dialog (template 186) of long engine jobs, and the UV map
// commands that use it.
#pragma once

// Installs the dialog as the engine's progress-job hook and serves "Write
// Distortion Maps" and the two UV map sequence commands.
void InstallProgressDialog();
