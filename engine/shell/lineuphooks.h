// The lens panels' hooks of batch runs: "Align!" aligns the scene to the
// object's checklines (questions answered by the headless message boxes).
#pragma once

void InstallSceneLensUiHooks();
void UninstallSceneLensUiHooks();
