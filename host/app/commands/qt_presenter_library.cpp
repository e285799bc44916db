#include "commands/qt_presenter_library.h"

#include <filesystem>

#include "host_error.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"

namespace host {
namespace {

// The library beside the host's own (the build tree and the installed tree
// are laid out alike), loaded once and kept: Qt is not unloaded while the
// process runs.
const platform::DynamicLibrary& PresenterLibrary() {
    static const platform::DynamicLibrary* const library = [] {
        const std::filesystem::path path =
            (platform::ExecutablePath().parent_path() / TESTORA_QT_PRESENTER_FROM_PROGRAM)
                .lexically_normal();
        std::string error;
        auto* loaded =
            new platform::DynamicLibrary(platform::DynamicLibrary::Open(path.string(), error));
        if (!*loaded) {
            delete loaded;
            throw HostError("cannot load the Qt window's library: " + error);
        }
        return loaded;
    }();
    return *library;
}

// The entry name of the library, as its type T.
template <typename T>
T* Entry(const char* name) {
    auto* entry = reinterpret_cast<T*>(PresenterLibrary().FindSymbol(name));
    if (entry == nullptr) {
        throw HostError(std::string("the Qt window's library has no ") + name);
    }
    return entry;
}

}  // namespace

std::unique_ptr<qelui::SupplierInterface> NewQtPresenter(
    qelworkspace::QtPresenter::Options options) {
    return std::unique_ptr<qelui::SupplierInterface>(
        Entry<decltype(qelworkspace_NewQtPresenter)>("qelworkspace_NewQtPresenter")(&options));
}

bool QtScreenAvailable() {
    return Entry<decltype(qelworkspace_ScreenAvailable)>("qelworkspace_ScreenAvailable")();
}

std::string QtVersion() {
    return Entry<decltype(qelworkspace_QtVersion)>("qelworkspace_QtVersion")();
}

}  // namespace host
