#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace orrisweave {

// What assistive tools see of the lists, trees and tables that show widgets in their rows or
// cells, shared by all of them: one factory, one watcher of the widgets put in a viewport, and
// one interface for a widget standing in a row or a cell.

// A widget standing in a row or a cell (or, hidden, in none): what the toolkit says of a widget,
// with the row or cell as its parent. One that is a button is a push button, or a check box if it
// checks, named by its accessible name (else its text), that answers its action. Whether it is a
// button is asked each time: the interface may have been made while the widget was being built.
class ReaderAccessibleStandingWidget final : public QAccessibleWidget {
public:
    // The row or cell the widget stands in; none for a widget in none.
    using Holder = QAccessibleInterface* (*)(QWidget* widget);

    ReaderAccessibleStandingWidget(QWidget* widget, Holder holder)
        : QAccessibleWidget(widget), holder_(holder) {}

    QAccessibleInterface* parent() const override;
    QAccessible::Role role() const override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& name) override;

private:
    QAbstractButton* button() const;

    Holder holder_;
};

// Makes the interfaces of one kind of view and of its parts: none for a widget that is neither.
using ReaderAccessibleViewPartMaker = QAccessibleInterface* (*)(const QString& className,
                                                                QWidget& widget);

// Has `make` answer for its kind of view, before the toolkit does. The one factory asks each
// maker in turn, and only for objects whose class may be such a view or part: the toolkit's
// tables, buttons and plain widgets, and the application's own classes. Objects of other classes
// (some without type information, from libraries that hide it) are left alone untouched.
void addAccessibleViewPartMaker(ReaderAccessibleViewPartMaker make);

// A widget's interface is made when it is first asked for, which may be before the widget is put
// in a viewport (naming it asks): once there, it and the buttons in it get the interfaces of
// widgets standing in an item. Watches the viewport for that; `watcherParent` owns the watcher.
void renewInterfacesOfWidgetsPutIn(QWidget& viewport, QObject* watcherParent);

// Drops the interfaces made for the view and its viewport before the view was exposed (naming the
// view asks), unless `isOurs` says they are the ones to keep.
void dropEarlierViewInterfaces(QWidget& view, QWidget& viewport,
                               bool (*isOurs)(QAccessibleInterface* known));

} // namespace orrisweave
