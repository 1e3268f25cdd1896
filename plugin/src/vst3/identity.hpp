#pragma once
// Who the instrument says it is: the values a host lists and stores.
#include <array>
#include <cstdint>

#include "korva/product.hpp"
#include "vendor.hpp"

namespace korva::vst3 {

// The version is the product's (korva::VERSION); name and vendor are every
// format's.
using plugin::PLUGIN_NAME;
using plugin::VENDOR;
using plugin::VENDOR_EMAIL;
using plugin::VENDOR_URL;
inline constexpr char CATEGORY[] = "Audio Module Class";
inline constexpr char SUBCATEGORIES[] = "Instrument|Drum|Stereo";
inline constexpr char SDK_VERSION[] = "VST 3.6.14";
// kSimpleModeSupported: the component supports the simple I/O mode (IoMode
// kSimple, one input to one output, which hosts may ask of instruments). It
// says nothing of how the component and controller are built; here they
// happen to be one object, which hosts find by asking the component for its
// IEditController (getControllerClassId names no separate class).
inline constexpr uint32_t CLASS_FLAGS = 2;
inline constexpr int32_t FACTORY_FLAGS = 16;  // kUnicode: all strings are UTF-16

// The class id as 16 ASCII bytes, in the order the text reads.
inline constexpr std::array<char, 16> CLASS_ID_TEXT = {'K', 'o', 'r', 'v', 'a', 'L', 'u', 'B',
                                                       'e', 'a', 't', 'M', 'a', 'c', 'h', '1'};

// Windows hosts read a class id as a COM GUID: its first three fields are
// little-endian numbers, so their bytes are reversed; the last eight stand.
constexpr std::array<char, 16> com_guid_order(const std::array<char, 16>& b) {
    return {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
}

// The 16 bytes handed to hosts on this platform.
#if defined(_WIN32)
inline constexpr std::array<char, 16> CLASS_ID = com_guid_order(CLASS_ID_TEXT);
#else
inline constexpr std::array<char, 16> CLASS_ID = CLASS_ID_TEXT;
#endif

}  // namespace korva::vst3
