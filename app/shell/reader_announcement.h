#pragma once

#include <QString>
#include <QWidget>

namespace orrisweave {

// Has a screen reader say a short message wherever the focus is, without moving it: an empty,
// unseen notification that appears with each message, as screen readers say notifications when
// they appear. For news of work the user started (a search under way, how many it found).
class ReaderAnnouncement final : public QWidget {
    Q_OBJECT

public:
    explicit ReaderAnnouncement(QWidget* parent);

    // Said only while the parent is shown.
    void announce(const QString& text);
    const QString& text() const { return text_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text_;
};

} // namespace orrisweave
