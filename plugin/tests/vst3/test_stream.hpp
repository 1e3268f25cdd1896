#pragma once
// Byte streams for feeding the plug-in's state calls in tests: an ordinary
// memory stream, and one that hands out at most a few bytes per read.
#include <algorithm>
#include <cstring>
#include <string>

#include "pluginterfaces/base/ibstream.h"

namespace korva::vst3::testing {

class MemoryStream : public Steinberg::IBStream {
public:
    explicit MemoryStream(std::string text = {}, size_t per_read = SIZE_MAX) : bytes(std::move(text)), chunk(per_read) {}

    std::string bytes;
    size_t pos = 0;
    size_t chunk;                                     // largest read handed out
    Steinberg::tresult end_result = Steinberg::kResultOk;  // what a read at the end answers
    size_t fail_at = SIZE_MAX;                         // reads from here on fail

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 n, Steinberg::int32* got) override {
        if (pos >= fail_at) {
            if (got) *got = 0;
            return Steinberg::kInternalError;
        }
        const size_t take = std::min({bytes.size() - pos, static_cast<size_t>(std::max(n, 0)), chunk});
        std::memcpy(buffer, bytes.data() + pos, take);
        pos += take;
        if (got) *got = static_cast<Steinberg::int32>(take);
        return pos == bytes.size() ? end_result : Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 n, Steinberg::int32* wrote) override {
        const size_t put = std::min(static_cast<size_t>(std::max(n, 0)), chunk);
        bytes.append(static_cast<const char*>(buffer), put);
        if (wrote) *wrote = static_cast<Steinberg::int32>(put);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* result) override {
        if (result) *result = static_cast<Steinberg::int64>(pos);
        return Steinberg::kResultOk;
    }
};

}  // namespace korva::vst3::testing

#include "plugin.hpp"

namespace korva::vst3::testing {

// One plug-in instance, released at the end of the scope.
struct Instance {
    Plugin* plugin = static_cast<Plugin*>(static_cast<ComponentSide*>(create_plugin()));
    ~Instance() { plugin->release(); }
    Plugin* operator->() const { return plugin; }
    Steinberg::Vst::IComponent* component() const { return plugin; }
    Steinberg::Vst::IAudioProcessor* processor() const { return plugin; }
    Steinberg::Vst::IEditController* controller() const { return plugin; }
};

}  // namespace korva::vst3::testing
