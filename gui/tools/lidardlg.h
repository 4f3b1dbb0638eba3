// The "Lidar Reader Settings" dialog: the file's estimate, the point budget,
// axis and colour modes and recentring, then the reading with progress and
// Cancel.
#pragma once


class SceneDoc;
namespace zv {
class LidarReader;
}

constexpr int IDD_LIDAR = 1221;  // 221 is taken by the video compression dialog
constexpr int LDC_FILE = 1333, LDC_ESTIMATE = 2190, LDC_BUDGET = 2191, LDC_RECENTER = 2172, LDC_AXES = 1121,
              LDC_COLOR = 2173, LDC_PROGRESS = 1338, LDC_PERCENT = 1341;

// Runs the dialog for the reader; true when it ended accepted (the reading
// ran to its end, successfully or not: the reader tells).
bool RunLidarSettingsDialog(SceneDoc& doc, zv::LidarReader& reader);
