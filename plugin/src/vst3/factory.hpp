#pragma once
// The module's one factory: lists the instrument class and makes instances.
#include "pluginterfaces/base/ipluginbase.h"

namespace korva::vst3 {

// The process-wide factory; lives as long as the module.
Steinberg::IPluginFactory3* factory();

}  // namespace korva::vst3
