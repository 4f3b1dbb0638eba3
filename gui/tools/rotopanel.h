// The Roto panel (dialog 137) over the panel logic of viewmodel/rotopanel,
// with the camera view's roto overlay while it is open.
#pragma once

// Registers the panel's dialog with the panel table.
void RegisterRotoPanel();
