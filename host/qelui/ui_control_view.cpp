/*
 * Keeps the callables registered on a control and runs them when the user changes it. User
 * operations reach them through NotifyUserChange, which wraps the control in a message.
 */
#include "qelui/ui_control_view.h"

#include <utility>

namespace qelui {

UI_ControlChangedMessage::UI_ControlChangedMessage(UI_Node* sender) : MessageT(sender) {}

UI_ControlChangedMessage::~UI_ControlChangedMessage() = default;

UI_ControlView::UI_ControlView(std::string kind, std::string identifier)
    : UI_Node(std::move(kind), std::move(identifier)) {}

UI_ControlView::~UI_ControlView() = default;

void UI_ControlView::NotifyWhenChanged(boost::shared_ptr<ChangeFunction> callback) {
    if (callback) {
        mCallbacks.push_back(std::move(callback));
    }
}

void UI_ControlView::Notify(MessageT<UI_Node>& message) {
    // A callable may register others while it runs: walk a copy.
    const auto callbacks = mCallbacks;
    for (const auto& callback : callbacks) {
        // Calling an empty boost::function would throw.
        if (*callback) {
            (*callback)(&message);
        }
    }
}

void UI_ControlView::NotifyUserChange() {
    // Lives on the stack, so callables must not keep the pointer.
    UI_ControlChangedMessage message(this);
    Notify(message);
}

}  // namespace qelui
