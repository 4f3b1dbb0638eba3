// Scene file writing and reading, stored and compressed, against plain gzip
// of the same raw stream. The scene size is --scene_mb=N (default 200).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rrand48.h"
#include "scenedb/iosvc.h"

namespace {

// g_sceneMb and g_dir are set in main before any benchmark runs. g_scene and g_raw stay empty
// until the first Setup call.
int64_t g_sceneMb = 200;
std::string g_dir;
std::unique_ptr<NodeTab> g_scene;
std::string g_raw;  // the scene's raw stream

// Both records must stay 32 bytes, the element size given to their lists: here 3 * 8 + 2 * 4, and
// in BlipRec 8 + 4 * 4 + 4 * 2.
struct GenKeyRec {
  double v[3];
  int32_t frame, type;
};
struct BlipRec {
  double x;
  float a[4];
  int16_t s[4];
};

void Put(NodeTab& t, int32_t slot, NodeHdr* n) {
  // The table must reach past the slot before the exchange. Whatever the slot held is deleted, and
  // deleting a null does nothing.
  t.Reserve(slot + 1);
  delete t.Exchange(slot, n);
}

// About 40% key lists, 30% textures, 20% blip lists, 10% small values in rows.
std::unique_ptr<NodeTab> BuildScene(int64_t bytes) {
  // The fixed seed gives runs of the same size the same noise, so their compressed sizes and times
  // can be compared.
  RRand48 rnd(7);
  auto root = std::make_unique<NodeTab>();
  auto* keys = new NodeTab;
  auto* tex = new NodeTab;
  auto* blips = new NodeTab;
  auto* rows = new NodeTab;
  Put(*root, 0, keys);
  Put(*root, 1, tex);
  Put(*root, 2, blips);
  Put(*root, 3, rows);

  // Each loop tests its share before adding a whole item, so it overshoots by up to one item. At
  // 200 MiB the share is 83886080 bytes, which takes 263 lists of 320000. At 1 MiB a single 4 MiB
  // texture still goes in, so small scenes are mostly texture.
  for (int64_t done = 0, i = 0; done < bytes * 4 / 10; ++i) {
    auto* l = new ListHdr(DT_GENKEY, nullptr, 32);
    l->Reserve(10000);
    for (int32_t k = 0; k < 10000; ++k) {
      // Only the sine depends on the list number; the other columns repeat from list to list.
      GenKeyRec g{{std::sin(k * 0.01 + static_cast<double>(i)), std::cos(k * 0.02), k * 0.5}, k, 2};
      std::memcpy(l->Elem(k), &g, sizeof g);
    }
    Put(*keys, static_cast<int32_t>(i), l);
    done += 10000 * 32;
  }
  for (int64_t done = 0, i = 0; done < bytes * 3 / 10; ++i) {
    const int32_t n = 4 << 20;
    std::vector<unsigned char> px(static_cast<size_t>(n));
    // A ramp of 0 to 255 every 1024 bytes, raised by one every 4096, plus noise of 0 to 7. The
    // cast wraps it: a sum of 1285 is stored as 5.
    for (int32_t k = 0; k < n; ++k)
      px[static_cast<size_t>(k)] = static_cast<unsigned char>((k & 1023) / 4 + (k >> 12) + (rnd.Next() & 7));
    Put(*tex, static_cast<int32_t>(i), new Datum(DT_TEXTURE, px.data(), n));
    done += n;
  }
  for (int64_t done = 0, i = 0; done < bytes * 2 / 10; ++i) {
    auto* l = new ListHdr(DT_BLIP, nullptr, 32);
    l->Reserve(20000);
    for (int32_t k = 0; k < 20000; ++k) {
      BlipRec b{k * 0.25, {static_cast<float>(rnd.Next() % 1000), 1.f, 2.f, 0.5f}, {1, 2, 3, 4}};
      std::memcpy(l->Elem(k), &b, sizeof b);
    }
    Put(*blips, static_cast<int32_t>(i), l);
    done += 20000 * 32;
  }
  for (int64_t done = 0, i = 0; done < bytes / 10; ++i) {
    auto* row = new NodeTab;
    int32_t iv = static_cast<int32_t>(i);
    double dv = i * 0.125;
    double vec[3] = {dv, 1, 2};
    int64_t id = 1000000 + i;
    char name[32];
    // The added 1 counts the terminating NUL, so "Tracker0" is stored as 9 bytes.
    int nl = std::snprintf(name, sizeof name, "Tracker%lld", static_cast<long long>(i)) + 1;
    Put(*row, 0, new Datum(DT_INT, &iv, 4));
    Put(*row, 1, new Datum(DT_DBL, &dv, 8));
    Put(*row, 2, new Datum(DT_STR, name, nl));
    Put(*row, 3, new Datum(DT_VEC, vec, 24));
    Put(*row, 4, new Datum(DT_LONGID, &id, 8));
    Put(*rows, static_cast<int32_t>(i), row);
    // Small values are counted with 44 bytes on top of their payload; row 0 comes to 44 + 44 + 9 =
    // 97.
    done += 4 + 5 * 8 + 4 + 8 + nl + 24 + 8;
  }
  return root;
}

std::string Path(const char* name) { return g_dir + "/" + name; }

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count, so the scene is built once and later calls return at once.
void Setup() {
  if (g_scene) return;
  g_scene = BuildScene(g_sceneMb << 20);
  std::string f = Path("raw.zvj");
  if (!WriteScene(*g_scene, f.c_str())) std::abort();
  // gzread inflates gzip data and passes other data through unchanged, so g_raw receives the raw
  // stream either way.
  gzFile gz = gzopen(f.c_str(), "rb");
  std::vector<char> buf(1 << 20);
  int n;
  while ((n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) g_raw.append(buf.data(), size_t(n));
  gzclose(gz);
}

// Rates are based on the raw size even when the file is compressed, which puts stored, compressed
// and plain gzip runs on one scale.
void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_raw.size()));
}

void BM_WriteScene(benchmark::State& state) {
  Setup();
  const bool compress = state.range(0) != 0;
  std::string f = Path(compress ? "c.zvj" : "s.zvj");
  for (auto _ : state)
    if (!WriteScene(*g_scene, f.c_str(), compress)) state.SkipWithError(SceneIoErrorText());
  Report(state);
}

void BM_ReadScene(benchmark::State& state) {
  Setup();
  const bool compress = state.range(0) != 0;
  std::string f = Path(compress ? "c.zvj" : "s.zvj");
  // Written here, outside the timing, so that reading works when a filter leaves BM_WriteScene
  // out.
  if (!WriteScene(*g_scene, f.c_str(), compress)) std::abort();
  for (auto _ : state) {
    auto t = std::make_unique<NodeTab>();
    if (!ReadScene(*t, f.c_str())) state.SkipWithError(SceneIoReadErrorText());
    state.PauseTiming();  // freeing the tree is not part of reading
    t.reset();
    state.ResumeTiming();
  }
  Report(state);
}

// Plain gzip of the same raw stream, in 16 MiB pieces.
void BM_GzipWrite(benchmark::State& state) {
  Setup();
  const bool compress = state.range(0) != 0;
  std::string f = Path(compress ? "gc.gz" : "gs.gz");
  for (auto _ : state) {
    // Level 0 stores the data without compressing it but keeps the gzip framing.
    gzFile gz = gzopen(f.c_str(), compress ? "wb9" : "wb0");
    for (size_t off = 0; off < g_raw.size(); off += kGzPiece) {
      unsigned n = static_cast<unsigned>(std::min<size_t>(g_raw.size() - off, kGzPiece));
      gzwrite(gz, g_raw.data() + off, n);
    }
    gzclose(gz);
  }
  Report(state);
}

void BM_GzipRead(benchmark::State& state) {
  Setup();
  const bool compress = state.range(0) != 0;
  std::string f = Path(compress ? "gc.gz" : "gs.gz");
  gzFile w = gzopen(f.c_str(), compress ? "wb9" : "wb0");
  gzwrite(w, g_raw.data(), static_cast<unsigned>(g_raw.size()));
  gzclose(w);
  // Allocated once, so that the loop times reading and not the allocation.
  std::string buf(g_raw.size(), '\0');
  for (auto _ : state) {
    gzFile gz = gzopen(f.c_str(), "rb");
    for (size_t off = 0; off < buf.size(); off += kGzPiece) {
      unsigned n = static_cast<unsigned>(std::min<size_t>(buf.size() - off, kGzPiece));
      gzread(gz, buf.data() + off, n);
    }
    gzclose(gz);
    benchmark::DoNotOptimize(buf.data());
  }
  Report(state);
}

// Decompression bombs: a table of 2^27 empty slots from half a megabyte
// (arg 0) and a GiB list of zero bytes from a megabyte (arg 1), as files of
// gzip members. Both are to be refused from their headers; the counter gives
// the process's peak memory (KiB) afterwards.
std::string GzipMember(const std::string& raw) {
  z_stream z{};
  // Adding 16 to the 15 window bits asks zlib for a gzip wrapper. deflateBound comes after this
  // call so that it allows for these settings, and its size lets a single Z_FINISH call complete.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, raw.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void BM_RefuseBomb(benchmark::State& state) {
  const bool list = state.range(0) != 0;
  int32_t head[5] = {1, 1, 1 << 27, 0, 0};  // a root holding one table
  size_t headLen = 12;
  if (list) {
    const int32_t l[5] = {1, 2, 27, 1, 1 << 30};  // a list of bytes
    std::memcpy(head, l, sizeof l);
    headLen = 20;
  }
  std::string raw(reinterpret_cast<const char*>(head), headLen);
  if (list) raw += '\0';  // its default element
  std::string file = GzipMember(raw);
  const std::string zeros = GzipMember(std::string(1 << 20, '\0'));
  // Concatenated gzip members decode as one stream, so one compressed MiB of zeros can be repeated
  // cheaply. 1024 of them supply the 2^30 bytes the list claims; 512 supply 4 bytes for each of
  // the table's 2^27 slots.
  for (int i = 0; i < (list ? 1024 : 512); ++i) file += zeros;
  const std::string f = Path(list ? "listbomb.zvj" : "tablebomb.zvj");
  FILE* out = std::fopen(f.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  for (auto _ : state) {
    NodeTab t;
    // Success is the error here: the read has to return false.
    if (ReadScene(t, f.c_str())) state.SkipWithError("a bomb was read");
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_KiB"] = static_cast<double>(ru.ru_maxrss);
}

// This stays registered first. ru_maxrss is a high-water mark for the whole process, so a scene
// built earlier by Setup would hide what the refusal itself used. For the same reason the list
// case also includes the table case's peak.
BENCHMARK(BM_RefuseBomb)->ArgName("list")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteScene)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipWrite)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadScene)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzipRead)->ArgName("compress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  // Starts at 0 so that the program name stays first in the arguments handed to Initialize.
  for (int i = 0; i < argc; ++i) {
    // 11 is the length of the prefix. Text that is not a number gives 0, which is raised to 1.
    if (std::strncmp(argv[i], "--scene_mb=", 11) == 0)
      g_sceneMb = std::max(1L, std::atol(argv[i] + 11));
    else
      rest.push_back(argv[i]);
  }
  namespace fs = std::filesystem;
  // /dev/shm is held in memory on Linux, which keeps disk speed out of the results, but the scene
  // files then take up RAM.
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string tmpl = (base / "bench_sceneio-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real directory name afterwards.
  if (!mkdtemp(tmpl.data())) return 1;
  g_dir = tmpl;
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_scene.reset();
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(g_dir, ec);
  return 0;
}
