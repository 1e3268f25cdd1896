/*
 * Describes one plug-in class to the host and creates instances of it. The three class-info calls
 * share the fill templates, where overloads of copy_text pick the 8-bit or UTF-16 form from the
 * field's type, so the texts stay the same in each shape. createInstance checks the class id,
 * builds the object and hands out whichever interface the host asked for. The factory itself holds
 * no state.
 */
#include "factory.hpp"

#include <cstring>

#include "identity.hpp"
#include "plugin.hpp"
#include "strings.hpp"

namespace korva::vst3 {

using namespace Steinberg;

namespace {

template <size_t N>
void copy_text(char8 (&out)[N], const char* text) {
    // strncpy writes no terminator when the text fills the space, so the last element is set by
    // hand; longer text is cut to N - 1 characters.
    std::strncpy(out, text, N - 1);
    out[N - 1] = 0;
}

template <size_t N>
void copy_text(char16 (&out)[N], const char* text) {
    to_utf16(text, out, N);
}

// The one class, in the three shapes of class info (8-bit and UTF-16 texts).
template <class Info>
void fill_basic(Info& info) {
    info = {};
    // The id is 16 raw bytes with no terminator, so it is copied and compared with memory
    // functions, not string ones.
    std::memcpy(info.cid, CLASS_ID.data(), sizeof(TUID));
    info.cardinality = PClassInfo::kManyInstances;
    copy_text(info.category, CATEGORY);
    copy_text(info.name, PLUGIN_NAME);
}

template <class Info>
void fill_full(Info& info) {
    // The basic part must come first: it clears the whole structure and would wipe fields set
    // before it.
    fill_basic(info);
    info.classFlags = CLASS_FLAGS;
    copy_text(info.subCategories, SUBCATEGORIES);
    copy_text(info.vendor, VENDOR);
    copy_text(info.version, korva::VERSION);
    copy_text(info.sdkVersion, SDK_VERSION);
}

class Factory final : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory is a static object: counting only keeps hosts' pairs honest.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        *info = {};
        copy_text(info->vendor, VENDOR);
        copy_text(info->url, VENDOR_URL);
        copy_text(info->email, VENDOR_EMAIL);
        info->flags = FACTORY_FLAGS;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (info == nullptr || index != 0) return kInvalidArgument;
        fill_basic(*info);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (info == nullptr || index != 0) return kInvalidArgument;
        fill_full(*info);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (info == nullptr || index != 0) return kInvalidArgument;
        fill_full(*info);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) return kInvalidArgument;
        // The host passes the class id as raw bytes behind a string type; sizeof(TUID) bytes are
        // compared.
        if (std::memcmp(cid, CLASS_ID.data(), sizeof(TUID)) != 0) return kNoInterface;
        FUnknown* instance = create_plugin();
        if (instance == nullptr) return kOutOfMemory;
        // queryInterface adds the host's reference, then release gives up the one held here since
        // creation. On failure no reference was added, so the release leaves none behind for the
        // unused object.
        const tresult r = instance->queryInterface(iid, obj);
        instance->release();
        return r == kResultOk ? kResultOk : kNoInterface;
    }

    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }
};

}  // namespace

IPluginFactory3* factory() {
    // Built on the first call; C++ makes this initialisation happen once even if several threads
    // arrive together.
    static Factory instance;
    return &instance;
}

}  // namespace korva::vst3
