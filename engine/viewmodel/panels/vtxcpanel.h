// The portable half of the "Vertex Cache Control Panel": what its controls
// show for the mesh selection, the file pick with its axis mode and frame
// offset, and its commands, each one undo step.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

// Control ids of template 264.
constexpr int32_t IDD_VTXCACHE = 264;
constexpr int32_t IDC_VTXC_FNAME = 2520, IDC_VTXC_CLEAR = 2521, IDC_VTXC_SHOW = 2522, IDC_VTXC_ZUP = 2523,
                  IDC_VTXC_YUP = 2524, IDC_VTXC_FOFFSPN = 2526;

struct VtxCachePanelView {
  bool enabled = false;             // exactly one selected mesh
  std::string fileCaption = "Set file";
  bool yUp = false;
  int32_t offset = 0;
};
void VtxCachePanelState(const SceneDoc& doc, VtxCachePanelView& out);

// The axis mode a picked file gets: the preference vtcAxisMode, or when it is
// negative Z-up for ".pc2" files and Y-up for the others.
int32_t VtxCacheAxisForFile(const char* path);
// The frame offset a picked file gets from its start frame and frame count
// against the active shot (0 when it does not open).
int32_t VtxCacheOffsetForFile(SceneDoc& doc, const char* path);
// The file dialog from the mesh's current file; then the change. True when a
// file was chosen and applied (inside the caller's undo group).
bool ChooseVertexCacheFile(SceneDoc& doc, int32_t mesh);

// The panel's commands on the selected meshes ("Set file" and the offset
// need exactly one, "Clear" and the axis buttons at least one); false when
// the selection does not fit. Each opens and closes its undo step.
bool VtxCacheSetFileCommand(SceneDoc& doc);
bool VtxCacheClearCommand(SceneDoc& doc);
bool VtxCacheAxisCommand(SceneDoc& doc, bool yUp);
// The offset spinner's notification flags (1 begin, 2 change, 4 end, 8
// cancel) with its value.
void VtxCacheOffsetNotify(SceneDoc& doc, int32_t flags, double value);
// The folder of the one selected mesh's cache file, "" when none.
std::string VtxCacheFolderToShow(const SceneDoc& doc);
