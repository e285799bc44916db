// The presenter that shows dialogs as Qt 6 Widgets windows.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelui/action_script.h"
#include "qelui/ui_node_manager.h"

class QApplication;
class QDialog;

namespace qelworkspace {

#pragma GCC visibility push(default)

// Shows each dialog as a modal window: group boxes, radio buttons, spin boxes
// with their labels and units, combo boxes, OK and Cancel. Control widgets
// are named after their identifiers. The user's changes go to the node model
// (and notify); the model's state is shown back after each one. Closing the
// window without OK or Cancel closes the dialog without either.
//
// Exceptions from the dialog's handlers never cross Qt's event loop: the
// first one closes the window and is raised again out of RunModal.
class QtPresenter : public qelui::SupplierInterface {
  public:
    struct Options {
        // Actions (qelui::ParseActionScript) done on the widgets once the
        // window is up; when given, the window closes after the last one as
        // the scripted presenter's does.
        std::string actions;
        // Where to save the window as it first appears (PNG); empty: nowhere.
        std::filesystem::path screenshot;
        // Called once the window is up, before the actions; for tests that
        // work the widgets themselves.
        std::function<void(QDialog&)> onShown;
    };

    // ScriptError when the actions cannot be read. Creates the process's
    // QApplication when there is none (QT_QPA_PLATFORM chooses the screen).
    explicit QtPresenter(Options options);
    ~QtPresenter() override;

    void RunModal(qelui::UI_Dialog& dialog) override;

    // True when a screen can be shown on: a display, or a chosen Qt platform.
    static bool ScreenAvailable();

  private:
    Options mOptions;
    std::vector<qelui::Action> mActions;
    std::unique_ptr<QApplication> mApplication;
};

}  // namespace qelworkspace

// For a host that loads this library only when it shows a window, so that
// its other commands never map and bind Qt: the entries it finds by name.
extern "C" {
// A presenter made as QtPresenter(std::move(*options)) is; ScriptError as
// there. The caller owns it.
qelui::SupplierInterface* qelworkspace_NewQtPresenter(qelworkspace::QtPresenter::Options* options);
// QtPresenter::ScreenAvailable().
bool qelworkspace_ScreenAvailable();
// The version of the Qt libraries loaded, as qVersion() gives it.
const char* qelworkspace_QtVersion();
}

#pragma GCC visibility pop
