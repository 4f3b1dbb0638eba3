// Typed scene access: the SceneDb typed value helpers (declared with the
// database) together with the types and table layout they are used with.
#pragma once

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
