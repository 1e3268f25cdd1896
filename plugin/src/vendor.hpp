#pragma once
// Who makes the instrument and what it is called: the same in every plug-in
// format, so that hosts list the VST3 and CLAP builds as one product.
namespace korva::plugin {

inline constexpr char PLUGIN_NAME[] = "Korva-Lu";
inline constexpr char VENDOR[] = "Pellwick";
inline constexpr char VENDOR_URL[] = "https://pellwick.com";
inline constexpr char VENDOR_EMAIL[] = "support@pellwick.com";

}  // namespace korva::plugin
