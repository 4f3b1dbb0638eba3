#include "features/nnsession.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "scene/doc.h"

// ---- the runtime layer: status, options, graph, session, tensors over cv::dnn ----

struct NNRtStatus {
  int32_t code = 0;
  std::string message;
  void Set(std::string m) {
    code = 1;
    message = std::move(m);
  }
};

struct NNRtOptions {
  int32_t gpuCount = -1;
  bool softPlacement = false;
};

struct NNRtGraph {
  cv::dnn::Net net;
  bool loaded = false;
};

struct NNRtSession {
  NNRtGraph* graph = nullptr;
};

struct NNRtTensor {
  cv::Mat mat;
};

namespace {

// Protocol-buffer wire reading for the configuration bytes.
struct Wire {
  const uint8_t* p;
  const uint8_t* end;
  bool Varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) return false;
      const uint8_t b = *p++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // Skips or hands out one field; false on malformed bytes.
  bool Field(uint32_t& number, uint32_t& type, uint64_t& value, Wire& sub) {
    uint64_t tag = 0;
    if (!Varint(tag) || (tag >> 3) == 0 || (tag >> 3) > 0x1fffffff) return false;
    number = static_cast<uint32_t>(tag >> 3);
    type = static_cast<uint32_t>(tag & 7);
    switch (type) {
      case 0:
        return Varint(value);
      case 1:
        if (end - p < 8) return false;
        std::memcpy(&value, p, 8);
        p += 8;
        return true;
      case 5:
        if (end - p < 4) return false;
        value = 0;
        std::memcpy(&value, p, 4);
        p += 4;
        return true;
      case 2: {
        uint64_t n = 0;
        if (!Varint(n) || n > static_cast<uint64_t>(end - p)) return false;
        sub.p = p;
        sub.end = p + n;
        p += n;
        return true;
      }
      default:
        return false;
    }
  }
};

bool ParseGpuOptions(Wire w) {
  while (w.p < w.end) {
    uint32_t num = 0, type = 0;
    uint64_t v = 0;
    Wire sub{nullptr, nullptr};
    if (!w.Field(num, type, v, sub)) return false;
    if (num == 1 && type != 1) return false;  // memory fraction: a double
    if (num == 4 && type != 0) return false;  // allow growth
  }
  return true;
}

bool ParseConfig(const uint8_t* bytes, size_t n, NNRtOptions& o) {
  Wire w{bytes, bytes + n};
  while (w.p < w.end) {
    uint32_t num = 0, type = 0;
    uint64_t v = 0;
    Wire sub{nullptr, nullptr};
    if (!w.Field(num, type, v, sub)) return false;
    if (num == 1) {  // device count map entry
      if (type != 2) return false;
      std::string key;
      uint64_t count = 0;
      while (sub.p < sub.end) {
        uint32_t en = 0, et = 0;
        uint64_t ev = 0;
        Wire s2{nullptr, nullptr};
        if (!sub.Field(en, et, ev, s2)) return false;
        if (en == 1 && et == 2) key.assign(reinterpret_cast<const char*>(s2.p), static_cast<size_t>(s2.end - s2.p));
        if (en == 2 && et == 0) count = ev;
      }
      if (key == "GPU") o.gpuCount = static_cast<int32_t>(std::min<uint64_t>(count, 1024));
    } else if (num == 6) {
      if (type != 2 || !ParseGpuOptions(sub)) return false;
    } else if (num == 7) {
      if (type != 0) return false;
      o.softPlacement = v != 0;
    }
  }
  return true;
}

NNRtStatus* RtNewStatus() { return new NNRtStatus; }
void RtDeleteStatus(NNRtStatus* s) { delete s; }
int32_t RtGetCode(const NNRtStatus* s) { return s->code; }
const char* RtMessage(const NNRtStatus* s) { return s->message.c_str(); }
NNRtOptions* RtNewSessionOptions() { return new NNRtOptions; }
void RtDeleteSessionOptions(NNRtOptions* o) { delete o; }

void RtSetConfig(NNRtOptions* o, const uint8_t* bytes, size_t n, NNRtStatus* s) {
  NNRtOptions parsed = *o;
  if (!ParseConfig(bytes, n, parsed)) {
    s->Set("Invalid session configuration bytes");
    return;
  }
  *o = parsed;  // the network runs on the CPU here whatever the GPU settings say
}

NNRtGraph* RtNewGraph() { return new NNRtGraph; }
void RtDeleteGraph(NNRtGraph* g) { delete g; }

bool HasModelExtension(const std::filesystem::path& p) {
  std::string e = p.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".onnx" || e == ".pb";
}

// Loads the one model file (ONNX or frozen graph) of the model folder.
NNRtSession* RtLoadSession(const NNRtOptions* o, const char* folder, NNRtGraph* g, NNRtStatus* s) {
  (void)o;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::absolute(folder ? folder : "", ec);
  if (ec) {
    s->Set(std::string("Can't resolve the model folder ") + (folder ? folder : ""));
    return nullptr;
  }
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2) && HasModelExtension(it->path())) files.push_back(it->path());
  }
  if (ec) {
    s->Set("Can't list the model folder " + dir.string() + ": " + ec.message());
    return nullptr;
  }
  if (files.empty()) {
    s->Set("No model file (.onnx or .pb) in " + dir.string());
    return nullptr;
  }
  if (files.size() > 1) {
    s->Set("More than one model file (.onnx or .pb) in " + dir.string());
    return nullptr;
  }
  try {
    g->net = cv::dnn::readNet(files[0].string());
    if (g->net.empty()) {
      s->Set("The model file " + files[0].string() + " holds no network");
      return nullptr;
    }
    g->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    g->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  } catch (const cv::Exception& e) {
    s->Set("Can't load " + files[0].string() + ": " + e.what());
    return nullptr;
  } catch (const std::exception& e) {
    s->Set("Can't load " + files[0].string() + ": " + e.what());
    return nullptr;
  }
  g->loaded = true;
  auto* session = new NNRtSession;
  session->graph = g;
  return session;
}

NNRtOp RtGraphOperationByName(NNRtGraph* g, const char* name) {
  NNRtOp op;
  if (!g || !g->loaded || !name || !*name) return op;
  try {
    cv::Ptr<cv::dnn::Layer> in = g->net.getLayer(0);
    const int idx = in ? in->outputNameToIndex(name) : -1;
    if (idx >= 0) {
      op.kind = 1;
      op.index = idx;
    } else {
      const int id = g->net.getLayerId(name);
      if (id <= 0) return op;
      op.kind = 2;
      op.index = id;
    }
  } catch (const cv::Exception&) {
    return NNRtOp{};
  }
  op.name.Assign(name);
  return op;
}

NNRtTensor* RtAllocateTensor(const int64_t* dims, int32_t n) {
  if (n < 1 || n > 4) return nullptr;
  int sizes[4];
  int64_t count = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (dims[i] < 1 || dims[i] > (1 << 30)) return nullptr;
    count *= dims[i];
    if (count > (int64_t{1} << 30)) return nullptr;
    sizes[i] = static_cast<int>(dims[i]);
  }
  auto* t = new NNRtTensor;
  try {
    t->mat.create(n, sizes, CV_32F);
    t->mat.setTo(0);
  } catch (const cv::Exception&) {
    delete t;
    return nullptr;
  }
  return t;
}

float* RtTensorData(NNRtTensor* t) { return t->mat.ptr<float>(); }
int32_t RtNumDims(const NNRtTensor* t) { return t->mat.dims; }
int64_t RtDim(const NNRtTensor* t, int32_t i) { return t->mat.size[i]; }
void RtDeleteTensor(NNRtTensor* t) { delete t; }

struct RtInput {
  const NNRtOp* op;
  const NNRtTensor* tensor;
};

void RtSessionRun(NNRtSession* session, const RtInput* inputs, int32_t nIn, const NNRtOp& out, NNRtTensor** result,
                  NNRtStatus* s) {
  *result = nullptr;
  if (!session || !session->graph) {
    s->Set("The session is closed");
    return;
  }
  cv::dnn::Net& net = session->graph->net;
  try {
    for (int32_t i = 0; i < nIn; ++i) {
      if (inputs[i].op->kind != 1) {
        s->Set(std::string("Operation ") + inputs[i].op->name.Text() + " is not an input");
        return;
      }
      net.setInput(inputs[i].tensor->mat, inputs[i].op->name.Text());
    }
    cv::Mat m = net.forward(out.name.Text());
    if (m.empty() || m.type() != CV_32F) {
      s->Set(std::string("The network gave no float output at ") + out.name.Text());
      return;
    }
    auto* t = new NNRtTensor;
    t->mat = m.clone();  // the net reuses its blobs on the next run
    *result = t;
  } catch (const cv::Exception& e) {
    s->Set(e.what());
  } catch (const std::exception& e) {
    s->Set(e.what());
  }
}

void RtCloseSession(NNRtSession* session) {
  if (session && session->graph) session->graph->loaded = false;
}
void RtDeleteSession(NNRtSession* session) { delete session; }

void LogError(const Str& text) { CurrentDocHooks().ErrorLogAdd(text.Text()); }

}  // namespace

// ---- sessions ----

void NNSession::SetScalar(float v) {
  if (scalarTensor) *RtTensorData(scalarTensor) = v;
}

void NNSessionConfigBytes(const NNModel& m, std::vector<uint8_t>& out) {
  out.clear();
  if (m.gpuCount >= 0) {
    const uint8_t head[] = {0x0A, 0x07, 0x0A, 0x03, 'G', 'P', 'U', 0x10};
    out.insert(out.end(), head, head + sizeof head);
    out.push_back(static_cast<uint8_t>(std::min(m.gpuCount, 127)));
  }
  if (m.gpuMemFraction > 0 || m.allowGrowth != 0) {
    out.push_back(0x32);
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
  if (s.session || s.graph || s.scalarTensor) CloseNNModel(s);
  delete s.model;
  s.model = new NNModel(model);
  s.half = (model.kernel_size - 1) / 2;
  s.input = s.scalar = s.output = NNRtOp{};

  std::unique_ptr<NNRtStatus, void (*)(NNRtStatus*)> status(RtNewStatus(), RtDeleteStatus);
  NNRtOptions* options = RtNewSessionOptions();
  std::vector<uint8_t> config;
  NNSessionConfigBytes(model, config);
  RtSetConfig(options, config.data(), config.size(), status.get());
  if (RtGetCode(status.get()) != 0) {
    error.Assign(RtMessage(status.get()));
    LogError(error);
    RtDeleteSessionOptions(options);
    return false;
  }
  s.graph = RtNewGraph();
  s.session = RtLoadSession(options, model.path.Text(), s.graph, status.get());
  RtDeleteSessionOptions(options);
  if (RtGetCode(status.get()) != 0 || !s.session) {
    error.Assign(RtMessage(status.get()));
    LogError(error);
    CloseNNModel(s);
    return false;
  }

  if (model.input_name.Len() > 0) {
    s.input = RtGraphOperationByName(s.graph, model.input_name.Text());
  } else {
    for (int32_t i = 1; i <= 12 && !s.input.Valid(); ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "serving_default_input_%d", i);
      s.input = RtGraphOperationByName(s.graph, name);
    }
  }
  if (!s.input.Valid() || s.input.kind != 1) {
    error.Assign("ERROR: Can't find input_op");
    CloseNNModel(s);
    return false;
  }
  if (model.minrng_name.Len() > 0) {
    s.scalar = RtGraphOperationByName(s.graph, model.minrng_name.Text());
    if (s.scalar.kind != 1) s.scalar = NNRtOp{};
  }
  if (model.output_name.Len() > 0) s.output = RtGraphOperationByName(s.graph, model.output_name.Text());
  if (!s.output.Valid()) s.output = RtGraphOperationByName(s.graph, "StatefulPartitionedCall");
  if (!s.output.Valid() || s.output.kind != 2) {
    error.Assign("ERROR: Can't find output_op");
    CloseNNModel(s);
    return false;
  }
  const int64_t one = 1;
  s.scalarTensor = RtAllocateTensor(&one, 1);
  if (!s.scalarTensor) {
    error.Assign("ERROR: Can't allocate tensor");
    CloseNNModel(s);
    return false;
  }
  return true;
}

NNTensor* RunNNModel(NNSession& s, const NNTensor& input, Str& error) {
  std::unique_ptr<NNRtStatus, void (*)(NNRtStatus*)> status(RtNewStatus(), RtDeleteStatus);
  RtInput in[2] = {{&s.input, input.tensor}, {&s.scalar, s.scalarTensor}};
  const int32_t nIn = s.HasScalar() && s.scalarTensor ? 2 : 1;
  NNRtTensor* out = nullptr;
  if (!s.session || !input.tensor)
    status->Set("The network is not open");
  else
    RtSessionRun(s.session, in, nIn, s.output, &out, status.get());
  if (RtGetCode(status.get()) != 0 || !out) {
    error.Assign(RtGetCode(status.get()) != 0 ? RtMessage(status.get()) : "The network returned no tensor");
    LogError(error);
    if (out) RtDeleteTensor(out);
    return nullptr;
  }
  auto* t = new NNTensor;
  t->tensor = out;
  t->ndim = RtNumDims(out);
  int64_t* ext[4] = {&t->n0, &t->n1, &t->n2, &t->n3};
  for (int32_t i = 0; i < 4; ++i) *ext[i] = i < t->ndim ? RtDim(out, i) : 1;
  t->data = RtTensorData(out);
  t->count = t->n0 * t->n1 * t->n2 * t->n3;
  return t;
}

void CloseNNModel(NNSession& s) {
  if (s.scalarTensor) RtDeleteTensor(s.scalarTensor);
  s.scalarTensor = nullptr;
  if (s.session) {
    RtCloseSession(s.session);
    RtDeleteSession(s.session);
  }
  s.session = nullptr;
  RtDeleteGraph(s.graph);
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
  NNRtTensor* r = RtAllocateTensor(dims, 4);
  if (!r) return nullptr;
  auto* t = new NNTensor;
  t->ndim = 4;
  t->n0 = n0, t->n1 = n1, t->n2 = n2, t->n3 = n3;
  t->tensor = r;
  t->data = RtTensorData(r);
  t->count = n0 * n1 * n2 * n3;
  return t;
}

NNTensor* ReuseNNTensor(NNTensor* t, int64_t n0, int64_t n1, int64_t n2, int64_t n3) {
  if (t && t->ndim == 4 && t->n0 == n0 && t->n1 == n1 && t->n2 == n2 && t->n3 == n3) return t;
  DeleteNNTensor(t);
  return MakeNNTensor(n0, n1, n2, n3);
}

void DeleteNNTensor(NNTensor* t) {
  if (!t) return;
  if (t->tensor) RtDeleteTensor(t->tensor);
  delete t;
}

NNSession* SupvSession = nullptr;

std::mutex& SupvSessionLock() {
  static std::mutex m;
  return m;
}

void DeleteSupvSession() {
  std::lock_guard<std::mutex> g(SupvSessionLock());
  DeleteNNSession(SupvSession);
  SupvSession = nullptr;
}

double NNMemFractionFromPref(double percent) {
  if (!(percent > 0) || !std::isfinite(percent)) return 0;
  return std::min(percent / 100.0, 1.0);
}
