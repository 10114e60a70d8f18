/*
 * Decides which accessible interface Qt gets for widgets shown in the application's item views,
 * and replaces interfaces that were made too early. Qt calls one installed factory, which filters
 * by class name and then asks the registered makers in order until one returns an interface. Qt
 * caches what it gets, so a widget queried before it reached a viewport would keep the toolkit's
 * interface. The watcher and the drop function delete such cached entries, and the next query goes
 * through the factory again. Makers therefore have to be registered before that query.
 */
#include "app/shell/reader_accessible_view_parts.h"

#include "app/shell/reader_accessible_item.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <algorithm>
#include <vector>

namespace orrisweave {

namespace {

// Built on first use, so registration does not depend on the order in which static objects are
// initialised. Registration order is also the order of asking.
std::vector<ReaderAccessibleViewPartMaker>& makers() {
    static std::vector<ReaderAccessibleViewPartMaker> all;
    return all;
}

// Matches exact toolkit names or the application's namespace prefix:
// "orrisweave::ReaderActionButton" and "QPushButton" pass, "QListView" does not.
bool mayBeViewPart(const QString& className) {
    static const QStringList toolkitClasses{
        QStringLiteral("QTableView"),  QStringLiteral("QTableWidget"),
        QStringLiteral("QPushButton"), QStringLiteral("QToolButton"),
        QStringLiteral("QCheckBox"),   QStringLiteral("QRadioButton"),
        QStringLiteral("QWidget")};
    return className.startsWith(u"orrisweave::") || toolkitClasses.contains(className);
}

// Qt may ask several times for one object, going from its own class name up through its base
// classes. Returning null lets the search go on to other factories and names. The name is tested
// before any call on the object.
QAccessibleInterface* viewPartFactory(const QString& className, QObject* object) {
    if (object == nullptr || !mayBeViewPart(className) || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    for (const ReaderAccessibleViewPartMaker make : makers()) {
        if (QAccessibleInterface* made = make(className, *widget)) {
            return made;
        }
    }
    return nullptr;
}

class StandingWidgetWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            // The event also reports children that are not widgets, such as layouts or timers, and
            // the cast below needs a real widget.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) {
                renewInterfaces(static_cast<QWidget*>(child));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The widget's and those of the buttons in it.
    static void renewInterfaces(QWidget* placed) {
        // A widget made with the viewport as its parent arrives while it is being built, still a
        // plain widget without children: asking for its interface now would make one for what
        // it is so far. It has none yet anyway.
        if (placed->metaObject() == &QWidget::staticMetaObject && placed->children().isEmpty()) {
            return;
        }
        QList<QWidget*> widgets{placed};
        // The search is recursive, so buttons nested deep inside a cell are renewed too.
        const QList<QAbstractButton*> buttons = placed->findChildren<QAbstractButton*>();
        widgets.append(QList<QWidget*>(buttons.begin(), buttons.end()));
        for (QWidget* widget : std::as_const(widgets)) {
            if (!mayBeViewPart(QString::fromLatin1(widget->metaObject()->className()))) {
                continue;
            }
            // The query creates an interface if none is cached. One that is already a standing
            // widget's is kept; any other is deleted, so the next query makes a new one.
            QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
            if (known != nullptr &&
                dynamic_cast<ReaderAccessibleStandingWidget*>(known) == nullptr) {
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
            }
        }
    }
};

} // namespace

// The holder is looked up on each call, so a widget that moves to another row reports the new one.
QAccessibleInterface* ReaderAccessibleStandingWidget::parent() const {
    QAccessibleInterface* holder = holder_(widget());
    return holder != nullptr ? holder : QAccessibleWidget::parent();
}

QAccessible::Role ReaderAccessibleStandingWidget::role() const {
    if (QAbstractButton* pressed = button()) {
        return pressed->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
    }
    return QAccessibleWidget::role();
}

QString ReaderAccessibleStandingWidget::text(QAccessible::Text kind) const {
    QAbstractButton* pressed = button();
    if (kind == QAccessible::Name && pressed != nullptr) {
        return accessibleButtonName(*pressed);
    }
    return QAccessibleWidget::text(kind);
}

QAccessible::State ReaderAccessibleStandingWidget::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (QAbstractButton* pressed = button()) {
        addAccessibleButtonState(state, *pressed);
    }
    return state;
}

QStringList ReaderAccessibleStandingWidget::actionNames() const {
    QStringList names;
    if (QAbstractButton* pressed = button()) {
        if (const QString action = accessibleButtonAction(*pressed); !action.isEmpty()) {
            names.append(action);
        }
    }
    names.append(QAccessibleWidget::actionNames());
    return names;
}

// A button's own action ends here even when the button is disabled, and never falls through to the
// toolkit's handling.
void ReaderAccessibleStandingWidget::doAction(const QString& name) {
    QAbstractButton* pressed = button();
    if (pressed != nullptr && isAccessibleButtonAction(name)) {
        if (pressed->isEnabled()) {
            pressed->click();
        }
        return;
    }
    QAccessibleWidget::doAction(name);
}

QAbstractButton* ReaderAccessibleStandingWidget::button() const {
    return qobject_cast<QAbstractButton*>(widget());
}

void addAccessibleViewPartMaker(ReaderAccessibleViewPartMaker make) {
    // The static initialiser runs once, so further makers join the list without installing the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&viewPartFactory);
        return true;
    }();
    Q_UNUSED(installed);
    std::vector<ReaderAccessibleViewPartMaker>& all = makers();
    // Makers are compared by function address, so registering the same one twice has no effect.
    if (std::find(all.begin(), all.end(), make) == all.end()) {
        all.push_back(make);
    }
}

// Only children added after this call are noticed, and each call installs another watcher.
void renewInterfacesOfWidgetsPutIn(QWidget& viewport, QObject* watcherParent) {
    viewport.installEventFilter(new StandingWidgetWatcher(watcherParent));
}

void dropEarlierViewInterfaces(QWidget& view, QWidget& viewport,
                               bool (*isOurs)(QAccessibleInterface* known)) {
    for (QWidget* widget : {&view, &viewport}) {
        QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
        if (known != nullptr && !isOurs(known)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
        }
    }
}

} // namespace orrisweave
