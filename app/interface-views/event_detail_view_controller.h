#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/shell/reader_url_opener.h"
#include "core/network/cancellation.h"
#include "core/reading/event.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orrisweave {

class ReaderActionButton;
class ReaderDetailMediaView;
class ReaderDetailScrollView;
class ReaderFlippedView;

// The detail pane of the Events interface: a scrolling, read-only document of the selected event
// (cover, name, "Canceled", schedule, location, type, description, a button to its web site and
// its recap), or "No event selected". In the narrow layout a "Back to Events" button above the
// document returns to the agenda.
//
// Opening the web site is asynchronous. Every rendering makes a new generation and cancels the
// open under way; a failure is shown under the button only while the same rendering of the same
// event is on screen.
class EventDetailViewController final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal coverMaximumHeight = 240;

    explicit EventDetailViewController(QWidget* parent = nullptr);
    ~EventDetailViewController() override;

    // Replaces the whole document with the placement's, or with "No event selected".
    void renderEventDetail(const std::optional<ChannelEventPlacement>& placement);
    // Shows the back button above the document when narrow, hides it when not.
    void setNarrow(bool narrow);
    // Opens the shown event's web address, when `url` is that address and a browser may open it.
    void openEventLink(const ChannelURL& url);

    ReaderActionButton* backButton() const { return backButton_; }
    ReaderDetailScrollView* scrollView() const { return scrollView_; }
    ReaderFlippedView* document() const { return document_; }
    // The link-opening error under the web site button; made once and reused.
    QLabel* errorLabel();

    const std::optional<ChannelEventPlacement>& event() const { return event_; }
    ReaderDetailMediaView* cover() const { return cover_; }
    const QUuid& generation() const { return generation_; }
    bool isNarrow() const;

    const std::shared_ptr<ReaderURLOpener>& urlOpener() const { return urlOpener_; }
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener) { urlOpener_ = std::move(opener); }
    const std::shared_ptr<ReaderImageLoading>& imageLoader() const { return imageLoader_; }
    void setImageLoader(std::shared_ptr<ReaderImageLoading> loader) {
        imageLoader_ = std::move(loader);
    }
    // What the back button calls; it must hold its owner weakly.
    void setGoBack(std::function<void()> goBack) { goBack_ = std::move(goBack); }

private:
    void clearDocument();
    void addToStack(QWidget* widget, Qt::Alignment alignment = {});
    void addEventContent(const ChannelEventPlacement& placement);
    // A text named `name`, at most `longest` characters of it until the reader asks for all.
    void addText(const QString& text, const QString& name, qsizetype longest, int baseSize,
                 QFont::Weight weight = QFont::Normal);
    void addWebsiteButton(const ChannelEvent& event);
    void cancelOpenTask();
    static QCoro::Task<void> runOpen(QPointer<EventDetailViewController> controller,
                                     std::shared_ptr<ReaderURLOpener> opener, ChannelURL url,
                                     QUuid generation, ChannelEventPlacement::Identity identity,
                                     TaskCancellationHandle cancellation);
    void showLinkError(const QString& description);

    ReaderDetailScrollView* scrollView_;
    ReaderFlippedView* document_;
    QWidget* stack_;
    QVBoxLayout* stackLayout_;
    QWidget* backBar_;
    ReaderActionButton* backButton_;
    QLabel* errorLabel_ = nullptr;
    std::optional<ChannelEventPlacement> event_;
    ReaderDetailMediaView* cover_ = nullptr;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    std::function<void()> goBack_;
    QUuid generation_;
    TaskCancellationHandle openTask_;
};

} // namespace orrisweave
