// Writing a shot's processed frames to an image sequence or a movie, with an
// alpha matte, meshes drawn over the frames and frame information burned in.
#pragma once

#include <atomic>
#include <cstdint>

#include "imageio/movout.h"

class ImgBuffer;
class ParallelTaskPool;
class ShotCacheTable;

// The run's progress and the flags the dialog shares with the writer thread.
struct SaveSeqState {
  std::atomic<int32_t> currentFrame{0};      // shot frame being written
  std::atomic<int32_t> firstFrameNumber{0};  // number shown for the shot's first frame
  std::atomic<double> percentDone{0};
  std::atomic<int32_t> cancelRequested{0};
  std::atomic<int32_t> openAfterSave{0};  // a movie was written whole
  std::atomic<int32_t> enablePrefetch{1};
  std::atomic<int32_t> burnSaveSeq{0};
  std::atomic<int32_t> solidMeshes{0};
};
SaveSeqState& SaveSeqProgress();
// Clears the progress fields, the cancel request and openAfterSave.
void ResetSaveSeqProgress();

// Matte modes: normal, the roto matte as the picture, the green-screen matte as the picture.
enum : int32_t { MATTE_NORMAL = 0, MATTE_ROTO = 1, MATTE_GREEN = -1 };

// What writing needs of later parts of the program. The headless form draws no
// meshes, burns nothing in, leaves alphas as they are and finds no roto spline.
class SaveSeqHooks {
 public:
  virtual ~SaveSeqHooks() = default;
  // Draws the shown meshes of frame f into samples: a 2w x 2h buffer of
  // 0xAARRGGBB (A the coverage), rowLength samples a row, bottom row first.
  virtual void DrawMeshes(ShotCacheTable& t, int32_t shot, int32_t frame, bool solid, uint32_t* samples,
                          int32_t rowLength, int32_t w, int32_t h) {
    (void)t, (void)shot, (void)frame, (void)solid, (void)samples, (void)rowLength, (void)w, (void)h;
  }
  // The image with the frame's information burned in (may be img itself).
  virtual ImgBuffer* BurnFrameInfo(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img) {
    (void)t, (void)shot, (void)frame;
    return img;
  }
  // mode 1: the roto alpha as a grey picture into img; 0: into img's alpha.
  virtual void RenderRotoAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img, int32_t mode) {
    (void)t, (void)shot, (void)frame, (void)img, (void)mode;
  }
  // The green-screen key of src into dst (null: src's own alpha); combine 1
  // merges with an alpha already there.
  virtual void SetGreenScreenAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* src, ImgBuffer* dst,
                                   int32_t combine) {
    (void)t, (void)shot, (void)frame, (void)src, (void)dst, (void)combine;
  }
  // True when the shot's only roto spline is the full-frame rectangle (or it has none).
  virtual bool IsFullFrameSpline(ShotCacheTable& t, int32_t shot) {
    (void)t, (void)shot;
    return true;
  }
};
SaveSeqHooks* SetSaveSeqHooks(SaveSeqHooks* hooks);
SaveSeqHooks& CurrentSaveSeqHooks();

// Fills the record from the shot's stored output settings.
void LoadSaveSettings(ShotCacheTable& t, int32_t shot, OutputSettings& s);
// Stores them into the shot in one undo step, unless they are unchanged.
void StoreSaveSettings(OutputSettings& s);
void CopyOutputSettings(OutputSettings& dst, const OutputSettings& src);

// Writes every frame of the shot's range. True only when every named frame was
// written and the writer closed; false when cancelled, the writer could not be
// had or opened, a frame was refused or the close failed (each logged). Frames
// are spread over pool when the writer allows it (null: on this thread).
bool WriteProcessedSequence(ShotCacheTable& t, OutputSettings& s, ParallelTaskPool* pool);
bool WriteProcessedSequence(ShotCacheTable& t, OutputSettings& s);

// Composites the resolved mesh samples over the picture: a new 8-bit image
// (with alpha when the picture has one or withAlpha). samples: 2w x 2h,
// rowLength a row, bottom row first.
ImgBuffer* CompositeMeshSamples(ImgBuffer* picture, const uint32_t* samples, int32_t rowLength, bool withAlpha,
                                ParallelTaskPool* pool);
