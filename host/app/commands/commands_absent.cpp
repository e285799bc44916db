// The commands of a build without the parts they need: there to be asked
// for, and saying that they are not in this build. Each takes any
// arguments, so that the answer is this one and not a complaint about its
// flags.
#include <string>

#include "commands/command.h"
#include "not_in_this_build.h"

namespace host {
namespace {

[[maybe_unused]] Command AbsentCommand(CLI::App& parent, const std::string& name,
                                       const std::string& needs) {
    CLI::App* app = parent.add_subcommand(
        name, std::string("(not in ") + kThisBuild + ": needs " + needs + ")");
    app->fallthrough(false);
    app->allow_extras();
    return {app, [name, needs]() -> int { NotInThisBuild(name, needs); }};
}

}  // namespace

#if !TESTORA_WITH_FFMPEG
Command AddExportCommand(CLI::App& parent, const GlobalOptions&) {
    return AbsentCommand(parent, "export", "FFmpeg");
}

Command AddVerifyCommand(CLI::App& parent, const GlobalOptions&) {
    return AbsentCommand(parent, "verify", "FFmpeg and FFTW");
}
#endif

#if !TESTORA_WITH_SNDFILE
Command AddAudioCommand(CLI::App& parent, const GlobalOptions&) {
    return AbsentCommand(parent, "audio", "libsndfile");
}
#endif

}  // namespace host
