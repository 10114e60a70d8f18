#pragma once

#include <QAction>
#include <QString>
#include <functional>

namespace orrisweave {

// A menu item that runs the action it was built with, for the context menus the interfaces build
// ("Open in Browser", "Copy Link"). It has no shortcut. As with ReaderActionButton, handlers hold
// their owner weakly.
class ReaderClosureMenuItem final : public QAction {
    Q_OBJECT

public:
    ReaderClosureMenuItem(const QString& title, std::function<void()> handler,
                          QObject* parent = nullptr);

    // Runs the handler once; what choosing the item does.
    void invoke();

private:
    const std::function<void()> handler_;
};

} // namespace orrisweave
