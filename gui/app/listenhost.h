// The remote-control listener's host in the program: verbs for the
// user-interface thread go to the main window as messages.
#pragma once

class ListenerProgramHooks;
class ListenerSceneHooks;

// Installs the host and start-up's listener step.
void InstallListenerHost();
void UninstallListenerHost();
// The scene and program verbs' hooks, which the table installs.
ListenerSceneHooks& ProgramListenerSceneHooks();
ListenerProgramHooks& ProgramListenerProgramHooks();
