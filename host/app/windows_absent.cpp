// What the Windows build of testora-host does without: it has no cairo,
// FFmpeg, FFTW, libsndfile or Qt. The commands and outputs that need them
// are there to be asked for, and say that they are not in this build (exit
// 2, as for any request that cannot be done as asked).
#include <string>
#include <utility>

#include "bitmap_image.h"
#include "command.h"
#include "frame_image.h"
#include "host_error.h"
#include "peak_plot.h"
#include "qelworkspace/qt_presenter.h"
#include "version_text.h"

namespace host {
namespace {

[[noreturn]] void NotInThisBuild(const std::string& what, const std::string& needs,
                                 const std::string& instead) {
    throw UsageError(what + " is not in the Windows build (it needs " + needs + ")" +
                     (instead.empty() ? "" : "; " + instead));
}

// A command whose every use says it is missing; it takes any arguments, so
// that the answer is this one and not a complaint about its flags.
Command AbsentCommand(CLI::App& parent, const std::string& name, const std::string& needs) {
    CLI::App* app = parent.add_subcommand(name, "(not in the Windows build: needs " + needs + ")");
    app->fallthrough(false);
    app->allow_extras();
    return {app, [name, needs]() -> int { NotInThisBuild(name, needs, ""); }};
}

}  // namespace

void WritePng(const FrameBuffer&, OutputFile&) {
    NotInThisBuild("a frame as PNG", "cairo", "frame --raw writes the frame's bytes");
}

void WriteBitmapPng(const std::vector<std::uint8_t>&, OutputFile&) {
    NotInThisBuild("info --bitmap", "cairo", "");
}

void WritePeakPng(const PeakOverview&, std::int32_t, OutputFile&) {
    NotInThisBuild("a peak picture", "cairo", "peaks --csv writes the peaks as text");
}

std::string LibraryVersions() {
    return "built without cairo, FFmpeg, FFTW, libsndfile and Qt\n";
}

Command AddExportCommand(CLI::App& parent, const GlobalOptions&) {
    return AbsentCommand(parent, "export", "FFmpeg");
}

Command AddAudioCommand(CLI::App& parent, const GlobalOptions&) {
    return AbsentCommand(parent, "audio", "libsndfile");
}

Command AddVerifyCommand(CLI::App& parent, const GlobalOptions&) {
    return AbsentCommand(parent, "verify", "FFmpeg and FFTW");
}

}  // namespace host

// settings edit's on-screen dialogs (refused before one is made: see
// settings_command.cpp). The presenter holds a Qt application it never
// makes here.
class QApplication {};

namespace qelworkspace {

QtPresenter::QtPresenter(Options options) : mOptions(std::move(options)) {
    host::NotInThisBuild("settings edit --ui qt", "Qt", "--ui script runs the dialog");
}

QtPresenter::~QtPresenter() = default;

void QtPresenter::RunModal(qelui::UI_Dialog&) {}

bool QtPresenter::ScreenAvailable() {
    return false;
}

}  // namespace qelworkspace
