// Windows: the client is linked into the executable, so "loading" it is
// taking its entry. (A second copy still hands over before any window,
// engine or dialog code runs.)
#include "app/client_module.h"

extern "C" int velmoria_client_run_1(velmoria::app::ClientStart& start) noexcept;

namespace velmoria::app {

shell::Result<ClientEntry*> load_client_module() { return &velmoria_client_run_1; }

}  // namespace velmoria::app
