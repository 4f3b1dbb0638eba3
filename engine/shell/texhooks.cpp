#include "shell/texhooks.h"

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "mesh/meshfile.h"
#include "mesh/meshtexture.h"
#include "solver/solverun.h"
#include "texture/mtgextract.h"
#include "texture/texjob.h"
#include "viewmodel/texpanel.h"

namespace {

// The solver's later steps with textures recomputed; the others are the
// hooks installed before.
class TextureSolveStepHooks : public SolveStepHooks {
 public:
  double SolveIndividualTrackers(Crank& c) override { return prev->SolveIndividualTrackers(c); }
  void SolveFlexes(SceneDoc& doc) override { prev->SolveFlexes(doc); }
  // Every mesh that creates a texture, on the solver's thread.
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    return zv::ComputeMeshTexture(doc, -1, cancel, nullptr) != 0 && !(cancel && cancel->load() != 0);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override { return prev->CleanUpTrackers(doc); }
  void RunPostSolveScript(SceneDoc& doc) override { prev->RunPostSolveScript(doc); }
  SolveStepHooks* prev = nullptr;
};

// The mesh readers load a mesh's texture file; the rest is the hooks' before.
class TextureLoadHooks final : public zv::MeshFileHooks {
 public:
  void Message(const char* text) override { prev->Message(text); }
  bool AskYesNo(const char* text) override { return prev->AskYesNo(text); }
  int32_t AskDeDupeMode(const char* text) override { return prev->AskDeDupeMode(text); }
  void SetCurrentMesh(SceneDoc& doc, int32_t mesh) override { prev->SetCurrentMesh(doc, mesh); }
  bool ImportFbxMesh(SceneDoc& doc, const char* path, int32_t& mesh) override {
    return prev->ImportFbxMesh(doc, path, mesh);
  }
  bool LoadMeshTextureFile(SceneDoc& doc, int32_t mesh) override { return zv::ReadMeshTextureFile(doc, mesh) != 0; }
  bool RunLidarDialog(SceneDoc& doc, zv::LidarReader& reader) override { return prev->RunLidarDialog(doc, reader); }
  zv::MeshFileHooks* prev = nullptr;
};

// The texture panel's "Run" and "Run All": the extraction under its progress job.
class TextureRunHooks final : public TexturePanelHooks {
 public:
  int32_t RunExtraction(SceneDoc& doc, int32_t mesh) override { return zv::RunTextureExtraction(doc, mesh); }
  TexturePanelHooks* prev = nullptr;
};

TextureSolveStepHooks gSteps;
TextureRunHooks gRun;
TextureLoadHooks gLoad;
int gInstalls = 0;

}  // namespace

void InstallTextureHooks() {
  if (gInstalls++ > 0) return;
  gSteps.prev = &CurrentSolveStepHooks();
  SetSolveStepHooks(&gSteps);
  gLoad.prev = zv::SetMeshFileHooks(&gLoad);
  gRun.prev = SetTexturePanelHooks(&gRun);
  RegisterMenuCommand(IDM_EDIT_UPDTXTR, [](SceneDoc& doc, int32_t) { zv::RunTextureExtraction(doc, -1); });
}

void UninstallTextureHooks() {
  if (gInstalls == 0 || --gInstalls > 0) return;
  RegisterMenuCommand(IDM_EDIT_UPDTXTR, nullptr);
  SetTexturePanelHooks(gRun.prev);
  zv::SetMeshFileHooks(gLoad.prev);
  SetSolveStepHooks(gSteps.prev);
}
