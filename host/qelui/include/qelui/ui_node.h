// The nodes dialogs are built of.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>
#include <map>
#include <string>
#include <vector>

namespace qelui {

#pragma GCC visibility push(default)

// Node kinds, as the layout language names them.
inline constexpr const char* kKindDialog = "qel_dialog";
inline constexpr const char* kKindColumn = "column";
inline constexpr const char* kKindRow = "row";
inline constexpr const char* kKindGroupBox = "qel_groupbox";
inline constexpr const char* kKindRadioButtonGroup = "qel_radio_button_group";
inline constexpr const char* kKindRadioButton = "qel_radio_button";
inline constexpr const char* kKindHotTextNumber = "qel_hot_text_number";
inline constexpr const char* kKindPopup = "qel_popup";
inline constexpr const char* kKindOkCancelRow = "qel_ok_cancel_row";
inline constexpr const char* kKindButton = "qel_button";

// The identifiers of the two buttons a qel_ok_cancel_row holds; OK is the
// dialog's default button.
inline constexpr const char* kOkButton = "okButton";
inline constexpr const char* kCancelButton = "cancelButton";

// How a node asks to be laid out; -1 leaves a spacing to the presenter.
struct LayoutHints {
    int spacing = -1;
    int horizontalSpacing = -1;
    int verticalSpacing = -1;
    int minWidth = 0;
    int minHeight = 0;
    bool fillHorizontally = false;
};

class UI_Node;
using UI_NodePtr = boost::intrusive_ptr<UI_Node>;

// A node of a dialog's tree. Counted (boost::intrusive_ptr; the count is
// atomic); a node owns its children, and a child knows its parent without
// counting it. Nodes are built and used on the thread that shows the dialog.
class UI_Node : public boost::intrusive_ref_counter<UI_Node, boost::thread_safe_counter> {
  public:
    UI_Node(std::string kind, std::string identifier);
    UI_Node(const UI_Node&) = delete;
    UI_Node& operator=(const UI_Node&) = delete;
    virtual ~UI_Node();

    const std::string& Kind() const { return mKind; }
    const std::string& Identifier() const { return mIdentifier; }

    // The node's text: a dialog's title, a group's header, a button's label.
    const std::u16string& Name() const { return mName; }
    void SetName(std::u16string name) { mName = std::move(name); }

    LayoutHints& Layout() { return mLayout; }
    const LayoutHints& Layout() const { return mLayout; }

    // Presentation settings a presenter may honour (headerType, showBorder,
    // canResize, ...), by name; empty when not given.
    void SetOption(const std::string& name, std::string value);
    std::string Option(const std::string& name) const;

    UI_Node* Parent() const { return mParent; }
    const std::vector<UI_NodePtr>& Children() const { return mChildren; }
    void AddChild(UI_NodePtr child);

    // The first node in tree order (this one included) with the identifier;
    // only this node and its children unless recursive. Null when none.
    UI_Node* FindNode(const std::string& identifier, bool recursive);

  private:
    std::string mKind;
    std::string mIdentifier;
    std::u16string mName;
    LayoutHints mLayout;
    std::map<std::string, std::string> mOptions;
    UI_Node* mParent = nullptr;
    std::vector<UI_NodePtr> mChildren;
};

#pragma GCC visibility pop

}  // namespace qelui
