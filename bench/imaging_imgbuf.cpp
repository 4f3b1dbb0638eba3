// Row conversions of every image kind over whole 1080p and 4K frames, one thread.
// The bytes counter is the image's stored pixel bytes per frame, so GB/s compares
// directly with the memcpy of the same bytes (the memory bandwidth bound).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/imgbuf.h"

namespace {

// Crosses a table of frame sizes with tables of image kinds and row operations, and registers one
// benchmark for each pairing that makes sense, plus a memcpy of the same size. Registration
// happens before main, so the benchmark library finds the whole list ready when it starts. Each
// conversion run builds its own image, fills it with grey, then times the operation over all rows.
// The global CPU feature flags choose the conversion path, so a run that changes them puts them
// back at its end.
struct Size {
  const char* name;
  int w, h;
};
const Size kSizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};

// The image returned by make carries a reference that the user of the table must Release. The mono
// flag decides whether operations marked monoOnly are registered for the kind.
struct Kind {
  const char* name;
  std::function<ImgBuffer*(int, int)> make;
  bool mono;
};
const Kind kKinds[] = {
    {"Generic24", [](int w, int h) { return NewGeneric24(w, h); }, false},
    {"Generic48", [](int w, int h) { return NewGeneric48(w, h); }, false},
    {"GenericFloat", [](int w, int h) { return NewGenericFloat(w, h, 1.0f); }, false},
    {"GenericHalf", [](int w, int h) { return NewGenericHalf(w, h, 1.0f); }, false},
    {"Mono24", [](int w, int h) { return NewMono24(w, h); }, true},
    {"Mono48", [](int w, int h) { return NewMono48(w, h); }, true},
    {"MonoFloat", [](int w, int h) { return NewMonoFloat(w, h, 1.0f); }, true},
    {"MonoHalf", [](int w, int h) { return NewMonoHalf(w, h, 1.0f); }, true},
};

// One row operation over a caller row buffer of at least 16 bytes per pixel.
using RowOp = std::function<void(ImgBuffer*, int y, int w, void* row)>;
// GetMonoRowFloat has monoOnly false although its name says mono, so it is timed on the colour
// kinds too.
struct Op {
  const char* name;
  RowOp run;
  bool monoOnly;
};
const Op kOps[] = {
    {"GetRow8", [](ImgBuffer* b, int y, int w, void* p) { b->GetRow8(0, y, w, static_cast<uint8_t*>(p)); }, false},
    {"GetRow16", [](ImgBuffer* b, int y, int w, void* p) { b->GetRow16(0, y, w, static_cast<uint16_t*>(p)); }, false},
    {"GetRowFloat", [](ImgBuffer* b, int y, int w, void* p) { b->GetRowFloat(0, y, w, static_cast<float*>(p)); },
     false},
    {"PutRow8", [](ImgBuffer* b, int y, int w, void* p) { b->PutRow8(0, y, w, static_cast<uint8_t*>(p)); }, false},
    {"PutRow16", [](ImgBuffer* b, int y, int w, void* p) { b->PutRow16(0, y, w, static_cast<uint16_t*>(p)); }, false},
    {"PutRowFloat", [](ImgBuffer* b, int y, int w, void* p) { b->PutRowFloat(0, y, w, static_cast<float*>(p)); },
     false},
    {"GetMonoRowFloat",
     [](ImgBuffer* b, int y, int w, void* p) { b->GetMonoRowFloat(0, y, w, static_cast<float*>(p)); }, false},
    {"GetMonoRow8", [](ImgBuffer* b, int y, int w, void* p) { b->GetMonoRow8(0, y, w, static_cast<uint8_t*>(p)); },
     true},
    {"GetMonoRow16",
     [](ImgBuffer* b, int y, int w, void* p) { b->GetMonoRow16(0, y, w, static_cast<uint16_t*>(p)); }, true},
    {"PutMonoRowFloat",
     [](ImgBuffer* b, int y, int w, void* p) { b->PutMonoRowFloat(0, y, w, static_cast<float*>(p)); }, true},
    {"PutMonoRow8", [](ImgBuffer* b, int y, int w, void* p) { b->PutMonoRow8(0, y, w, static_cast<uint8_t*>(p)); },
     true},
    {"PutMonoRow16",
     [](ImgBuffer* b, int y, int w, void* p) { b->PutMonoRow16(0, y, w, static_cast<uint16_t*>(p)); }, true},
};

// With plain set, the F16C bit is cleared for the length of this run, before the image is made, so
// the row calls see a CPU without half-float instructions.
void RunOp(benchmark::State& state, const Kind& kind, const Op& op, const Size& sz, bool plain) {
  const uint32_t saved = CpuFeatures;
  if (plain) CpuFeatures &= ~uint32_t{CPU_F16C};
  ImgBuffer* b = kind.make(sz.w, sz.h);
  if (!b) {
    state.SkipWithError("out of memory");
    return;
  }
  // Row values in range for every format: mid-grey.
  std::vector<float> row(4 * static_cast<size_t>(sz.w), 0.5f);
  // Every row is written once before timing, three bytes a pixel, so Get operations convert grey
  // and the first timed pass does not pay for touching new pages.
  std::vector<uint8_t> init(3 * static_cast<size_t>(sz.w), 128);
  for (int y = 0; y < sz.h; ++y) b->PutRow8(0, y, sz.w, init.data());
  // Replaces the 0.5 fill with one byte pattern that serves Put operations of all three widths: 64
  // when read as uint8, 16448 as uint16. Get operations then overwrite it.
  std::memset(row.data(), 0x40, row.size() * sizeof(float));  // 0x40404040: 3.0 as float, 0x4040 as uint16
  for (auto _ : state) {
    for (int y = 0; y < sz.h; ++y) op.run(b, y, sz.w, row.data());
    // Makes the compiler treat the rows written so far as observed, so it cannot drop or merge
    // passes.
    benchmark::ClobberMemory();
  }
  uint8_t* px = nullptr;
  ImgFormatDesc d{};
  b->DescribeFormat(&d, &px, nullptr);
  // The size comes from the image's own description, so one formula fits 8-bit, 16-bit, half and
  // float storage whatever width the row operation uses.
  state.SetBytesProcessed(state.iterations() * d.rowBytes * sz.h);
  b->Release();
  CpuFeatures = saved;
}

// Both vectors are filled on construction, so no page is touched for the first time inside the
// loop. Bytes are counted once per copy, not as read plus write, to match RunOp.
void RunMemcpy(benchmark::State& state, int64_t bytes) {
  std::vector<uint8_t> a(static_cast<size_t>(bytes), 1), b(static_cast<size_t>(bytes));
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

int Register() {
  // Must come before the loops, which test CpuFeatures while deciding what to register.
  CheckCpuFeatures();
  for (const Size& sz : kSizes) {
    for (const Kind& kind : kKinds) {
      // The lambdas run long after these loops have ended, so they capture pointers to entries of
      // the constant tables, which live as long as the program.
      const Kind* k = &kind;
      const Size* s = &sz;
      // A throwaway image, made only to learn the row size that the memcpy benchmark needs.
      ImgBuffer* probe = kind.make(sz.w, sz.h);
      ImgFormatDesc d{};
      probe->DescribeFormat(&d, nullptr, nullptr);
      probe->Release();
      const int64_t bytes = d.rowBytes * sz.h;
      benchmark::RegisterBenchmark((std::string("memcpy/") + kind.name + "/" + sz.name).c_str(),
                                   [bytes](benchmark::State& st) { RunMemcpy(st, bytes); })
          ->Unit(benchmark::kMicrosecond);
      for (const Op& op : kOps) {
        if (op.monoOnly && !kind.mono) continue;
        const Op* o = &op;
        benchmark::RegisterBenchmark((std::string(op.name) + "/" + kind.name + "/" + sz.name).c_str(),
                                     [k, o, s](benchmark::State& st) { RunOp(st, *k, *o, *s, false); })
            ->Unit(benchmark::kMicrosecond);
        // Half kinds get a second run with F16C masked off, such as GetRow16/GenericHalf/4K/table.
        // Without F16C in the CPU both runs would see the same flags, so the second is not
        // registered.
        const bool half = std::strstr(kind.name, "Half") != nullptr;
        if (half && (CpuFeatures & CPU_F16C) && std::strcmp(op.name, "GetRow8") != 0)
          benchmark::RegisterBenchmark((std::string(op.name) + "/" + kind.name + "/" + sz.name + "/table").c_str(),
                                       [k, o, s](benchmark::State& st) { RunOp(st, *k, *o, *s, true); })
              ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return 0;
}

// Calls Register during static initialisation. It has to stay below kSizes, kKinds and kOps,
// because objects in one file are initialised from top to bottom.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
