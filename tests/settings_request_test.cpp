// Selector 38 through the loaded module, with the scripted presenter standing
// in for the user: the storage bytes after every way the dialog can end, and
// the errors that leave xImportEntry with the storage untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "loaded_module.h"
#include "pellin/exception.h"
#include "qelcore/error.h"
#include "qelplimo/ui_plimo.h"
#include "qelui/scripted_presenter.h"
#include "qelui/ui_node_manager.h"
#include "record_pattern.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace sdk::settings;
using Storage = sdk::SettingsBytes;

// Builds a stored record with a fixed 44.1 kHz rate and amplitude 0.5. Every kind except surround
// gets the stereo channel count, mono and unknown kinds included, so the kind alone decides what a
// test sees.
Storage StoredSettings(std::int32_t kind, std::int32_t toneMode, std::int32_t format,
                       float frequency = 1000.0f) {
    Storage bytes{};
    sdk::WriteInt32(bytes.data(), kVersion, kRecordVersion);
    sdk::WriteFloat(bytes.data(), kSampleRate, 44100.0f);
    sdk::WriteInt32(bytes.data(), kChannelLayoutKind, kind);
    sdk::WriteInt32(bytes.data(), kChannelCount,
                    kind == kChannelLayoutSurround ? kSurroundChannelCount : kStereoChannelCount);
    sdk::WriteInt32(bytes.data(), kToneMode, toneMode);
    sdk::WriteFloat(bytes.data(), kFrequency, frequency);
    sdk::WriteFloat(bytes.data(), kAmplitude, 0.5f);
    sdk::WriteInt32(bytes.data(), kIdentificationFormat, format);
    return bytes;
}

// Drives the settings selector as a host would: Request builds the record passed in, Edit runs one
// scripted dialog over a copy of the storage, and Shown looks up a control in the appearance that
// Edit saved.
class SettingsRequestTest : public ::testing::Test {
  protected:
    // The draw supplier and the layout override outlive a test, and the supplier points at a
    // presenter on a test's stack. Clearing both here also covers tests that an exception cut
    // short before their own reset.
    ~SettingsRequestTest() override {
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr);
        qelplimo::UI_Plimo::SetScriptOverrideForTesting(std::nullopt);
    }

    // A request record of pattern bytes around the fields the host fills.
    std::vector<unsigned char> Request(void* storage, bool useDefaults, float hostRate = 0.0f) {
        // Fields the host does not fill keep the pattern, and eight more bytes follow the record,
        // so a stray write is visible to a test that compares the whole vector.
        auto request = PatternRecord(sdk::settings_request::kSize + 8);
        sdk::WritePointer(request.data(), sdk::settings_request::kStorage, storage);
        sdk::WriteByte(request.data(), sdk::settings_request::kUseDefaults, useDefaults ? 1 : 0);
        sdk::WriteFloat(request.data(), sdk::settings_request::kHostSampleRate, hostRate);
        return request;
    }

    // Runs the edit case with the actions; returns the storage afterwards.
    Storage Edit(const Storage& stored, const std::string& actions) {
        qelui::ScriptedPresenter presenter(actions);
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(&presenter);
        // The request carries a raw pointer to this copy, so the copy must live through the call,
        // while the caller's bytes stay as they were for comparison.
        Storage storage = stored;
        auto request = Request(storage.data(), false);
        // EXPECT is needed here: gtest's ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, request.data()), sdk::kResultSuccess);
        mShown = presenter.Appearances().size();
        // Copied out because the presenter dies with this call. Only the first appearance is kept,
        // and it is empty when no dialog came up.
        mAppearance = mShown > 0 ? presenter.Appearances()[0] : std::vector<qelui::ControlState>{};
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr);
        return storage;
    }

    LoadedModule mModule;
    // The control with identifier as the last dialog appeared.
    const qelui::ControlState& Shown(const std::string& identifier) const {
        for (const qelui::ControlState& state : mAppearance) {
            if (state.identifier == identifier) {
                return state;
            }
        }
        // A missing control fails the test by exception, since there is no state to return a
        // reference to.
        throw std::out_of_range(identifier);
    }

    // How many dialogs the last Edit brought up; 0 means the request was answered without one.
    std::size_t mShown = 0;
    std::vector<qelui::ControlState> mAppearance;
};

// A null storage pointer turns the request into a size query, even with the defaults flag set.
TEST_F(SettingsRequestTest, NullStorageAsksTheSize) {
    auto request = Request(nullptr, true, 44100.0f);
    const auto before = request;
    EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, request.data()), sdk::kResultSuccess);
    EXPECT_EQ(sdk::ReadUInt32(request.data(), sdk::settings_request::kStorageSize), 32u);
    for (std::size_t i = 0; i < request.size(); ++i) {
        // Offsets 8 to 11 hold the storage size, the one field the query may write; everything
        // else must keep its earlier bytes.
        if (i < 8 || i >= 12) {
            EXPECT_EQ(request[i], before[i]) << "offset " << i;
        }
    }
    EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, nullptr), sdk::kResultUnsupported);
}

TEST_F(SettingsRequestTest, UseDefaultsResetsAtTheHostRateWithoutADialog) {
    const Storage expected = {0x01, 0x00, 0x00, 0x00, 0x00, 0x44, 0x2C, 0x47, 0x02, 0x00, 0x00,
                              0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x7A, 0x44, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00};
    // Starts from surround, identification and BLITS, so that a reset which skipped one of those
    // fields would leave a difference.
    Storage storage =
        StoredSettings(kChannelLayoutSurround, kToneModeIdentification, kIdentificationBlits);
    auto request = Request(storage.data(), true, 44100.0f);
    const auto before = request;
    EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, request.data()), sdk::kResultSuccess);
    EXPECT_EQ(storage, expected);
    // With storage given, the request is input only: not even the size field is filled in.
    EXPECT_EQ(request, before);
}

TEST_F(SettingsRequestTest, LayoutsWithoutADialogKeepTheStorage) {
    for (const std::int32_t kind : {kChannelLayoutMono, 0, 4, -1}) {
        const Storage stored =
            StoredSettings(kind, kToneModeIdentification, kIdentificationEbuMultichannel);
        EXPECT_EQ(Edit(stored, "press okButton"), stored) << "kind " << kind;
        // Unchanged bytes alone could also come from a dialog confirmed without edits, so the
        // count has to show that none appeared.
        EXPECT_EQ(mShown, 0u) << "kind " << kind;
    }
}

TEST_F(SettingsRequestTest, TheStorageAfterEachWayTheDialogEnds) {
    // The 400 Hz format is one the stereo dialog offers, so pressing OK with no edits has nothing
    // to normalise and must give back the same bytes.
    const Storage stored =
        StoredSettings(kChannelLayoutStereo, kToneModeIdentification, kIdentificationEbuStereo400);
    struct Case {
        const char* actions;
        Storage expected;
    };
    // The steady button is clicked first because the number fields are disabled in identification
    // mode. Entering 0 dB stores amplitude 1.0. Popup index 0 is the 1 kHz format, and it reaches
    // the storage only through OK: cancelling, closing or letting the script run out discards it.
    const Case cases[] = {
        {"press okButton", stored},
        {"click steadyTonesBtn; set frequencyHotTextNumber 440; set amplitudeHotTextNumber 0; "
         "press okButton",
         [] {
             // The identification format survives the switch to steady tones, and the amplitude is
             // patched afterwards because StoredSettings fixes it at 0.5.
             Storage s = StoredSettings(kChannelLayoutStereo, kToneModeSteady,
                                        kIdentificationEbuStereo400, 440.0f);
             sdk::WriteFloat(s.data(), kAmplitude, 1.0f);
             return s;
         }()},
        {"choose identifierFormatPopup 0; press okButton",
         StoredSettings(kChannelLayoutStereo, kToneModeIdentification, kIdentificationEbuStereo1k)},
        {"choose identifierFormatPopup 0; press cancelButton", stored},
        {"choose identifierFormatPopup 0; close", stored},
        {"choose identifierFormatPopup 0", stored},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Edit(stored, c.actions), c.expected) << c.actions;
        EXPECT_EQ(mShown, 1u);
    }
}

TEST_F(SettingsRequestTest, AnUnofferedFormatIsNormalisedOnOk) {
    struct Case {
        std::int32_t kind;
        std::int32_t stored;
        const char* actions;
        std::int32_t expected;
    };
    // A format missing from the popup for its layout becomes that popup's first entry, but only
    // when OK is pressed: stereo with BLITS turns into the 1 kHz format, whereas Cancel leaves the
    // mismatched value stored.
    const Case cases[] = {
        {kChannelLayoutStereo, kIdentificationBlits, "press okButton", kIdentificationEbuStereo1k},
        {kChannelLayoutSurround, kIdentificationEbuStereo400, "press okButton",
         kIdentificationEbuMultichannel},
        {kChannelLayoutSurround, kIdentificationEbuStereo400, "press cancelButton",
         kIdentificationEbuStereo400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Edit(StoredSettings(c.kind, kToneModeIdentification, c.stored), c.actions),
                  StoredSettings(c.kind, kToneModeIdentification, c.expected))
            << "kind " << c.kind << ", format " << c.stored << ", " << c.actions;
    }
}

// What the dialog shows for the stored settings, as it appears.
TEST_F(SettingsRequestTest, TheDialogShowsTheStoredSettings) {
    const std::vector<std::u16string> stereo = {u"EBU Stereo (1000 Hz)", u"EBU Stereo (400 Hz)"};
    const std::vector<std::u16string> surround = {u"EBU Multichannel (5.1)", u"BLITS (5.1)"};
    struct Case {
        std::int32_t kind;
        std::int32_t toneMode;
        std::int32_t format;
        float rate;
        float amplitude;
        // Half the stored sample rate, so 44100 gives 22050.
        double maxFrequency;
        // 20 × log10(amplitude), with a floor at -300: 0.25 gives -12.0412, and 1e-20 would be
        // -400 but shows -300. Zero and negative amplitudes, which have no logarithm, show the
        // floor too.
        double decibels;
        std::vector<std::u16string> items;
        // Index into items; a format the layout does not offer shows as 0.
        double selected;
        // Both button values are 0 for a tone mode other than the two known ones, yet the number
        // fields stay enabled as for a steady tone.
        double steady;
        double identify;
        bool numbersDisabled;
    };
    const Case cases[] = {
        {kChannelLayoutStereo, kToneModeSteady, kIdentificationEbuStereo1k, 48000.0f, 0.25f,
         24000.0, -12.0412, stereo, 0, 1, 0, false},
        {kChannelLayoutStereo, kToneModeIdentification, kIdentificationEbuStereo400, 44100.0f, 1.0f,
         22050.0, 0.0, stereo, 1, 0, 1, true},
        {kChannelLayoutSurround, kToneModeIdentification, kIdentificationBlits, 96000.0f, 0.0f,
         48000.0, -300.0, surround, 1, 0, 1, true},
        // Tone modes the dialog never writes play the steady tone.
        {kChannelLayoutSurround, 2, kIdentificationEbuStereo1k, 48000.0f, -1.0f, 24000.0, -300.0,
         surround, 0, 0, 0, false},
        {kChannelLayoutStereo, 7, kIdentificationBlits, 48000.0f, 1e-20f, 24000.0, -300.0, stereo,
         0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Storage stored = StoredSettings(c.kind, c.toneMode, c.format);
        sdk::WriteFloat(stored.data(), kSampleRate, c.rate);
        sdk::WriteFloat(stored.data(), kAmplitude, c.amplitude);
        const Storage after = Edit(stored, "close");
        // Stops the test at once, since Shown would throw on an empty appearance.
        ASSERT_EQ(mShown, 1u);
        const std::string where =
            "kind " + std::to_string(c.kind) + " mode " + std::to_string(c.toneMode);
        EXPECT_EQ(Shown("frequencyHotTextNumber").maxValue, c.maxFrequency) << where;
        EXPECT_EQ(Shown("frequencyHotTextNumber").minValue, 1.0) << where;
        // The table's decibels are rounded to four places, hence the tolerance; the frequency
        // limits are exact in binary and compared for equality.
        EXPECT_NEAR(Shown("amplitudeHotTextNumber").value, c.decibels, 1e-4) << where;
        EXPECT_EQ(Shown("identifierFormatPopup").items, c.items) << where;
        EXPECT_EQ(Shown("identifierFormatPopup").value, c.selected) << where;
        EXPECT_EQ(Shown("steadyTonesBtn").value, c.steady) << where;
        EXPECT_EQ(Shown("identifyChannelsBtn").value, c.identify) << where;
        EXPECT_EQ(Shown("frequencyHotTextNumber").disabled, c.numbersDisabled) << where;
        EXPECT_EQ(Shown("amplitudeHotTextNumber").disabled, c.numbersDisabled) << where;
        // The popup and the number fields are never enabled together.
        EXPECT_EQ(Shown("identifierFormatPopup").disabled, !c.numbersDisabled) << where;
        EXPECT_EQ(after, stored) << where;  // closed without OK or Cancel
    }
}

TEST_F(SettingsRequestTest, DecibelsEnteredAreStoredAsAmplitude) {
    // Amplitude is 10^(dB / 20), so -300 gives 1e-15. An entry of -400 is raised to -300 first and
    // stores the same value, not 1e-20.
    const std::pair<const char*, float> cases[] = {
        {"set amplitudeHotTextNumber 0; press okButton", 1.0f},
        {"set amplitudeHotTextNumber -300; press okButton", 1e-15f},
        {"set amplitudeHotTextNumber -400; press okButton", 1e-15f},  // the control's minimum
    };
    for (const auto& [actions, amplitude] : cases) {
        const Storage after =
            Edit(StoredSettings(kChannelLayoutStereo, kToneModeSteady, kIdentificationEbuStereo1k),
                 actions);
        // The tolerance scales with the expected value; a fixed 1e-5 would accept zero in place of
        // 1e-15.
        EXPECT_NEAR(sdk::ReadFloat(after.data(), kAmplitude), amplitude, amplitude * 1e-5f)
            << actions;
    }
}

// Errors raised while the dialog runs leave xImportEntry; the storage keeps
// its bytes.
TEST_F(SettingsRequestTest, ErrorsLeaveTheEntryPointAndTheStorageAlone) {
    std::ifstream in(TESTORA_LAYOUT_PATH, std::ios::binary);
    const std::string layout{std::istreambuf_iterator<char>(in), {}};
    std::string wrongKind = layout;
    // Swaps the identifiers of the amplitude field and the popup, so each name finds a control of
    // the other kind. The counts 24 and 45 are the lengths of the searched texts and must change
    // with them.
    wrongKind.replace(wrongKind.find("'amplitudeHotTextNumber'"), 24, "'identifierFormatPopup'");
    // After the first replacement the popup's name also stands on the amplitude field, so the
    // search includes the qel_popup call to hit the popup itself.
    wrongKind.replace(wrongKind.find("qel_popup(identifier: 'identifierFormatPopup'"), 45,
                      "qel_popup(identifier: 'amplitudeHotTextNumber'");
    struct Case {
        const char* what;
        std::optional<std::string> layout;
        const char* actions;
        std::int32_t level;  // -1: a script error
    };
    const Case cases[] = {
        {"control of the wrong kind", wrongKind, "", 1},
        {"empty view", "layout ToneSettingsWithIdentifiersDialog view column { qel_ok_cancel_row }",
         "", 0},
        {"action on a disabled control", std::nullopt,
         "set frequencyHotTextNumber 1; press okButton", -1},
    };
    for (const Case& c : cases) {
        // Set on each pass, so that a case without a layout of its own drops the override of the
        // case before.
        qelplimo::UI_Plimo::SetScriptOverrideForTesting(c.layout);
        qelui::ScriptedPresenter presenter(c.actions);
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(&presenter);
        // Stereo with BLITS is a pair that OK would rewrite, so an early write to the storage
        // would show. Identification mode is also what disables the frequency field for the last
        // case.
        const Storage stored =
            StoredSettings(kChannelLayoutStereo, kToneModeIdentification, kIdentificationBlits);
        // Declared outside the try block so its bytes can be compared after the exception; Edit
        // would lose them.
        Storage storage = stored;
        auto request = Request(storage.data(), false);
        try {
            mModule(sdk::kSelectorSettings, nullptr, request.data());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const qelcore::Error& e) {
            EXPECT_EQ(e.Level(), c.level) << c.what;
        } catch (const qelui::ScriptError& e) {
            EXPECT_EQ(c.level, -1) << c.what << ": " << e.what();
        }
        EXPECT_EQ(storage, stored) << c.what;
    }
}

}  // namespace
