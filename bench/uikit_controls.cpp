// Control toolkit, portable side: rendering check-box shapes (done on every
// colour or size change) and laying out wrapped label text (every paint).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "prefs/testkit.h"
#include "uikit/dingbat.h"
#include "uikit/textblock.h"

namespace {

void BM_RenderChexbox(benchmark::State& state) {
  ScopedPrefs prefs;
  const int32_t size = static_cast<int32_t>(state.range(0));
  int32_t w = size;
  for (auto _ : state) {
    Chexbox b(1);
    w = w == size ? size + 1 : size;  // a new size renders again
    benchmark::DoNotOptimize(b.Prepare(w, w));
  }
}
BENCHMARK(BM_RenderChexbox)->Arg(13)->Arg(27);

void BM_PrepareUnchanged(benchmark::State& state) {
  ScopedPrefs prefs;
  RadioDot r(1, 1);
  r.Prepare(27, 27);
  for (auto _ : state) benchmark::DoNotOptimize(r.Prepare(27, 27));
}
BENCHMARK(BM_PrepareUnchanged);

void BM_WrapLabel(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word \xC3\xA9t\xC3\xA9 ";
  const TextMeasureFn measure = [](const char* t, int32_t len, int32_t& w, int32_t& h) {
    w = 0;
    for (int32_t i = 0; i < len; ++i) w += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80 ? 7 : 0;
    h = 14;
  };
  std::vector<TextBlockLine> lines;
  for (auto _ : state) {
    int32_t l = 0, t = 0, r = 200, b = 400;
    benchmark::DoNotOptimize(LayoutTextBlock(text.c_str(), l, t, r, b, TXB_WORDBREAK, measure, lines));
  }
}
BENCHMARK(BM_WrapLabel);

}  // namespace

BENCHMARK_MAIN();
