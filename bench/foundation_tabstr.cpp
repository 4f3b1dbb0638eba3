// Tab against std::vector, Str against std::string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/tab.h"

namespace {

struct Rec {
  double x, y, z;
};

// Gives each position its own value. The type is chosen at compile time, so the timed loops carry
// no extra branch, and every container is fed the same data.
template <class T>
T Make(int i) {
  if constexpr (std::is_same_v<T, Rec>)
    return Rec{double(i), 0.5 * i, 1.0};
  else
    return static_cast<T>(i);
}

// The container starts empty in each iteration, so growing it and freeing it are both part of the
// time, as in the vector version, which does not reserve either.
template <class T>
void BM_TabAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Tab<T> t;
    for (int i = 0; i < n; ++i) t.Append(Make<T>(i));
    benchmark::DoNotOptimize(t.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Differs from BM_TabAppend only in the 1024 passed to Append, so comparing the two shows what
// that argument costs or saves.
template <class T>
void BM_TabAppendStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Tab<T> t;
    for (int i = 0; i < n; ++i) t.Append(Make<T>(i), 1024);
    benchmark::DoNotOptimize(t.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class T>
void BM_VectorPushBack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<T> v;
    for (int i = 0; i < n; ++i) v.push_back(Make<T>(i));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Each page (393216 bytes here) comes from the allocator's mmap path, so every
// iteration pays page faults on fresh memory; at the larger sizes they dominate.
void BM_PagedTabAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A Rec takes 24 bytes, so a page holds 16384 of them: 16 or 1024 records fit in one page,
    // while 1 << 20 records need 64.
    PagedTab<Rec> t;
    for (int i = 0; i < n; ++i) t.Append(Make<Rec>(i));
    // Reads the address of the last element, which requires n to be at least 1; the smallest size
    // registered is 16.
    benchmark::DoNotOptimize(&t[n - 1]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Expands to the tail of a registration, so that all containers run at identical sizes. The
// largest is 1048576 elements: 4 MiB of int or 24 MiB of Rec.
#define TAB_SIZES ->Arg(16)->Arg(1024)->Arg(1 << 16)->Arg(1 << 20)
BENCHMARK_TEMPLATE(BM_TabAppend, int) TAB_SIZES;
BENCHMARK_TEMPLATE(BM_TabAppendStep, int) TAB_SIZES;
BENCHMARK_TEMPLATE(BM_VectorPushBack, int) TAB_SIZES;
BENCHMARK_TEMPLATE(BM_TabAppend, Rec) TAB_SIZES;
BENCHMARK_TEMPLATE(BM_TabAppendStep, Rec) TAB_SIZES;
BENCHMARK_TEMPLATE(BM_VectorPushBack, Rec) TAB_SIZES;
BENCHMARK(BM_PagedTabAppend) TAB_SIZES;

void BM_StrAppendChar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Str s;
    for (int i = 0; i < n; ++i) s.AppendChar(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(s.Text());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_StdStringAppendChar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_StrAppendWord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Str s;
    // The word is eight characters with its trailing space, so stepping by 8 yields exactly n
    // characters for sizes that are multiples of 8: 16 takes two appends.
    for (int i = 0; i < n; i += 8) s.Append("tracker ");
    benchmark::DoNotOptimize(s.Text());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_StdStringAppendWord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < n; i += 8) s.append("tracker ");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// Shared by both classes so their rows compare directly. The sizes run from a short string to 64
// KiB, and all are multiples of 8, as the word loops need.
#define STR_SIZES ->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)
BENCHMARK(BM_StrAppendChar) STR_SIZES;
BENCHMARK(BM_StdStringAppendChar) STR_SIZES;
BENCHMARK(BM_StrAppendWord) STR_SIZES;
BENCHMARK(BM_StdStringAppendWord) STR_SIZES;

// Formats a name of the given length class: short (inline) or long (heap).
void BM_StrFormat(benchmark::State& state) {
  const char* tag = state.range(0) ? "a_rather_long_tracker_name_prefix" : "Tk";
  // Declared outside the loop, so the same string object is formatted again and again and
  // construction is not timed. The std::string version does likewise.
  Str s;
  int i = 0;
  for (auto _ : state) {
    ++i;
    // The mask keeps the number within 0..1023, so %04d always prints four digits and the name
    // part has a constant length.
    s.Format("%s%04d x=%.3f", tag, i & 1023, 0.25 * i);
    benchmark::DoNotOptimize(s.Text());
  }
}

void BM_StdStringFormat(benchmark::State& state) {
  const char* tag = state.range(0) ? "a_rather_long_tracker_name_prefix" : "Tk";
  std::string s;
  int i = 0;
  for (auto _ : state) {
    char buf[4096];
    ++i;
    // snprintf returns the full length even when it truncates, so n is a valid count for assign
    // only while the text fits in buf. The longer tag has 33 characters, which leaves the text far
    // below 4096. The extra copy into s belongs to the measured cost.
    int n = std::snprintf(buf, sizeof buf, "%s%04d x=%.3f", tag, i & 1023, 0.25 * i);
    s.assign(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
}

BENCHMARK(BM_StrFormat)->Arg(0)->Arg(1);
BENCHMARK(BM_StdStringFormat)->Arg(0)->Arg(1);

// Copies of short names: inline for both classes.
void BM_StrCopyShort(benchmark::State& state) {
  // The source is built once; each iteration times one copy construction and its destruction.
  Str src = Str::FromCStr("Tracker0042");
  for (auto _ : state) {
    Str c(src);
    benchmark::DoNotOptimize(c.Text());
  }
}

void BM_StdStringCopyShort(benchmark::State& state) {
  std::string src = "Tracker0042";
  for (auto _ : state) {
    std::string c(src);
    benchmark::DoNotOptimize(c.data());
  }
}

BENCHMARK(BM_StrCopyShort);
BENCHMARK(BM_StdStringCopyShort);

}  // namespace

BENCHMARK_MAIN();
