// Whole-solution moves for the item handles and for mesh alignment: the
// scene-document move of an object with everything that hangs on it.
#pragma once

// Installs the moves over the current item and alignment hooks (counted;
// each install is undone by one uninstall).
void InstallMoveObjectHooks();
void UninstallMoveObjectHooks();
