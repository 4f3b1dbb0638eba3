// The remote-control listener's host in the program: verbs for the
// user-interface thread go to the main window as messages.
#pragma once

// Installs the host and start-up's listener step.
void InstallListenerHost();
void UninstallListenerHost();
