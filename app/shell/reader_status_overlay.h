#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace orrisweave {

class ReaderBootTimeTimer;
class ReaderSpinner;

// The small floating panel that the directory, the Search interface and the article reader put
// over their content to say what is happening: a message of at most three lines, with an optional
// spinner before it and an optional "Retry" button after it, on a softly rounded background. What
// it says, and when, is its owner's; the overlay lays out its parts, fades itself out after a
// delay when asked, and lets mouse input through to the content beneath except on its button.
//
// Owners show a status in this order: cancelScheduledDismissal(); set the message; show and
// start, or hide and stop, the spinner; show or hide the button; setAlphaValue(1); show(). A
// status that goes away by itself (a success message) then calls scheduleDismissal with
// successDismissalDelay. To hide at once: cancelScheduledDismissal(), stop and hide the spinner,
// setAlphaValue(0), hide().
class ReaderStatusOverlay final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal alphaValue READ alphaValue WRITE setAlphaValue NOTIFY alphaValueChanged)

public:
    static constexpr std::chrono::milliseconds successDismissalDelay{1500};
    static constexpr std::chrono::milliseconds fadeDuration{250};

    // Hidden until its owner shows it.
    explicit ReaderStatusOverlay(QWidget* parent = nullptr);

    // The parts, made with the overlay and never replaced. The label shows plain text; the
    // button, titled "Retry", is connected by the owner.
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* actionButton() const { return actionButton_; }
    ReaderSpinner* spinner() const { return spinner_; }

    // The overlay's opacity, 0 to 1.
    qreal alphaValue() const { return alphaValue_; }
    void setAlphaValue(qreal alpha);

    // Forgets a pending dismissal and stops a fade where it is; the status shown from now on is a
    // new one, so leftovers of an earlier dismissal change nothing.
    void cancelScheduledDismissal();

    // Fades the overlay out after `delay` (over fadeDuration, at once when the desktop has
    // animations turned off) and hides it, unless a newer status is shown in between or
    // `shouldDismiss` says no, before the fade or after it. Replaces any pending dismissal.
    // `shouldDismiss` must hold its owner weakly.
    void scheduleDismissal(std::chrono::milliseconds delay, std::function<bool()> shouldDismiss);

Q_SIGNALS:
    void alphaValueChanged(qreal alpha);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Dismissal {
        QUuid identity;
        std::function<bool()> shouldDismiss;
        bool stillWanted(const QUuid& current) const;
    };

    void fadeOut(const Dismissal& dismissal);
    void finishDismissal(const Dismissal& dismissal);
    void limitMessageToThreeLines();
    // Mouse input that reaches the overlay itself (its background, label or spinner) goes to the
    // widget beneath it.
    bool passThrough(QEvent* event);
    bool isOnButton(QPointF globalPosition) const;
    QWidget* widgetBeneath(QPointF globalPosition) const;

    QLabel* messageLabel_;
    QPushButton* actionButton_;
    ReaderSpinner* spinner_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
    QPointer<ReaderBootTimeTimer> dismissal_;
    Dismissal fadingDismissal_;
    QUuid statusIdentity_;
    qreal alphaValue_ = 1;
    // Where a press went, so that the moves and release of the same press follow it.
    QPointer<QWidget> pressTarget_;
};

} // namespace orrisweave
