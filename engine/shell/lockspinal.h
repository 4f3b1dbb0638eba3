// The lock controls' field-of-view and focal-length drags as spinal drags.
#pragma once

// Installs the spinal form of the lock controls' hooks (program and batch
// runs); Uninstall restores the one before.
void InstallLockControlsSpinal();
void UninstallLockControlsSpinal();
