// A node that answers scene queries by asking another scene: each query of
// the list in bundle/solvescene.inc that names a row kind goes to the scene
// Source picks for the shot, object or tracker it is about (FWD_MAIN: the
// queries the node's main input answers whatever they ask about). Written once here for every node that
// passes queries on; a kind overrides the queries it answers itself.
#pragma once

#include <memory>

#include "phases/phasenode.h"

// The scene a forwarded query goes to, with the node built for it when the
// source made one (released when the query has its answer).
struct SceneSource {
  SolveScene* scene = nullptr;
  std::unique_ptr<PhaseNode> owned;
  SolveScene* operator->() const { return scene; }
};

// Keeps x for a query the list passes on (by a row kind or MAIN), drops it for NONE.
#define ZV_FORWARDED_MAIN(x) x
#define ZV_FORWARDED_SHOT(x) x
#define ZV_FORWARDED_OBJ(x) x
#define ZV_FORWARDED_TRK(x) x
#define ZV_FORWARDED_NONE(x)

class ForwardScene : public PhaseNode {
 public:
  using PhaseNode::PhaseNode;
  enum : int32_t { FWD_MAIN, FWD_SHOT, FWD_OBJ, FWD_TRK };

#define ZV_SCENE(how, by, ret, name, params, key, args, neutral) \
  ZV_FORWARDED_##by(ret name params override { return Source(FWD_##by, key)->name args; })
#define ZV_SCENE_ALL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_ALL
#undef ZV_SCENE

 protected:
  // The scene that answers a query about row `key` of the kind (FWD_*).
  virtual SceneSource Source(int32_t by, int32_t key) const = 0;
};
