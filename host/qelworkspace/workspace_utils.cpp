/*
 * Keeps the host's main window in one static counted pointer, which WorkspaceUtils replaces and
 * reads.
 */
#include "qelworkspace/workspace_utils.h"

#include <utility>

namespace qelworkspace {
namespace {

boost::intrusive_ptr<TopLevelWindow>& MainWindow() {
    static boost::intrusive_ptr<TopLevelWindow> window;
    return window;
}

}  // namespace

TopLevelWindow::TopLevelWindow(std::string identifier)
    : qelui::UI_Node(kKindTopLevelWindow, std::move(identifier)) {}

TopLevelWindow::~TopLevelWindow() = default;

// Returns a borrowed pointer: a caller that keeps it past the next SetMainTopLevelWindow needs its
// own reference.
TopLevelWindow* WorkspaceUtils::FindMainTopLevelWindow() {
    return MainWindow().get();
}

void WorkspaceUtils::SetMainTopLevelWindow(boost::intrusive_ptr<TopLevelWindow> window) {
    MainWindow() = std::move(window);
}

}  // namespace qelworkspace
