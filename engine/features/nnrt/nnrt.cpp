// The neural-network runtime module over the network library: status,
// options, graph, session and tensors behind the table of features/nnrtapi.h.
#include "features/nnrtapi.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Carries the outcome of a call across the C table. The code is 0 until a message is set and
// nothing here resets it, so use a fresh status for each sequence of calls.
struct NNRtStatus {
  int32_t code = 0;
  std::string message;
  void Set(std::string m) {
    code = 1;
    message = std::move(m);
  }
};

// Settings decoded from the configuration bytes. A count of -1 means that the bytes named no GPU
// count.
struct NNRtOptions {
  int32_t gpuCount = -1;
  bool softPlacement = false;
};

// Owns the network. The loaded flag gates name lookup: it is set once a load has fully succeeded
// and cleared when the session is closed.
struct NNRtGraph {
  cv::dnn::Net net;
  bool loaded = false;
};

// Borrows the graph and does not free it, so the graph must outlive the session's last run and its
// closing.
struct NNRtSession {
  NNRtGraph* graph = nullptr;
};

struct NNRtTensor {
  cv::Mat mat;
};

namespace {

// Protocol-buffer wire reading for the configuration bytes.
struct Wire {
  // The read cursor moves forward to end, and every read checks the room left first. A nested
  // message is read through a second Wire over its part of the same bytes, without copying.
  const uint8_t* p;
  const uint8_t* end;
  bool Varint(uint64_t& v) {
    v = 0;
    // Seven bits per byte, lowest group first, with the high bit meaning that more follow. Bytes
    // AC 02 give 44 + (2 << 7) = 300. After ten bytes without an end the number is malformed.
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
    // The tag holds the field number above three type bits: 0A is field 1 of type 2. Field number
    // 0 and numbers beyond 29 bits are malformed.
    if (!Varint(tag) || (tag >> 3) == 0 || (tag >> 3) > 0x1fffffff) return false;
    number = static_cast<uint32_t>(tag >> 3);
    type = static_cast<uint32_t>(tag & 7);
    switch (type) {
      case 0:
        return Varint(value);
      case 1:
        if (end - p < 8) return false;
        // Fixed-width values are handed out as raw bits; a caller wanting a double must
        // reinterpret them.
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
        // The length is compared with the bytes left before any pointer moves, so a huge length
        // cannot carry the cursor past the end. Type 2 fills sub and leaves value alone.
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

// Checks the form of the nested message and stores nothing. The cursor is passed by value, so the
// caller's position does not move.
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
      // A map entry is itself a message with the key in field 1 and the count in field 2, in
      // either order, so both are collected before the key is judged.
      while (sub.p < sub.end) {
        uint32_t en = 0, et = 0;
        uint64_t ev = 0;
        Wire s2{nullptr, nullptr};
        if (!sub.Field(en, et, ev, s2)) return false;
        if (en == 1 && et == 2) key.assign(reinterpret_cast<const char*>(s2.p), static_cast<size_t>(s2.end - s2.p));
        if (en == 2 && et == 0) count = ev;
      }
      // Capped while still 64 bits wide, so that the narrowing cannot wrap. Entries for other
      // devices are ignored.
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
void RtSetStatus(NNRtStatus* s, const char* m) { s->Set(m ? m : ""); }
NNRtOptions* RtNewSessionOptions() { return new NNRtOptions; }
void RtDeleteSessionOptions(NNRtOptions* o) { delete o; }

void RtSetConfig(NNRtOptions* o, const uint8_t* bytes, size_t n, NNRtStatus* s) {
  // Parsing works on a copy: malformed bytes found halfway leave the caller's options as they
  // were.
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
  // Lower-casing lets "MODEL.ONNX" count as a model. The cast to unsigned char is required because
  // tolower is undefined for negative values.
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
    // A separate error code, so that a file whose type cannot be read is skipped without ending
    // the listing.
    std::error_code e2;
    if (it->is_regular_file(e2) && HasModelExtension(it->path())) files.push_back(it->path());
  }
  // Covers both a folder that cannot be opened and a failure while advancing; a partial list is
  // not used.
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
  // Library exceptions are turned into a status here, because callers reach this function through
  // a table of plain C types and look only at the status.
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
  // Reached only with a complete network, so a failed load leaves the graph closed to name lookup.
  // The graph stays the caller's to delete, after the session.
  g->loaded = true;
  auto* session = new NNRtSession;
  session->graph = g;
  return session;
}

int32_t RtOperationByName(NNRtGraph* g, const char* name, int32_t* index) {
  *index = -1;
  if (!g || !g->loaded || !name || !*name) return 0;
  try {
    // Layer 0 is the library's input layer, whose outputs are the network's inputs. Inputs are
    // tried first, so a name known as both counts as an input.
    cv::Ptr<cv::dnn::Layer> in = g->net.getLayer(0);
    const int idx = in ? in->outputNameToIndex(name) : -1;
    if (idx >= 0) {
      *index = idx;
      return 1;
    }
    const int id = g->net.getLayerId(name);
    // Id 0 is the input layer itself and a negative id means no such layer; neither can serve as
    // an output.
    if (id <= 0) return 0;
    *index = id;
    return 2;
  } catch (const cv::Exception&) {
    *index = -1;
    return 0;
  }
}

NNRtTensor* RtAllocateTensor(const int64_t* dims, int32_t n) {
  if (n < 1 || n > 4) return nullptr;
  int sizes[4];
  int64_t count = 1;
  for (int32_t i = 0; i < n; ++i) {
    // With each extent and the running count at most 2^30, the product stays within 2^60 and
    // cannot overflow 64 bits before the check on the total.
    if (dims[i] < 1 || dims[i] > (1 << 30)) return nullptr;
    count *= dims[i];
    if (count > (int64_t{1} << 30)) return nullptr;
    sizes[i] = static_cast<int>(dims[i]);
  }
  auto* t = new NNRtTensor;
  try {
    t->mat.create(n, sizes, CV_32F);
    // New tensors start as zeros, so elements the caller does not write have a defined value.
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

void RtSessionRun(NNRtSession* session, const NNRtInput* inputs, int32_t nIn, const char* output, NNRtTensor** result,
                  NNRtStatus* s) {
  *result = nullptr;
  if (!session || !session->graph) {
    s->Set("The session is closed");
    return;
  }
  cv::dnn::Net& net = session->graph->net;
  try {
    for (int32_t i = 0; i < nIn; ++i) {
      // Only operations found as network inputs may be fed; a layer or a blank operation ends the
      // run before the forward pass.
      if (inputs[i].kind != 1) {
        s->Set(std::string("Operation ") + inputs[i].name + " is not an input");
        return;
      }
      net.setInput(inputs[i].tensor->mat, inputs[i].name);
    }
    cv::Mat m = net.forward(output);
    // Callers read the result as float, so another element type has to be refused here.
    if (m.empty() || m.type() != CV_32F) {
      s->Set(std::string("The network gave no float output at ") + output);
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

// Marks the graph as closed but keeps the network's memory until RtDeleteGraph. The graph must
// still exist at this point.
void RtCloseSession(NNRtSession* session) {
  if (session && session->graph) session->graph->loaded = false;
}
void RtDeleteSession(NNRtSession* session) { delete session; }

// Filled by position: the order must match the members of NNRtApi, and a change to that layout
// calls for a new kNNRtApiVersion.
const NNRtApi kApi = {
    kNNRtApiVersion, RtNewStatus,     RtDeleteStatus,    RtSetStatus,    RtGetCode,       RtMessage,
    RtNewSessionOptions, RtDeleteSessionOptions, RtSetConfig, RtNewGraph, RtDeleteGraph, RtLoadSession,
    RtOperationByName, RtAllocateTensor, RtTensorData, RtNumDims, RtDim, RtDeleteTensor, RtSessionRun,
    RtCloseSession, RtDeleteSession,
};

}  // namespace

// C linkage gives the plain name that dlsym looks up, and default visibility exports it even in a
// build that hides symbols.
extern "C" __attribute__((visibility("default"))) const NNRtApi* zv_nnrt_api() { return &kApi; }

