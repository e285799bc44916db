// Selector 38: the clip's settings storage.
#pragma once

#include <cstdint>

namespace testora {

// [host thread] Reads the settings request (sdk/records.h, namespace
// settings_request). Null storage: answers the storage size, 32. useDefaults:
// resets the storage to the defaults at the host's rate, stereo. Otherwise
// shows the Tone Settings dialog on the stored settings and writes back what
// OK gave (Cancel, closing otherwise, or no dialog for the layout keeps the
// stored bytes). Returns kResultSuccess whenever it returns; exceptions from
// the dialog (qelcore::Error, pellin::NullInterfaceException, the toolkit's
// errors) leave through here uncaught, and the storage is then not written.
std::int32_t HandleSettingsRequest(void* standardParameters, void* firstRecord,
                                   void* settingsRequest);

}  // namespace testora
