/*
 * Relays a source object's change to the active state as a signal of its own, over a connection
 * made at run time from the meta-objects of both ends.
 */
#include "app/management/sync/application_activation_watcher.h"

#include <QMetaMethod>

namespace orrisweave {

ApplicationActivationWatcher::ApplicationActivationWatcher(QObject* source, QObject* parent)
    : QObject(parent) {
    if (source == nullptr) {
        return;
    }
    const QByteArray signature =
        QMetaObject::normalizedSignature("applicationStateChanged(Qt::ApplicationState)");
    // Both lookups compare text, which is why the signature is normalized first; each gives -1
    // when nothing matches, and watching_ then stays false.
    const int signalIndex = source->metaObject()->indexOfSignal(signature.constData());
    const int slotIndex = metaObject()->indexOfSlot(signature.constData());
    if (signalIndex < 0 || slotIndex < 0) {
        return;
    }
    watching_ = static_cast<bool>(connect(source, source->metaObject()->method(signalIndex), this,
                                          metaObject()->method(slotIndex)));
}

void ApplicationActivationWatcher::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        Q_EMIT activated();
    }
}

} // namespace orrisweave
