// Texture extraction where the program and batch runs meet it: the solver's
// texture step after a solve and the "Update Textures now" command.
#pragma once

class SolveStepHooks;
namespace zv {
class MeshFileHooks;
class TextureHooks;
}

// The texture step over the solve-step hooks below, the texture files' loading
// over the mesh-file hooks below (their other answers stay), each made once
// over the first below given.
SolveStepHooks& TextureSolveStepForm(SolveStepHooks& below);
zv::MeshFileHooks& TextureLoadForm(zv::MeshFileHooks& below);
// Texture extraction without what the shot's garbage splines cover, the
// mesh's strokes painted and its texture file written.
zv::TextureHooks& RotoTextureForm();
// Serves "Update Textures now" (on), or takes it away.
void RegisterTextureCommand(bool on);
