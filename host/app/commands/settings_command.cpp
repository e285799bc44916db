// testora-host settings: the clip's stored settings, made, shown and edited
// through selector 38 as a host does.
#include <boost/core/demangle.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/json_output.h"
#include "commands/command.h"
#include "host_error.h"
#include "module/module_session.h"
#include "module/settings_file.h"
#include "module/tone_flags.h"
#include "not_in_this_build.h"
#include "output/output_file.h"
#include "pellin/exception.h"
#include "platform/error_codes.h"
#include "platform/file_facts.h"
#include "platform/file_rewrite.h"
#include "platform/interrupts.h"
#include "qelcore/error.h"
#include "qelplimo/plimo_parser.h"
#include "qelui/scripted_presenter.h"
#include "qelui/ui_node.h"
#include "qelui/ui_node_manager.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"
#if TESTORA_WITH_QT
#include "commands/qt_presenter_library.h"
#endif

namespace host {
namespace {

struct SettingsOptions {
    std::filesystem::path file;
    float rate = 48000.0f;
    std::optional<int> channels;
    bool json = false;
    std::string ui;  // qt, script, or empty: qt when there is a screen
    std::optional<std::string> script;
    std::filesystem::path screenshot;
    bool listControls = false;
    OutputFlags output;
};

// Selector 38 with a request record around storage (null: the size
// question). Exceptions that leave xImportEntry are reported by type: the
// host's error service (level, key, numbers), the object model's, the
// toolkit's (a script action the dialog cannot take is the user's mistake).
void CallSettingsSelector(const ModuleSession& session, unsigned char* storage, bool useDefaults,
                          float hostRate, std::uint32_t* storageSize = nullptr) {
    std::array<unsigned char, sdk::settings_request::kSize> request{};
    sdk::WritePointer(request.data(), sdk::settings_request::kStorage, storage);
    sdk::WriteByte(request.data(), sdk::settings_request::kUseDefaults, useDefaults ? 1 : 0);
    sdk::WriteFloat(request.data(), sdk::settings_request::kHostSampleRate, hostRate);
    std::int32_t result = 0;
    try {
        result = session.Call(sdk::kSelectorSettings, nullptr, request.data());
    } catch (const qelcore::Error& e) {
        throw HostError("the module raised qelcore::Error (level " + std::to_string(e.Level()) +
                        ", key \"" + e.Key() + "\", numbers " + std::to_string(e.UnsignedNumber()) +
                        " and " + std::to_string(e.SignedNumber()) + "): " + e.what());
    } catch (const pellin::Exception& e) {
        throw HostError("the module raised " + boost::core::demangle(typeid(e).name()) + ": " +
                        e.what());
    } catch (const qelui::ScriptError& e) {
        throw UsageError(std::string("--script: ") + e.what());
    } catch (const std::exception& e) {
        throw HostError("the module raised " + boost::core::demangle(typeid(e).name()) + ": " +
                        e.what());
    }
    if (result != sdk::kResultSuccess) {
        throw HostError("the module refused the settings request (result " +
                        std::to_string(result) + ")");
    }
    if (storageSize != nullptr) {
        *storageSize = sdk::ReadUInt32(request.data(), sdk::settings_request::kStorageSize);
    }
}

// The presenter installed for one request, removed however it ends.
class InstalledPresenter {
  public:
    explicit InstalledPresenter(std::unique_ptr<qelui::SupplierInterface> presenter)
        : mPresenter(std::move(presenter)) {
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(mPresenter.get());
    }
    ~InstalledPresenter() { qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr); }

  private:
    std::unique_ptr<qelui::SupplierInterface> mPresenter;
};

int RunNew(const SettingsOptions& options, const GlobalOptions& global) {
    if (options.file.empty()) {
        throw UsageError("settings new needs FILE (or -o FILE), the file to write");
    }
    OutputFile out(options.file, options.output.overwrite, InputsOf(global));
    ModuleSession session(ModulePath(global));
    session.Start();
    std::uint32_t size = 0;
    CallSettingsSelector(session, nullptr, false, 0.0f, &size);
    SettingsBytes bytes{};
    if (size != bytes.size()) {
        throw HostError("the module asks for " + std::to_string(size) +
                        " bytes of settings storage, not 32");
    }
    CallSettingsSelector(session, bytes.data(), true, options.rate);
    if (options.channels) {
        // A host that knows its sequence's channels writes them in.
        sdk::WriteInt32(bytes.data(), sdk::settings::kChannelCount, *options.channels);
        sdk::WriteInt32(bytes.data(), sdk::settings::kChannelLayoutKind,
                        sdk::settings::DeriveChannelLayoutKind(*options.channels));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) != bytes.size()) {
        throw HostError("cannot write " + out.DisplayName() + ": " + std::strerror(errno));
    }
    out.Commit();
    ReportWritten({&out}, options.output.quiet);
    return 0;
}

// Every word is shown, damaged ones too; a word outside the limits is then
// named, and the exit says the file is not one to play.
int RunShow(const SettingsOptions& options) {
    const SettingsBytes bytes = ReadSettingsBytes(options.file, SettingsWords::kAsStored);
    if (!options.json) {
        std::cout << DescribeSettings(bytes);
        std::cout.flush();
        CheckSettings(bytes, options.file);
        return 0;
    }
    // The words and, for a damaged record, the error in the one object.
    nlohmann::json json = SettingsJson(bytes);
    try {
        CheckSettings(bytes, options.file);
    } catch (const UsageError& e) {
        json.update(cli::ErrorObject(kExitUsage, e.what()));
        cli::PrintJson(std::cout, json);
        throw;
    }
    cli::PrintJson(std::cout, json);
    return 0;
}

// True when the Qt window can be shown: a build with Qt and a screen.
bool ScreenAvailable() {
#if TESTORA_WITH_QT
    return QtScreenAvailable();
#else
    return false;
#endif
}

// "; frequencyHotTextNumber 99999999 became 24000" for each number the
// dialog's controls kept within their limits, or nothing.
std::string AdjustedNumbers(const qelui::ScriptedPresenter& presenter) {
    std::string text;
    for (const std::string& adjusted : presenter.Adjusted()) {
        text += "; " + adjusted;
    }
    return text.empty() ? text : text + " (the control's limits and decimal places)";
}

// The dialog's presenter that --ui names (the Qt window by default), when
// it can run here; UsageError otherwise.
std::string EditUi(const SettingsOptions& options) {
    // Without a screen the window cannot open: the script is asked for by
    // name, never chosen silently (it would play nothing and say unchanged).
    if (options.ui.empty() && !ScreenAvailable()) {
        throw UsageError(
            "settings edit: there is no display for the dialog window (DISPLAY, "
            "WAYLAND_DISPLAY or QT_QPA_PLATFORM); give --ui script --script ACTIONS to run it "
            "without one");
    }
    const std::string ui = options.ui.empty() ? "qt" : options.ui;
#if !TESTORA_WITH_QT
    if (ui == "qt") {
        NotInThisBuild("settings edit: --ui qt", "Qt", "--ui script runs the dialog");
    }
#endif
    if (ui == "qt" && !ScreenAvailable()) {
        throw UsageError(
            "settings edit: --ui qt needs a display (DISPLAY or WAYLAND_DISPLAY) or a Qt "
            "platform such as QT_QPA_PLATFORM=offscreen; --ui script runs without one");
    }
    if (!options.screenshot.empty() && ui != "qt") {
        throw UsageError("settings edit: --screenshot needs --ui qt");
    }
    return ui;
}

// The presenter that runs the dialog: the Qt window (shown set when it
// appears, its picture taken into picture) or the script.
std::unique_ptr<qelui::SupplierInterface> MakePresenter([[maybe_unused]] const std::string& ui,
                                                        const SettingsOptions& options,
                                                        [[maybe_unused]] const OutputFile* picture,
                                                        [[maybe_unused]] bool& shown) {
    try {
#if TESTORA_WITH_QT
        if (ui == "qt") {
            qelworkspace::QtPresenter::Options qt;
            qt.actions = options.script.value_or("");
            qt.screenshot = picture ? picture->NameForLibraries() : std::filesystem::path{};
            qt.onShown = [&shown](QDialog&) { shown = true; };
            return NewQtPresenter(std::move(qt));
        }
#endif
        return std::make_unique<qelui::ScriptedPresenter>(options.script.value_or(""));
    } catch (const qelui::ScriptError& e) {
        throw UsageError(std::string("--script: ") + e.what());
    }
}

// The dialog's settings written over the file edited (file, with facts, as
// read), in place; before: what it held; adjusted: what the controls made of
// the numbers typed, for the refusal.
void WriteEditedSettings(const SettingsOptions& options, const std::filesystem::path& file,
                         const platform::FileFacts& facts, const SettingsBytes& bytes,
                         const SettingsBytes& before, const std::string& adjusted) {
    // The dialog's frequency control reaches half the rate, which the
    // host does not play: such settings are not stored.
    if (const std::string refused = RefusedSettings(bytes); !refused.empty()) {
        throw UsageError("the dialog's settings are not ones to play (" + refused + adjusted +
                         "); " + cli::Quoted(options.file) + " is unchanged");
    }
    platform::OutputsCommitting();
    std::error_code error;
    platform::RewriteInPlace(file, facts, bytes.data(), before.data(), bytes.size(), error);
    if (platform::IsCondition(error, std::errc::device_or_resource_busy)) {
        throw HostError("cannot write " + cli::Quoted(options.file) +
                        ": it was replaced while the dialog was open; it is kept as it is");
    }
    if (error) {
        throw HostError("cannot write " + cli::Quoted(options.file) + ": " + error.message());
    }
}

int RunEdit(const SettingsOptions& options, const GlobalOptions& global) {
    const std::string ui = EditUi(options);
    SettingsBytes bytes = ReadSettingsBytes(options.file);
    // The file edited is the one read, through any links; it is changed in
    // place, so its links, mode and owner stay.
    std::error_code error;
    const std::filesystem::path file = platform::FollowLinks(options.file, error);
    const platform::FileFacts facts =
        error ? platform::FileFacts{} : platform::Examine(file, error);
    std::unique_ptr<OutputFile> picture;
    if (!options.screenshot.empty()) {
        picture = std::make_unique<OutputFile>(options.screenshot, options.output.overwrite,
                                               InputsOf(global, options.file));
        RequireExtension(*picture, options.screenshot, {".png"}, "PNG");
        picture->CloseStream();
    }
    bool shown = false;
    std::unique_ptr<qelui::SupplierInterface> presenter =
        MakePresenter(ui, options, picture.get(), shown);
    auto* scripted = dynamic_cast<qelui::ScriptedPresenter*>(presenter.get());
    const InstalledPresenter installed(std::move(presenter));

    ModuleSession session(ModulePath(global));
    session.Start();
    const SettingsBytes before = bytes;
    CallSettingsSelector(session, bytes.data(), false, 0.0f);
    shown = shown || (scripted != nullptr && !scripted->Appearances().empty());
    if (!shown && options.script &&
        options.script->find_first_not_of(" \t\n;") != std::string::npos) {
        throw UsageError(
            "--script: no dialog was shown for these settings (the module has none "
            "for their channel layout), so none of its actions could be done; " +
            cli::Quoted(options.file) + " is unchanged");
    }

    const std::string adjusted = scripted ? AdjustedNumbers(*scripted) : std::string();
    if (bytes != before) {
        WriteEditedSettings(options, file, facts, bytes, before, adjusted);
    }
    if (picture && shown) {
        picture->Commit();
    } else if (picture) {
        std::cerr << "testora-host: no dialog was shown for these settings; no picture written\n";
    }
    if (!options.output.quiet) {
        ReportStream() << cli::Quoted(options.file) << ": "
                       << (!shown            ? "no dialog for this channel layout; unchanged"
                           : bytes == before ? "unchanged"
                                             : "updated")
                       << adjusted << (picture && shown ? "; wrote " + picture->DisplayName() : "")
                       << '\n';
    }
    return 0;
}

// A popup item's text, UTF-8.
std::string Utf8(const std::u16string& text) {
    std::string bytes;
    for (const char16_t c : text) {
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c < 0xE000) {
            bytes.push_back('?');  // half of a pair: no item has one
        } else {
            bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return bytes;
}

// The dialog's controls for the file's settings, as the dialog first shows
// them: what --script can name. The dialog is closed without OK; the file is
// only read.
int RunListControls(const SettingsOptions& options, const GlobalOptions& global) {
    if (options.script || !options.screenshot.empty() || !options.ui.empty()) {
        throw UsageError("settings edit --list-controls only lists: give it FILE alone");
    }
    SettingsBytes bytes = ReadSettingsBytes(options.file);
    auto owned = std::make_unique<qelui::ScriptedPresenter>("");
    const qelui::ScriptedPresenter& presenter = *owned;
    const InstalledPresenter installed(std::move(owned));
    ModuleSession session(ModulePath(global));
    session.Start();
    CallSettingsSelector(session, bytes.data(), false, 0.0f);
    if (presenter.Appearances().empty()) {
        throw UsageError("the module shows no dialog for the settings in " +
                         cli::Quoted(options.file) + " (their channel layout has none)");
    }
    struct Verb {
        const char* kind;
        const char* words;
    };
    static constexpr Verb kVerbs[] = {
        {qelui::kKindHotTextNumber, "set ID N"},
        {qelui::kKindRadioButton, "click ID"},
        {qelui::kKindPopup, "choose ID N"},
        {qelui::kKindButton, "press ID"},
    };
    for (const qelui::ControlState& control : presenter.Appearances().front()) {
        const char* verb = nullptr;
        for (const Verb& v : kVerbs) {
            verb = control.kind == v.kind ? v.words : verb;
        }
        if (verb == nullptr) {
            continue;
        }
        char value[128] = "";
        if (control.kind == qelui::kKindHotTextNumber) {
            std::snprintf(value, sizeof value, ": %g, from %g to %g", control.value,
                          control.minValue, control.maxValue);
        } else if (control.kind == qelui::kKindRadioButton) {
            std::snprintf(value, sizeof value, ": %s", control.value != 0.0 ? "on" : "off");
        }
        std::cout << control.identifier << " (" << verb << ")" << value
                  << (control.disabled ? ", disabled" : "") << '\n';
        for (std::size_t i = 0; i < control.items.size(); ++i) {
            std::cout << "  " << i << (double(i) == control.value ? " (chosen) " : " ")
                      << Utf8(control.items[i]) << '\n';
        }
    }
    return 0;
}

}  // namespace

Command AddSettingsCommand(CLI::App& parent, const GlobalOptions& global) {
    auto options = std::make_shared<SettingsOptions>();
    CLI::App* app = parent.add_subcommand(
        "settings", "Make, show or edit a clip's stored settings (a file of 32 bytes)");
    app->require_subcommand(1);

    CLI::App* create = app->add_subcommand("new", "Reset a settings file to the defaults");
    auto* newFile = create->add_option("FILE", options->file, "The settings file to write");
    cli::AddOutOption(*create, options->file, "The settings file to write, as FILE")
        ->excludes(newFile);
    create
        ->add_option("--rate", options->rate,
                     "The host's sample rate in Hz, a whole number from 1 to 768000 (default "
                     "48000)")
        ->option_text("HZ")
        ->check(HostRateCheck());
    create->add_option("--channels", options->channels, "The sequence's channels: 1, 2 or 6")
        ->option_text("1|2|6")
        ->check(cli::OneOf({"1", "2", "6"}));
    AddOutputFlags(*create, options->output);

    CLI::App* show = app->add_subcommand("show", "Print every word and its meaning");
    show->add_option("FILE", options->file, "The settings file")->required();
    show->add_flag("--json", options->json, "Print JSON");

    CLI::App* edit = app->add_subcommand("edit", "Edit the settings in the Tone Settings dialog");
    edit->add_option("FILE", options->file, "The settings file, replaced only on success")
        ->required();
    edit->add_option("--ui", options->ui,
                     "qt: the dialog window (the default with a screen); script: play --script")
        ->option_text("qt|script")
        ->check(cli::OneOf({"qt", "script"}));
    edit->add_option("--script", options->script,
                     "User actions: 'set ID N; click ID; choose ID N; press ID; close'")
        ->option_text("ACTIONS");
    edit->add_option("--screenshot", options->screenshot,
                     "Save the dialog as it first appears (PNG; --ui qt)")
        ->option_text("FILE");
    edit->add_flag("--list-controls", options->listControls,
                   "List the dialog's controls for FILE's settings (what --script names), their "
                   "values and limits, each popup's items; the file is only read");
    AddOutputFlags(*edit, options->output);

    return {app, [=, &global] {
                if (create->parsed()) {
                    return RunNew(*options, global);
                }
                if (show->parsed()) {
                    return RunShow(*options);
                }
                if (options->listControls) {
                    return RunListControls(*options, global);
                }
                return RunEdit(*options, global);
            }};
}

}  // namespace host
