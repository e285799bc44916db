/*
 * Builds a tree of Qt widgets from a dialog's node model and runs it modally. DialogWindow's
 * constructor walks the nodes, making widgets and storing in mSyncs the closures that copy model
 * state into them. A control's signal enters Guard, which calls the model, runs Sync to show the
 * outcome, and ends the window once the model is closed or an exception is kept. Scripted actions
 * take the same path, started by a zero-delay timer inside the modal loop. After the loop RunModal
 * closes a model still open, then rethrows the kept exception.
 */
#include "qelworkspace/qt_presenter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtGlobal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>

#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace qelworkspace {
namespace {

// The length is passed explicitly, so a zero character inside the text does not cut it short.
QString ToQt(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A negative hint means unset, while 0 is a real spacing. With specific -1 and layout.spacing 8
// the result is 8; with both negative it stays negative, and callers then leave Qt's own spacing
// in place.
int SpacingOf(const qelui::LayoutHints& layout, int specific) {
    return specific >= 0 ? specific : layout.spacing;
}

// One dialog's window: built from the node model, kept in step with it.
class DialogWindow {
  public:
    // The model is held by reference and the closures made below keep raw pointers to its nodes,
    // so the dialog and its controls must outlive this window.
    explicit DialogWindow(qelui::UI_Dialog& model) : mModel(model) {
        mWindow.setWindowTitle(ToQt(model.Name()));
        mWindow.setObjectName(QString::fromStdString(model.Identifier()));
        auto* layout = new QVBoxLayout(&mWindow);
        if (model.Layout().spacing >= 0) {
            layout->setSpacing(model.Layout().spacing);
            layout->setContentsMargins(model.Layout().spacing, model.Layout().spacing,
                                       model.Layout().spacing, model.Layout().spacing);
        }
        if (model.Option("canResize") == "false") {
            layout->setSizeConstraint(QLayout::SetFixedSize);
        }
        for (const qelui::UI_NodePtr& child : model.Children()) {
            Build(*child, layout, nullptr);
        }
        // Closed by the user without OK or Cancel.
        QObject::connect(&mWindow, &QDialog::finished, [this](int) {
            // Guard also ends the window with done(), which emits finished after the model has
            // closed; the test keeps Close from running a second time.
            if (!mModel.IsClosed()) {
                mModel.Close();
            }
        });
        // Comes last because the builders only register closures; enabled states, numbers and list
        // items first appear here.
        Sync();
    }

    QDialog& Window() { return mWindow; }
    std::exception_ptr Error() const { return mError; }

    // Runs a user event's work; an exception or a closed model ends the run.
    template <typename Work>
    void Guard(Work work) {
        // Once an exception is kept, later events do nothing, so RunModal reports the first
        // failure and not one that followed from it. Guards nest: a scripted click runs inside one
        // and its signal handler opens another. The inner one keeps the exception and the outer
        // one sees it in mError.
        if (mError) {
            return;
        }
        try {
            work();
        } catch (...) {
            mError = std::current_exception();
        }
        // Runs after a failure too, so the widgets show what the model really holds, including
        // when it refused or adjusted the user's value.
        Sync();
        if (mError || mModel.IsClosed()) {
            mWindow.done(0);
        }
    }

    // Does one scripted action through the widgets, as a user would.
    void Perform(const qelui::Action& action) {
        // Reached when an earlier action closed the dialog and the script goes on, such as a press
        // on a closing button followed by a set. The error still leaves RunModal, although the
        // window is already ending.
        if (mModel.IsClosed()) {
            throw qelui::ScriptError("'" + action.text + "': the dialog is already closed");
        }
        // Handled before the target lookup because closing concerns the window and no control.
        // reject() emits finished, whose handler closes the model.
        if (action.verb == qelui::Action::Verb::kClose) {
            mWindow.reject();
            return;
        }
        // Called for its checks alone, the result being dropped. The static casts below verify
        // nothing themselves, so they depend on the verb having been matched to the control.
        qelui::FindActionTarget(mModel, action);  // missing, wrong kind, disabled
        // at() throws for an identifier that has no widget, where operator[] would insert a null
        // pointer.
        QWidget* widget = mWidgets.at(action.identifier);
        switch (action.verb) {
            case qelui::Action::Verb::kSet:
                // The spin box rounds to its decimals and clamps to its range, so 250 in a field
                // that ends at 100 becomes 100. valueChanged fires only on a real change; setting
                // the value already shown never reaches the model.
                static_cast<QDoubleSpinBox*>(widget)->setValue(action.number);
                break;
            case qelui::Action::Verb::kClick:
                // click() emits clicked, the signal the handler listens to; setChecked() would
                // change the button without it.
                static_cast<QRadioButton*>(widget)->click();
                break;
            case qelui::Action::Verb::kChoose: {
                auto* combo = static_cast<QComboBox*>(widget);
                // Positions count from 0: in a list of three items, 2 is the last and 3 is
                // refused.
                if (action.position >= combo->count()) {
                    throw qelui::ScriptError("'" + action.text + "': '" + action.identifier +
                                             "' has no item " + std::to_string(action.position));
                }
                combo->setCurrentIndex(static_cast<int>(action.position));
                // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is
                // emitted by hand to reach the model.
                emit combo->activated(static_cast<int>(action.position));
                break;
            }
            case qelui::Action::Verb::kPress:
                static_cast<QPushButton*>(widget)->click();
                break;
            case qelui::Action::Verb::kClose:
                break;
        }
    }

  private:
    // Adds the widgets that show one node, and its children's, to a layout;
    // radioGroup is the group radio buttons inside it join. Each kind has its
    // own builder; nodes of other kinds are not shown.
    using Builder = void (DialogWindow::*)(qelui::UI_Node&, QBoxLayout*, QButtonGroup*);

    // Only the builders descend into children, so a node whose kind is not in the table is left
    // out together with everything below it. A new kind needs an entry here and a builder.
    void Build(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup* radioGroup) {
        static const std::map<std::string, Builder, std::less<>> kBuilders = {
            {qelui::kKindColumn, &DialogWindow::BuildBox},
            {qelui::kKindRow, &DialogWindow::BuildBox},
            {qelui::kKindRadioButtonGroup, &DialogWindow::BuildBox},
            {qelui::kKindGroupBox, &DialogWindow::BuildGroupBox},
            {qelui::kKindRadioButton, &DialogWindow::BuildRadioButton},
            {qelui::kKindHotTextNumber, &DialogWindow::BuildHotTextNumber},
            {qelui::kKindPopup, &DialogWindow::BuildPopup},
            {qelui::kKindOkCancelRow, &DialogWindow::BuildOkCancelRow},
            {qelui::kKindButton, &DialogWindow::BuildButton},
        };
        if (const auto builder = kBuilders.find(node.Kind()); builder != kBuilders.end()) {
            (this->*builder->second)(node, into, radioGroup);
        }
    }

    // The control class a kind's nodes are made as.
    template <typename Control>
    static Control& As(qelui::UI_Node& node) {
        // The kind is only a string, so the class is checked before a builder uses it. A mismatch
        // throws from the constructor and leaves RunModal before the window is shown.
        auto* control = dynamic_cast<Control*>(&node);
        if (control == nullptr) {
            throw std::logic_error("dialog node '" + node.Identifier() + "' of kind " +
                                   node.Kind() + " is not that kind's control");
        }
        return *control;
    }

    // column, row and radio-button group: a box of their children; a group
    // makes its radio buttons exclusive.
    void BuildBox(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup* radioGroup) {
        const qelui::LayoutHints& hints = node.Layout();
        const bool row = node.Kind() == qelui::kKindRow;
        QBoxLayout* layout = row ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                 : static_cast<QBoxLayout*>(new QVBoxLayout);
        const int spacing = SpacingOf(hints, row ? hints.horizontalSpacing : hints.verticalSpacing);
        if (spacing >= 0) {
            layout->setSpacing(spacing);
        }
        // The parent layout takes ownership, and widgets added below become descendants of the
        // window, which is how Sync finds them.
        into->addLayout(layout);
        QButtonGroup* group = radioGroup;
        if (node.Kind() == qelui::kKindRadioButtonGroup) {
            // Replaces the inherited group for this subtree, so nested groups select
            // independently. The window owns it; mRadioGroups only borrows it for Sync.
            group = new QButtonGroup(&mWindow);
            mRadioGroups.push_back(group);
        }
        BuildChildren(node, layout, group);
        if (row && node.Option("horizontal") == "align_left") {
            // The trailing stretch takes the spare width and so keeps the children at the left.
            layout->addStretch();
        }
    }

    void BuildGroupBox(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup* radioGroup) {
        const qelui::LayoutHints& hints = node.Layout();
        auto* box = new QGroupBox(ToQt(node.Name()));
        auto* layout = new QVBoxLayout(box);
        if (SpacingOf(hints, hints.verticalSpacing) >= 0) {
            layout->setSpacing(SpacingOf(hints, hints.verticalSpacing));
        }
        into->addWidget(box);
        // The inherited group is passed on, so radio buttons in separate group boxes under one
        // radio-button group still exclude each other.
        BuildChildren(node, layout, radioGroup);
    }

    void BuildRadioButton(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup* radioGroup) {
        auto* radio = &As<qelui::UI_RadioButton>(node);
        auto* button = new QRadioButton(ToQt(node.Name()));
        Name(button, node);
        if (radioGroup != nullptr) {
            radioGroup->addButton(button);
        }
        into->addWidget(button);
        // clicked is used rather than toggled, which would also fire for the button that loses its
        // selection. The model decides what is selected, and Sync then shows it.
        QObject::connect(button, &QRadioButton::clicked,
                         [this, radio](bool) { Guard([radio] { radio->UserClick(); }); });
        mSyncs.push_back([button, radio] {
            button->setEnabled(!radio->IsDisabled());
            // Just the value 1 shows as selected; any other value leaves the button clear.
            button->setChecked(radio->GetValue() == 1);
        });
    }

    // A labelled number field with its unit after it.
    void BuildHotTextNumber(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup*) {
        auto* number = &As<qelui::UI_HotTextNumber>(node);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(ToQt(number->Label()));
        auto* spin = new QDoubleSpinBox;
        Name(spin, node);
        // Typing 440 then reports one value when editing ends, not 4, 44 and 440. Each report runs
        // Sync, which would otherwise rewrite the field in the middle of typing.
        spin->setKeyboardTracking(false);
        spin->setMinimumWidth(node.Layout().minWidth);
        label->setBuddy(spin);
        auto* unit = new QLabel(ToQt(number->PostLabel()));
        row->addWidget(label);
        row->addWidget(spin);
        row->addWidget(unit);
        into->addLayout(row);
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, [this, number](double value) {
            Guard([number, value] { number->UserSetValue(value); });
        });
        mSyncs.push_back([spin, label, unit, number] {
            const bool enabled = !number->IsDisabled();
            spin->setEnabled(enabled);
            label->setEnabled(enabled);
            unit->setEnabled(enabled);
            spin->setDecimals(number->GetDecimalPlaces());
            spin->setRange(number->GetMinValue(), number->GetMaxValue());
            spin->setSingleStep(number->GetIncrement());
            // The value goes last because setValue rounds and clamps to the current settings.
            // Against a new spin box's default maximum of 99.99, a model value of 1000 would be
            // cut to 99.99.
            spin->setValue(number->GetValue());
        });
    }

    // A labelled list to choose from; its items follow the model's.
    void BuildPopup(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup*) {
        auto* popup = &As<qelui::UI_Popup>(node);
        const qelui::LayoutHints& hints = node.Layout();
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(ToQt(popup->Label()));
        auto* combo = new QComboBox;
        Name(combo, node);
        combo->setMinimumSize(hints.minWidth, hints.minHeight);
        label->setBuddy(combo);
        row->addWidget(label);
        row->addWidget(combo, 1);
        into->addLayout(row);
        // activated comes from the user's choice alone and also when the present item is chosen
        // again, unlike currentIndexChanged.
        QObject::connect(combo, &QComboBox::activated, [this, popup](int index) {
            Guard([popup, index] { popup->UserChoose(index); });
        });
        mSyncs.push_back([combo, label, popup] {
            const bool enabled = !popup->IsDisabled();
            combo->setEnabled(enabled);
            label->setEnabled(enabled);
            QStringList items;
            for (const std::u16string& item : popup->Items()) {
                items.push_back(ToQt(item));
            }
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) {
                shown.push_back(combo->itemText(i));
            }
            // The list is rebuilt only when its texts differ, so an ordinary sync leaves it alone.
            if (shown != items) {
                combo->clear();
                combo->addItems(items);
            }
            // Set after any rebuild, since clearing and refilling the combo moves its current
            // index.
            combo->setCurrentIndex(static_cast<int>(popup->GetValue()));
        });
    }

    // Its buttons, at the right.
    void BuildOkCancelRow(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup* radioGroup) {
        auto* row = new QHBoxLayout;
        // Added before the buttons, the stretch pushes them to the far end of the row.
        row->addStretch();
        into->addLayout(row);
        BuildChildren(node, row, radioGroup);
    }

    void BuildButton(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup*) {
        auto* model = &As<qelui::UI_Button>(node);
        auto* button = new QPushButton(ToQt(node.Name()));
        Name(button, node);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press
        // whichever has the focus. With that off, Enter goes to the OK button made default below.
        button->setAutoDefault(false);
        button->setDefault(node.Identifier() == qelui::kOkButton);
        into->addWidget(button);
        QObject::connect(button, &QPushButton::clicked,
                         [this, model](bool) { Guard([model] { model->UserPress(); }); });
        mSyncs.push_back([button, model] { button->setEnabled(!model->IsDisabled()); });
    }

    void BuildChildren(qelui::UI_Node& node, QBoxLayout* into, QButtonGroup* radioGroup) {
        for (const qelui::UI_NodePtr& child : node.Children()) {
            Build(*child, into, radioGroup);
        }
    }

    // Makes a control reachable by identifier, through Qt's object name and through mWidgets for
    // Perform. If two nodes share an identifier, the later one replaces the earlier in the map.
    void Name(QWidget* widget, const qelui::UI_Node& node) {
        widget->setObjectName(QString::fromStdString(node.Identifier()));
        mWidgets[node.Identifier()] = widget;
    }

    // Shows the model's state; the widgets' signals are held meanwhile, so
    // only the user's changes reach the model.
    void Sync() {
        // The blockers lift when this vector goes out of scope, even if a closure throws. Without
        // them setValue would emit valueChanged, and its Guard would call Sync again from inside
        // Sync.
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QObject* child : mWindow.findChildren<QWidget*>()) {
            blockers.push_back(std::make_unique<QSignalBlocker>(child));
        }
        // Exclusive groups cannot show no button selected.
        for (QButtonGroup* group : mRadioGroups) {
            // Qt ignores setChecked(false) on the selected button of an exclusive group, so the
            // old choice would stay lit when the model has none. Exclusivity returns below for the
            // user's next click.
            group->setExclusive(false);
        }
        for (const auto& sync : mSyncs) {
            sync();
        }
        for (QButtonGroup* group : mRadioGroups) {
            group->setExclusive(true);
        }
    }

    qelui::UI_Dialog& mModel;
    // Owns all the widgets; the containers below hold borrowed pointers to them or to the button
    // groups.
    QDialog mWindow;
    std::map<std::string, QWidget*> mWidgets;
    std::vector<QButtonGroup*> mRadioGroups;
    std::vector<std::function<void()>> mSyncs;
    std::exception_ptr mError;
};

// QApplication keeps references to the argument count and array for its whole life, so they have
// static storage and are writable.
int gArgumentCount = 1;
char gProgramName[] = "testora-host";
char* gArguments[] = {gProgramName, nullptr};

}  // namespace

// mOptions is declared before mActions and so is filled first; the script is read from the member,
// not from the moved-from parameter. A script that cannot be read throws before any QApplication
// is made.
QtPresenter::QtPresenter(Options options)
    : mOptions(std::move(options)), mActions(qelui::ParseActionScript(mOptions.actions)) {
    // Qt allows one application object per process. If the host already has one, mApplication
    // stays null and destroying the presenter leaves that object alone.
    if (QApplication::instance() == nullptr) {
        mApplication = std::make_unique<QApplication>(gArgumentCount, gArguments);
    }
}

// Defined here because destroying the unique_ptr needs the complete QApplication type, which the
// header only declares.
QtPresenter::~QtPresenter() = default;

bool QtPresenter::ScreenAvailable() {
    // Only looks at the environment, without trying to open a screen. A variable that is set but
    // empty counts as absent.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

void QtPresenter::RunModal(qelui::UI_Dialog& dialog) {
    DialogWindow window(dialog);
    // Fires once exec() has shown the window and its loop is running. The captured locals stay
    // valid because exec() does not return before the window ends.
    QTimer::singleShot(0, &window.Window(), [this, &window, &dialog] {
        window.Guard([this, &window] {
            // The picture is taken before onShown and the actions can change anything.
            if (!mOptions.screenshot.empty() &&
                !window.Window().grab().save(QString::fromStdString(mOptions.screenshot.string()),
                                             "PNG")) {
                throw std::runtime_error("cannot save the dialog's picture to " +
                                         mOptions.screenshot.string());
            }
            if (mOptions.onShown) {
                mOptions.onShown(window.Window());
            }
        });
        // Each action has its own Guard, so the widgets are synced before the next one looks at
        // them. The first failure, including a failed screenshot or onShown, stops the rest.
        for (const qelui::Action& action : mActions) {
            if (window.Error()) {
                return;
            }
            window.Guard([&window, &action] { window.Perform(action); });
        }
        if (!mActions.empty()) {
            window.Guard([&dialog] {
                // The last action may have closed the dialog itself, for instance by pressing a
                // button.
                if (!dialog.IsClosed()) {
                    dialog.Close();
                }
            });
        }
    });
    window.Window().exec();
    // Normally the finished handler has closed the model by now; this covers a loop that ended
    // without it. It precedes the rethrow, so the caller gets a closed dialog on failure too.
    if (!dialog.IsClosed()) {
        dialog.Close();
    }
    if (window.Error()) {
        std::rethrow_exception(window.Error());
    }
}

}  // namespace qelworkspace

extern "C" {

// options must not be null, and its contents are moved out, so the caller should not expect to
// reuse them.
qelui::SupplierInterface* qelworkspace_NewQtPresenter(qelworkspace::QtPresenter::Options* options) {
    return new qelworkspace::QtPresenter(std::move(*options));
}

bool qelworkspace_ScreenAvailable() {
    return qelworkspace::QtPresenter::ScreenAvailable();
}

const char* qelworkspace_QtVersion() {
    return qVersion();
}
}
