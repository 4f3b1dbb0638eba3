// The neural-network runtime, a module of its own (libzvnnrt.so) opened on
// first use, so that a process that never runs a network does not load the
// network library and its dependencies. Its table holds plain C types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NNRtStatus;
struct NNRtOptions;
struct NNRtGraph;
struct NNRtSession;
struct NNRtTensor;

// An input fed to a run: the operation's name and kind (1 an input of the
// network) and the tensor.
struct NNRtInput {
  const char* name;
  int32_t kind;
  const NNRtTensor* tensor;
};

constexpr int32_t kNNRtApiVersion = 1;

struct NNRtApi {
  int32_t version;
  NNRtStatus* (*newStatus)();
  void (*deleteStatus)(NNRtStatus*);
  void (*setStatus)(NNRtStatus*, const char* message);
  int32_t (*code)(const NNRtStatus*);
  const char* (*message)(const NNRtStatus*);
  NNRtOptions* (*newOptions)();
  void (*deleteOptions)(NNRtOptions*);
  void (*setConfig)(NNRtOptions*, const uint8_t* bytes, size_t n, NNRtStatus*);
  NNRtGraph* (*newGraph)();
  void (*deleteGraph)(NNRtGraph*);
  // Loads the one model file (ONNX or frozen graph) of the folder.
  NNRtSession* (*loadSession)(const NNRtOptions*, const char* folder, NNRtGraph*, NNRtStatus*);
  // The kind of the named operation (0 none, 1 input, 2 layer) and its index.
  int32_t (*operationByName)(NNRtGraph*, const char* name, int32_t* index);
  NNRtTensor* (*allocateTensor)(const int64_t* dims, int32_t n);
  float* (*tensorData)(NNRtTensor*);
  int32_t (*numDims)(const NNRtTensor*);
  int64_t (*dim)(const NNRtTensor*, int32_t i);
  void (*deleteTensor)(NNRtTensor*);
  void (*sessionRun)(NNRtSession*, const NNRtInput* inputs, int32_t nIn, const char* output, NNRtTensor** result,
                     NNRtStatus*);
  void (*closeSession)(NNRtSession*);
  void (*deleteSession)(NNRtSession*);
};

// The module's one entry point.
extern "C" const NNRtApi* zv_nnrt_api();
inline constexpr const char* kNNRtEntry = "zv_nnrt_api";
inline constexpr const char* kNNRtModule = "libzvnnrt.so";

// The module opened, or null with the reason (each path tried and why).
struct NNRtModule {
  const NNRtApi* api = nullptr;
  std::string error;
};
// The places the module is looked for, in order.
std::vector<std::string> NNRtModulePaths();
// The build tree's folder of the module (a source file the build writes,
// engine/features/CMakeLists.txt).
const char* NNRtBuildDir();
// Opens the first of the paths holding a runtime of this version; the
// process keeps it open for good.
NNRtModule OpenNNRtModule(const std::vector<std::string>& paths);
