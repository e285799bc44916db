/*
 * Holds the dialog tree: parents own their children through counted pointers, and children point
 * back without counting. AddChild sets both links, and FindNode searches downward.
 */
#include "qelui/ui_node.h"

#include <utility>

namespace qelui {

UI_Node::UI_Node(std::string kind, std::string identifier)
    : mKind(std::move(kind)), mIdentifier(std::move(identifier)) {}

UI_Node::~UI_Node() {
    for (const UI_NodePtr& child : mChildren) {
        // A child held elsewhere can outlive its parent, so its back pointer is cleared.
        child->mParent = nullptr;
    }
}

void UI_Node::SetOption(const std::string& name, std::string value) {
    mOptions[name] = std::move(value);
}

std::string UI_Node::Option(const std::string& name) const {
    const auto found = mOptions.find(name);
    return found != mOptions.end() ? found->second : std::string{};
}

void UI_Node::AddChild(UI_NodePtr child) {
    // Dereferences child, so it must not be null; done before the move empties it.
    child->mParent = this;
    mChildren.push_back(std::move(child));
}

UI_Node* UI_Node::FindNode(const std::string& identifier, bool recursive) {
    if (mIdentifier == identifier) {
        return this;
    }
    for (const UI_NodePtr& child : mChildren) {
        // Depth first: a match deep in the first child beats the second child itself.
        UI_Node* found = recursive ? child->FindNode(identifier, true)
                                   : (child->Identifier() == identifier ? child.get() : nullptr);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace qelui
