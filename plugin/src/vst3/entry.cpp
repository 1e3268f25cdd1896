// The module's exported entry points. A host calls the init entry after
// loading the module and the exit entry before unloading it; the exit stops
// the background worker so that no thread runs our code after the unload.
#include "editor_window.hpp"
#include "factory.hpp"
#include "generation.hpp"
#include "pluginterfaces/base/fplatform.h"

using Steinberg::IPluginFactory;

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    IPluginFactory* f = korva::vst3::factory();
    f->addRef();
    return f;
}

#if defined(_WIN32)

SMTG_EXPORT_SYMBOL bool InitDll() { return true; }

SMTG_EXPORT_SYMBOL bool ExitDll() {
    korva::plugin::stop_generation_worker();
    korva::plugin::editor::platform::release_editor_windows();
    return true;
}

#else

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }

SMTG_EXPORT_SYMBOL bool ModuleExit() {
    korva::plugin::stop_generation_worker();
    return true;
}

#endif
}
