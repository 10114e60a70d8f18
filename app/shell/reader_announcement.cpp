#include "app/shell/reader_announcement.h"

#include <QAccessibleWidget>
#include <QEvent>

namespace orrisweave {

namespace {

class AccessibleAnnouncement final : public QAccessibleWidget {
public:
    explicit AccessibleAnnouncement(ReaderAnnouncement* announcement)
        : QAccessibleWidget(announcement, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<const ReaderAnnouncement*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* announcementFactory(const QString& className, QObject* object) {
    // The name first: objects of other libraries' classes may lack the type information that
    // any call on them would need.
    if (className != QLatin1StringView(ReaderAnnouncement::staticMetaObject.className()) ||
        object == nullptr) {
        return nullptr;
    }
    return new AccessibleAnnouncement(static_cast<ReaderAnnouncement*>(object));
}

} // namespace

ReaderAnnouncement::ReaderAnnouncement(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(&announcementFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
    // Said once: shown again with its parent, it would be said again.
    parent->installEventFilter(this);
}

bool ReaderAnnouncement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Hide) {
        hide();
    }
    return QWidget::eventFilter(watched, event);
}

void ReaderAnnouncement::announce(const QString& text) {
    hide();
    text_ = text;
    show();
}

} // namespace orrisweave
