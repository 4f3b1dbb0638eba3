// The fine-tune job: FineTuneTrackers of one object on a worker thread of its
// own under the progress dialog, in an undo group of its own unless the
// caller holds one.
#pragma once

#include <cstdint>

class SceneDoc;
struct ProgressJob;

// The job's arguments (ProgressJob::args).
enum : int32_t { FTJ_OBJECT = 0, FTJ_SELECTED = 1, FTJ_GOLDEN = 2 };

// The worker, on the job's thread: sets the document's background-job flag,
// opens an undo group when none is open, fine-tunes, accepts the group as
// "Fine Tune" or rolls it back when cancelled (or when fine-tuning failed).
// Answers 1 when it completed, 0 when cancelled or failed.
int32_t FineTuneWorker(ProgressJob& job);

// Fine-tunes object's trackers (selectedOnly: only the selected ones;
// makeGolden: detached from their blips) under the progress dialog owned by
// owner (null: the main window). Answers 1 when it completed, 0 when it was
// cancelled.
int32_t RunFineTuneJob(SceneDoc& doc, void* owner, int32_t object, int32_t selectedOnly, int32_t makeGolden);
