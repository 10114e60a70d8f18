#pragma once

#include <QObject>

namespace orrisweave {

// Tells when the application becomes active, from the `applicationStateChanged` signal of a
// graphical application object, found by name so that this layer needs no GUI library. A source
// without that signal (a command-line application) never becomes active.
class ApplicationActivationWatcher final : public QObject {
    Q_OBJECT

public:
    explicit ApplicationActivationWatcher(QObject* source, QObject* parent = nullptr);

    // Whether the source has the signal.
    bool isWatching() const { return watching_; }

Q_SIGNALS:
    void activated();

private Q_SLOTS:
    void applicationStateChanged(Qt::ApplicationState state);

private:
    bool watching_ = false;
};

} // namespace orrisweave
