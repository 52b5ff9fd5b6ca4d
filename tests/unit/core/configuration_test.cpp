#include "app/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/trusted_origins.h"

namespace velmoria::app {
namespace {

TEST(Configuration, IdentityValues) {
  const AppConfiguration config = make_app_configuration();
  EXPECT_EQ(config.product_name, "Velmoria");
  EXPECT_EQ(config.version, "1.1.0");
  EXPECT_EQ(config.identifier, "com.velmoria.desktop");
  EXPECT_EQ(config.package_name, "velmoria");
  EXPECT_EQ(config.package_authors, "Velmoria Labs");
}

TEST(Configuration, IdentifierIsThreeLowerCaseLabels) {
  const std::string id{APP_IDENTIFIER};
  EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(),
                          [](char c) { return c == '.' || std::islower(static_cast<unsigned char>(c)); }));
}

TEST(Configuration, VersionIsPlainSemver) {
  const std::string version{APP_VERSION};
  int parts = 0;
  std::size_t start = 0;
  while (start <= version.size()) {
    const std::size_t dot = std::min(version.find('.', start), version.size());
    const std::string part = version.substr(start, dot - start);
    ASSERT_FALSE(part.empty());
    EXPECT_TRUE(std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }));
    ++parts;
    start = dot + 1;
  }
  EXPECT_EQ(parts, 3);
}

TEST(Configuration, TheBuiltInPagesPlaceIsInTheRecordForTheShell) {
  const AppConfiguration config = make_app_configuration();
  EXPECT_EQ(config.asset_scheme, SHELL_SERVES_ASSET_HOST_OVER_HTTP ? "http" : "velmoria-app");
  EXPECT_EQ(config.asset_host, "velmoria.localhost");
  // The trusted origins' form of it is the same place.
  EXPECT_EQ(std::string(config.asset_scheme) + "://" + std::string(config.asset_host), ASSET_ORIGIN);
}

TEST(Configuration, ShellSettings) {
  const AppConfiguration config = make_app_configuration();
  EXPECT_EQ(config.windows_opened_by_shell, 0u);
  EXPECT_TRUE(config.bridge_global_in_pages);
  EXPECT_FALSE(config.content_security_policy);
  EXPECT_FALSE(config.freeze_prototype);
  EXPECT_FALSE(config.bridge_isolation);
  EXPECT_FALSE(config.local_file_scheme);
  EXPECT_EQ(config.asset_host_over_http, SHELL_SERVES_ASSET_HOST_OVER_HTTP);
#if !defined(_WIN32)
  // GTK serves the built-in pages on the shell's own scheme, never over http.
  EXPECT_FALSE(config.asset_host_over_http);
#endif
  EXPECT_EQ(config.grants[0], "local-window-controls");
  EXPECT_EQ(config.grants[1], "service-window-controls");
  ASSERT_EQ(config.deep_link_schemes.size(), 1u);
  EXPECT_EQ(config.deep_link_schemes[0], "velmoria");
}

TEST(Configuration, ServiceHostsAreTheApexItsWwwAndTheMeetingHost) {
  EXPECT_EQ(TRUSTED_HOSTS[1], "www." + std::string{TRUSTED_HOSTS[0]});
  EXPECT_NE(TRUSTED_HOSTS[2].substr(TRUSTED_HOSTS[2].find('.') + 1), TRUSTED_HOSTS[0]);
  EXPECT_TRUE(ASSET_HOST.ends_with(".localhost"));
  EXPECT_NE(SHELL_SCHEME, DEEP_LINK_SCHEME);
}

}  // namespace
}  // namespace velmoria::app
