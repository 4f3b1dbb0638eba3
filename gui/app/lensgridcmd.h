// The lens-grid commands of the Shot menu (Create Lens Grid Trackers, Process
// Lens Grid) and the lens-preset question they ask.
#pragma once

class DocHooks;
class LensGridSceneHooks;

// The lens-preset question over the engine's lens-grid hooks.
LensGridSceneHooks& ProgramLensGridSceneHooks(DocHooks& doc);
// Registers the two commands.
void RegisterLensGridCommands();
