/*
 * Fills the panel from the one selected mesh and turns file picks, clears, axis switches and
 * spinner drags into changes of the meshes' vertex cache settings. The button commands check the
 * selection and doc.holding first, then change the meshes between BeginUndo and AcceptUndo and
 * flush the mesh caches afterwards; a pick that comes to nothing is abandoned instead. The offset
 * spinner spreads one undo step over several calls, with gDrag holding its state between them.
 */
#include "viewmodel/panels/vtxcpanel.h"

#include <strings.h>

#include <cmath>
#include <vector>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/vtxcache.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/thingmesh.h"

namespace {

std::string MeshText(const SceneDoc& doc, int32_t m, int32_t a) {
  // The type is tested first, so an attribute that holds no string reads as empty.
  if (MeshRow(doc, m).Type(a) != DT_STR) return "";
  Str s = MeshRow(doc, m).Text(a);
  return s.Text() ? s.Text() : "";
}

bool OneSelected(const SceneDoc& doc, int32_t& mesh) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  mesh = sel.size() == 1 ? sel[0] : -1;
  return mesh >= 0 && mesh < zv::NMesh(doc);
}

// open is true only while a spinner drag of this panel has its undo step open; name becomes that
// step's label.
struct OffsetDrag {
  bool open = false;
  std::string name;
};
OffsetDrag gDrag;

const char kFilter[] =
    "Vertex Cache Files|*.abc;*.mcx;*.mdd;*.pc2|3dsmax .pc2 Files|*.pc2|Alembic .abc Files|*.abc|"
    "Lightwave .mdd Files|*.mdd|Maya .mcx Files|*.mcx";

}  // namespace

void VtxCachePanelState(const SceneDoc& doc, VtxCachePanelView& out) {
  out = VtxCachePanelView();
  int32_t m = -1;
  if (!OneSelected(doc, m)) return;
  out.enabled = true;
  const std::string file = MeshText(doc, m, MESH_VCFILE);
  if (!file.empty()) {
    std::string name, ext;
    zv::SplitMeshPath(file.c_str(), nullptr, nullptr, &name, &ext);
    out.fileCaption = name + ext;
  }
  out.yUp = MeshRow(doc, m).Int(MESH_VCAXISMODE, 0) != 0;
  out.offset = MeshRow(doc, m).VertexCacheOffset();
}

// A positive preference counts as 1, so 5 gives 1 and 0 gives 0. Below zero the extension decides,
// whatever its case: "A.PC2" gives 0 and "a.abc" gives 1.
int32_t VtxCacheAxisForFile(const char* path) {
  const int32_t pref = PrefInt(PREF_vtcAxisMode, -1);
  if (pref >= 0) return pref ? 1 : 0;
  return strcasecmp(zv::MeshFileExtension(path).c_str(), ".pc2") == 0 ? 0 : 1;
}

int32_t VtxCacheOffsetForFile(SceneDoc& doc, const char* path) {
  zv::VtxCache c;
  if (!c.Open(path)) return 0;
  const int32_t f = c.StartFrame(), n = c.Frames();
  const int32_t shot = doc.activeShot;
  const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  const int32_t intlc = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  const int64_t media = int64_t(ShotRow(doc, shot).FrameCount()) * (intlc == 1 || intlc == 2 ? 2 : 1);
  // A cache as long as the whole media keeps its own start frame; this is tested before the shot
  // range. With media of 100 frames and a shot from 10 to 59, a cache starting at 0 gets 0 for 100
  // frames, -10 for 50 frames or fewer, and 0 for 70.
  if (n == media) return f;
  if (n <= int64_t(last) - first + 1) return f - first;
  return f;
}

bool ChooseVertexCacheFile(SceneDoc& doc, int32_t mesh) {
  Str path;
  path.Assign(MeshText(doc, mesh, MESH_VCFILE).c_str());
  std::string start;
  if (path.Len() == 0 && AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_IMPORT) == DT_STR) {
    Str t;
    AppPrefs->GetString(t, PREF_FOLDER, PREF_FOLDER_IMPORT);
    start = t.Text() ? t.Text() : "";
  }
  if (!CurrentDocHooks().AskFileName(doc, false, path, kFilter, "Select Vertex Cache File", start.c_str())) return false;
  if (path.Len() == 0 || path.Len() >= 260) return false;
  const int32_t axis = VtxCacheAxisForFile(path.Text());
  const int32_t offset = VtxCacheOffsetForFile(doc, path.Text());
  zv::ApplyVtxCacheChange(doc, mesh, path.Text(), axis, offset);
  return true;
}

bool VtxCacheSetFileCommand(SceneDoc& doc) {
  int32_t m = -1;
  if (!OneSelected(doc, m) || doc.holding) return false;
  // Opened before the dialog, because ChooseVertexCacheFile applies its change inside this step.
  doc.BeginUndo();
  if (ChooseVertexCacheFile(doc, m)) {
    doc.AcceptUndo("Set vertex cache");
    ::FlushMeshCaches(doc);
    return true;
  }
  doc.AbandonUndo();
  return false;
}

bool VtxCacheClearCommand(SceneDoc& doc) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.empty() || doc.holding) return false;
  doc.BeginUndo();
  for (int32_t m : sel) MeshEdit(doc, m).SetVertexCacheFile("");
  doc.AcceptUndo("Clear vertex cache");
  zv::PruneVtxCaches(doc);
  ::FlushMeshCaches(doc);
  return true;
}

bool VtxCacheAxisCommand(SceneDoc& doc, bool yUp) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.empty() || doc.holding) return false;
  doc.BeginUndo();
  for (int32_t m : sel) zv::ApplyVtxCacheChange(doc, m, nullptr, yUp ? 1 : 0, zv::kKeepVtxCacheOffset);
  doc.AcceptUndo("Set axis-up mode");
  ::FlushMeshCaches(doc);
  return true;
}

void VtxCacheOffsetNotify(SceneDoc& doc, int32_t flags, double value) {
  if (flags == 8) {
    if (gDrag.open && doc.holding) {
      doc.RollbackSubUndo();
      doc.AbandonUndo();
    }
    gDrag = OffsetDrag();
    ::FlushMeshCaches(doc);
    return;
  }
  // The flags are separate bits here, so one call with 7 begins, changes and ends a drag.
  if (flags & 1) {
    if (doc.holding) return;  // another change is open
    doc.BeginUndo();
    doc.MarkSubUndo();
    gDrag.open = true;
    gDrag.name = "Unknown?";
  }
  if (!gDrag.open) return;
  if (flags & 2) {
    // Goes back to the mark, so each value is applied to the state before the drag and the changes
    // do not pile up.
    doc.RollbackSubUndo();
    int32_t m = -1;
    if (OneSelected(doc, m) && std::isfinite(value)) {
      // Halves go to the even number in the default rounding mode, 2.5 to 2. The limits keep the
      // cast inside int32_t.
      const double r = std::nearbyint(value);
      const int32_t v = static_cast<int32_t>(r < -10000000 ? -10000000 : r > 10000000 ? 10000000 : r);
      zv::ApplyVtxCacheChange(doc, m, nullptr, -1, v);
      gDrag.name = "Set vtxc cache offset";
    } else {
      gDrag.name = "Unknown?";
    }
  } else {
    gDrag.name = "Unknown?";
  }
  if (flags & 4) {
    doc.AcceptUndo(gDrag.name.c_str());
    gDrag = OffsetDrag();
  }
}

std::string VtxCacheFolderToShow(const SceneDoc& doc) {
  int32_t m = -1;
  if (!OneSelected(doc, m)) return "";
  const std::string file = MeshText(doc, m, MESH_VCFILE);
  if (file.empty()) return "";
  std::string drive, rest = file;
  // "C:\caches\a.abc" gives "C:\caches\", "C:a.abc" gives "C:" and "a.abc" gives an empty text.
  if (file.size() >= 2 && file[1] == ':') drive = file.substr(0, 2), rest = file.substr(2);
  const size_t slash = rest.find_last_of("/\\");
  return drive + (slash == std::string::npos ? std::string() : rest.substr(0, slash + 1));
}
