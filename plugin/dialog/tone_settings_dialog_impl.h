// The Tone Settings dialog: tone mode, frequency, amplitude and the
// identification format offered for the clip's channel layout.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "dialog/tone_settings_data_exchange.h"
#include "entry/settings_record.h"
#include "pellin/object_ptr.h"
#include "qelcore/small_block_allocator.h"
#include "qelplimo/ui_plimo.h"
#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace testora {

// Edits its own copy of the settings, taken from the exchange object when
// built, and gives the whole copy back only on OK; Cancel marks the exchange
// object cancelled. Runs on the thread of the settings request, inside
// ParsePlimoScript. Errors leave as exceptions: qelcore::Error for a broken
// contract or a control of the wrong kind, pellin::NullInterfaceException
// for an empty exchange pointer.
class ToneSettingsDialogImpl : public qelplimo::UI_Plimo {
  public:
    using DialogName = std::basic_string<char16_t, std::char_traits<char16_t>,
                                         qelcore::SmallBlockAllocator<char16_t>>;
    using PopupFormats =
        std::map<std::int64_t, std::int32_t, std::less<std::int64_t>,
                 qelcore::SmallBlockAllocator<std::pair<const std::int64_t, std::int32_t>>>;

    // NullInterfaceException when dataExchange is empty.
    ToneSettingsDialogImpl(const std::u16string& dialogName, qelui::SupplierInterface* supplier,
                           qelui::UI_Node* parent,
                           pellin::ObjectPtr<IToneSettingsDialogDataExchange> dataExchange);
    ~ToneSettingsDialogImpl() override;

    // Finds the controls, registers the handlers, then shows the settings.
    void Initialize() override;

  private:
    using Handler = void (ToneSettingsDialogImpl::*)();

    template <typename Control>
    boost::intrusive_ptr<Control> LookUpControl(const std::string& identifier);
    void Register(qelui::UI_ControlView& control, Handler handler);
    void SetInitialValues();
    void FillIdentifierFormatPopup();
    void UpdateEnabledControls();
    bool HasIdentifiers() const;

    void OnFrequencyChanged();
    void OnAmplitudeChanged();
    void OnToneModeChanged();
    void OnIdentifierFormatChanged();
    void OnCancel();
    void OnOK();

    boost::intrusive_ptr<qelui::UI_Dialog> mDialogPtr;
    boost::intrusive_ptr<qelui::UI_RadioButton> mSteadyTonesButton;
    boost::intrusive_ptr<qelui::UI_RadioButton> mIdentifyChannelsButton;
    boost::intrusive_ptr<qelui::UI_HotTextNumber> mFrequencyControl;
    boost::intrusive_ptr<qelui::UI_HotTextNumber> mAmplitudeControl;
    boost::intrusive_ptr<qelui::UI_Popup> mIdentifierFormatPopup;
    PopupFormats mPopupFormats;
    DialogName mDialogName;
    pellin::ObjectPtr<IToneSettingsDialogDataExchange> mDataExchange;
    SettingsRecord mSettings = DefaultSettingsRecord();
};

}  // namespace testora
