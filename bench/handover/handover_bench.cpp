// The hand-over payload codec on a typical second start: a home folder and
// the program path with one meeting link.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/handover_payload.h"

namespace {

using velmoria::shell::decode_handover_payload;
using velmoria::shell::encode_handover_payload;

// CWD and ARGS feed all three benchmarks, so the current and the legacy format are measured on the
// same content.
const std::string CWD = "/home/ann/Documents/Meetings";
const std::vector<std::string> ARGS{"/usr/bin/velmoria",
                                    "velmoria://join/4f1c2a7e-91b3-4c55-8d0e-2b6a9f3c1d74?pwd=Xq7Lm2Pz"};

void BM_EncodeHandoverPayload(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(encode_handover_payload(CWD, ARGS));
  }
}
BENCHMARK(BM_EncodeHandoverPayload);

void BM_DecodeHandoverPayload(benchmark::State& state) {
  // Encoding happens once, before the timed loop, so the figure holds decoding alone.
  const std::string payload = encode_handover_payload(CWD, ARGS);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decode_handover_payload(velmoria::shell::SECOND_INSTANCE_DATA_TAG, payload));
  }
  // Throughput counts the encoded bytes read, iterations times payload length, not the size of the
  // decoded strings.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_DecodeHandoverPayload);

void BM_DecodeLegacyHandoverPayload(benchmark::State& state) {
  // The legacy form is joined by hand: folder, program path, link, with "|" between them. None of
  // the three strings contains a "|", so the fields split without ambiguity.
  const std::string payload = CWD + "|" + ARGS[0] + "|" + ARGS[1];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decode_handover_payload(velmoria::shell::LEGACY_SECOND_INSTANCE_DATA_TAG, payload));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_DecodeLegacyHandoverPayload);

}  // namespace

BENCHMARK_MAIN();
