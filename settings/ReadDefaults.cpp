/*
 * Turns parsed settings into effects: each numbered setting is matched to a field of the state or
 * a call on the target, and a value that is absent leaves that setting as it was. applySettings
 * walks the line numbers in order and shows each line's problems before applying that line.
 * read_defaults and readSplashLine both go through readSettingsFile and parseSettings;
 * readSplashLine keeps only the splash value.
 */
#include "settings/ReadDefaults.h"

namespace qs {

namespace {

// Each case looks only at the one field that belongs to number, so calling this once for every
// number from 1 up applies each setting once.
void applyLine(int number, const SettingsValues& v, LoaderState& state, SettingsTarget& target) {
    switch (number) {
        case ComPortLine:
            if (v.comPort) state.ConfiguredComPort = *v.comPort;
            break;
        case BaudLine:
            if (v.baud) {
                target.setBaud(*v.baud);
                target.setComBaudLabel(std::to_string(target.baud()));  // what the port took
            }
            break;
        case DataBitsLine:
            if (v.dataBits) target.setDataBits(*v.dataBits);
            break;
        case ParityLine:
            if (v.parity) target.setParity(*v.parity);
            break;
        case StopBitsLine:
            if (v.stopBits) target.setStopBits(*v.stopBits);
            break;
        case AutoScriptLine:
            if (v.autoScriptPath) state.AutoScriptPath = *v.autoScriptPath;
            break;
        case ScriptFolderLine:
            if (v.scriptFolder) target.setScriptFolder(*v.scriptFolder);
            break;
        case RunModeLine:
            // A run mode other than automatic leaves AutomaticMode untouched, so this never clears
            // it.
            if (v.automaticMode.value_or(false)) state.AutomaticMode = true;
            break;
        case AppPromptLine:
            if (v.appPrompt) state.AppPrompt = *v.appPrompt;
            break;
        case LoaderPromptLine:
            if (v.loaderPrompt) state.LoaderPrompt = *v.loaderPrompt;
            break;
        case LoaderModeLine:
            if (v.loaderModeCommand) state.LoaderModeCommand = *v.loaderModeCommand;
            break;
        case TerminalVisibleLine:
            // The menu click is made only when the wanted visibility differs from the current one,
            // so a setting that already matches causes no click.
            if (v.terminalVisible && *v.terminalVisible != target.terminalVisible())
                target.VisibleMenuClick();
            break;
        case BackgroundColourLine:
            if (v.backgroundColour) target.backgroundColour(*v.backgroundColour);
            break;
        case TextColourLine:
            if (v.textColour) target.textColour(*v.textColour);
            break;
        default:
            break;  // line 23 belongs to the splash window; the others mean nothing
    }
}

}  // namespace

void applySettings(const SettingsValues& values, LoaderState& state, SettingsTarget& target) {
    auto problem = values.problems.begin();
    for (int number = 1; number <= SettingsLineCount; ++number) {
        // The iterator only moves forward, so problems must be sorted by line; parseSettings gives
        // that order by appending them line by line.
        for (; problem != values.problems.end() && problem->line == number; ++problem)
            target.showMessage(problem->message);
        applyLine(number, values, state, target);
    }
}

void read_defaults(const std::string& path, LoaderState& state, SettingsTarget& target) {
    std::optional<SettingsLines> lines = readSettingsFile(path);
    if (!lines) return;
    applySettings(parseSettings(*lines), state, target);
}

std::optional<int32_t> readSplashLine(const std::string& path) {
    std::optional<SettingsLines> lines = readSettingsFile(path);
    if (!lines) return std::nullopt;
    return parseSettings(*lines).splash;
}

}  // namespace qs
