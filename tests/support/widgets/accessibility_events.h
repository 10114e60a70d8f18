#pragma once

#include "tests/support/widgets/accessibility_audit.h"

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace orrisweave::test_support {

// Turns the application's accessibility on or off, as the desktop does when a screen reader
// starts or stops: events are sent (to the update handler, if one is installed) only while it
// is on, and web pages build their accessibility trees only then.
void setAccessibilityActive(bool active);

// One accessibility event as a screen reader meets it: what it is about, read when it was sent.
struct AccessibilityEvent {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    // The child of `object`'s interface the event names; -1 for the object itself.
    int child = -1;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    // The interface the event is about, as assistive tools know it; 0 for none.
    QAccessible::Id id = 0;
    // Whether the widget the event is about (a row's or a cell's view) was on screen.
    bool objectShown = false;
    // Of a TableModelChanged event: its QAccessibleTableModelChangeEvent::ModelChangeType and
    // the first and last row it names; -1 otherwise.
    int modelChange = -1;
    int firstRow = -1;
    int lastRow = -1;
    // The cell's row and column when the event names a table cell; -1 otherwise.
    int row = -1;
    int column = -1;
    // Whether `object` was (inside) the widget with the keyboard focus when it was sent.
    bool objectHadFocus = false;
    // Whether the interface the event is about, asked for its place in its parent as a screen
    // reader asks for the events it logs, has one: its parent counts it as the child at the
    // index it names. Only checked by a recorder that checks places.
    bool placedInParent = true;
};

// Turns the toolkit's accessibility on, as an assistive tool connecting does, and records every
// event the application sends, in order, until it goes away. One at a time.
class AccessibilityEventRecorder final {
public:
    // A recorder that checks places asks every event's interface for its place in its parent
    // when the event is sent (AccessibilityEvent::placedInParent).
    explicit AccessibilityEventRecorder(bool checksPlaces = false);
    ~AccessibilityEventRecorder();
    AccessibilityEventRecorder(const AccessibilityEventRecorder&) = delete;
    AccessibilityEventRecorder& operator=(const AccessibilityEventRecorder&) = delete;

    const std::vector<AccessibilityEvent>& events() const { return events_; }
    // The recorded events of that type, oldest first.
    std::vector<AccessibilityEvent> eventsOf(QAccessible::Event type) const;
    // Those of that type about `object` (any of its children).
    std::vector<AccessibilityEvent> eventsOf(QAccessible::Event type, const QObject* object) const;
    void clear() { events_.clear(); }

private:
    static void record(QAccessibleEvent* event);

    std::vector<AccessibilityEvent> events_;
    bool checksPlaces_;
};

// Keeps every warning the program prints while it lives (and lets it through to the previous
// handler). One at a time.
class WarningCatcher final {
public:
    WarningCatcher();
    ~WarningCatcher();
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    const QStringList& warnings() const { return warnings_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList warnings_;
    QtMessageHandler previous_;
};

// How an event reads in a failure message.
std::string describe(const AccessibilityEvent& event);

} // namespace orrisweave::test_support
