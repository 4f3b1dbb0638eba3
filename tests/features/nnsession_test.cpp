/*
 * Loads generated test networks into an NNSession, runs tensors through them and compares the
 * results with a correlation worked out here. A session has to be loaded before it can run; it may
 * be loaded again over an open model or after a close. Tensors that a run returns belong to the
 * caller, who deletes them. Other tests cover the option bytes made from a model's GPU settings,
 * the global SupvSession behind its lock, and the runtime module that is opened from a list of
 * paths.
 */
#include "features/nnsession.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "features/nnrtapi.h"
#include "features/testkit.h"
#include "support/testpaths.h"

using namespace feattest;

#if defined(__SANITIZE_THREAD__)
// The dnn module runs its layers on TBB, which is not instrumented: its own
// allocations and compares through the interceptors read as races.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libtbb.so\nrace:libtbb.so\n"; }
#endif

namespace {

// Reads the description from a generated model folder and sets gpuCount to -1, which leaves the
// GPU entry out of the session options. EXPECT is used because ASSERT returns without a value and
// cannot stand in a function that returns one.
NNModel ModelOf(const char* folder) {
  NNModel m;
  const std::string dir = NNModelFiles::Get().ModelDir(folder);
  EXPECT_TRUE(ParseNNConfig(m, dir.c_str(), folder));
  m.gpuCount = -1;
  return m;
}

class NNSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // model folders being there.
    if (NNModelFiles::Get().Folder().empty()) FAIL() << "test models not generated: " << NNModelFiles::Get().Error();
  }
};

// Settings at their neutral values add no bytes: gpuCount below 0, allowGrowth 0 and
// gpuMemFraction 0 leave only the last pair, which is present in every case. GPU 0 is a real
// choice and does add its entry.
TEST(NNSessionConfig, BytesFollowTheModelCopy) {
  struct Case {
    int32_t gpu, grow;
    double frac;
    std::vector<uint8_t> bytes;
  };
  // The fraction is expected as the eight raw bytes of the double, copied in the byte order of the
  // machine.
  std::vector<uint8_t> half(8);
  const double h = 0.5;
  std::memcpy(half.data(), &h, 8);
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const std::vector<uint8_t> gpu0 = {0x0A, 0x07, 0x0A, 0x03, 'G', 'P', 'U', 0x10, 0x00};
  const std::vector<uint8_t> gpu1 = {0x0A, 0x07, 0x0A, 0x03, 'G', 'P', 'U', 0x10, 0x01};
  const Case cases[] = {
      {-1, 0, 0, {0x38, 0x01}},
      {-1, 1, 0, {0x32, 0x02, 0x20, 0x01, 0x38, 0x01}},
      {0, 0, 0, cat({gpu0, {0x38, 0x01}})},
      {-1, 0, 0.5, cat({{0x32, 0x09, 0x09}, half, {0x38, 0x01}})},
      {1, 1, 0.5, cat({gpu1, {0x32, 0x0B, 0x09}, half, {0x20, 0x01, 0x38, 0x01}})},
  };
  for (const Case& c : cases) {
    NNModel m;
    m.gpuCount = c.gpu, m.allowGrowth = c.grow, m.gpuMemFraction = c.frac;
    std::vector<uint8_t> out;
    NNSessionConfigBytes(m, out);
    EXPECT_EQ(out, c.bytes) << c.gpu << " " << c.grow << " " << c.frac;
  }
}

TEST(NNSessionConfig, MemoryFractionIsAPercentage) {
  const double cases[][2] = {{50, 0.5}, {100, 1}, {250, 1}, {0.5, 0.005}, {0, 0}, {-3, 0}, {NAN, 0}};
  // The result is held between 0 and 1: 250 gives 1 and -3 gives 0, while 0.5 means half a percent
  // and gives 0.005. NaN compares false with everything, so a plain range check would not catch
  // it; it has to come out as 0.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NNMemFractionFromPref(c[0]), c[1]) << c[0];
}

TEST_F(NNSessionTest, OpensModelsAndFindsTheirOperations) {
  struct Case {
    const char* folder;
    const char* input;   // null: not set in the copy
    const char* output;
    bool ok, scalar;
    const char* error;
  };
  const Case cases[] = {
      {"dog", nullptr, nullptr, true, false, ""},
      {"dognhwc", nullptr, nullptr, true, false, ""},
      {"dogscalar", nullptr, nullptr, true, true, ""},
      {"dogserving", nullptr, nullptr, true, false, ""},  // serving_default_input_3 by search
      {"dogserving13", nullptr, nullptr, false, false, "ERROR: Can't find input_op"},
      {"dog", "nosuch", nullptr, false, false, "ERROR: Can't find input_op"},
      {"dog", "output", nullptr, false, false, "ERROR: Can't find input_op"},  // a layer, not an input
      {"dog", nullptr, "nosuch", false, false, "ERROR: Can't find output_op"},
      {"dogserving", nullptr, "nosuch", true, false, ""},  // falls back to StatefulPartitionedCall
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    NNModel m = ModelOf(c.folder);
    // A null in the table keeps the name that the description file gave.
    if (c.input) m.input_name.Assign(c.input);
    if (c.output) m.output_name.Assign(c.output);
    // Created on the heap because DeleteNNSession frees the session itself.
    auto* s = new NNSession;
    Str error;
    EXPECT_EQ(LoadNNModel(*s, m, error), c.ok) << error.Text();
    EXPECT_STREQ(error.Text(), c.error);
    // A model whose operations are not found must not leave the session half open.
    EXPECT_EQ(s->Open(), c.ok);
    if (c.ok) {
      EXPECT_EQ(s->HasScalar(), c.scalar);
      // Half of a 9-wide kernel without its centre: (9 - 1) / 2 = 4.
      EXPECT_EQ(s->half, 4);
      ASSERT_NE(s->model, nullptr);
      EXPECT_STREQ(s->model->folder.Text(), c.folder);
    }
    DeleteNNSession(s);
  }
}

// Correlation of a w x h image with the k x k kernel at the valid positions.
std::vector<double> Correlate(const std::vector<float>& img, int w, int h, const std::vector<float>& k, int n) {
  // Only positions where the kernel lies fully inside the image count. A 17 x 20 image and a
  // kernel of 9 give 9 x 12 = 108 values. The kernel must not be larger than the image, or the
  // size goes wrong.
  std::vector<double> out(static_cast<size_t>(w - n + 1) * (h - n + 1));
  for (int y = 0; y + n <= h; ++y)
    for (int x = 0; x + n <= w; ++x) {
      // The sum is kept in double so that rounding in the reference stays far below the tolerance
      // of the comparison. The kernel is not flipped.
      double s = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) s += static_cast<double>(k[j * n + i]) * img[(y + j) * w + x + i];
      out[static_cast<size_t>(y) * (w - n + 1) + x] = s;
    }
  return out;
}

TEST_F(NNSessionTest, RunsABatchInEitherLayout) {
  const std::vector<float> kernel = NNModelFiles::Get().Kernel();
  ASSERT_EQ(kernel.size(), 81u);
  // Height and width differ, so a mix-up of the two shows in the output shape.
  const int B = 3, TH = 20, TW = 17;
  std::vector<float> tiles(static_cast<size_t>(B) * TH * TW);
  // A fixed sine gives values up to 100 in size that differ from tile to tile, so results from the
  // wrong tile would not match.
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<float>(std::sin(i * 0.37) * 100);
  for (const char* folder : {"dog", "dognhwc", "dogscalar"}) {
    SCOPED_TRACE(folder);
    NNSession s;
    Str error;
    ASSERT_TRUE(LoadNNModel(s, ModelOf(folder), error)) << error.Text();
    const bool nhwc = std::strcmp(folder, "dognhwc") == 0;
    // With a single channel the floats lie in the same order in both layouts; only the place of
    // the 1 in the shape changes. That is why one memcpy fills either tensor.
    NNTensor* in = nhwc ? MakeNNTensor(B, TH, TW, 1) : MakeNNTensor(B, 1, TH, TW);
    ASSERT_NE(in, nullptr);
    std::memcpy(in->data, tiles.data(), tiles.size() * sizeof(float));
    // Set for all three models, though only the one with a scalar input uses it.
    s.SetScalar(2.5f);
    NNTensor* out = RunNNModel(s, *in, error);
    ASSERT_NE(out, nullptr) << error.Text();
    EXPECT_EQ(out->ndim, 4);
    EXPECT_EQ(out->n0, B);
    EXPECT_EQ(nhwc ? out->n3 : out->n1, 1);
    // A 9-wide kernel without padding takes 8 off each side length: 20 becomes 12 and 17 becomes
    // 9, so three tiles give 324 values.
    EXPECT_EQ(nhwc ? out->n1 : out->n2, TH - 8);
    EXPECT_EQ(nhwc ? out->n2 : out->n3, TW - 8);
    EXPECT_EQ(out->count, static_cast<int64_t>(B) * (TH - 8) * (TW - 8));
    // The scalar model subtracts its input from every correlation value; the other two give the
    // plain correlation.
    const double less = s.HasScalar() ? 2.5 : 0;
    for (int b = 0; b < B; ++b) {
      // Cuts tile b out of the batch: 340 floats each, so tile 1 covers 340 to 679. Its results
      // start at 108 * b in the output.
      std::vector<float> tile(tiles.begin() + b * TH * TW, tiles.begin() + (b + 1) * TH * TW);
      const std::vector<double> ref = Correlate(tile, TW, TH, kernel, 9);
      for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_NEAR(out->data[static_cast<size_t>(b) * ref.size() + i], ref[i] - less, 1e-4) << b << " " << i;
    }
    // Freed here because the next run returns a new tensor into the same variable.
    DeleteNNTensor(out);
    // The session runs again on a reused tensor of the same shape.
    NNTensor* same = nhwc ? ReuseNNTensor(in, B, TH, TW, 1) : ReuseNNTensor(in, B, 1, TH, TW);
    // An unchanged shape gives back the same pointer, so the data filled in above is still in
    // place for the second run.
    EXPECT_EQ(same, in);
    out = RunNNModel(s, *same, error);
    EXPECT_NE(out, nullptr);
    DeleteNNTensor(out);
    // The shape changes here, so the pointer may change too. From now on only the returned one is
    // used and deleted, not in or same.
    NNTensor* other = ReuseNNTensor(same, 1, 1, 12, 12);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->n2, 12);
    DeleteNNTensor(other);
  }
}

TEST_F(NNSessionTest, ClosedSessionsReloadAndBadInputsFail) {
  NNSession s;
  Str error;
  ASSERT_TRUE(LoadNNModel(s, ModelOf("dog"), error));
  ASSERT_TRUE(LoadNNModel(s, ModelOf("dogscalar"), error));  // replaces the open model
  EXPECT_TRUE(s.HasScalar());
  CloseNNModel(s);
  EXPECT_FALSE(s.Open());
  NNTensor* in = MakeNNTensor(1, 1, 16, 16);
  // Running a closed session is an ordinary failure: null and a message, no crash.
  EXPECT_EQ(RunNNModel(s, *in, error), nullptr);
  EXPECT_GT(error.Len(), 0);
  ASSERT_TRUE(LoadNNModel(s, ModelOf("dog"), error));
  // Three channels into a one-channel convolution: the runtime's message.
  NNTensor* three = MakeNNTensor(1, 3, 16, 16);
  // Cleared so that the length check below can only be met by a message from this call.
  error.Clear();
  EXPECT_EQ(RunNNModel(s, *three, error), nullptr);
  EXPECT_GT(error.Len(), 0);
  // Smaller than the kernel.
  NNTensor* tiny = MakeNNTensor(1, 1, 4, 4);
  error.Clear();
  EXPECT_EQ(RunNNModel(s, *tiny, error), nullptr);
  EXPECT_GT(error.Len(), 0);
  DeleteNNTensor(in);
  DeleteNNTensor(three);
  DeleteNNTensor(tiny);
  // A dimension of 0 is refused, and so are 2^40 elements, which would need 4 TiB as floats. Both
  // give null, so a caller has to check before using the tensor.
  EXPECT_EQ(MakeNNTensor(0, 1, 1, 1), nullptr);
  EXPECT_EQ(MakeNNTensor(1 << 20, 1 << 20, 1, 1), nullptr);
}

TEST_F(NNSessionTest, BrokenModelFilesFailWithAMessage) {
  // The bytes of a working model are read once, and the broken variants are cut from them.
  const std::string good = NNModelFiles::Get().ModelDir("dog") + "/model.onnx";
  std::string bytes;
  {
    FILE* f = std::fopen(good.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
  };
  std::string garbage(3000, '\0');
  // A fixed formula, so each run sees the same garbage: it begins with 13 and 252 and repeats
  // every 256 bytes.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) & 0xff);
  // In the last case both files hold the working bytes, so their contents cannot be the reason for
  // the refusal.
  const Case cases[] = {
      {"no model file", {}},
      {"empty file", {{"model.onnx", ""}}},
      {"garbage", {{"model.onnx", garbage}}},
      {"garbage frozen graph", {{"graph.pb", garbage}}},
      {"truncated to a half", {{"model.onnx", bytes.substr(0, bytes.size() / 2)}}},
      {"truncated by one byte", {{"model.onnx", bytes.substr(0, bytes.size() - 1)}}},
      {"text", {{"model.onnx", "name \"not a model\"\n"}}},
      {"two model files", {{"a.onnx", bytes}, {"b.ONNX", bytes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& f : c.files) {
      FILE* out = std::fopen(dir.File(f.first.c_str()).c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(f.second.data(), 1, f.second.size(), out);
      std::fclose(out);
    }
    // Names and sizes come from a working description and only the path is redirected, so a
    // failure is due to the files in the temporary folder.
    NNModel m = ModelOf("dog");
    m.path.Assign(dir.Path().c_str());
    NNSession s;
    Str error;
    EXPECT_FALSE(LoadNNModel(s, m, error));
    EXPECT_GT(error.Len(), 0);
    EXPECT_FALSE(s.Open());
  }
}

TEST(NNSupvSession, DeletionIsSafeWithoutASession) {
  DeleteSupvSession();
  EXPECT_EQ(SupvSession, nullptr);
  {
    // The inner block gives the lock back before DeleteSupvSession is called. A std::mutex cannot
    // be taken twice by one thread, so holding it across a call that locks it would hang.
    std::lock_guard<std::mutex> g(SupvSessionLock());
    SupvSession = new NNSession;
  }
  DeleteSupvSession();
  EXPECT_EQ(SupvSession, nullptr);
}

}  // namespace

// The runtime is a module of its own: found where the engine looks for it,
// refused with the reason when a path holds something else.
TEST(NNRuntimeModule, OpensFromTheFirstPathHoldingIt) {
  const std::vector<std::string> paths = NNRtModulePaths();
  ASSERT_FALSE(paths.empty());
  const NNRtModule m = OpenNNRtModule(paths);
  // A null api means that no path served; error then holds the reason, so it is printed here.
  ASSERT_NE(m.api, nullptr) << m.error;
  EXPECT_EQ(m.api->version, kNNRtApiVersion);
  const int64_t dims[3] = {2, 3, 5};
  // The shape gives 2 * 3 * 5 = 30 floats, and a new tensor has to read as zeros.
  NNRtTensor* t = m.api->allocateTensor(dims, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(m.api->numDims(t), 3);
  EXPECT_EQ(m.api->dim(t, 2), 5);
  const float* d = m.api->tensorData(t);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(d[i], 0.0f);
  // A tensor goes back through the module that allocated it, not through delete on this side.
  m.api->deleteTensor(t);
  // Out of range shapes are refused, not allocated.
  const int64_t huge[2] = {1 << 20, 1 << 20};
  EXPECT_EQ(m.api->allocateTensor(huge, 2), nullptr);
}

TEST(NNRuntimeModule, PathsWithoutItSayWhy) {
  std::string good;
  // Each path is tried on its own to learn which one really opens; the last case below needs it as
  // its working entry.
  for (const std::string& p : NNRtModulePaths())
    if (good.empty() && OpenNNRtModule({p}).api) good = p;
  ASSERT_FALSE(good.empty());
  const std::string missing = "/nonexistent/folder/libzvnnrt.so";
  const std::string other = "/lib/x86_64-linux-gnu/libz.so.1";  // a library, not the runtime
  struct Case {
    std::vector<std::string> paths;
    bool opens;
    // Fragments that must all occur in the error text. The list is empty where opening succeeds.
    std::vector<std::string> said;
  } cases[] = {
      {{missing}, false, {"could not be loaded", missing}},
      {{other}, false, {other + ": not the runtime module"}},
      {{}, false, {"no place to look for it"}},
      {{missing, other, good}, true, {}},
  };
  // The last case puts the working path behind two bad ones: a path that fails must not end the
  // search.
  for (const Case& c : cases) {
    const NNRtModule m = OpenNNRtModule(c.paths);
    EXPECT_EQ(m.api != nullptr, c.opens) << m.error;
    for (const std::string& s : c.said) EXPECT_NE(m.error.find(s), std::string::npos) << m.error << "\nmissing: " << s;
  }
}

// A process that never runs a network does not load the network library: the
// engine library does not name it among the libraries it needs.
TEST(NNRuntimeModule, TheEngineLibraryDoesNotNeedTheNetworkLibrary) {
  const std::string lib = EngineBuildDir() + "/libzvengine.so";
  if (!std::filesystem::exists(lib)) GTEST_SKIP() << lib << " is not built in this tree";
  // The path is quoted for the shell, so spaces in the build folder do no harm. readelf lists only
  // what the library itself names, not what those libraries need in turn.
  FILE* p = popen(("readelf -d '" + lib + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string needed, line;
  char buf[512];
  int count = 0;
  while (std::fgets(buf, sizeof buf, p))
    if (std::strstr(buf, "(NEEDED)")) {
      needed += buf;
      ++count;
    }
  // A nonzero status means the listing cannot be relied on. Without this and the count below, an
  // empty listing would pass the two searches.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_GT(count, 3) << needed;  // the C and C++ libraries at least
  EXPECT_EQ(needed.find("opencv"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("protobuf"), std::string::npos) << needed;
}
