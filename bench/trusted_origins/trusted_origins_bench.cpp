/*
 * Times is_trusted_url on two URLs through one helper. It parses the input before the timed loop,
 * so parsing is not counted, and reports an unparsable input as an error.
 */
#include <benchmark/benchmark.h>

#include "app/trusted_origins.h"

namespace {

void run(benchmark::State& state, const char* input) {
  const auto url = velmoria::url::Url::parse(input);
  if (!url) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::app::is_trusted_url(*url));
}

void BM_IsTrustedUrl_Trusted(benchmark::State& state) { run(state, "https://meet.velmoria.net/room/abc"); }
void BM_IsTrustedUrl_Untrusted(benchmark::State& state) { run(state, "https://other.example/"); }
BENCHMARK(BM_IsTrustedUrl_Trusted);
BENCHMARK(BM_IsTrustedUrl_Untrusted);

}  // namespace
