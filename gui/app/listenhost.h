// The remote-control listener's host in the program: verbs for the
// user-interface thread go to the main window as messages.
#pragma once

class ListenerProgramHooks;
class ControlHooks;

// Installs the host and start-up's listener step.
void InstallListenerHost();
void UninstallListenerHost();
// The verbs' hooks, which the table installs.
ListenerProgramHooks& ProgramListenerProgramHooks();
// The executor's windows with the user-interface events the listener's clients snoop.
ControlHooks& ProgramListenerControlHooks();
