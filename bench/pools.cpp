// The language core's pools against the standard library doing the same work: string cells
// against std::string (as heap objects, as a pooled cell is, and as plain values), objects
// against new/delete of a record of the same size. Prints the speed-up of each pool at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/basic_module.h"
#include "core/kv_str.h"
#include "core/objects.h"
#include "base/modules.h"

namespace {

// Texts the compiler cannot see into, as a program's literals are to the runtime.
struct Literals {
  const char* player = "player ";
  const char* one = "one";
  Literals() {
    benchmark::DoNotOptimize(player);
    benchmark::DoNotOptimize(one);
  }
};

// A variable assigned a joined string, then read once, as `v$ = "player " + n$ : Print v$`.
void BM_PoolStrings(benchmark::State& state) {
  basic_create();
  const Literals lit;
  kvStr* var = nullptr;
  for (auto _ : state) {
    kvStr* joined = _kvStrConcat(_kvStrConst(lit.player), _kvStrConst(lit.one));
    _kvStrStore(&var, joined);
    kvStr* read = _kvStrLoad(&var);
    benchmark::DoNotOptimize(read->data());
    _kvStrRelease(read);
  }
  _kvStrRelease(var);
  basic_destroy();
}
BENCHMARK(BM_PoolStrings);

void BM_HeapStdStrings(benchmark::State& state) {
  const Literals lit;
  std::string* var = nullptr;
  for (auto _ : state) {
    auto* joined = new std::string(lit.player);
    auto* tail = new std::string(lit.one);
    joined->append(*tail);
    delete tail;
    delete var;
    var = joined;
    auto* read = new std::string(*var);
    benchmark::DoNotOptimize(read->data());
    delete read;
  }
  delete var;
}
BENCHMARK(BM_HeapStdStrings);

void BM_ValueStdStrings(benchmark::State& state) {
  const Literals lit;
  std::string var;
  for (auto _ : state) {
    std::string joined(lit.player);
    std::string tail(lit.one);
    joined.append(tail);
    var = std::move(joined);
    std::string read(var);
    benchmark::DoNotOptimize(read.data());
  }
}
BENCHMARK(BM_ValueStdStrings);

constexpr int kFields = 4;
constexpr int kBatch = 64;

struct TypeWithFourInts {
  kvObjType type;
  kvType* fields[kFields];
};

// A frame's worth of shots: a batch created, then deleted.
void BM_PoolObjects(benchmark::State& state) {
  basic_create();
  TypeWithFourInts t{};
  t.type.tag = kTagObject;
  for (kvObj* s : {&t.type.used, &t.type.free}) *s = kvObj{nullptr, s, s, nullptr, -1};
  t.type.fieldCount = kFields;
  for (kvType*& f : t.fields) f = &_kvIntType;
  kvObj* batch[kBatch];
  for (auto _ : state) {
    for (kvObj*& o : batch) o = _kvObjNew(&t.type);
    benchmark::DoNotOptimize(batch);
    for (kvObj* o : batch) _kvObjDelete(o);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  basic_destroy();
}
BENCHMARK(BM_PoolObjects);

struct SameSizeRecord {
  int32_t words[5 + kFields];
};
static_assert(sizeof(SameSizeRecord) == sizeof(kvObj) + 4 * kFields);

void BM_NewDeleteObjects(benchmark::State& state) {
  SameSizeRecord* batch[kBatch];
  for (auto _ : state) {
    for (SameSizeRecord*& o : batch) o = new SameSizeRecord();
    benchmark::DoNotOptimize(batch);
    for (SameSizeRecord* o : batch) delete o;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NewDeleteObjects);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("string pool vs heap std::string", "BM_HeapStdStrings", "BM_PoolStrings");
    ratio("string pool vs value std::string", "BM_ValueStdStrings", "BM_PoolStrings");
    ratio("object pool vs new/delete", "BM_NewDeleteObjects", "BM_PoolObjects");
  }

 private:
  void ratio(const char* label, const char* standard, const char* pool) {
    const auto s = times_.find(standard);
    const auto p = times_.find(pool);
    if (s == times_.end() || p == times_.end() || p->second <= 0) return;
    std::printf("%-34s %.2fx as fast\n", label, s->second / p->second);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
