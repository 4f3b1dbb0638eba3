// The Lights panel (dialog 132) over the panel logic of viewmodel/lightpanel.
#pragma once

// Registers the panel's dialog with the panel table.
void RegisterLightsPanel();
