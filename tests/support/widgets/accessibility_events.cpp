/*
 * Captures accessibility events and warnings while a test runs. Qt takes plain function pointers
 * for its update and message handlers, so each static handler reaches its live object through a
 * file-level pointer, set before the handler is installed and cleared after it is taken out. An
 * event's details are copied into a value while the handler runs, and the queries and describe()
 * work on those copies later.
 */
#include "tests/support/widgets/accessibility_events.h"

#include <QApplication>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace orrisweave::test_support {

using namespace Qt::StringLiterals;

namespace {

// Each pointer has room for one object: a second one made meanwhile would take it over, and
// destroying either clears it, so lifetimes must not overlap.
AccessibilityEventRecorder* current = nullptr;
WarningCatcher* currentCatcher = nullptr;

ORRISWEAVE_CALLS_HIDDEN_CLASSES bool hasPlaceInParent(QAccessibleInterface* about) {
    // A widget outside any shown window (a cell's button being made) is in no tree yet.
    const auto* widget = qobject_cast<const QWidget*>(about->object());
    // An interface whose object is not a widget gives null here and goes straight on to the parent
    // check.
    if (widget != nullptr && !widget->window()->isVisible()) {
        return true;
    }
    QAccessibleInterface* parent = about->parent();
    // An interface without a parent has no index to get wrong, so it counts as placed.
    if (parent == nullptr) {
        return true;
    }
    const int index = parent->indexOfChild(about);
    // The round trip must end at the same interface: if the parent answers index 2 but its child 2
    // is another one, the place does not count. A negative index fails before child() is asked.
    return index >= 0 && parent->child(index) == about;
}

} // namespace

// QAccessible::setActive only tells the observers; whether events are sent is the platform's
// state, which its bridge sets when a screen reader is there. Offscreen, nothing sets it but this.
void setAccessibilityActive(bool active) {
    if (QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility* accessibility = platform->accessibility()) {
            accessibility->setActive(active);
        }
    }
}

AccessibilityEventRecorder::AccessibilityEventRecorder(bool checksPlaces)
    : checksPlaces_(checksPlaces) {
    current = this;
    // The handler goes in before activation, so events sent in response to that are recorded too.
    QAccessible::installUpdateHandler(&AccessibilityEventRecorder::record);
    setAccessibilityActive(true);
}

AccessibilityEventRecorder::~AccessibilityEventRecorder() {
    // Teardown leaves accessibility off and no update handler, whatever was set before the
    // recorder was made.
    setAccessibilityActive(false);
    QAccessible::installUpdateHandler(nullptr);
    current = nullptr;
}

std::vector<AccessibilityEvent>
AccessibilityEventRecorder::eventsOf(QAccessible::Event type) const {
    std::vector<AccessibilityEvent> found;
    for (const AccessibilityEvent& event : events_) {
        if (event.type == type) {
            found.push_back(event);
        }
    }
    return found;
}

std::vector<AccessibilityEvent> AccessibilityEventRecorder::eventsOf(QAccessible::Event type,
                                                                     const QObject* object) const {
    std::vector<AccessibilityEvent> found;
    for (const AccessibilityEvent& event : eventsOf(type)) {
        // The stored QPointer turns null once its object is destroyed, so such events no longer
        // match the old address, even if a new object reuses it.
        if (event.object == object) {
            found.push_back(event);
        }
    }
    return found;
}

ORRISWEAVE_CALLS_HIDDEN_CLASSES void AccessibilityEventRecorder::record(QAccessibleEvent* event) {
    if (current == nullptr) {
        return;
    }
    AccessibilityEvent seen;
    seen.type = event->type();
    seen.object = event->object();
    seen.child = event->child();
    // The event type is what makes the downcast below valid; other events keep -1 in these three
    // fields.
    if (event->type() == QAccessible::TableModelChanged) {
        const auto* change = static_cast<const QAccessibleTableModelChangeEvent*>(event);
        seen.modelChange = int(change->modelChangeType());
        seen.firstRow = change->firstRow();
        seen.lastRow = change->lastRow();
    }
    // Read as the platform's bridge reads it: the object's interface, or its child's.
    if (QAccessibleInterface* about = event->accessibleInterface()) {
        // An event without an interface is still recorded, with the defaults for role, name, id,
        // cell and place.
        seen.role = about->role();
        seen.name = about->text(QAccessible::Name);
        seen.description = about->text(QAccessible::Description);
        seen.id = QAccessible::uniqueId(about);
        // Not tableCellInterface(): the toolkit's inline helper would be checked outside this
        // function.
        if (auto* cell = static_cast<QAccessibleTableCellInterface*>(
                about->interface_cast(QAccessible::TableCellInterface))) {
            seen.row = cell->rowIndex();
            seen.column = cell->columnIndex();
        }
        // Without this check the field keeps its default of true, which then says nothing about
        // the place.
        if (current->checksPlaces_) {
            seen.placedInParent = hasPlaceInParent(about);
        }
    }
    const QWidget* focus = QApplication::focusWidget();
    const auto* widget = qobject_cast<const QWidget*>(event->object());
    seen.objectShown = widget != nullptr && widget->isVisible();
    // isAncestorOf() does not count a widget as its own ancestor, hence the separate comparison.
    seen.objectHadFocus =
        focus != nullptr && widget != nullptr && (widget == focus || widget->isAncestorOf(focus));
    current->events_.push_back(seen);
}

WarningCatcher::WarningCatcher() {
    currentCatcher = this;
    previous_ = qInstallMessageHandler(&WarningCatcher::handle);
}

WarningCatcher::~WarningCatcher() {
    qInstallMessageHandler(previous_);
    currentCatcher = nullptr;
}

void WarningCatcher::handle(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (currentCatcher == nullptr) {
        return;
    }
    // Debug, info and fatal messages are not kept; they only pass on to the previous handler.
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        currentCatcher->warnings_.append(message);
    }
    if (currentCatcher->previous_ != nullptr) {
        currentCatcher->previous_(type, context, message);
    }
}

std::string describe(const AccessibilityEvent& event) {
    QString text = QStringLiteral("event 0x%1 on ").arg(int(event.type), 0, 16);
    // The object may have been destroyed since the event was recorded, so it is tested before its
    // class and name are read.
    text += event.object.isNull() ? QStringLiteral("(gone)")
                                  : QString::fromLatin1(event.object->metaObject()->className()) +
                                        u" '" + event.object->objectName() + u'\'';
    text += QStringLiteral(" child %1, role 0x%2 named '%3' (cell %4,%5)")
                .arg(event.child)
                .arg(int(event.role), 0, 16)
                .arg(event.name)
                .arg(event.row)
                .arg(event.column);
    if (!event.description.isEmpty()) {
        text += u" described '"_s + event.description + u'\'';
    }
    if (!event.placedInParent) {
        text += QStringLiteral(", not placed in its parent");
    }
    return text.toStdString();
}

} // namespace orrisweave::test_support
