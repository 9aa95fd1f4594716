/*
 * Turns the command line into an Options value, or into a CliError at the first argument it cannot
 * use. One pass walks the words by index, because some options take the next word as their value
 * and move the index on. The first word that is not valid UTF-8 is located beforehand and refused
 * only when the walk reaches it, so mistakes are reported in command-line order. Combinations of
 * modes are not judged here; the caller picks one by a fixed order.
 */
#include "tamsel/desktop/startup/options.hpp"

#include <algorithm>

#include "tamsel/core/utf8.hpp"

namespace tamsel::desktop::startup {

namespace {

CliError unknown(std::string_view word) {
    return CliError{CliError::Kind::UnknownArgument, std::string(word)};
}

constexpr std::string_view k_usage =
    "Usage: tamsel-desktop [options]\n"
    "Runs the tray application with the local service in-process, or one of its other modes.\n"
    "\n"
    "Options:\n"
    "  --self-check                     check the ONNX Runtime library, the web view runtime, the log\n"
    "                                   mode and start with the computer, then exit\n"
    "  --list-connections               print the paired browsers, then exit\n"
    "  --startup enable|disable|status  change or show start with the computer, then exit\n"
    "  --list-browsers                  print the installed browsers, then exit\n"
    "  --preview [scene]                show the preview scenes instead of the service\n"
    "  --fake-daemon                    run with the demonstration backend instead of the service\n"
    "  --reset-state                    remove the saved state before starting (the models stay)\n"
    "  --reset-models                   remove the saved state and the models before starting\n"
    "  --models-from DIR                look for the model files in DIR before downloading them\n"
    "                                   (DIR/REPO/FILE as the hub's client downloads them, DIR/FILE,\n"
    "                                   or a hub cache); may be given more than once, and is\n"
    "                                   searched before the folders of TAMSEL_MODELS_FROM (a list\n"
    "                                   like PATH) and the hub's own cache\n"
    "  --dev-log                        write the development log\n"
    "  --help                           print this text, then exit (only as the one argument)\n"
    "\n"
    "Exit codes: 0 success, 1 a failure, 2 a usage error.\n";

}  // namespace

std::string_view usage_text() { return k_usage; }

Result<Options, CliError> parse_options(std::span<const std::string> args) {
    // Bytes that are no text cannot name an option; they are shown repaired, never passed on raw.
    const auto bad = std::find_if(args.begin(), args.end(),
                                  [](const std::string& arg) { return !core::is_valid_utf8(arg); });
    // Equals args.size() when every word is valid, an index the walk never reaches. For --dev-log
    // followed by a broken word it is 1: the first word is parsed, the second refused.
    const auto usable = static_cast<std::size_t>(bad - args.begin());

    Options options;
    // The loop has no branch for --help, so beside other options it is refused as unknown.
    if (args.size() == 1 && args[0] == "--help") {
        options.help = true;
        return options;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i == usable) return fail(unknown(core::replace_invalid_utf8(args[i])));
        const std::string_view arg = args[i];
        // A lone -- is skipped and does not end the options: words after it are parsed as before.
        if (arg == "--") continue;
        if (arg == "--dev-log") {
            options.dev_log = true;
        } else if (arg == "--self-check") {
            options.self_check = true;
        } else if (arg == "--fake-daemon") {
            options.fake_daemon = true;
        } else if (arg == "--list-browsers") {
            options.list_browsers = true;
        } else if (arg == "--list-connections") {
            options.list_connections = true;
        } else if (arg == "--reset-state") {
            // Keeps the stronger level, so --reset-models wins over --reset-state in either order.
            // This relies on ResetLevel being ordered from weak to strong.
            options.reset = std::max(options.reset, ResetLevel::State);
        } else if (arg == "--reset-models") {
            options.reset = ResetLevel::StateAndModels;
        } else if (arg == "--models-from") {
            if (i + 1 >= args.size()) return fail(CliError{CliError::Kind::MissingValue, std::string(arg)});
            ++i;
            // The index has moved past the check at the top of the loop, so a value needs its own;
            // without it raw bytes would end up in models_from.
            if (i == usable) return fail(unknown(core::replace_invalid_utf8(args[i])));
            if (args[i].empty()) return fail(CliError{CliError::Kind::MissingValue, std::string(arg)});
            options.models_from.emplace_back(args[i]);
        } else if (arg == "--startup") {
            if (i + 1 >= args.size()) return fail(CliError{CliError::Kind::MissingValue, std::string(arg)});
            ++i;
            if (i == usable) return fail(unknown(core::replace_invalid_utf8(args[i])));
            const auto action = core::parse_word<StartupAction>(args[i]);
            // None stands for no request at all. If it were accepted, the run would go on as if
            // --startup had not been given.
            if (!action || *action == StartupAction::None) return fail(unknown(args[i]));
            options.startup = *action;
        } else if (arg == "--preview") {
            PreviewRequest preview;
            // The scene is optional. A word starting with -- is left for the next turn as an
            // option of its own, and a broken word is left there to be refused: --preview
            // --dev-log gives no scene and sets dev_log.
            if (i + 1 < args.size() && i + 1 != usable && !args[i + 1].starts_with("--")) {
                ++i;
                preview.scene = args[i];
            }
            options.preview = std::move(preview);
        } else {
            return fail(unknown(arg));
        }
    }
    return options;
}

}  // namespace tamsel::desktop::startup
