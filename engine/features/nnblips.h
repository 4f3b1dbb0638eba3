// Neural-network blip detection: a frame becomes the network's input image,
// the network runs over it in tiles and batches into a response map the size
// of the frame, and the map's local maxima become blips thinned to a wanted
// density. Detection of a frame range is pipelined: the calling thread reads
// frames and runs the network, a task pool turns response maps into blips.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "features/blip.h"
#include "features/blipmax.h"
#include "features/nnsession.h"
#include "foundation/str.h"

class SceneDoc;
class BlipFrameSource;
class BlipHooks;
struct Gray16Image;

// The buffers of one frame in flight, kept from frame to frame.
struct NNSlotBuffer {
  NNSlotBuffer() = default;
  ~NNSlotBuffer();
  NNSlotBuffer(const NNSlotBuffer&) = delete;
  NNSlotBuffer& operator=(const NNSlotBuffer&) = delete;

  // Sets what the buffers serve; the sizes follow. The screen key's blips go
  // through blips (null: the form installed now).
  void Init(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, const NNModel& model, int32_t w, int32_t h,
            BlipHooks* blips = nullptr);
  // Fills the input image (254 * v - 127 for values v of 0..1); an unreadable
  // frame comes in as an empty image. False when no image comes back at all.
  bool LoadFrame(int32_t frame);
  // Replaces the frame's blip list by the response map's maxima above m,
  // thinned towards density blips per pixel.
  void ExtractBlips(int32_t frame, int32_t border, double minAmplitude, double density);

  SceneDoc* doc = nullptr;
  BlipFrameSource* frames = nullptr;
  BlipHooks* blips = nullptr;
  int32_t shot = -1;
  int32_t channel_axis = 1, nInpChan = 1, nOutChan = 1;
  int32_t W = 0, H = 0;
  std::vector<float> input;     // W * H * nInpChan
  std::vector<float> response;  // W * H * nOutChan
  NNTensor* batch = nullptr;
  std::vector<Blip> candidates;
  Gray16Image* grey = nullptr;
};

// Runs the session's network over the slot's input image in tiles into its
// response map; false with the reason in error when the run fails or its
// output is not the tiles asked for.
bool InferFrameNN(NNSession& session, NNSlotBuffer& slot, Str& error);

// Input tile size for an output tile of n pixels: n + kernel - 1, raised by
// one when the model asks for the other parity.
int32_t NNInputTileSize(int32_t n, int32_t kernel, int32_t parity);

// What a detection run reports besides its blips.
struct NNDetectStats {
  std::atomic<int32_t> inFlight{0};      // frames between reading and the end of post-processing
  std::atomic<int32_t> peakInFlight{0};
  std::atomic<int32_t> inferred{0};      // frames run through the network
  int32_t slotCount = 0;
};

// Detects blips with the network named by the shot (SHOT_NNMODEL) on frames
// first .. last (both eyes of a matched stereo pair). False when the model
// cannot be used, a stereo pair fails its size check or the network fails;
// true when the range was processed, also when cancelled.
bool DetectBlipsNN(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                   AutoTrackStatus& status, NNDetectStats* stats = nullptr);

// Blip detection's entry for shots that name a model: -1 when the shot names
// none, or its model is missing, will not load or does not fit (said once per
// model in the error log and on the status line), so that the spot detector
// runs instead; else the result of DetectBlipsNN (1 true, 0 false).
int32_t TryDetectBlipsNN(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                         AutoTrackStatus& status, NNDetectStats* stats = nullptr);

// Forgets which models were already reported unusable (tests).
void ResetNNModelReports();
