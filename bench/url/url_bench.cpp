// Parsing cost of a typical service URL and of hostile ones (time per URL).
#include <benchmark/benchmark.h>

#include <string_view>

#include "url/url.h"

namespace {

using velmoria::url::Url;

void parse(benchmark::State& state, std::string_view input) {
  for (auto _ : state) {
    auto url = Url::parse(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseServiceUrl(benchmark::State& state) { parse(state, "https://velmoria.com/room/abc?x=1"); }
BENCHMARK(BM_ParseServiceUrl);

// Backslash smuggling, tabs and newlines, user info, a percent-encoded and
// dotted path, an odd port.
void BM_ParseHostileUrl(benchmark::State& state) {
  parse(state, " \t\nHTTPS:\\\\u%40:p@ss@evil.example\\@VELMORIA.com:0443/a/%2e%2E/./b%2f..\\c?x='1 2'#\t<f>");
}
BENCHMARK(BM_ParseHostileUrl);

// An international host through IDNA.
void BM_ParseIdnaUrl(benchmark::State& state) {
  parse(state, "https://b\xC3\xBC" "cher.\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.com/room/abc?x=1");
}
BENCHMARK(BM_ParseIdnaUrl);

// An IPv4 host in hex/octal parts and an IPv6 host.
void BM_ParseIpUrls(benchmark::State& state) {
  for (auto _ : state) {
    auto a = Url::parse("http://0x7f.0.0.01:8080/x");
    auto b = Url::parse("http://[0:0:0:0:0:ffff:192.168.0.1]/x");
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ParseIpUrls);

void BM_Href(benchmark::State& state) {
  const auto url = Url::parse("https://velmoria.com/room/abc?x=1");
  for (auto _ : state) benchmark::DoNotOptimize(url->href());
}
BENCHMARK(BM_Href);

void BM_IsSpecialAndHost(benchmark::State& state) {
  const auto url = Url::parse("https://velmoria.com/room/abc?x=1");
  for (auto _ : state) {
    benchmark::DoNotOptimize(url->is_special());
    benchmark::DoNotOptimize(url->host());
  }
}
BENCHMARK(BM_IsSpecialAndHost);

}  // namespace
