// The Tone Settings dialog on the module's layout, driven by the scripted
// presenter, and its failures on layouts and objects that break its
// contract.
#include "dialog/tone_settings_dialog_impl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dialog/amplitude_decibels.h"
#include "dialog/tone_settings_data_exchange.h"
#include "dialog/tone_settings_dialog.h"
#include "qelcore/error.h"
#include "qelui/scripted_presenter.h"
#include "sdk/records.h"

namespace {

using pellin::ObjectPtr;
using qelui::ControlState;
using testora::SettingsRecord;
using namespace sdk::settings;
using testora::ToneSettingsDialogDataExchange;

// The name of the view the dialog looks for; a layout handed to RunDialog has to define a view
// under it.
const std::u16string kWithIdentifiers = u"ToneSettingsWithIdentifiersDialog";

// Reads the whole file unchanged in binary mode. A file that can't be opened yields an empty
// string here, so the failure shows up later, when the layout is parsed.
std::string ModuleLayout() {
    std::ifstream in(TESTORA_LAYOUT_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts from the defaults, so fields without a parameter, such as the frequency, keep their
// default values. The channel count follows the kind: the surround kind gets the surround count
// and any other value gets the stereo count.
SettingsRecord Settings(std::int32_t kind, std::int32_t toneMode, std::int32_t format,
                        float amplitude = 0.25f, float rate = 48000.0f) {
    SettingsRecord settings = testora::DefaultSettingsRecord();
    settings.channelLayoutKind = kind;
    settings.channelCount =
        kind == kChannelLayoutSurround ? kSurroundChannelCount : kStereoChannelCount;
    settings.toneMode = toneMode;
    settings.identificationFormat = format;
    settings.amplitude = amplitude;
    settings.sampleRate = rate;
    return settings;
}

struct Outcome {
    SettingsRecord exchanged;  // what the exchange object holds afterwards
    bool cancelled;
    std::vector<ControlState> shown;  // the controls as the dialog appeared

    // Throws for an identifier that wasn't on screen, so a misspelt name fails the test instead of
    // comparing an empty state. The reference points into shown and is valid only while the
    // Outcome lives.
    const ControlState& Control(const std::string& identifier) const {
        for (const ControlState& state : shown) {
            if (state.identifier == identifier) {
                return state;
            }
        }
        throw std::out_of_range(identifier);
    }
};

// Runs one dialog from stored settings to its end and collects what it showed and what it left in
// the exchange object. The script acts as the user; an empty one does nothing, which is enough for
// tests that look only at the controls as they appeared.
Outcome RunDialog(const SettingsRecord& stored, const std::string& script,
                  const std::string& layout = ModuleLayout()) {
    ObjectPtr<ToneSettingsDialogDataExchange> exchange;
    ToneSettingsDialogDataExchange::Create(exchange);
    // SetSettings also clears the cancelled mark, so a mark found afterwards was set by the
    // dialog.
    exchange->SetSettings(stored);
    qelui::ScriptedPresenter presenter(script);
    {
        // The dialog lives in its own scope so that it is destroyed, and its reference released,
        // before the count is checked below.
        testora::ToneSettingsDialogImpl dialog(
            kWithIdentifiers, &presenter, nullptr,
            ObjectPtr<testora::IToneSettingsDialogDataExchange>(exchange));
        std::istringstream in(layout);
        dialog.ParsePlimoScript(in, false);
    }
    EXPECT_EQ(exchange->ReferenceCount(), 1);  // the dialog dropped its reference
    // Takes the first appearance, the state before the script changed anything. If the dialog
    // never appeared, at(0) throws and the test fails.
    Outcome outcome{{}, exchange->IsCancelled(), presenter.Appearances().at(0)};
    exchange->GetSettings(outcome.exchanged);
    return outcome;
}

bool SameBytes(const SettingsRecord& a, const SettingsRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Decibels are 20 times the base-10 logarithm of the amplitude, so 0.25 gives about -12.04. The
// floor is -300 dB, which is an amplitude of 1e-15: 1e-20 would be -400 dB and is raised to -300,
// as are zero and negative amplitudes, which have no logarithm.
TEST(ToneSettingsDialogTest, AmplitudeConvertsToDecibelsWithAFloor) {
    const std::pair<float, float> cases[] = {
        {0.25f, -12.0411997f}, {1.0f, 0.0f},      {0.0f, -300.0f},
        {-0.5f, -300.0f},      {1e-20f, -300.0f}, {1e-15f, -300.0f},
    };
    for (const auto& [amplitude, decibels] : cases) {
        EXPECT_NEAR(testora::AmplitudeToDecibels(amplitude), decibels, 1e-4) << amplitude;
    }
    // NaN has to come through as NaN and not be turned into the floor.
    EXPECT_TRUE(std::isnan(testora::AmplitudeToDecibels(NAN)));
    EXPECT_EQ(testora::DecibelsToAmplitude(0.0), 1.0f);
    EXPECT_NEAR(testora::DecibelsToAmplitude(-300.0), 1e-15f, 1e-20f);
    EXPECT_NEAR(testora::DecibelsToAmplitude(-12.041199826559248), 0.25f, 1e-6f);
}

// The upper limit is worked out from the stored sample rate, so 48000 gives 24000 and 44100 gives
// 22050. The lower limit stays at 1 for both.
TEST(ToneSettingsDialogTest, TheFrequencyMaximumIsHalfTheSampleRate) {
    for (const auto& [rate, maximum] : {std::pair{48000.0f, 24000.0}, {44100.0f, 22050.0}}) {
        const Outcome outcome = RunDialog(Settings(kChannelLayoutStereo, kToneModeSteady,
                                                   kIdentificationEbuStereo1k, 0.25f, rate),
                                          "");
        EXPECT_EQ(outcome.Control("frequencyHotTextNumber").maxValue, maximum);
        EXPECT_EQ(outcome.Control("frequencyHotTextNumber").minValue, 1.0);
    }
}

// The same floor seen through the dialog: 1e-30 would be -600 dB but appears as -300, and an
// amplitude of -1 is treated like silence, not like full scale.
TEST(ToneSettingsDialogTest, StoredAmplitudeIsShownInDecibels) {
    const std::pair<float, double> cases[] = {
        {0.25f, -12.0412}, {1.0f, 0.0}, {0.0f, -300.0}, {-1.0f, -300.0}, {1e-30f, -300.0}};
    for (const auto& [amplitude, shown] : cases) {
        const Outcome outcome = RunDialog(
            Settings(kChannelLayoutStereo, kToneModeSteady, kIdentificationEbuStereo1k, amplitude),
            "");
        EXPECT_NEAR(outcome.Control("amplitudeHotTextNumber").value, shown, 1e-4) << amplitude;
    }
}

// The way back is 10 to the power of decibels / 20, so -6 gives 10^-0.3, about 0.501187. Only
// pressing OK stores it, hence the step added to each script.
TEST(ToneSettingsDialogTest, DecibelsEnteredComeBackAsAmplitude) {
    const std::pair<const char*, float> cases[] = {
        {"set amplitudeHotTextNumber 0", 1.0f},
        {"set amplitudeHotTextNumber -300", 1e-15f},
        {"set amplitudeHotTextNumber -6", 0.501187f},
    };
    for (const auto& [script, amplitude] : cases) {
        const Outcome outcome =
            RunDialog(Settings(kChannelLayoutStereo, kToneModeSteady, kIdentificationEbuStereo1k),
                      std::string(script) + "; press okButton");
        // The tolerance scales with the expected value. A fixed one such as 1e-5 would accept zero
        // where 1e-15 is expected.
        EXPECT_NEAR(outcome.exchanged.amplitude, amplitude, amplitude * 1e-5f) << script;
    }
}

// Which formats the pop-up offers, which is selected, and what OK writes.
TEST(ToneSettingsDialogTest, PopupOffersTheLayoutsFormats) {
    const std::vector<std::u16string> stereo = {u"EBU Stereo (1000 Hz)", u"EBU Stereo (400 Hz)"};
    const std::vector<std::u16string> surround = {u"EBU Multichannel (5.1)", u"BLITS (5.1)"};
    struct Case {
        std::int32_t kind;
        std::int32_t format;
        std::vector<std::u16string> items;
        double selected;
        std::int32_t written;
    };
    // A stored format that doesn't belong to the layout, or is unknown like 99, selects the first
    // item, and OK then writes that item's format although the user chose nothing. For example,
    // stereo with kIdentificationBlits shows item 0 and comes back as kIdentificationEbuStereo1k.
    const Case cases[] = {
        {kChannelLayoutStereo, kIdentificationEbuStereo1k, stereo, 0, kIdentificationEbuStereo1k},
        {kChannelLayoutStereo, kIdentificationEbuStereo400, stereo, 1, kIdentificationEbuStereo400},
        {kChannelLayoutStereo, kIdentificationEbuMultichannel, stereo, 0,
         kIdentificationEbuStereo1k},
        {kChannelLayoutStereo, kIdentificationBlits, stereo, 0, kIdentificationEbuStereo1k},
        {kChannelLayoutSurround, kIdentificationEbuMultichannel, surround, 0,
         kIdentificationEbuMultichannel},
        {kChannelLayoutSurround, kIdentificationBlits, surround, 1, kIdentificationBlits},
        {kChannelLayoutSurround, kIdentificationEbuStereo1k, surround, 0,
         kIdentificationEbuMultichannel},
        {kChannelLayoutSurround, kIdentificationEbuStereo400, surround, 0,
         kIdentificationEbuMultichannel},
        {kChannelLayoutStereo, 99, stereo, 0, kIdentificationEbuStereo1k},
    };
    for (const Case& c : cases) {
        const SettingsRecord stored = Settings(c.kind, kToneModeIdentification, c.format);
        const Outcome outcome = RunDialog(stored, "press okButton");
        const ControlState& popup = outcome.Control("identifierFormatPopup");
        EXPECT_EQ(popup.items, c.items) << c.kind << "/" << c.format;
        EXPECT_EQ(popup.value, c.selected) << c.kind << "/" << c.format;
        // Only the format may differ from what was stored. The amplitude of 0.25 must return bit
        // for bit even though the dialog shows it rounded into decibels.
        SettingsRecord expected = stored;
        expected.identificationFormat = c.written;
        EXPECT_TRUE(SameBytes(outcome.exchanged, expected)) << c.kind << "/" << c.format;
        EXPECT_FALSE(outcome.cancelled);
    }
}

TEST(ToneSettingsDialogTest, ToneModeSelectsButtonsAndEnablesControls) {
    struct Case {
        std::int32_t toneMode;
        double steady;
        double identify;
        bool numbersDisabled;
        bool popupDisabled;
    };
    // The number fields and the pop-up are never enabled together. Modes other than the two known
    // ones, here 2 and -5, select neither button and leave the controls as in steady mode.
    const Case cases[] = {
        {kToneModeSteady, 1, 0, false, true},
        {kToneModeIdentification, 0, 1, true, false},
        {2, 0, 0, false, true},
        {-5, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        // Built once per case and compared byte for byte after OK, so an unknown mode such as -5
        // must survive the dialog unchanged.
        const SettingsRecord stored = Settings(2, c.toneMode, 1);
        const Outcome outcome = RunDialog(stored, "press okButton");
        EXPECT_EQ(outcome.Control("steadyTonesBtn").value, c.steady) << c.toneMode;
        EXPECT_EQ(outcome.Control("identifyChannelsBtn").value, c.identify) << c.toneMode;
        EXPECT_EQ(outcome.Control("frequencyHotTextNumber").disabled, c.numbersDisabled);
        EXPECT_EQ(outcome.Control("amplitudeHotTextNumber").disabled, c.numbersDisabled);
        EXPECT_EQ(outcome.Control("identifierFormatPopup").disabled, c.popupDisabled);
        // OK straight away gives back what came in: the mode is the dialog's
        // only when the user picks one.
        EXPECT_TRUE(SameBytes(outcome.exchanged, stored)) << c.toneMode;
    }
}

TEST(ToneSettingsDialogTest, EditsReachTheExchangeOnlyThroughOk) {
    const SettingsRecord stored =
        Settings(kChannelLayoutStereo, kToneModeIdentification, kIdentificationEbuStereo1k);
    struct Case {
        const char* script;
        bool cancelled;
        SettingsRecord expected;
    };
    SettingsRecord steady440 = stored;
    steady440.toneMode = kToneModeSteady;
    steady440.frequency = 440.0f;
    SettingsRecord format400 = stored;
    format400.identificationFormat = kIdentificationEbuStereo400;
    // Only the cancel button sets the cancelled mark. Closing the window, or letting the script
    // run out, discards the edits too but leaves the mark unset, so a caller sees the stored
    // settings and no cancellation.
    const Case cases[] = {
        {"click steadyTonesBtn; set frequencyHotTextNumber 440; press okButton", false, steady440},
        {"choose identifierFormatPopup 1; press okButton", false, format400},
        {"click steadyTonesBtn; set frequencyHotTextNumber 440; press cancelButton", true, stored},
        {"click steadyTonesBtn; set frequencyHotTextNumber 440; close", false, stored},
        {"choose identifierFormatPopup 1", false, stored},  // the window closed at the end
        {"press cancelButton", true, stored},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunDialog(stored, c.script);
        EXPECT_EQ(outcome.cancelled, c.cancelled) << c.script;
        EXPECT_TRUE(SameBytes(outcome.exchanged, c.expected)) << c.script;
    }
}

TEST(ToneSettingsDialogTest, SwitchingModesSwitchesWhichControlsWork) {
    const SettingsRecord stored =
        Settings(kChannelLayoutSurround, kToneModeSteady, kIdentificationEbuMultichannel);
    // Steady mode disables the pop-up, and the presenter refuses to operate a disabled control, as
    // a user couldn't either.
    EXPECT_THROW(RunDialog(stored, "choose identifierFormatPopup 1"), qelui::ScriptError);
    // The format is picked while identification mode has the pop-up enabled and must be kept after
    // the switch back to steady. The 30000 entered lies above the limit of 48000 / 2 and is stored
    // as 24000.
    const Outcome outcome = RunDialog(
        stored,
        "click identifyChannelsBtn; choose identifierFormatPopup 1; click steadyTonesBtn; "
        "set frequencyHotTextNumber 30000; press okButton");
    EXPECT_EQ(outcome.exchanged.toneMode, kToneModeSteady);
    EXPECT_EQ(outcome.exchanged.identificationFormat, kIdentificationBlits);
    EXPECT_EQ(outcome.exchanged.frequency, 24000.0f);  // the maximum at 48 kHz
}

// Layouts and objects that break the dialog's contract: each raises the
// host's error out of the dialog, with the level and numbers it reports.
TEST(ToneSettingsDialogTest, ContractBreachesRaiseTheHostsErrors) {
    const std::string layout = ModuleLayout();
    // Changes the first occurrence only, in a fresh copy of the layout. The text must be present:
    // otherwise find returns npos and replace throws std::out_of_range, which the handler below
    // doesn't catch.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = layout;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string layout;
        std::int32_t level;
        std::int32_t signedNumber;
    };
    // In the second case the offset is looked up in the unchanged layout but applied to the edited
    // text, which is 2 characters longer from the pop-up on. It fits only while the frequency
    // field stands before the pop-up. The 24 is the length of 'frequencyHotTextNumber' with its
    // quotes.
    const Case cases[] = {
        {"view not a dialog",
         "layout ToneSettingsWithIdentifiersDialog view column { qel_ok_cancel_row }", 0, 25},
        {"frequency control is a pop-up",
         replaced("qel_popup(identifier: 'identifierFormatPopup'",
                  "qel_popup(identifier: 'frequencyHotTextNumber2'")
             .replace(layout.find("'frequencyHotTextNumber'"), 24, "'identifierFormatPopup'"),
         1, 21},
        {"no OK button", replaced("qel_ok_cancel_row", "qel_button(identifier: 'cancelButton')"), 0,
         25},
        {"no steady tones button", replaced("'steadyTonesBtn'", "'someButton'"), 0, 25},
    };
    for (const Case& c : cases) {
        try {
            RunDialog(Settings(kChannelLayoutStereo, kToneModeSteady, kIdentificationEbuStereo1k),
                      "press okButton", c.layout);
            // Reached only if the dialog ran to its end without raising anything, which would
            // otherwise pass unnoticed.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const qelcore::Error& e) {
            EXPECT_EQ(e.Level(), c.level) << c.what;
            // The unsigned number is 105 in every case, so the level and the signed number are
            // what tell the breaches apart.
            EXPECT_EQ(e.UnsignedNumber(), 105u) << c.what;
            EXPECT_EQ(e.SignedNumber(), c.signedNumber) << c.what;
        }
    }
}

TEST(ToneSettingsDialogTest, AChangeMessageOfAnotherTypeIsAnInvalidConversion) {
    ObjectPtr<ToneSettingsDialogDataExchange> exchange;
    ToneSettingsDialogDataExchange::Create(exchange);
    // There is no presenter here, so no script drives the dialog; the test sends the message
    // itself once the layout has been parsed.
    testora::ToneSettingsDialogImpl dialog(
        kWithIdentifiers, nullptr, nullptr,
        ObjectPtr<testora::IToneSettingsDialogDataExchange>(exchange));
    std::istringstream in(ModuleLayout());
    dialog.ParsePlimoScript(in, true);
    // The cast gives null if the node isn't a control view, which the assertion catches before the
    // pointer is used. The dialog must stay alive as long as this raw pointer is in use.
    auto* ok = dynamic_cast<qelui::UI_ControlView*>(dialog.GetUINodePtr("okButton", true).get());
    ASSERT_NE(ok, nullptr);
    qelui::MessageT<qelui::UI_Node> other(ok);
    try {
        ok->Notify(other);
        ADD_FAILURE() << "no error";
    } catch (const qelcore::Error& e) {
        EXPECT_EQ(e.Level(), 1);
        // The key carries the path and the default text together, while what() gives only the text
        // after the equals sign.
        EXPECT_EQ(e.Key(),
                  "$$$/qelcore/utility/Error/InvalidTypeConversion=Invalid type conversion.");
        EXPECT_STREQ(e.what(), "Invalid type conversion.");
    }
    EXPECT_FALSE(exchange->IsCancelled());
}

TEST(ToneSettingsDialogTest, AnEmptyExchangeIsANullInterface) {
    // The constructor itself must throw, before any layout is parsed.
    EXPECT_THROW(testora::ToneSettingsDialogImpl(kWithIdentifiers, nullptr, nullptr, nullptr),
                 pellin::NullInterfaceException);
}

// An object that is not an exchange object: the runner reports the broken
// contract and leaves the object's count as it was.
TEST(ToneSettingsDialogTest, TheRunnerRefusesAnObjectWithoutTheExchangeInterface) {
    // Lives on the stack and only counts, so releasing it never deletes it and the count can still
    // be read after the error.
    class Stranger final : public pellin::PellinUnknown {
      public:
        void AddReference() override { ++count; }
        void ReleaseReference() override { --count; }
        // Refuses each identifier, writing null as a failed query must. The uncounted form can
        // share this code because no reference is ever handed out.
        pellin::Result QueryInterface(const pellin::InterfaceId&, PellinUnknown** object) override {
            *object = nullptr;
            return pellin::kResultNoInterface;
        }
        pellin::Result QueryInterfaceUncounted(const pellin::InterfaceId& id,
                                               PellinUnknown** object) override {
            return QueryInterface(id, object);
        }
        int count = 0;
    } stranger;
    try {
        testora::HandleToneSettingsDialog(
            kWithIdentifiers, ObjectPtr<pellin::PellinUnknown>(&stranger), nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const qelcore::Error& e) {
        EXPECT_EQ(e.Level(), 0);
        EXPECT_STREQ(e.what(), "An input contract violation has occurred!");
        EXPECT_EQ(e.UnsignedNumber(), 105u);
        EXPECT_EQ(e.SignedNumber(), 25);
    }
    // Zero means that each reference taken on the way, including the temporary pointer's, was
    // given back while the error unwound.
    EXPECT_EQ(stranger.count, 0);
}

}  // namespace
