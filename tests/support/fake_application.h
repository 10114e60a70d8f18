#pragma once

#include <QObject>

namespace orrisweave::test_support {

// Stands in for the graphical application object and its state signal, for code that listens to
// it by name.
class FakeApplication final : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void applicationStateChanged(Qt::ApplicationState state);
};

} // namespace orrisweave::test_support
