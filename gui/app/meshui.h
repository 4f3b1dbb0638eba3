// Message boxes for the mesh file readers, over the hooks the mesh table installed.
#pragma once

void InstallMeshFileUi();
void UninstallMeshFileUi();
