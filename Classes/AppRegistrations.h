#pragma once
// The binding modules that the application registers at every launch, in their fixed order.
#include <vector>

#include "manual/ScriptHost.h"

struct AppRegistration {
  const char* name;  // the module's registration callback, by name
  scripthost::RegisterCallback callback;
};

// The modules built into this program, in registration order. Later modules find the namespaces
// and prototypes that earlier ones made, so the order is fixed.
const std::vector<AppRegistration>& appRegistrations();
