// Dialogs described by a layout script.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <istream>
#include <optional>
#include <string>

#include "qelui/ui_dialog.h"
#include "qelui/ui_node.h"
#include "qelui/ui_node_manager.h"

namespace qelplimo {

#pragma GCC visibility push(default)

// The base of a dialog built from a Plimo script (plimo_parser.h). A derived
// dialog overrides Initialize to find its controls and fill them; the
// presenter given at construction shows it. Everything runs on the thread
// that calls ParsePlimoScript.
class UI_Plimo {
  public:
    // name: the layout's and the dialog's name. supplier: the presenter that
    // shows it (not owned; may be null when the dialog is only built).
    // parent: the window to show it over, or null (not owned).
    UI_Plimo(const std::u16string& name, qelui::SupplierInterface* supplier,
             qelui::UI_Node* parent);
    UI_Plimo(const UI_Plimo&) = delete;
    UI_Plimo& operator=(const UI_Plimo&) = delete;
    virtual ~UI_Plimo();

    // Called once the view and controls exist, before the user sees them.
    virtual void Initialize();
    // Called once the modal run has ended, before ParsePlimoScript returns.
    virtual void Destruction();
    // Called just before the dialog is shown.
    virtual void SetupPostCloseCallback();
    // The stream being read while ParsePlimoScript runs, else null.
    virtual std::istream* GetLayoutStream();

    // Reads the whole script, builds the view and its controls, calls
    // Initialize, then (unless buildOnly) shows the dialog through the
    // presenter until it closes. A script that is not valid, or declares a
    // layout of another name, raises PlimoError before anything is built. A
    // view that is not a qel_dialog is built and initialised but not shown.
    // std::logic_error when there is a dialog to show and no presenter.
    // Exceptions from Initialize and the handlers pass through.
    void ParsePlimoScript(std::istream& script, bool buildOnly);

    // The view as a dialog; empty before ParsePlimoScript, or when the view is
    // not a qel_dialog.
    boost::intrusive_ptr<qelui::UI_Dialog> GetView() const;
    // The node with identifier (searched under the view when recursive, else
    // among its children); empty when there is none.
    qelui::UI_NodePtr GetUINodePtr(const std::string& identifier, bool recursive) const;

    const std::u16string& GetName() const { return mName; }
    qelui::UI_Node* GetParentNode() const { return mParent; }

    // For tests of dialogs: while set, ParsePlimoScript reads this script in
    // place of the one it is given. [test thread only]
    static void SetScriptOverrideForTesting(std::optional<std::string> script);

  private:
    std::u16string mName;
    qelui::SupplierInterface* mSupplier;
    qelui::UI_Node* mParent;
    qelui::UI_NodePtr mView;
    std::istream* mLayoutStream = nullptr;
};

#pragma GCC visibility pop

}  // namespace qelplimo
