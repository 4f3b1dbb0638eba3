// Whole-solution moves for the item handles and for mesh alignment: the
// scene-document move of an object with everything that hangs on it.
#pragma once

class ThingHooks;
namespace zv {
class MeshAlignHooks;
}

// The move over the current item's hooks below (their other answers stay),
// made once over the first below given; the alignment's move.
ThingHooks& SceneMoveThingForm(ThingHooks& below);
zv::MeshAlignHooks& SceneMoveAlignForm();
