/*
 * Opens the runtime module on demand and manages sessions and tensors through its function table.
 * LoadNNModel turns a model record into configuration bytes, loads the graph and resolves its
 * operations; RunNNModel feeds a tensor and wraps the output; CloseNNModel releases what loading
 * made. Tensors from MakeNNTensor and RunNNModel belong to the caller and go back through
 * DeleteNNTensor. Runtime objects are freed through the same table that made them, since the
 * module does its own allocation. The supervised session is process-wide and has its own lock.
 */
#include "features/nnsession.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "features/nnrtapi.h"
#include "scene/doc.h"

// ---- the runtime module, opened on first use ----

// Where the module is looked for: beside the binary holding this code (the
// engine library, or a program built with it), then the build tree's engine
// folder.
std::vector<std::string> NNRtModulePaths() {
  std::vector<std::string> paths;
  Dl_info info{};
  // Asking for this function's own address yields the file that contains it, whether a shared
  // library or a program.
  if (dladdr(reinterpret_cast<void*>(&NNRtModulePaths), &info) && info.dli_fname && *info.dli_fname) {
    const std::filesystem::path dir = std::filesystem::path(info.dli_fname).parent_path();
    paths.push_back((dir / kNNRtModule).string());
  }
  paths.push_back(std::string(NNRtBuildDir()) + "/" + kNNRtModule);
  return paths;
}

NNRtModule OpenNNRtModule(const std::vector<std::string>& paths) {
  NNRtModule r;
  std::string tried;
  for (const std::string& path : paths) {
    // RTLD_NOW resolves symbols at once, so a missing dependency shows up here as an error and not
    // in the middle of a run. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
    // later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      tried += "\n" + (e ? std::string(e) : path);
      continue;
    }
    auto entry = reinterpret_cast<const NNRtApi* (*)()>(dlsym(handle, kNNRtEntry));
    const NNRtApi* api = entry ? entry() : nullptr;
    // The version is checked before any function pointer is used, as another version may lay the
    // table out differently. On success the handle stays open, because the table lives inside the
    // module.
    if (api && api->version == kNNRtApiVersion) {
      r.api = api;
      return r;
    }
    tried += "\n" + path + (api ? ": another version of the runtime" : ": not the runtime module");
    dlclose(handle);
  }
  r.error = "The neural-network runtime (" + std::string(kNNRtModule) + ") could not be loaded:" +
            (tried.empty() ? std::string(" no place to look for it") : tried);
  return r;
}

namespace {

const NNRtModule& Module() {
  // Opened once, with thread-safe initialisation. A failure is remembered too: later calls give
  // the same error without searching again.
  static const NNRtModule m = OpenNNRtModule(NNRtModulePaths());
  return m;
}

// The runtime's table, or null with the reason in error.
const NNRtApi* Runtime(Str& error) {
  const NNRtModule& m = Module();
  if (!m.api) error.Assign(m.error.c_str());
  return m.api;
}

// For callers that have no error text to fill. It goes through Module() as well, so the result can
// be null.
const NNRtApi* LoadedRuntime() { return Module().api; }

// Carries the table, because a status has to be freed by the runtime that made it.
struct StatusDeleter {
  const NNRtApi* api;
  void operator()(NNRtStatus* s) const { api->deleteStatus(s); }
};
using StatusPtr = std::unique_ptr<NNRtStatus, StatusDeleter>;

NNRtOp OperationByName(const NNRtApi* rt, NNRtGraph* g, const char* name) {
  NNRtOp op;
  op.kind = rt->operationByName(g, name, &op.index);
  // A name not found gives a blank operation, which the callers test with Valid().
  if (op.kind == 0) return NNRtOp{};
  op.name.Assign(name);
  return op;
}

NNRtTensor* AllocateTensor(const int64_t* dims, int32_t n) {
  const NNRtApi* rt = LoadedRuntime();
  return rt ? rt->allocateTensor(dims, n) : nullptr;
}

void LogError(const Str& text) { CurrentDocHooks().ErrorLogAdd(text.Text()); }

}  // namespace

// ---- sessions ----

void NNSession::SetScalar(float v) {
  // Writes into the tensor held by the session, so the value applies to later runs until it is set
  // again. Without a loaded model nothing happens.
  if (scalarTensor) *LoadedRuntime()->tensorData(scalarTensor) = v;
}

void NNSessionConfigBytes(const NNModel& m, std::vector<uint8_t>& out) {
  out.clear();
  // A negative count writes no entry, which leaves the choice to the runtime.
  if (m.gpuCount >= 0) {
    const uint8_t head[] = {0x0A, 0x07, 0x0A, 0x03, 'G', 'P', 'U', 0x10};
    out.insert(out.end(), head, head + sizeof head);
    // The count must fit one byte: from 128 on the high bit would announce a further byte and the
    // fixed length written before it would be wrong.
    out.push_back(static_cast<uint8_t>(std::min(m.gpuCount, 127)));
  }
  if (m.gpuMemFraction > 0 || m.allowGrowth != 0) {
    out.push_back(0x32);
    // Length of the nested part: 9 for the fraction (a tag byte and eight of the double), 2 for
    // growth (tag and value), so 11 with both. It must agree with the bytes appended below.
    out.push_back(static_cast<uint8_t>((m.gpuMemFraction > 0 ? 9 : 0) + (m.allowGrowth ? 2 : 0)));
    if (m.gpuMemFraction > 0) {
      out.push_back(0x09);
      uint8_t b[8];
      std::memcpy(b, &m.gpuMemFraction, 8);  // little-endian on x86-64
      out.insert(out.end(), b, b + 8);
    }
    if (m.allowGrowth) {
      out.push_back(0x20);
      out.push_back(0x01);
    }
  }
  out.push_back(0x38);
  out.push_back(0x01);
}

bool LoadNNModel(NNSession& s, const NNModel& model, Str& error) {
  // A session can be loaded again; what the previous model left in the runtime is released first.
  if (s.session || s.graph || s.scalarTensor) CloseNNModel(s);
  delete s.model;
  // The session keeps its own copy, so the caller's record may change or go away. The copy remains
  // even if loading fails below.
  s.model = new NNModel(model);
  s.half = (model.kernel_size - 1) / 2;
  s.input = s.scalar = s.output = NNRtOp{};

  const NNRtApi* rt = Runtime(error);
  if (!rt) {
    LogError(error);
    return false;
  }
  // The status frees itself on every return, but the options do not and are deleted by hand on
  // each path.
  StatusPtr status(rt->newStatus(), StatusDeleter{rt});
  NNRtOptions* options = rt->newOptions();
  std::vector<uint8_t> config;
  NNSessionConfigBytes(model, config);
  rt->setConfig(options, config.data(), config.size(), status.get());
  if (rt->code(status.get()) != 0) {
    error.Assign(rt->message(status.get()));
    LogError(error);
    rt->deleteOptions(options);
    return false;
  }
  s.graph = rt->newGraph();
  s.session = rt->loadSession(options, model.path.Text(), s.graph, status.get());
  rt->deleteOptions(options);
  if (rt->code(status.get()) != 0 || !s.session) {
    error.Assign(rt->message(status.get()));
    LogError(error);
    // The graph exists even when loading failed; closing frees it and blanks the session.
    CloseNNModel(s);
    return false;
  }

  if (model.input_name.Len() > 0) {
    s.input = OperationByName(rt, s.graph, model.input_name.Text());
  } else {
    // Without a configured name, the first of serving_default_input_1 to _12 that exists is taken.
    // A configured name that is not found has no such fallback.
    for (int32_t i = 1; i <= 12 && !s.input.Valid(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "serving_default_input_%d", i);
      s.input = OperationByName(rt, s.graph, name);
    }
  }
  if (!s.input.Valid() || s.input.kind != 1) {
    error.Assign("ERROR: Can't find input_op");
    CloseNNModel(s);
    return false;
  }
  if (model.minrng_name.Len() > 0) {
    s.scalar = OperationByName(rt, s.graph, model.minrng_name.Text());
    // The scalar is optional: a name that is not a network input is dropped, and runs then feed
    // the image alone.
    if (s.scalar.kind != 1) s.scalar = NNRtOp{};
  }
  if (model.output_name.Len() > 0) s.output = OperationByName(rt, s.graph, model.output_name.Text());
  // Unlike the input, a configured output that is not found falls back to the default name.
  if (!s.output.Valid()) s.output = OperationByName(rt, s.graph, "StatefulPartitionedCall");
  if (!s.output.Valid() || s.output.kind != 2) {
    error.Assign("ERROR: Can't find output_op");
    CloseNNModel(s);
    return false;
  }
  const int64_t one = 1;
  // Made whether or not the model has a scalar input; RunNNModel decides if it is fed.
  s.scalarTensor = rt->allocateTensor(&one, 1);
  if (!s.scalarTensor) {
    error.Assign("ERROR: Can't allocate tensor");
    CloseNNModel(s);
    return false;
  }
  return true;
}

NNTensor* RunNNModel(NNSession& s, const NNTensor& input, Str& error) {
  // An open session means the runtime is loaded.
  const NNRtApi* rt = LoadedRuntime();
  if (!rt || !s.session || !input.tensor) {
    error.Assign("The network is not open");
    LogError(error);
    return nullptr;
  }
  StatusPtr status(rt->newStatus(), StatusDeleter{rt});
  const NNRtInput in[2] = {{s.input.name.Text(), s.input.kind, input.tensor},
                           {s.scalar.name.Text(), s.scalar.kind, s.scalarTensor}};
  // The scalar sits second in the array, so a count of 1 leaves it out.
  const int32_t nIn = s.HasScalar() && s.scalarTensor ? 2 : 1;
  NNRtTensor* out = nullptr;
  rt->sessionRun(s.session, in, nIn, s.output.name.Text(), &out, status.get());
  if (rt->code(status.get()) != 0 || !out) {
    error.Assign(rt->code(status.get()) != 0 ? rt->message(status.get()) : "The network returned no tensor");
    LogError(error);
    if (out) rt->deleteTensor(out);
    return nullptr;
  }
  auto* t = new NNTensor;
  t->tensor = out;
  t->ndim = rt->numDims(out);
  int64_t* ext[4] = {&t->n0, &t->n1, &t->n2, &t->n3};
  // Extents beyond the output's dimensions become 1, so the product below still counts the
  // elements: an 8 x 6 output gives 8, 6, 1, 1 and 48.
  for (int32_t i = 0; i < 4; ++i) *ext[i] = i < t->ndim ? rt->dim(out, i) : 1;
  t->data = rt->tensorData(out);
  t->count = t->n0 * t->n1 * t->n2 * t->n3;
  return t;
}

void CloseNNModel(NNSession& s) {
  // Anything held was made by the runtime, so it is loaded.
  if (const NNRtApi* rt = LoadedRuntime()) {
    if (s.scalarTensor) rt->deleteTensor(s.scalarTensor);
    if (s.session) {
      // The session goes before the graph, since closing it writes to the graph. The pointers are
      // nulled afterwards, so a second call finds nothing to free.
      rt->closeSession(s.session);
      rt->deleteSession(s.session);
    }
    if (s.graph) rt->deleteGraph(s.graph);
  }
  s.scalarTensor = nullptr;
  s.session = nullptr;
  s.graph = nullptr;
  s.input = s.scalar = s.output = NNRtOp{};
}

NNSession::~NNSession() {
  CloseNNModel(*this);
  delete model;
}

void DeleteNNSession(NNSession* s) { delete s; }

NNTensor* MakeNNTensor(int64_t n0, int64_t n1, int64_t n2, int64_t n3) {
  const int64_t dims[4] = {n0, n1, n2, n3};
  NNRtTensor* r = AllocateTensor(dims, 4);
  // The runtime refuses extents below 1 and more than 2^30 elements in all, so the count computed
  // below cannot overflow.
  if (!r) return nullptr;
  auto* t = new NNTensor;
  t->ndim = 4;
  t->n0 = n0, t->n1 = n1, t->n2 = n2, t->n3 = n3;
  t->tensor = r;
  t->data = LoadedRuntime()->tensorData(r);
  t->count = n0 * n1 * n2 * n3;
  return t;
}

// Takes over t. With equal extents it comes back with its old contents; otherwise it is deleted
// and a zeroed tensor replaces it, or null if that allocation fails, so the caller must drop the
// old pointer.
NNTensor* ReuseNNTensor(NNTensor* t, int64_t n0, int64_t n1, int64_t n2, int64_t n3) {
  if (t && t->ndim == 4 && t->n0 == n0 && t->n1 == n1 && t->n2 == n2 && t->n3 == n3) return t;
  DeleteNNTensor(t);
  return MakeNNTensor(n0, n1, n2, n3);
}

void DeleteNNTensor(NNTensor* t) {
  if (!t) return;
  if (t->tensor) LoadedRuntime()->deleteTensor(t->tensor);
  delete t;
}

// Shared by the whole process; hold SupvSessionLock() while using or replacing it.
NNSession* SupvSession = nullptr;

std::mutex& SupvSessionLock() {
  // Constructed on first use, so it is ready even for code that runs during static initialisation.
  static std::mutex m;
  return m;
}

void DeleteSupvSession() {
  // The mutex is not recursive: calling this with the lock already held would deadlock.
  std::lock_guard<std::mutex> g(SupvSessionLock());
  DeleteNNSession(SupvSession);
  SupvSession = nullptr;
}

double NNMemFractionFromPref(double percent) {
  // Written as a negated comparison so that NaN is caught too. Zero leaves the share to the
  // runtime; 50 gives 0.5 and 250 is capped at 1.
  if (!(percent > 0) || !std::isfinite(percent)) return 0;
  return std::min(percent / 100.0, 1.0);
}
