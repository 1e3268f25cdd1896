#pragma once
// Who the instrument says it is to a CLAP host. Name, vendor and address are
// every format's, so that both builds list as the same product.
#include "clap_abi.hpp"
#include "korva/product.hpp"
#include "vendor.hpp"

namespace korva::clap {

// The vendor's domain, pellwick.com, read backwards.
inline constexpr char PLUGIN_ID[] = "com.pellwick.korva-lu";
inline constexpr char DESCRIPTION[] = "One button, one beat";
inline constexpr const char* FEATURES[] = {"instrument", "drum-machine", "stereo", nullptr};

inline constexpr abi::PluginDescriptor DESCRIPTOR = {
    abi::ABI_VERSION,
    PLUGIN_ID,
    plugin::PLUGIN_NAME,
    plugin::VENDOR,
    plugin::VENDOR_URL,
    plugin::VENDOR_URL,  // the manual is on the vendor's site
    nullptr,           // no support address
    VERSION,
    DESCRIPTION,
    FEATURES,
};

}  // namespace korva::clap
