/*
 * Builds the version text in one pass; a module file that cannot be read becomes a line with the
 * reason instead of an error, so the library lines still follow.
 */
#include "commands/version_text.h"

#include <cstdio>
#include <sstream>

#include "cli/messages.h"
#include "module/plugin_description.h"

namespace host {

std::string VersionText(const std::filesystem::path& module) {
    std::ostringstream out;
    out << "testora-host " << TESTORA_VERSION << '\n';
    std::string reason;
    const auto description = DescribePluginFile(module, reason);
    if (description) {
        out << "module " << cli::Quoted(module) << ":";
        const char* const keys[] = {"ePVR", "eSVR", "eVER"};
        // keys is indexed in step with versions, which must therefore hold at most three entries,
        // in this order.
        for (std::size_t v = 0; v < description->versions.size(); ++v) {
            // The dash stays for a version word that is absent.
            char word[16] = "-";
            if (description->versions[v]) {
                std::snprintf(word, sizeof word, "0x%08X", *description->versions[v]);
            }
            out << ' ' << keys[v] << ' ' << word;
        }
        out << '\n';
    } else {
        out << "module " << cli::Quoted(module) << ": cannot be read (" << reason << ")\n";
    }
    out << LibraryVersions();
    return out.str();
}

}  // namespace host
