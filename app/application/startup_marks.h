#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace orrisweave {

class ContentViewController;

// Writes two lines to standard error, once each, for the start-up benchmark:
// "orrisweave-startup window-shown <µs>" when the window first paints, and
// "orrisweave-startup channel-presented <µs>" when the content area first paints the interface
// of the shown location. The time is the steady clock's, which the benchmark shares. Watches
// the application's events only until both are written.
class StartupMarks final : public QObject {
    Q_OBJECT

public:
    // The variable that turns the marks on ("1").
    static bool isRequested();

    StartupMarks(QWidget& window, ContentViewController* content, QObject* parent = nullptr);
    ~StartupMarks() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void write(const char* mark);
    bool paintsActiveInterface(const QWidget& widget) const;

    QPointer<QWidget> window_;
    QPointer<ContentViewController> content_;
    bool windowShown_ = false;
    bool channelPresented_ = false;
};

} // namespace orrisweave
