#pragma once

#include <QPushButton>
#include <QString>
#include <functional>

namespace orrisweave {

// A push button that runs the action it was built with. Owners pass handlers that hold the owner
// weakly (a QPointer or a guarded connection context), so a button never keeps its owner alive.
// Image, size, accessible texts and placement are the caller's.
class ReaderActionButton final : public QPushButton {
    Q_OBJECT

public:
    ReaderActionButton(const QString& title, std::function<void()> handler,
                       QWidget* parent = nullptr);

    // Runs the handler once, synchronously; what a click does.
    void invoke();

private:
    const std::function<void()> handler_;
};

} // namespace orrisweave
