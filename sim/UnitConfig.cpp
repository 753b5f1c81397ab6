#include "sim/UnitConfig.h"

#include <charconv>
#include <limits>

#include "sim/Escapes.h"

namespace qs::sim {

namespace {

template <typename T>
bool parseNumber(const std::string& text, T& value, T min, T max) {
    // The whole text must be a number in [min, max]; "12x", an empty text or a sign from_chars
    // does not accept all fail, and value is left unchanged.
    if (text.empty()) return false;
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (v < min || v > max) return false;
    value = v;
    return true;
}

bool parsePrompt(const std::string& text, char& prompt) {
    auto decoded = decodeEscapes(text);
    // Exactly one byte after decoding: "#" and "\x23" are accepted, "ab" and an empty text are
    // not.
    if (!decoded || decoded->size() != 1) return false;
    prompt = (*decoded)[0];
    return true;
}

// Splits "CMD=VALUE" at its first '='; CMD may not be empty.
bool splitAssignment(const std::string& text, std::string& command, std::string& value) {
    auto eq = text.find('=');
    // No '=' or an empty command is refused; "A=B=C" gives command A and value "B=C".
    if (eq == std::string::npos || eq == 0) return false;
    auto cmd = decodeEscapes(std::string_view(text).substr(0, eq));
    if (!cmd) return false;
    command = *cmd;
    // The value stays raw; the caller decodes or parses it for its own option.
    value = text.substr(eq + 1);
    return true;
}

// One day in milliseconds, 86,400,000, the largest delay or period accepted.
constexpr int MaxMs = 24 * 3600 * 1000;

}  // namespace

std::string usageText() {
    return "usage: quillset-unit --link PATH [options]\n"
           "  --link PATH              symlink to the unit's pseudo-terminal (required)\n"
           "  --journal DIR            record what the unit receives in DIR\n"
           "  --app-prompt C           application prompt (default #)\n"
           "  --loader-prompt C        loader prompt (default >)\n"
           "  --mode app|loader        mode at start (default app)\n"
           "  --loader-command TEXT    line that switches to loader mode (default LOADR)\n"
           "  --app-command TEXT       line that switches back to application mode (default none)\n"
           "  --no-echo                do not echo received characters\n"
           "  --refuse-loader          ignore the loader-mode command\n"
           "  --answer CMD=TEXT        answer the line CMD with TEXT and the prompt (repeatable)\n"
           "  --flood CMD=N            answer the line CMD with N bytes of text, no prompt "
           "(repeatable)\n"
           "  --baud N                 pace reading and sending at N baud (10 bits a byte)\n"
           "  --silent                 never answer or echo\n"
           "  --late MS                send every answer MS milliseconds late\n"
           "  --hold-flow MS           hold the flow off for MS ms after each 2000 file bytes\n"
           "  --drop-after N           close the line after N file bytes of a load, then exit\n"
           "  --noise MS               send a burst of garbage every MS milliseconds\n"
           "  --seed N                 seed of the garbage (default 1)\n"
           "Texts take the escapes \\r \\n \\\\ \\xHH.\n";
}

std::optional<UnitConfig> parseArguments(const std::vector<std::string>& args, std::string& error,
                                         bool& helpWanted) {
    UnitConfig config;
    helpWanted = false;
    error.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments that begin with "--" may carry an inline value; -h never does.
        if (name.rfind("--", 0) == 0) {
            auto eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // An inline value wins; otherwise the next argument is consumed, even if it begins with
        // "--".
        auto takeValue = [&](std::string& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto fail = [&](const std::string& value) {
            error = "bad value for " + name + ": " + value;
            return std::nullopt;
        };
        // A flag given an inline value still matches its branch, but the error it records ends
        // parsing after the branch.
        auto isFlag = [&](const char* flag) {
            if (name != flag) return false;
            if (inlineValue) error = name + " takes no value";
            return true;
        };

        std::string value;
        // Help returns at once with error empty, so the caller can tell it apart from a failure.
        if (name == "--help" || name == "-h") {
            helpWanted = true;
            return std::nullopt;
        } else if (isFlag("--no-echo")) {
            config.echo = false;
        } else if (isFlag("--silent")) {
            config.silent = true;
        } else if (isFlag("--refuse-loader")) {
            config.refuseLoader = true;
        } else if (name == "--link") {
            if (!takeValue(value)) return std::nullopt;
            if (value.empty()) return fail(value);
            config.linkPath = value;
        } else if (name == "--journal") {
            if (!takeValue(value)) return std::nullopt;
            if (value.empty()) return fail(value);
            config.journalDir = value;
        } else if (name == "--app-prompt") {
            if (!takeValue(value)) return std::nullopt;
            if (!parsePrompt(value, config.appPrompt)) return fail(value);
        } else if (name == "--loader-prompt") {
            if (!takeValue(value)) return std::nullopt;
            if (!parsePrompt(value, config.loaderPrompt)) return fail(value);
        } else if (name == "--mode") {
            if (!takeValue(value)) return std::nullopt;
            if (value == "app")
                config.startInLoaderMode = false;
            else if (value == "loader")
                config.startInLoaderMode = true;
            else
                return fail(value);
        } else if (name == "--loader-command" || name == "--app-command") {
            if (!takeValue(value)) return std::nullopt;
            auto decoded = decodeEscapes(value);
            // Switch commands must decode to at least one byte.
            if (!decoded || decoded->empty()) return fail(value);
            (name == "--loader-command" ? config.loaderCommand : config.appCommand) = *decoded;
        } else if (name == "--answer") {
            if (!takeValue(value)) return std::nullopt;
            std::string command, text;
            if (!splitAssignment(value, command, text)) return fail(value);
            // An answer's text may decode to nothing; only its command must be non-empty.
            auto decoded = decodeEscapes(text);
            if (!decoded) return fail(value);
            config.answers[command] = *decoded;
        } else if (name == "--flood") {
            if (!takeValue(value)) return std::nullopt;
            std::string command, count;
            uint64_t n = 0;
            if (!splitAssignment(value, command, count) ||
                !parseNumber<uint64_t>(count, n, 0, uint64_t{1} << 32))
                return fail(value);
            config.floods[command] = n;
        } else if (name == "--baud") {
            if (!takeValue(value)) return std::nullopt;
            // Baud 0 is accepted and leaves the pacers unlimited.
            if (!parseNumber<int64_t>(value, config.baud, 0, 100'000'000)) return fail(value);
        } else if (name == "--late") {
            if (!takeValue(value)) return std::nullopt;
            if (!parseNumber<int>(value, config.lateMs, 0, MaxMs)) return fail(value);
        } else if (name == "--hold-flow") {
            if (!takeValue(value)) return std::nullopt;
            if (!parseNumber<int>(value, config.holdFlowMs, 0, MaxMs)) return fail(value);
        } else if (name == "--drop-after") {
            if (!takeValue(value)) return std::nullopt;
            uint64_t n = 0;
            // Any count that fits in 64 bits is accepted.
            if (!parseNumber<uint64_t>(value, n, 0, std::numeric_limits<uint64_t>::max()))
                return fail(value);
            config.dropAfter = n;
        } else if (name == "--noise") {
            if (!takeValue(value)) return std::nullopt;
            if (!parseNumber<int>(value, config.noiseMs, 0, MaxMs)) return fail(value);
        } else if (name == "--seed") {
            if (!takeValue(value)) return std::nullopt;
            if (!parseNumber<uint32_t>(value, config.seed, 0, std::numeric_limits<uint32_t>::max()))
                return fail(value);
        } else {
            // The message quotes the whole argument, inline value included.
            error = "unknown argument: " + args[i];
            return std::nullopt;
        }
        if (!error.empty()) return std::nullopt;
    }
    // Checked only after all arguments, so --link may stand anywhere among them.
    if (config.linkPath.empty()) {
        error = "--link PATH is required";
        return std::nullopt;
    }
    return config;
}

}  // namespace qs::sim
