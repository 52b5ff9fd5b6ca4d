// The hot routines of the content policy: the main window's navigation
// decision, the mapping of a deep link, and serving the largest built-in
// page (a Brotli decode of /offline.html).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/built_in_assets.h"
#include "app/deep_links.h"
#include "app/navigation.h"
#include "fake/fake_shell.h"
#include "url/url.h"

namespace {

using velmoria::url::Url;

// Asked to open a URL externally, it does nothing (the fake opener would
// keep every URL and grow with the iterations).
class NullOpener final : public velmoria::shell::Opener {
 public:
  velmoria::shell::Status open_url(std::string_view) override { return {}; }
};

void on_main_navigation(benchmark::State& state, const char* target) {
  const std::optional<Url> url = Url::parse(target);
  if (!url) {
    state.SkipWithError("parse failed");
    return;
  }
  velmoria::fake::FakeApplication app;
  NullOpener opener;
  app.set_opener(&opener);
  // A service page asks: the launch is not gated.
  velmoria::shell::RequestOrigin origin;
  origin.page = Url::parse("https://velmoria.com/");
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::app::on_main_navigation(app, *url, origin));
}
BENCHMARK_CAPTURE(on_main_navigation, trusted, "https://meet.velmoria.net/room/abc?x=1");
BENCHMARK_CAPTURE(on_main_navigation, other_https, "https://cdn.example.org/app.js");
BENCHMARK_CAPTURE(on_main_navigation, about_blank, "about:blank");
BENCHMARK_CAPTURE(on_main_navigation, external_mailto, "mailto:ann@example.org");

void map_deep_link(benchmark::State& state, const char* link) {
  const std::optional<Url> home = Url::parse(velmoria::app::SERVICE_HOME_URL);
  const std::optional<Url> parsed = Url::parse(link);
  if (!home || !parsed) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::app::map_deep_link(*home, *parsed));
}
BENCHMARK_CAPTURE(map_deep_link, room, "velmoria://room/abc");
BENCHMARK_CAPTURE(map_deep_link, join_with_query,
                  "velmoria://join/4f1c2a7e-91b3-4c55-8d0e-2b6a9f3c1d74?pwd=Xq7Lm2Pz");
BENCHMARK_CAPTURE(map_deep_link, trusted_https, "https://meet.velmoria.net/j/123");
BENCHMARK_CAPTURE(map_deep_link, refused_other_scheme, "ftp://velmoria.com/x");

// The largest built-in page, decoded from its compressed form on every call.
void serve_offline_page(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    velmoria::app::BuiltInResponse response = velmoria::app::serve_built_in_asset("/offline.html");
    bytes += static_cast<std::int64_t>(response.body.size());
    benchmark::DoNotOptimize(response.body.data());
  }
  if (bytes == 0) state.SkipWithError("/offline.html served empty");
  state.SetBytesProcessed(bytes);
}
BENCHMARK(serve_offline_page);

}  // namespace
