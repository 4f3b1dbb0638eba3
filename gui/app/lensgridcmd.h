// The lens-grid commands of the Shot menu (Create Lens Grid Trackers, Process
// Lens Grid) and the lens-preset question they ask.
#pragma once

// Installs the lens-preset question over the engine's lens-grid hooks and
// registers the two commands.
void InstallLensGridCommands();
