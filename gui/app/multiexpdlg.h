// The modal dialog 214 that edits the scene's multi-export list.
#pragma once

class SceneDoc;

void MultiExportDialog(SceneDoc& doc);
