#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace orrisweave {

// What assistive technology sees of a part of a widget that is no widget of its own (a table's
// header section, a list's row): an interface without an object or children of its own, in the
// widget's window, whose parent is the widget's interface. Subclasses say what the part is.
class ReaderAccessiblePart : public QAccessibleInterface {
public:
    explicit ReaderAccessiblePart(QWidget* owner) : owner_(owner) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(owner_.data());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

private:
    QPointer<QWidget> owner_;
};

} // namespace orrisweave
