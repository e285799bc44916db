// The real dialog window, through selector 38 of the loaded module, on Qt's
// offscreen screen: what the widgets show, and what clicking them stores.
#include "qelworkspace/qt_presenter.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <array>
#include <cstdlib>

#include "loaded_module.h"
#include "qelui/ui_node.h"
#include "qelui/ui_node_manager.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

using namespace sdk::settings;
using Storage = sdk::SettingsBytes;

// Opens the settings dialog by calling the loaded module with a block of stored settings, and
// compares the block it leaves behind. Edit makes a QtPresenter the draw supplier of the shared
// UI_NodeManager, passes the block's address in a request and takes the presenter out again. The
// presenter is steered either by a hook that works the widgets of the shown dialog or by a string
// of scripted actions.
Storage StoredSettings(std::int32_t kind, std::int32_t format) {
    const bool surround = kind == kChannelLayoutSurround;
    // The tests compare whole blocks, so bytes that no field below sets need a fixed value as
    // well.
    Storage bytes{};
    sdk::WriteInt32(bytes.data(), kVersion, kRecordVersion);
    // The two rates give the dialog different upper limits for the frequency, half the rate each:
    // 24000 and 22050.
    sdk::WriteFloat(bytes.data(), kSampleRate, surround ? 44100.0f : 48000.0f);
    sdk::WriteInt32(bytes.data(), kChannelLayoutKind, kind);
    sdk::WriteInt32(bytes.data(), kChannelCount,
                    surround ? kSurroundChannelCount : kStereoChannelCount);
    sdk::WriteInt32(bytes.data(), kToneMode, kToneModeSteady);
    sdk::WriteFloat(bytes.data(), kFrequency, 1000.0f);
    sdk::WriteFloat(bytes.data(), kAmplitude, 0.25f);
    sdk::WriteInt32(bytes.data(), kIdentificationFormat, format);
    return bytes;
}

template <typename Widget>
Widget* Find(QDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    // ASSERT macros cannot be used in a function that returns a value. A missing widget is
    // recorded here and returned as null, so callers must check the pointer before using it.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

qelworkspace::QtPresenter::Options Actions(std::string actions) {
    qelworkspace::QtPresenter::Options options;
    options.actions = std::move(actions);
    return options;
}

qelworkspace::QtPresenter::Options OnShown(std::function<void(QDialog&)> hook) {
    qelworkspace::QtPresenter::Options options;
    options.onShown = std::move(hook);
    return options;
}

QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items.push_back(combo->itemText(i));
    }
    return items;
}

class QtPresenterTest : public ::testing::Test {
  protected:
    // Qt reads the variable when its application object is created, so it is set before the first
    // test's module is loaded. The last argument replaces a value already in the environment.
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    ~QtPresenterTest() override {
        // When Edit is left by an exception, its own reset is skipped while its presenter is
        // destroyed. Clearing the supplier here keeps the manager from holding the address of a
        // dead object in the next test.
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr);
    }

    Storage Edit(const Storage& stored, qelworkspace::QtPresenter::Options options) {
        qelworkspace::QtPresenter presenter(std::move(options));
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(&presenter);
        // The module writes through the pointer in the request, so it gets a copy and the caller
        // can still compare with the original.
        Storage storage = stored;
        std::array<unsigned char, sdk::settings_request::kSize> request{};
        sdk::WritePointer(request.data(), sdk::settings_request::kStorage, storage.data());
        // The dialog opens and closes within this call, so the presenter must live until it
        // returns, and storage then holds the final settings.
        EXPECT_EQ(mModule(sdk::kSelectorSettings, nullptr, request.data()), sdk::kResultSuccess);
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr);
        return storage;
    }

    LoadedModule mModule;
};

TEST_F(QtPresenterTest, TheWidgetsShowAndStoreTheSettings) {
    struct Case {
        std::int32_t kind;
        QStringList items;
        double maxFrequency;
        std::int32_t storedFormat;  // the first item's
        std::int32_t chosenFormat;  // the second item's
    };
    const Case cases[] = {
        {kChannelLayoutStereo,
         {"EBU Stereo (1000 Hz)", "EBU Stereo (400 Hz)"},
         24000.0,
         kIdentificationEbuStereo1k,
         kIdentificationEbuStereo400},
        {kChannelLayoutSurround,
         {"EBU Multichannel (5.1)", "BLITS (5.1)"},
         22050.0,
         kIdentificationEbuMultichannel,
         kIdentificationBlits},
    };
    for (const Case& c : cases) {
        const Storage stored = StoredSettings(c.kind, c.storedFormat);
        // All the widget checks sit in the hook; without this flag the test could pass though no
        // dialog had appeared.
        bool shown = false;
        const Storage storage = Edit(
            stored, OnShown([&](QDialog& dialog) {
                shown = true;
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                EXPECT_EQ(dialog.windowTitle(), "Tone Settings");
                auto* frequency = Find<QDoubleSpinBox>(dialog, "frequencyHotTextNumber");
                auto* amplitude = Find<QDoubleSpinBox>(dialog, "amplitudeHotTextNumber");
                auto* steady = Find<QRadioButton>(dialog, "steadyTonesBtn");
                auto* identify = Find<QRadioButton>(dialog, "identifyChannelsBtn");
                auto* formats = Find<QComboBox>(dialog, "identifierFormatPopup");
                auto* ok = Find<QPushButton>(dialog, qelui::kOkButton);
                auto* cancel = Find<QPushButton>(dialog, qelui::kCancelButton);
                ASSERT_TRUE(frequency && amplitude && steady && identify && formats && ok &&
                            cancel);
                // The default button is the one that the Enter key presses.
                EXPECT_TRUE(ok->isDefault());
                EXPECT_FALSE(cancel->isDefault());
                EXPECT_EQ(frequency->value(), 1000.0);
                EXPECT_EQ(frequency->minimum(), 1.0);
                EXPECT_EQ(frequency->maximum(), c.maxFrequency);
                EXPECT_EQ(frequency->decimals(), 1);
                EXPECT_EQ(frequency->singleStep(), 10.0);
                // The stored 0.25 is about -12.04 dB, and the box shows it with one decimal.
                EXPECT_EQ(amplitude->text(), "-12.0");
                EXPECT_EQ(amplitude->minimum(), -300.0);
                EXPECT_EQ(amplitude->maximum(), 0.0);
                EXPECT_EQ(steady->text(), "Steady Tones");
                EXPECT_TRUE(steady->isChecked());
                EXPECT_FALSE(identify->isChecked());
                EXPECT_EQ(Items(formats), c.items);
                EXPECT_EQ(formats->currentIndex(), 0);
                // The tone mode decides which fields can be used: steady tones leave the numbers
                // enabled and the format list disabled, and the click on the other radio button
                // below turns that round.
                EXPECT_FALSE(formats->isEnabled());
                EXPECT_TRUE(frequency->isEnabled());
                EXPECT_NE(dialog.findChild<QLabel*>(), nullptr);

                // A radio button answers clicks on its indicator and text, not across its width.
                QTest::mouseClick(identify, Qt::LeftButton, {}, QPoint(6, identify->height() / 2));
                EXPECT_TRUE(identify->isChecked());
                EXPECT_FALSE(steady->isChecked());
                EXPECT_TRUE(formats->isEnabled());
                EXPECT_FALSE(frequency->isEnabled());
                EXPECT_FALSE(amplitude->isEnabled());

                // The list takes keys only while it is enabled, so this must come after the click
                // that selects identification.
                QTest::keyClick(formats, Qt::Key_Down);
                EXPECT_EQ(formats->currentIndex(), 1);
                QTest::mouseClick(ok, Qt::LeftButton);
            }));
        EXPECT_TRUE(shown);
        // Only the mode and the format may change. The amplitude must keep its exact bits: writing
        // back the -12.0 on display would give about 0.2512 instead of 0.25.
        Storage expected = stored;
        sdk::WriteInt32(expected.data(), kToneMode, kToneModeIdentification);
        sdk::WriteInt32(expected.data(), kIdentificationFormat, c.chosenFormat);
        EXPECT_EQ(storage, expected) << "kind " << c.kind;
    }
}

TEST_F(QtPresenterTest, ScriptedActionsWorkTheWidgets) {
    const Storage stored = StoredSettings(kChannelLayoutStereo, kIdentificationEbuStereo1k);
    const Storage edited = Edit(stored, Actions("set frequencyHotTextNumber 440; "
                                                "set amplitudeHotTextNumber 0; press okButton"));
    EXPECT_EQ(sdk::ReadFloat(edited.data(), sdk::settings::kFrequency), 440.0f);
    // 0 dB is full scale, 10^(0 / 20) = 1.
    EXPECT_EQ(sdk::ReadFloat(edited.data(), sdk::settings::kAmplitude), 1.0f);

    // Closing the window, and an action the dialog cannot take, keep the storage.
    EXPECT_EQ(Edit(stored, Actions("set frequencyHotTextNumber 440; close")), stored);
    // The stored settings are in steady mode, where the format list is disabled, so choosing an
    // item is refused. The error travels through the module's call and out of Edit.
    EXPECT_THROW(Edit(stored, Actions("choose identifierFormatPopup 1; press okButton")),
                 qelui::ScriptError);
}

}  // namespace
