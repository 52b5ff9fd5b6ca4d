// The engine's own page scripts with their placeholders filled in.
#include "shell/chromium/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell::chromium {
namespace {

// Several names are checked in two scripts: page_adjustments_script holds velmoriaEdit and
// velmoriaScale as constants while bridge_relay_script defines the globals under them, and the
// print event stands in both the gate and the relay. A rename on one side alone fails a row here.
TEST(ChromiumPageScripts, EveryPlaceholderIsFilledWithTheNamesTheNativeSideCalls) {
  struct Case {
    std::string script;
    std::string expected;
  };
  // The INSPECTOR row is picked at compile time, so one build checks one of its two values.
  const Case cases[] = {
      {bridge_relay_script(), "const BINDING = \"velmoriaBridge\";"},
      {bridge_relay_script(), "globalThis[\"velmoriaDeliver\"] ="},
      {bridge_relay_script(), "globalThis[\"velmoriaResume\"] ="},
      {bridge_relay_script(), "globalThis[\"velmoriaNotify\"] ="},
      {window_open_script(), "const REFUSED = \"velmoriaOpenRefused\";"},
      {print_gate_script(), "const PRINT_EVENT = \"velmoria-print:request\";"},
      {bridge_relay_script(), "const PRINT_EVENT = \"velmoria-print:request\";"},
      {page_adjustments_script(nullptr, false), "const BROWSER_KEYS = false;"},
      {realm_locks_script({"https://velmoria.com", "https://meet.velmoria.net"}),
       "const GRANTED = [\"https://velmoria.com\",\"https://meet.velmoria.net\"];"},
      {realm_locks_script({}), "const GRANTED = [];"},
      {page_adjustments_script(nullptr, false), "const EDIT = \"velmoriaEdit\";"},
      {bridge_relay_script(), "globalThis[\"velmoriaEdit\"] ="},
      {page_adjustments_script(nullptr, false), "const SCALE = \"velmoriaScale\";"},
      {bridge_relay_script(), "globalThis[\"velmoriaScale\"] ="},
#ifdef VELMORIA_WEB_INSPECTOR
      {page_adjustments_script(nullptr, false), "const INSPECTOR = true;"},
#else
      {page_adjustments_script(nullptr, false), "const INSPECTOR = false;"},
#endif
  };
  for (const Case& c : cases) {
    // Searching for the common prefix catches a placeholder left anywhere in the script, even when
    // the expected line itself is right.
    EXPECT_EQ(c.script.find("__VELMORIA_"), std::string::npos) << c.expected;
    EXPECT_NE(c.script.find(c.expected), std::string::npos) << c.expected;
  }
}

// The granted origins are data in the lock, never script: an origin text
// that would close the list and run something stays one string.
TEST(ChromiumPageScripts, TheRealmLockTakesItsOriginsAsStrings) {
  const std::string script = realm_locks_script({"https://a\"];alert(1);//", "https://b\u2028"});
  EXPECT_NE(script.find("const GRANTED = [\"https://a\\\"];alert(1);//\",\"https://b\\u2028\"];"),
            std::string::npos)
      << script.substr(0, 2000);
}

}  // namespace
}  // namespace velmoria::shell::chromium
