// The remote-control listener's host in the program: verbs for the
// user-interface thread go to the main window as messages.
#pragma once

class ListenerProgramHooks;
class ControlHooks;

// Installs the host and the verbs of the main window and menus.
void InstallListenerHost();
void UninstallListenerHost();
// The verbs' hooks, which the table installs.
ListenerProgramHooks& ProgramListenerProgramHooks();
// The executor's windows with the user-interface events the listener's clients snoop.
ControlHooks& ProgramListenerControlHooks();
