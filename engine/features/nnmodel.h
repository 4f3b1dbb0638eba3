// Installed neural-network models: one record per sub-folder of the program's
// NNModels folder, described by the folder's nnconfig.txt, scanned once at
// start-up and looked up by folder name and kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

// Bits of NNModel::kind.
constexpr int32_t NNKIND_BLIPS = 1;  // blip detection for automatic tracking
constexpr int32_t NNKIND_SUPV = 2;   // supervised (neural-match) tracking

struct NNModel {
  Str name;         // display name; a model without one is not installed
  Str folder;       // sub-folder name: what scenes, trackers and preferences store
  Str path;         // full path of the model folder
  Str input_name;   // image input; empty: search the default names
  Str minrng_name;  // optional scalar input
  Str output_name;  // empty: "StatefulPartitionedCall"
  int32_t kernel_size = 0;  // receptive field (odd); 0: not installed
  int32_t decimation = 0;
  int32_t channel_axis = 0;  // 1: batch, channel, height, width; 3: batch, height, width, channel
  int32_t nInpChan = 0;
  int32_t nOutChan = 0;
  int32_t kind = -1;  // NNKIND_* mask; -1 every use
  int32_t gpu_requirement = -1;
  int32_t parity_requirement = -1;  // 0 even, 1 odd input sizes; negative any
  int32_t tile_width = 128;
  int32_t tile_height = 128;
  int32_t tiles_per_batch = 128;  // 0: a whole frame per batch
  // Filled by the user of a copy before a session is opened.
  int32_t slotCount = 0;
  int32_t threadCount = 0;
  int32_t gpuCount = 0;  // negative: left to the runtime
  int32_t allowGrowth = 0;
  double gpuMemFraction = 0;  // 0: left to the runtime
  double minimum_ampl = 0.02;
  double minimum_contrast = 0.04;
  double blip_density = 0.002;
  double supv_search = 0.25;
  double supv_reduction = 0.8;
};

// The installed models, in scan order; written only by ScanNNModels and
// FreeNNModels, read by every thread without a lock.
extern std::vector<NNModel*> NNModelTable;

// Sets folder and path and reads nnconfig.txt of the folder into model (whose
// other fields keep their values where the file says nothing). False when
// the file cannot be opened. Unknown keys show a warning, once per line.
bool ParseNNConfig(NNModel& model, const char* folderPath, const char* folderName);

// Fills the table from <programFolder>/NNModels (null: the program folder);
// nothing when the table already holds models.
void ScanNNModels(const char* programFolder = nullptr);
// Frees the table (at exit).
void FreeNNModels();

// With -1 the number of installed models, else of those whose kind shares a
// bit with mask.
int32_t CountNNModels(int32_t mask);
// Position of the model of that folder among the models matching mask, -1
// when none (with -1: its index in the table).
int32_t FindNNModel(const char* folder, int32_t mask);
// Folder of the index-th model matching mask; empty when none.
Str NNModelName(int32_t index, int32_t mask);
// The entries of a model combo box: "(no neural net)", then the display name
// of each model matching mask, in table order. Entry i > 0 stands for
// NNModelName(i - 1, mask).
void FillNNModelCombo(std::vector<std::string>& items, int32_t mask);

// Why a model cannot serve (blip detection when forDetection, else supervised
// matching): empty when its channels, axis, kernel and tiles are usable.
std::string NNModelLayoutProblem(const NNModel& model, bool forDetection);
