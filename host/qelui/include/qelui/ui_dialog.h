// The root node of a modal dialog.
#pragma once

#include "qelui/ui_node.h"

namespace qelui {

#pragma GCC visibility push(default)

// Shown modally by a presenter until something closes it: a handler calling
// Close, or the user closing the window without OK or Cancel.
class UI_Dialog : public UI_Node {
  public:
    explicit UI_Dialog(std::string identifier);
    ~UI_Dialog() override;

    // Ends the modal run: the presenter returns once it sees the dialog
    // closed.
    virtual void Close();
    bool IsClosed() const { return mClosed; }

  private:
    bool mClosed = false;
};

#pragma GCC visibility pop

}  // namespace qelui
