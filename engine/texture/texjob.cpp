/*
 * Wraps the texture computation in a progress job and, if the caller holds no undo group, in an
 * undo group that is accepted on success and abandoned otherwise.
 */
#include "texture/texjob.h"

#include <atomic>

#include "foundation/progjob.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "texture/mtgextract.h"

namespace zv {

std::string TextureJobTitle(SceneDoc& doc, int32_t mesh) {
  if (mesh < 0) return "Texture extract all in progress";
  Str name;
  // A mesh number past the table leaves the name empty, and the title then starts at the colon.
  if (mesh < TableRows(doc, A_MESH)) name = MeshRow(doc, mesh).Name();
  return std::string(name.Text() ? name.Text() : "") + ": Texture extraction in progress";
}

int32_t RunTextureExtraction(SceneDoc& doc, int32_t mesh, ParallelTaskPool* pool) {
  std::atomic<double> progress{0};
  std::atomic<int32_t> cancel{0};
  ProgressJob job;
  job.title = TextureJobTitle(doc, mesh);
  job.progress = &progress;
  job.cancel = &cancel;
  // The scene is changed by the worker alone while the caller waits.
  return RunProgressJob(job, [&]() -> int32_t {
    // Read before BeginUndo and kept, so that the group is closed here only if it was opened here.
    const bool own = doc.holding == 0;
    doc.background_job = 1;
    if (own) doc.BeginUndo();
    const int32_t r = ComputeMeshTexture(doc, mesh, &cancel, &progress, pool);
    // A cancel request counts even when the computation itself reports success.
    const bool ok = r != 0 && cancel.load() == 0;
    if (ok) progress.store(100.0);
    if (own) {
      if (ok)
        doc.AcceptUndo("Compute textures");
      else
        doc.AbandonUndo();
    }
    doc.background_job = 0;
    return ok ? 1 : 0;
  });
}

}  // namespace zv
