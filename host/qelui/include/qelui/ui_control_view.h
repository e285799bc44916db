// Controls: nodes the user changes, and the messages that report it.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <vector>

#include "qelui/ui_node.h"

namespace qelui {

#pragma GCC visibility push(default)

// A message sent by a node of type T.
template <typename T>
class MessageT {
  public:
    explicit MessageT(T* sender) : mSender(sender) {}
    virtual ~MessageT() = default;
    T* GetSender() const { return mSender; }

  private:
    T* mSender;
};

// Sent when the user changed a control's value or pressed a button.
class UI_ControlChangedMessage : public MessageT<UI_Node> {
  public:
    explicit UI_ControlChangedMessage(UI_Node* sender);
    ~UI_ControlChangedMessage() override;
};

// A node the user works. Only the user's changes notify: values set through
// the setters (by the dialog's own code) never do.
class UI_ControlView : public UI_Node {
  public:
    using ChangeFunction = boost::function<void(MessageT<UI_Node>*)>;

    UI_ControlView(std::string kind, std::string identifier);
    ~UI_ControlView() override;

    // Disabled controls are shown greyed out and ignore the user.
    void SetDisabled(bool disabled) { mDisabled = disabled; }
    bool IsDisabled() const { return mDisabled; }

    // The callable runs, in order of registration, each time the user
    // changes the control.
    void NotifyWhenChanged(boost::shared_ptr<ChangeFunction> callback);

    // Runs every registered callable with message. Exceptions from a callable
    // pass to the caller, and the rest do not run.
    void Notify(MessageT<UI_Node>& message);

  protected:
    // What the user-action operations of the controls end with.
    void NotifyUserChange();

  private:
    bool mDisabled = false;
    std::vector<boost::shared_ptr<ChangeFunction>> mCallbacks;
};

#pragma GCC visibility pop

}  // namespace qelui
