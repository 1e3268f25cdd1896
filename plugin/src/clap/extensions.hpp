#pragma once
// The extension tables the plug-in hands out, one per file that implements it.
#include "clap_abi.hpp"

namespace korva::clap {

extern const abi::PluginAudioPorts AUDIO_PORTS;                // ports.cpp
extern const abi::PluginAudioPortsConfig AUDIO_PORTS_CONFIG;  // ports.cpp
extern const abi::PluginNotePorts NOTE_PORTS;                  // ports.cpp
extern const abi::PluginParams PARAMS;                         // params_ext.cpp
extern const abi::PluginState STATE;                           // state_ext.cpp
extern const abi::PluginGui GUI;                               // gui.cpp
extern const abi::PluginTimerSupport TIMER_SUPPORT;            // gui.cpp
extern const abi::PluginPosixFdSupport POSIX_FD_SUPPORT;       // gui.cpp

}  // namespace korva::clap
