// The process's node manager and its drawing supplier: the presenter that
// shows dialogs to the user.
#pragma once

#include <atomic>

namespace qelui {

#pragma GCC visibility push(default)

class UI_Dialog;

// What shows a dialog: a window on screen, or a player of scripted actions.
// The host installs one in the node manager before it lets a module show a
// dialog.
class SupplierInterface {
  public:
    virtual ~SupplierInterface();
    // [the thread that shows the dialog] Shows dialog modally and returns
    // once it is closed (by a handler, or by the user without OK or Cancel).
    // Exceptions raised by the dialog's handlers leave through here.
    virtual void RunModal(UI_Dialog& dialog) = 0;
};

class UI_NodeManager {
  public:
    // [any thread] The process's manager; it always exists, so create has
    // no effect.
    static UI_NodeManager* Get(bool create);

    // The presenter the host installed, or null. Not owned.
    SupplierInterface* GetDefaultDrawSupplier() const { return mSupplier.load(); }
    // [host] Installs supplier (null: none); the host keeps it alive while
    // installed.
    void SetDefaultDrawSupplier(SupplierInterface* supplier) { mSupplier.store(supplier); }

  private:
    std::atomic<SupplierInterface*> mSupplier{nullptr};
};

#pragma GCC visibility pop

}  // namespace qelui
