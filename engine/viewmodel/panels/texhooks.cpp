/*
 * Connects texture extraction to the solver, the mesh readers and the menu by way of hook objects.
 * Two of the classes wrap the hooks below them: each replaces one answer and forwards the others,
 * and as they keep only a reference, the object below must outlive them. The third serves
 * extraction itself, turning a shot's garbage splines into outlines and passing stroke painting
 * and file writing on to the mesh texture code. The functions at the end hand out these objects
 * and register or remove the menu command.
 */
#include "viewmodel/panels/texhooks.h"

#include <memory>

#include "commands/cmdids.h"
#include "foundation/hookform.h"
#include "commands/menucmd.h"
#include "mesh/meshfile.h"
#include "mesh/meshtexture.h"
#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "solver/solverun.h"
#include "texture/mtgextract.h"
#include "texture/texjob.h"
#include "viewmodel/panels/texpanel.h"

// Outside the anonymous namespace, so that the hook table names it plainly.
// Texture extraction leaves out what the shot's garbage splines cover, paints
// the mesh's strokes and writes its texture file.
class RotoTextureHooks final : public zv::TextureHooks {
 public:
  // Appends one outline for each spline of the shot that passes the tests in the loop. Since out
  // is emptied first, a shot number outside the table gives an empty list, not the outlines of an
  // earlier call.
  void GarbageOutlines(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<zv::GarbageOutline>& out) override {
    out.clear();
    if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return;
    RotoAxs roto(doc);
    const int32_t n = ShotRow(doc, shot).SplineCount();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t s = ShotRow(doc, shot).SplineAt(i);
      if (s < 0 || s >= roto.GetSplineCount()) continue;
      // A spline with an object number of 0 or more is left out; a negative number or a cell that
      // is not an int keeps it. The type is tested first so that GetInt reads only int cells.
      if (doc.GetSafeType(A_SPLINE, s, SPLINE_OBJ) == DT_INT && doc.GetInt(A_SPLINE, s, SPLINE_OBJ) >= 0) continue;
      if (doc.GetSafeType(A_SPLINE, s, SPLINE_IGNORE) == DT_INT && doc.GetInt(A_SPLINE, s, SPLINE_IGNORE) != 0)
        continue;
      ::SplineOutline o;
      // The outline is taken at the given frame, so the result holds for that frame only.
      if (!EnabledSplineOutline(doc, s, frame, kSplineOutlineTolerance, o)) continue;
      zv::GarbageOutline g;
      g.invert = o.inverted != 0;
      g.h = o.xscale, g.k = o.yscale;
      g.box[0] = o.minX, g.box[1] = o.minY, g.box[2] = o.maxX, g.box[3] = o.maxY;
      g.pts = o.points;
      out.push_back(std::move(g));
    }
  }
  void PaintMeshStrokes(SceneDoc& doc, int32_t mesh, float* texels, int32_t w, int32_t h) override {
    zv::PaintMeshStrokes(doc, mesh, texels, w, h, false);
  }
  bool SaveMeshTextureFile(SceneDoc& doc, int32_t mesh) override { return zv::SaveMeshTextureFile(doc, mesh); }
};

namespace {

// The solver's later steps with textures recomputed; the others are the
// hooks below.
class TextureSolveStepHooks : public SolveStepHooks {
 public:
  explicit TextureSolveStepHooks(SolveStepHooks& below) : below_(below) {}
  double SolveIndividualTrackers(Crank& c) override { return below_.SolveIndividualTrackers(c); }
  void SolveFlexes(SceneDoc& doc) override { below_.SolveFlexes(doc); }
  // Every mesh that creates a texture, on the solver's thread.
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    // The cancel word is read again after the run, so a run that returns nonzero with cancel set
    // still counts as not done. A null cancel is allowed.
    return zv::ComputeMeshTexture(doc, -1, cancel, nullptr) != 0 && !(cancel && cancel->load() != 0);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override { return below_.CleanUpTrackers(doc); }
  void RunPostSolveScript(SceneDoc& doc) override { below_.RunPostSolveScript(doc); }

 private:
  SolveStepHooks& below_;
};

// The mesh readers load a mesh's texture file; the rest is the hooks' below.
class TextureLoadHooks final : public zv::MeshFileHooks {
 public:
  explicit TextureLoadHooks(zv::MeshFileHooks& below) : below_(below) {}
  void Message(const char* text) override { below_.Message(text); }
  bool AskYesNo(const char* text) override { return below_.AskYesNo(text); }
  int32_t AskDeDupeMode(const char* text) override { return below_.AskDeDupeMode(text); }
  void SetCurrentMesh(SceneDoc& doc, int32_t mesh) override { below_.SetCurrentMesh(doc, mesh); }
  bool ImportFbxMesh(SceneDoc& doc, const char* path, int32_t& mesh) override {
    return below_.ImportFbxMesh(doc, path, mesh);
  }
  bool LoadMeshTextureFile(SceneDoc& doc, int32_t mesh) override { return zv::ReadMeshTextureFile(doc, mesh) != 0; }
  bool RunLidarDialog(SceneDoc& doc, zv::LidarReader& reader) override { return below_.RunLidarDialog(doc, reader); }

 private:
  zv::MeshFileHooks& below_;
};

}  // namespace

SolveStepHooks& TextureSolveStepForm(SolveStepHooks& below) { return HookFormOver<TextureSolveStepHooks>(below); }

zv::MeshFileHooks& TextureLoadForm(zv::MeshFileHooks& below) { return HookFormOver<TextureLoadHooks>(below); }

// Registering a null handler under the same id is what takes the command away.
void RegisterTextureCommand(bool on) {
  if (on)
    RegisterMenuCommand(IDM_EDIT_UPDTXTR, [](SceneDoc& doc, int32_t) { zv::RunTextureExtraction(doc, -1); });
  else
    RegisterMenuCommand(IDM_EDIT_UPDTXTR, nullptr);
}

// The object is made at the first call and shared by all callers, who must not delete it.
zv::TextureHooks& RotoTextureForm() {
  static RotoTextureHooks form;
  return form;
}
