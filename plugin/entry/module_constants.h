// Module-wide constants: built while the module loads (static
// initialisation), only read afterwards, destroyed when it unloads. Nothing
// that runs while the module loads reads them, so the order in which the
// module's static objects are built does not matter. [any thread, read-only]
#pragma once

#include <string>

namespace testora {

// The settings dialog's names; the second is also its layout script's
// resource name.
extern const std::u16string kToneSettingsDialogName;  // u"ToneSettingsDialog"
extern const std::u16string
    kToneSettingsWithIdentifiersDialogName;  // u"ToneSettingsWithIdentifiersDialog"

// The identifiers of the dialog's controls in its layout script.
extern const std::string kAmplitudeHotTextNumber;  // "amplitudeHotTextNumber"
extern const std::string kCancelButton;            // "cancelButton"
extern const std::string kFrequencyHotTextNumber;  // "frequencyHotTextNumber"
extern const std::string kIdentifierFormatPopup;   // "identifierFormatPopup"
extern const std::string kIdentifyChannelsBtn;     // "identifyChannelsBtn"
extern const std::string kOkButton;                // "okButton"
extern const std::string kSteadyTonesBtn;          // "steadyTonesBtn"

// Reverse-domain identifier of this module; the settings request passes it
// along, nothing reads it.
extern const std::string kModuleIdentifier;

}  // namespace testora
