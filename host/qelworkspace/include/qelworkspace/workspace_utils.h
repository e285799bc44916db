// The host's top-level windows.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <string>

#include "qelui/ui_node.h"

namespace qelworkspace {

#pragma GCC visibility push(default)

inline constexpr const char* kKindTopLevelWindow = "top_level_window";

// A window of the host's own; dialogs are shown over it.
class TopLevelWindow : public qelui::UI_Node {
  public:
    explicit TopLevelWindow(std::string identifier);
    ~TopLevelWindow() override;
};

class WorkspaceUtils {
  public:
    // [host thread] The host's main window, or null when it has none (a host
    // without a screen).
    static TopLevelWindow* FindMainTopLevelWindow();
    // [host] Names the main window (null: none); the workspace keeps a
    // reference.
    static void SetMainTopLevelWindow(boost::intrusive_ptr<TopLevelWindow> window);
};

#pragma GCC visibility pop

}  // namespace qelworkspace
