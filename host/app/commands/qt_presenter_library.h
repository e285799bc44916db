// The Qt window presenter's library, loaded the first time a command asks
// for it: Qt Widgets and the many libraries it needs are mapped and bound by
// the commands that show a window or name Qt's version, not by every run.
#pragma once

#include <memory>
#include <string>

#include "qelui/ui_node_manager.h"
#include "qelworkspace/qt_presenter.h"

namespace host {

// As qelworkspace::QtPresenter(options); HostError when the library cannot
// be loaded.
std::unique_ptr<qelui::SupplierInterface> NewQtPresenter(
    qelworkspace::QtPresenter::Options options);

// As qelworkspace::QtPresenter::ScreenAvailable(); HostError as above.
bool QtScreenAvailable();

// The loaded Qt's version; HostError as above.
std::string QtVersion();

}  // namespace host
