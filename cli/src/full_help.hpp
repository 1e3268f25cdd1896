// The help of every command on one page (korva-lu --help-all), laid out as
// help2man reads it, so that the man page is made from it.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace korva::cli {

// Ordinary help for `--help`; for `--help-all` a usage line per command, the
// command list, then each command's options and notes under its own heading.
class FullHelp : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

}  // namespace korva::cli
