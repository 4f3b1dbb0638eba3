// Typed scene access: the SceneDb typed value helpers (declared with the
// database) together with the types and table layout they are used with.
#pragma once

#include "foundation/str.h"
#include "foundation/xform.h"
#include "scene/scene.h"
#include "scene/schema.h"
