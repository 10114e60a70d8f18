#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace orrisweave::test_support {

// Stands in for the desktop's handler of one URL scheme while it lives: every address that
// QDesktopServices would open with that scheme is recorded here instead, and nothing is started.
class URLHandlerRecorder final : public QObject {
    Q_OBJECT

public:
    explicit URLHandlerRecorder(const QString& scheme);
    ~URLHandlerRecorder() override;

    const QList<QUrl>& opened() const { return opened_; }

public Q_SLOTS:
    void openURL(const QUrl& url) { opened_.append(url); }

private:
    QString scheme_;
    QList<QUrl> opened_;
};

} // namespace orrisweave::test_support
