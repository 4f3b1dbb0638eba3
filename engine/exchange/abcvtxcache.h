// The Alembic side of the meshes' vertex caches: ".abc" caches open their
// archive and read their frames through the Alembic layer. Installed by both
// hook tables.
#pragma once

void InstallAbcVtxCacheHooks();
void UninstallAbcVtxCacheHooks();
