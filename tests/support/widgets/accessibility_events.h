#pragma once

#include "tests/support/widgets/accessibility_audit.h"

#include <QAccessible>
#include <QPointer>
#include <QString>
#include <vector>

namespace orrisweave::test_support {

// Turns the application's accessibility on or off, as the desktop does when a screen reader
// starts or stops: events are sent (to the update handler, if one is installed) only while it
// is on, and web pages build their accessibility trees only then.
void setAccessibilityActive(bool active);

// The accessibility events the application sends while it lives, as a screen reader's bridge
// would receive them: it turns accessibility on (as a running screen reader does) and takes the
// events in the bridge's place. One at a time.
class AccessibilityEventRecorder {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        // The name of the node the event is about, when it came.
        QString name;
    };

    AccessibilityEventRecorder() {
        current() = this;
        QAccessible::installUpdateHandler(&AccessibilityEventRecorder::record);
        setAccessibilityActive(true);
    }
    ~AccessibilityEventRecorder() {
        setAccessibilityActive(false);
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
    }
    AccessibilityEventRecorder(const AccessibilityEventRecorder&) = delete;
    AccessibilityEventRecorder& operator=(const AccessibilityEventRecorder&) = delete;

    const std::vector<Event>& events() const { return events_; }
    // The events of one type, in order.
    std::vector<Event> eventsOf(QAccessible::Event type) const {
        std::vector<Event> found;
        for (const Event& event : events_) {
            if (event.type == type) {
                found.push_back(event);
            }
        }
        return found;
    }

private:
    static AccessibilityEventRecorder*& current() {
        static AccessibilityEventRecorder* recorder = nullptr;
        return recorder;
    }

    ORRISWEAVE_CALLS_HIDDEN_CLASSES static void record(QAccessibleEvent* event) {
        if (AccessibilityEventRecorder* recorder = current()) {
            QAccessibleInterface* node = event->accessibleInterface();
            recorder->events_.push_back(
                {event->type(), event->object(),
                 node != nullptr && node->isValid() ? node->text(QAccessible::Name) : QString()});
        }
    }

    std::vector<Event> events_;
};

} // namespace orrisweave::test_support
