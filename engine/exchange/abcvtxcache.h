// The Alembic side of the meshes' vertex caches: ".abc" caches open their
// archive and read their frames through the Alembic layer. The batch table's
// row installs it (the program runs that table too).
#pragma once

namespace zv {
class VtxCacheAbcHooks;
}

zv::VtxCacheAbcHooks& AbcVtxCacheForm();
