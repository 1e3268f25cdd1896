// The module's one exported symbol: the CLAP entry, with the factory of the
// one plug-in. init and deinit pair like the VST3 module's entry points: the
// last deinit stops the background worker and its render threads, so that no
// thread runs our code after the module is unloaded, and removes what the
// editor's windows registered.
#include <cstring>
#include <mutex>

#include "editor_window.hpp"
#include "generation.hpp"
#include "identity.hpp"
#include "plugin.hpp"

namespace {

using namespace korva::clap;

std::mutex module_mutex;
int module_inits = 0;

bool KORVA_CLAP_CALL module_init(const char*) {
    const std::lock_guard<std::mutex> lock(module_mutex);
    ++module_inits;
    return true;
}

void KORVA_CLAP_CALL module_deinit() {
    const std::lock_guard<std::mutex> lock(module_mutex);
    if (module_inits == 0) return;
    if (--module_inits == 0) {
        korva::plugin::stop_generation_worker();
        korva::plugin::editor::platform::release_editor_windows();
    }
}

uint32_t KORVA_CLAP_CALL factory_count(const abi::PluginFactory*) { return 1; }

const abi::PluginDescriptor* KORVA_CLAP_CALL factory_descriptor(const abi::PluginFactory*, uint32_t index) {
    return index == 0 ? &DESCRIPTOR : nullptr;
}

const abi::Plugin* KORVA_CLAP_CALL factory_create(const abi::PluginFactory*, const abi::Host* host, const char* id) {
    if (host == nullptr || id == nullptr || std::strcmp(id, PLUGIN_ID) != 0) return nullptr;
    if (!abi::compatible(host->version)) return nullptr;
    return create_instance(host);
}

const abi::PluginFactory FACTORY = {factory_count, factory_descriptor, factory_create};

const void* KORVA_CLAP_CALL module_factory(const char* id) {
    if (id != nullptr && std::strcmp(id, abi::PLUGIN_FACTORY_ID) == 0) return &FACTORY;
    return nullptr;
}

}  // namespace

extern "C" {
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
extern const abi::PluginEntry clap_entry = {abi::ABI_VERSION, module_init, module_deinit, module_factory};
}
