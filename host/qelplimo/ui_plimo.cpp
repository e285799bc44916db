/*
 * Turns a layout script into a tree of nodes and, unless only building was asked for, shows it
 * modally through the supplier. ParsePlimoScript drives it: read, parse, check the name, build
 * mView, then call the hooks Initialize, SetupPostCloseCallback and Destruction around the run.
 * The node lookups read mView, so they find nothing before a build.
 */
#include "qelplimo/ui_plimo.h"

#include <iterator>
#include <sstream>
#include <stdexcept>

#include "qelcore/ascii_to_utf16.h"
#include "qelplimo/plimo_builder.h"
#include "qelplimo/plimo_parser.h"

namespace qelplimo {
namespace {

std::optional<std::string>& ScriptOverride() {
    static std::optional<std::string> script;
    return script;
}

// Restores the stream pointer however ParsePlimoScript leaves.
class StreamScope {
  public:
    StreamScope(std::istream*& slot, std::istream* stream) : mSlot(slot) { mSlot = stream; }
    ~StreamScope() { mSlot = nullptr; }

  private:
    std::istream*& mSlot;
};

}  // namespace

UI_Plimo::UI_Plimo(const std::u16string& name, qelui::SupplierInterface* supplier,
                   qelui::UI_Node* parent)
    : mName(name), mSupplier(supplier), mParent(parent) {}

UI_Plimo::~UI_Plimo() = default;

void UI_Plimo::Initialize() {}

void UI_Plimo::Destruction() {}

void UI_Plimo::SetupPostCloseCallback() {}

std::istream* UI_Plimo::GetLayoutStream() {
    return mLayoutStream;
}

void UI_Plimo::SetScriptOverrideForTesting(std::optional<std::string> script) {
    ScriptOverride() = std::move(script);
}

void UI_Plimo::ParsePlimoScript(std::istream& script, bool buildOnly) {
    // Declared before scope, so it is destroyed after mLayoutStream has been cleared and the
    // pointer never outlives its stream.
    std::istringstream substitute;
    std::istream* stream = &script;
    if (ScriptOverride()) {
        substitute.str(*ScriptOverride());
        stream = &substitute;
    }
    StreamScope scope(mLayoutStream, stream);
    const std::string text{std::istreambuf_iterator<char>(*stream), {}};
    const PlimoLayout layout = ParsePlimoText(text);
    // Checked before mView is assigned, so a script for another dialog leaves the earlier tree in
    // place.
    if (qelcore::AsciiToUTF16(layout.name.data(), layout.name.size()) != mName) {
        throw PlimoError(1, 1,
                         "the script declares layout '" + layout.name + "', not the dialog's own");
    }
    mView = BuildPlimoNodes(layout.view);
    // Runs for buildOnly too, with mView already set but the layout stream read to its end.
    Initialize();
    const boost::intrusive_ptr<qelui::UI_Dialog> dialog = GetView();
    if (buildOnly || !dialog) {
        return;
    }
    if (mSupplier == nullptr) {
        throw std::logic_error("no presenter is installed to show dialog '" + layout.name + "'");
    }
    SetupPostCloseCallback();
    mSupplier->RunModal(*dialog);
    // Skipped when RunModal throws, since nothing here catches the exception.
    Destruction();
}

// Null when nothing is built or the root is not a dialog.
boost::intrusive_ptr<qelui::UI_Dialog> UI_Plimo::GetView() const {
    return boost::dynamic_pointer_cast<qelui::UI_Dialog>(mView);
}

qelui::UI_NodePtr UI_Plimo::GetUINodePtr(const std::string& identifier, bool recursive) const {
    if (!mView || identifier.empty()) {
        return {};
    }
    return mView->FindNode(identifier, recursive);
}

}  // namespace qelplimo
