// The help of every command on one page (korva-lu --help-all), laid out as
// help2man reads it, so that the man page is made from it. Header-only: CLI11
// is slow to compile, and only main.cpp needs this.
#pragma once

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace korva::cli {

// Ordinary help for `--help`; for `--help-all` a usage line per command, the
// command list, then each command's options and notes under its own heading.
class FullHelp : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

namespace full_help {

struct Command {
    std::string path;  // "bank export"
    const CLI::App* app;
};

// The commands that do something: subcommands without subcommands of their own.
inline void collect(const CLI::App* app, const std::string& prefix, std::vector<Command>& out) {
    for (const CLI::App* sub : app->get_subcommands({})) {
        std::string path = prefix.empty() ? sub->get_name() : prefix + " " + sub->get_name();
        if (sub->get_subcommands({}).empty())
            out.push_back({path, sub});
        else
            collect(sub, path, out);
    }
}

inline std::vector<const CLI::Option*> named_options(const CLI::App* app) {
    return app->get_options([app](const CLI::Option* o) {
        return o->nonpositional() && o != app->get_help_ptr() && o != app->get_help_all_ptr();
    });
}

inline std::string positionals(const CLI::App* app) {
    std::string names;
    for (const CLI::Option* o : app->get_options([](const CLI::Option* o) { return o->get_positional(); }))
        names += " " + o->get_name(true, false);
    return names;
}

}  // namespace full_help

inline std::string FullHelp::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    if (mode != CLI::AppFormatMode::All || app->get_parent() != nullptr) return Formatter::make_help(app, name, mode);

    using namespace full_help;
    std::vector<Command> commands;
    collect(app, "", commands);
    std::ostringstream out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        out << (i == 0 ? "Usage: " : "  or:  ") << name << ' ' << c.path
            << (named_options(c.app).empty() ? "" : " [OPTIONS]") << positionals(c.app) << '\n';
    }
    out << app->get_description() << "\n\nCommands:\n";
    for (const Command& c : commands)
        CLI::detail::format_help(out, c.path + positionals(c.app), c.app->get_description(), column_width_);
    for (const Command& c : commands) {
        // A command's own notes; the top-level footer that it inherits only points here.
        std::string notes = c.app->get_footer() == app->get_footer() ? "" : c.app->get_footer();
        std::vector<const CLI::Option*> options = named_options(c.app);
        if (options.empty() && notes.empty()) continue;
        std::string heading = c.path + " options";
        heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
        out << '\n' << heading << ":\n";
        for (const CLI::Option* o : options) out << make_option(o, false);
        if (!notes.empty()) out << '\n' << notes << '\n';
    }
    out << "\nOptions:\n";
    for (const CLI::Option* o : app->get_options({})) out << make_option(o, false);
    return out.str();
}

}  // namespace korva::cli
