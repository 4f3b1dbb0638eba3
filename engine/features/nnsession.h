// Opening and running a neural-network model: a session over one installed
// model (its own copy of the model record), float tensors with their shape,
// and the supervised matcher's process-wide session with its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "features/nnmodel.h"
#include "foundation/str.h"

struct NNRtSession;
struct NNRtGraph;
struct NNRtTensor;

// A graph operation: an input of the network or a layer whose first output is
// read.
struct NNRtOp {
  int32_t kind = 0;  // 0 none, 1 input, 2 layer
  int32_t index = -1;
  Str name;
  bool Valid() const { return kind != 0; }
};

// A float tensor with up to four dimensions (1 for missing ones).
struct NNTensor {
  int32_t ndim = 0;
  int64_t n0 = 1, n1 = 1, n2 = 1, n3 = 1;
  NNRtTensor* tensor = nullptr;
  float* data = nullptr;  // contiguous, row-major in dimension order
  int64_t count = 0;
};

// One open model; used by one thread at a time. Closed and freed with it.
struct NNSession {
  NNSession() = default;
  ~NNSession();
  NNSession(const NNSession&) = delete;
  NNSession& operator=(const NNSession&) = delete;
  NNRtSession* session = nullptr;
  NNRtGraph* graph = nullptr;
  NNModel* model = nullptr;  // owned copy
  NNRtOp input, scalar, output;
  NNRtTensor* scalarTensor = nullptr;
  int32_t half = 0;  // (kernel_size - 1) / 2
  bool Open() const { return session != nullptr; }
  bool HasScalar() const { return scalar.Valid(); }
  // Writes the value that the scalar input is fed with.
  void SetScalar(float v);
};

// The serialised session configuration of a model copy: device count, GPU
// options and soft placement.
void NNSessionConfigBytes(const NNModel& model, std::vector<uint8_t>& out);

// Opens the model in the session (closing what it held); false with the
// reason in error.
bool LoadNNModel(NNSession& session, const NNModel& model, Str& error);
// Runs the model once on a batch; null with the reason in error. The caller
// deletes the result.
NNTensor* RunNNModel(NNSession& session, const NNTensor& input, Str& error);
// Closes the session; it can be loaded again.
void CloseNNModel(NNSession& session);
// Closes and frees a session (null: nothing).
void DeleteNNSession(NNSession* session);

// A zeroed four-dimensional float tensor; null when an extent is below 1 or
// the tensor would be too large.
NNTensor* MakeNNTensor(int64_t n0, int64_t n1, int64_t n2, int64_t n3);
// t when its shape is already those four extents, else a new tensor (t deleted).
NNTensor* ReuseNNTensor(NNTensor* t, int64_t n0, int64_t n1, int64_t n2, int64_t n3);
void DeleteNNTensor(NNTensor* t);

// The supervised matcher's session (null when none). Choosing, opening,
// replacing, feeding, running and deleting it happen under SupvSessionLock.
extern NNSession* SupvSession;
std::mutex& SupvSessionLock();
// Deletes the supervised session under its lock.
void DeleteSupvSession();

// The memory fraction passed to a session for the preference value (a
// percentage): value / 100 clamped to (0, 1]; 0 (left to the runtime) for a
// value of 0 or less.
double NNMemFractionFromPref(double percent);
