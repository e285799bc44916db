// Dialog names and control identifiers, until the module-wide constants
// provide them.
#pragma once

#include <string>

namespace testora {

// Keeps two dialog names as UTF-16 strings and the control identifiers as narrow ones, two types
// that do not convert into each other, each an inline constant so that all source files using it
// share one object.
inline const std::u16string kToneSettingsDialogName = u"ToneSettingsDialog";
inline const std::u16string kToneSettingsWithIdentifiersDialogName =
    u"ToneSettingsWithIdentifiersDialog";
inline const std::string kAmplitudeHotTextNumber = "amplitudeHotTextNumber";
inline const std::string kCancelButton = "cancelButton";
inline const std::string kFrequencyHotTextNumber = "frequencyHotTextNumber";
inline const std::string kIdentifierFormatPopup = "identifierFormatPopup";
inline const std::string kIdentifyChannelsBtn = "identifyChannelsBtn";
inline const std::string kOkButton = "okButton";
inline const std::string kSteadyTonesBtn = "steadyTonesBtn";

}  // namespace testora
