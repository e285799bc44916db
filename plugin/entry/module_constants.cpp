/*
 * Gives the module its one copy of the dialog, control and module names. Namespace-scope const
 * objects are local to their file by default; the header's extern declarations, included here,
 * make these visible to other files.
 */
#include "entry/module_constants.h"

namespace testora {

const std::u16string kToneSettingsDialogName = u"ToneSettingsDialog";
const std::u16string kToneSettingsWithIdentifiersDialogName = u"ToneSettingsWithIdentifiersDialog";

const std::string kAmplitudeHotTextNumber = "amplitudeHotTextNumber";
const std::string kCancelButton = "cancelButton";
const std::string kFrequencyHotTextNumber = "frequencyHotTextNumber";
const std::string kIdentifierFormatPopup = "identifierFormatPopup";
const std::string kIdentifyChannelsBtn = "identifyChannelsBtn";
const std::string kOkButton = "okButton";
const std::string kSteadyTonesBtn = "steadyTonesBtn";

const std::string kModuleIdentifier = "org.testora.importer";

}  // namespace testora
