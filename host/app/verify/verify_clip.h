// One clip read and measured against the module's own bars and signals.
#pragma once

#include <filesystem>

#include "verify/media_reader.h"
#include "verify/verify_report.h"

namespace host {
class ModuleSession;
}

namespace host::verify {

// Reads the whole file once. UsageError for a file that cannot be read or a
// chosen stream it does not have; HostError when the module refuses a
// request. Damage inside the file is reported, never thrown.
// given: what the clip should be, over what the export recorded in it.
VerifyReport VerifyClip(const ModuleSession& session, const std::filesystem::path& path,
                        const StreamChoice& choice, const Expectations& given = {});

}  // namespace host::verify
