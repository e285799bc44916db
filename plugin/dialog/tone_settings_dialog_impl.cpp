/*
 * Runs the Tone Settings dialog on a private copy of the settings. The constructor fills the copy
 * from the exchange object, Initialize binds controls to handlers, and SetInitialValues then shows
 * the copy. Each change handler writes its control's value into the copy, and only OK hands the
 * copy back. The tone mode and identification format controls take part only under the dialog name
 * that carries identifiers; otherwise their pointers stay null and those fields keep the values
 * they came with.
 */
#include "dialog/tone_settings_dialog_impl.h"

#include <boost/make_shared.hpp>
#include <string_view>

#include "dialog/amplitude_decibels.h"
#include "dialog/input_contract.h"
#include "entry/module_constants.h"
#include "qelcore/localizer.h"

namespace testora {
namespace {

// Ties a pop-up entry to the channel layout it belongs to and the format value it selects. The
// order of the table is the order in which entries are added.
struct PopupItem {
    std::int32_t layoutKind;
    const char* key;
    std::int32_t format;
};

// The identification formats each channel layout offers, in pop-up order.
constexpr PopupItem kPopupItems[] = {
    {sdk::settings::kChannelLayoutStereo,
     "$$$/Vexlan/Importers/Testora/ToneSettingsDialog/EBUStereo1000=EBU Stereo (1000 Hz)",
     sdk::settings::kIdentificationEbuStereo1k},
    {sdk::settings::kChannelLayoutStereo,
     "$$$/Vexlan/Importers/Testora/ToneSettingsDialog/EBUStereo400=EBU Stereo (400 Hz)",
     sdk::settings::kIdentificationEbuStereo400},
    {sdk::settings::kChannelLayoutSurround,
     "$$$/Vexlan/Importers/Testora/ToneSettingsDialog/EBUMultichannel=EBU Multichannel (5.1)",
     sdk::settings::kIdentificationEbuMultichannel},
    {sdk::settings::kChannelLayoutSurround,
     "$$$/Vexlan/Importers/Testora/ToneSettingsDialog/BLITS5_1=BLITS (5.1)",
     sdk::settings::kIdentificationBlits},
};

// The line a missing view is reported at: hosts know the report by it, so it
// stays fixed wherever the check moves in this file.
constexpr int kMissingViewLine = 188;

// The layout must provide the controls the dialog writes to unconditionally;
// a layout without one is a broken contract, not a crash.
template <typename Pointer>
bool Require(const Pointer& control, const char* expression, const char* function, int line) {
    // The callers pass __LINE__, so the reported line follows the check when it moves, unlike
    // kMissingViewLine. The false result keeps a caller from using the null control should the
    // report return.
    if (!control) {
        CheckInputContract(expression, function, line);
        return false;
    }
    return true;
}

}  // namespace

ToneSettingsDialogImpl::ToneSettingsDialogImpl(
    const std::u16string& dialogName, qelui::SupplierInterface* supplier, qelui::UI_Node* parent,
    pellin::ObjectPtr<IToneSettingsDialogDataExchange> dataExchange)
    : UI_Plimo(dialogName, supplier, parent),
      mDialogName(dialogName.begin(), dialogName.end()),
      mDataExchange(std::move(dataExchange)) {
    // The pointer is tested before its first use, GetSettings below; the handlers for OK and
    // Cancel later rely on it being set.
    if (!mDataExchange) {
        throw pellin::NullInterfaceException();
    }
    mDataExchange->GetSettings(mSettings);
}

ToneSettingsDialogImpl::~ToneSettingsDialogImpl() = default;

bool ToneSettingsDialogImpl::HasIdentifiers() const {
    // The two strings use different allocators and so are different types; a view over mDialogName
    // lets them be compared without a copy.
    return std::u16string_view(mDialogName.data(), mDialogName.size()) ==
           kToneSettingsWithIdentifiersDialogName;
}

// An identifier absent from the layout gives an empty pointer, and the caller decides whether that
// matters. A node that exists but is of another kind is an error and goes to
// ThrowInvalidTypeConversion.
template <typename Control>
boost::intrusive_ptr<Control> ToneSettingsDialogImpl::LookUpControl(const std::string& identifier) {
    const qelui::UI_NodePtr node = GetUINodePtr(identifier, true);
    if (!node) {
        return {};
    }
    boost::intrusive_ptr<Control> control = boost::dynamic_pointer_cast<Control>(node);
    if (!control) {
        ThrowInvalidTypeConversion();
    }
    return control;
}

// Wraps a member function as the control's change callback. The closure keeps a bare this pointer,
// so the callback must not run after the dialog is destroyed.
void ToneSettingsDialogImpl::Register(qelui::UI_ControlView& control, Handler handler) {
    // The toolkit hands any message; the handlers take only change messages.
    auto dispatch = [this, handler](qelui::MessageT<qelui::UI_Node>* message) {
        if (dynamic_cast<qelui::UI_ControlChangedMessage*>(message) == nullptr) {
            ThrowInvalidTypeConversion();
            return;
        }
        (this->*handler)();
    };
    control.NotifyWhenChanged(
        boost::make_shared<qelui::UI_ControlView::ChangeFunction>(std::move(dispatch)));
}

void ToneSettingsDialogImpl::Initialize() {
    mDialogPtr = GetView();
    if (!mDialogPtr) {
        CheckInputContract("mDialogPtr != NULL", "ToneSettingsDialogImpl::Initialize",
                           kMissingViewLine);
    }
    mFrequencyControl = LookUpControl<qelui::UI_HotTextNumber>(kFrequencyHotTextNumber);
    if (mFrequencyControl) {
        Register(*mFrequencyControl, &ToneSettingsDialogImpl::OnFrequencyChanged);
        // The highest frequency is half the sample rate, the limit for a sampled tone: a 48000 Hz
        // clip allows up to 24000 Hz. The limit is in place before SetInitialValues sets the
        // frequency.
        mFrequencyControl->SetMaxValue(static_cast<double>(mSettings.sampleRate) * 0.5);
    }
    mAmplitudeControl = LookUpControl<qelui::UI_HotTextNumber>(kAmplitudeHotTextNumber);
    if (mAmplitudeControl) {
        Register(*mAmplitudeControl, &ToneSettingsDialogImpl::OnAmplitudeChanged);
    }
    // A layout without identifiers skips these lookups, so its three pointers remain null.
    // SetInitialValues repeats the same test before it requires them.
    if (HasIdentifiers()) {
        mSteadyTonesButton = LookUpControl<qelui::UI_RadioButton>(kSteadyTonesBtn);
        if (mSteadyTonesButton) {
            Register(*mSteadyTonesButton, &ToneSettingsDialogImpl::OnToneModeChanged);
        }
        mIdentifyChannelsButton = LookUpControl<qelui::UI_RadioButton>(kIdentifyChannelsBtn);
        if (mIdentifyChannelsButton) {
            Register(*mIdentifyChannelsButton, &ToneSettingsDialogImpl::OnToneModeChanged);
        }
        mIdentifierFormatPopup = LookUpControl<qelui::UI_Popup>(kIdentifierFormatPopup);
        if (mIdentifierFormatPopup) {
            Register(*mIdentifierFormatPopup, &ToneSettingsDialogImpl::OnIdentifierFormatChanged);
        }
    }
    // Cancel and OK are needed only to register their handlers, so they are held in locals rather
    // than members.
    const auto cancelButton = LookUpControl<qelui::UI_Button>(kCancelButton);
    if (Require(cancelButton, "cancelButton != NULL", "ToneSettingsDialogImpl::Initialize",
                __LINE__)) {
        Register(*cancelButton, &ToneSettingsDialogImpl::OnCancel);
    }
    const auto okButton = LookUpControl<qelui::UI_Button>(kOkButton);
    if (Require(okButton, "okButton != NULL", "ToneSettingsDialogImpl::Initialize", __LINE__)) {
        Register(*okButton, &ToneSettingsDialogImpl::OnOK);
    }
    // This comes last because it uses the control pointers found above and reports the ones that
    // are still null.
    SetInitialValues();
}

void ToneSettingsDialogImpl::SetInitialValues() {
    constexpr const char* kFunction = "ToneSettingsDialogImpl::SetInitialValues";
    if (Require(mFrequencyControl, "mFrequencyControl != NULL", kFunction, __LINE__)) {
        mFrequencyControl->SetValue(static_cast<double>(mSettings.frequency));
    }
    if (Require(mAmplitudeControl, "mAmplitudeControl != NULL", kFunction, __LINE__)) {
        // The record keeps a linear amplitude while the control shows decibels; OnAmplitudeChanged
        // converts the other way.
        mAmplitudeControl->SetValue(static_cast<double>(AmplitudeToDecibels(mSettings.amplitude)));
    }
    if (HasIdentifiers()) {
        if (Require(mSteadyTonesButton, "mSteadyTonesButton != NULL", kFunction, __LINE__)) {
            mSteadyTonesButton->SetValue(mSettings.toneMode == sdk::settings::kToneModeSteady ? 1
                                                                                              : 0);
        }
        if (Require(mIdentifyChannelsButton, "mIdentifyChannelsButton != NULL", kFunction,
                    __LINE__)) {
            mIdentifyChannelsButton->SetValue(
                mSettings.toneMode == sdk::settings::kToneModeIdentification ? 1 : 0);
        }
        // The pop-up is filled before the enabled states are set. Filling it may change the
        // identification format but not the tone mode, on which those states depend.
        FillIdentifierFormatPopup();
        UpdateEnabledControls();
    }
}

// Offers only the formats that match the clip's channel layout and remembers which position stands
// for which format. A layout that lacks the pop-up is tolerated here, unlike the controls checked
// with Require.
void ToneSettingsDialogImpl::FillIdentifierFormatPopup() {
    if (!mIdentifierFormatPopup) {
        return;
    }
    mPopupFormats.clear();
    const qelcore::Localizer& localizer = qelcore::Localizer::Get();
    for (const PopupItem& item : kPopupItems) {
        if (item.layoutKind == mSettings.channelLayoutKind) {
            // The map is keyed by the position the pop-up itself returns, so no assumption about
            // its numbering is needed when a selection is read back.
            const std::int64_t position =
                mIdentifierFormatPopup->AddItem(localizer.GetLocalizedString(item.key));
            mPopupFormats[position] = item.format;
        }
    }
    // Position 0 is the fallback when the stored format is not on offer. For example, a stereo
    // clip that stores kIdentificationBlits matches neither stereo entry, so the loop below leaves
    // position 0 selected.
    mIdentifierFormatPopup->SetValue(0);
    for (const auto& [position, format] : mPopupFormats) {
        if (format == mSettings.identificationFormat) {
            mIdentifierFormatPopup->SetValue(position);
        }
    }
    // Called directly so that mSettings agrees with what the pop-up shows. After a fallback, the
    // format mapped to the selected position replaces the stored one, and OK would then hand that
    // format back.
    OnIdentifierFormatChanged();
}

// Frequency and amplitude are open to editing outside identification mode, and the format pop-up
// only within it. If one of the three controls is missing, none of them is changed.
void ToneSettingsDialogImpl::UpdateEnabledControls() {
    if (!mFrequencyControl || !mAmplitudeControl || !mIdentifierFormatPopup) {
        return;
    }
    const bool identification = mSettings.toneMode == sdk::settings::kToneModeIdentification;
    mFrequencyControl->SetDisabled(identification);
    mAmplitudeControl->SetDisabled(identification);
    mIdentifierFormatPopup->SetDisabled(!identification);
}

// The control needs no null check, because this handler is registered only on a control that was
// found.
void ToneSettingsDialogImpl::OnFrequencyChanged() {
    mSettings.frequency = static_cast<float>(mFrequencyControl->GetValue());
}

void ToneSettingsDialogImpl::OnAmplitudeChanged() {
    mSettings.amplitude = DecibelsToAmplitude(mAmplitudeControl->GetValue());
}

void ToneSettingsDialogImpl::OnToneModeChanged() {
    // Both radio buttons lead here, and the mode is read from the steady button alone. Any value
    // other than 1, or a missing button, selects identification.
    const bool steady = mSteadyTonesButton && mSteadyTonesButton->GetValue() == 1;
    mSettings.toneMode =
        steady ? sdk::settings::kToneModeSteady : sdk::settings::kToneModeIdentification;
    UpdateEnabledControls();
}

void ToneSettingsDialogImpl::OnIdentifierFormatChanged() {
    // A position that is not in the map leaves the format as it was.
    const auto found = mPopupFormats.find(mIdentifierFormatPopup->GetValue());
    if (found != mPopupFormats.end()) {
        mSettings.identificationFormat = found->second;
    }
}

void ToneSettingsDialogImpl::OnCancel() {
    // The edited copy is simply dropped. The mark tells HandleSettingsRequest not to read the
    // exchange back.
    mDataExchange->MarkCancelled();
    if (const auto view = GetView()) {
        view->Close();
    }
}

void ToneSettingsDialogImpl::OnOK() {
    // The settings are stored before the view closes, since the request reads the exchange once
    // the dialog has returned. SetSettings also clears the cancelled mark.
    mDataExchange->SetSettings(mSettings);
    if (const auto view = GetView()) {
        view->Close();
    }
}

}  // namespace testora
