// korva-lu: renders Korva-Lu loops to WAV files and shows the styles and the
// built-in sound bank.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bank_commands.hpp"
#include "catalogue_index.hpp"
#include "failure.hpp"
#include "full_help.hpp"
#include "korva/bank.hpp"
#include "korva/styles.hpp"
#include "render_command.hpp"
#include "render_options.hpp"
#include "shown_text.hpp"
#include "stop_signals.hpp"
#include "styles_command.hpp"
#include "usage_error.hpp"

namespace {

using namespace korva::cli;

// Every failure is reported as one line on stderr, with whatever it echoes
// of the input made safe for a terminal.
int report(const std::string& message, int status) {
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    std::cerr << "korva-lu: " << escaped(line) << '\n';
    return status;
}

// The first word that should name a command and does not, or nothing: CLI11
// would only say that a subcommand is required.
std::string unknown_command(const CLI::App& app, const std::vector<std::string>& words) {
    const CLI::App* at = &app;
    for (const std::string& word : words) {
        if (word.empty() || word[0] == '-') return {};
        const auto subs = at->get_subcommands({});
        if (subs.empty()) return {};
        const auto known = std::find_if(subs.begin(), subs.end(), [&](const CLI::App* sub) { return sub->get_name() == word; });
        if (known == subs.end()) {
            std::string names;
            for (size_t i = 0; i < subs.size(); ++i)
                names += (i == 0 ? "" : i + 1 == subs.size() ? " or " : ", ") + subs[i]->get_name();
            const std::string where = at == &app ? "" : " " + at->get_name();
            return "unknown command" + where + " " + quoted_input(word) + ": use " + names + " (see korva-lu --help)";
        }
        at = *known;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Korva-Lu: renders 24-bar beats with four stems (Drums, Bass, Music, Voice) to WAV files.",
                 "korva-lu"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    app.formatter(std::make_shared<FullHelp>());
    app.footer("Run korva-lu render --help for the render options, korva-lu --help-all for every command.");

    RenderArgs args;
    CLI::App* render = app.add_subcommand("render", "Render one loop into a folder of five WAV files");
    render
        ->add_option("--sound", args.style,
                     "Style id, display name, index 0-" + std::to_string(korva::STYLE_COUNT - 1) + ", or all (default: soul)")
        ->type_name("S");
    render->add_option("--beat", args.beat, "Beat number 1-9999, or a list and ranges: 1-100, 3,17,42 (default: 1)")
        ->type_name("N");
    render->add_option("--tempo", args.tempo, "Tempo in bpm, a number above 0 (default: the style's own tempo)")
        ->type_name("BPM");
    render
        ->add_option("--key", args.key,
                     "Minor key: A minor, Am or A (a letter with # or b), in any case; auto for each beat's own "
                     "key (default: auto)")
        ->type_name("KEY");
    render->add_option("--rate", args.rate, "Sample rate in Hz, 8000-384000 (default: 48000)")->type_name("HZ");
    render
        ->add_option("--out", args.out,
                     "Output folder, created if missing (default: ./<sound id>-<beat>, e.g. soul-1); with several "
                     "loops, the folder that holds one <sound id>-<beat> folder each (default: .)")
        ->type_name("DIR");
    render
        ->add_option("--jobs", args.jobs,
                     "Loops rendered at once when there are several (default: one per core); with one loop, the "
                     "threads its render is shared out over (default: up to 4)")
        ->type_name("N");
    render
        ->add_option("--format", args.format,
                     "Sample format of the audio files: wav-float (32-bit float WAV, the default), wav24, wav16, "
                     "flac24 or flac16")
        ->type_name("F");
    render
        ->add_option("--dither", args.dither,
                     "Dither of the 16-bit formats: triangular (the default, the same noise for the same beat "
                     "every time) or none")
        ->type_name("D");
    render
        ->add_option("--name", args.name,
                     "Name of each loop's folder in a list, from the fields {sound} (id), {Sound} (display name), "
                     "{beat}, {beat4} (4 digits), {tempo}, {key} (F minor) and {Key} (Fm) (default: {sound}-{beat}); "
                     "with one loop it makes the render a list of one, in --out")
        ->type_name("PATTERN");
    render->add_flag("--flat", args.flat,
                     "Write a list's files side by side in --out, as \"<name> - <stem>.<ext>\", instead of a folder "
                     "per loop");
    render
        ->add_option("--stems", args.stems,
                     "The files to write, a comma list of mix, drums, bass, music and voice (default: all five)")
        ->type_name("LIST");
    render->add_flag("--raw", args.raw, "Write the stems as rendered, without scaling the mix to a 0.7 peak");
    render->add_flag("--no-finish", args.no_finish,
                     "Skip the finishing (reverb, filters, drive, levels, ducking, width, fades)");
    render->add_flag("--json", args.json,
                     "Print the summary as one JSON object; with several loops, one object per line (JSON Lines), "
                     "each with its \"folder\"");
    render->add_flag("--midi", args.midi, "Also write beat.mid: the loop's notes, one track per instrument");
    render->add_flag("--resume", args.resume,
                     "Carry on a list: skip each loop that --out's index.json lists with files that match their "
                     "digests, and render the others");
    render->footer(
        "Writes mix.wav, drums.wav, bass.wav, music.wav and voice.wav: 32-bit float stereo at the rate, or in "
        "the --format asked for (.flac files for the FLAC formats). "
        "A list also writes index.json and index.csv into --out: each loop's facts and each file's size and "
        "SHA-256, for --resume and korva-lu verify. "
        "The stems are scaled together so that their sum peaks at 0.7, unless --raw; mix.wav is their sum. "
        "Each folder is written in a hidden staging folder beside it and put in place whole once every file is "
        "done; files in it that korva-lu did not write are left alone. "
        "Exit status 0 on success, 2 for bad input (nothing is written), 1 if writing fails (the folder stays as it "
        "was). Ctrl-C, SIGTERM or SIGHUP stop at the next safe point: finished loops stay, nothing half-written does.");

    std::string verify_dir;
    CLI::App* verify =
        app.add_subcommand("verify", "Check every file a list's index.json lists against its size and SHA-256");
    verify->add_option("DIR", verify_dir, "The folder of the list (the --out of its render)")->required();
    verify->footer("Prints each file that is missing or changed. Exit status 0 if every file matches, 1 if any is "
                   "missing or changed, 2 without a readable index.");

    CLI::App* styles = app.add_subcommand("styles", "List every style: index, id, display name, tempo range, key range");

    CLI::App* bank = app.add_subcommand("bank", "The built-in sound bank");
    bank->require_subcommand(1);
    CLI::App* bank_list = bank->add_subcommand("list", "List every sound: line, name, pitch, offset, length, seconds");
    std::string export_dir;
    CLI::App* bank_export = bank->add_subcommand("export", "Write one mono WAV per sound (e.g. 01-piano-36.05.wav)");
    bank_export->add_option("DIR", export_dir, "Folder to write to, created if missing")->required();

    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::string unknown = unknown_command(app, words); !unknown.empty()) return report(unknown, EXIT_BAD_INPUT);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return report(std::string(e.what()) + " (see korva-lu --help)", EXIT_BAD_INPUT);
    }

    install_stop_handlers();
    try {
        if (render->parsed()) run_render(check_render_args(args), std::cout);
        if (styles->parsed()) run_styles(std::cout);
        if (verify->parsed() && !run_verify(verify_dir, std::cout)) {
            std::cout.flush();
            return EXIT_WRITE_FAILED;
        }
        if (bank_list->parsed()) run_bank_list(korva::builtin_bank(), std::cout);
        if (bank_export->parsed()) run_bank_export(korva::builtin_bank(), export_dir, std::cout);
    } catch (const UsageError& e) {
        return report(e.what(), EXIT_BAD_INPUT);
    } catch (const Stopped& e) {
        report("stopped by " + signal_name(e.signal) + ": " + e.written, 0);
        end_by(e.signal);
    } catch (...) {
        // Write errors, and running out of memory or threads: the folders are
        // already cleaned up as the exception left them.
        return report(failure_reason(std::current_exception()), EXIT_WRITE_FAILED);
    }
    std::cout.flush();
    if (const int signal = stop_signal()) end_by(signal);  // a closed pipe after the last line
    return std::cout ? 0 : report("cannot write to standard output", EXIT_WRITE_FAILED);
}
