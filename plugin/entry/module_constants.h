// Module-wide constants: built while the module loads (static
// initialisation), only read afterwards, destroyed when it unloads. Nothing
// that runs while the module loads reads them, so the order in which the
// module's static objects are built does not matter. [any thread, read-only]
#pragma once

#include <string>

// The six identification periods (the slot and cycle lengths of the three
// identification signals) are module-wide constants too, kept with the
// signals: compile-time values, nothing to build or destroy.
#include "audio/identification_periods.h"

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
