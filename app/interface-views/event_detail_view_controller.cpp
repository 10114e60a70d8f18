/*
 * Turns one event into a column of widgets inside a scroll view and opens the event's web address
 * on request. Each rendering empties the column and fills it from the top, so nothing is updated
 * in place; the error label alone is carried over from one rendering to the next. A press on the
 * web site button starts a coroutine that holds its own copies of what it needs. When it comes
 * back with a failure, it compares the generation and event it started with against those now
 * shown before it touches the document.
 */
#include "app/interface-views/event_detail_view_controller.h"

#include "app/collections/reader_detail_media_view.h"
#include "app/collections/reader_detail_text.h"
#include "app/collections/reader_image_loader.h"
#include "app/collections/reader_image_view.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_flipped_view.h"
#include "app/shell/reader_text_size.h"
#include "core/model/described_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <exception>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int documentInset = 20;
constexpr int documentTop = 20;
constexpr int documentBottom = 24;
constexpr int stackSpacing = 16;
constexpr int backButtonTop = 8;
constexpr int backButtonGap = 8;
constexpr int provisionalDocumentWidth = 300;

// An absent text, an empty one and one of white space count alike: a location of three spaces gets
// no row.
bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

// Rethrows the stored exception so that the handlers can sort it by type; the first that matches
// wins. The pointer must not be null, which runOpen has checked before it calls.
QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DescribedError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"The link could not be opened."_s;
    }
}

// Document text: wraps, can be selected, never edited, never widens the pane.
void makeDocumentText(QLabel* label) {
    // A label left to guess the format would read an error text with tags in it as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab stops at it, as at the document's other texts.
    label->setFocusPolicy(Qt::StrongFocus);
    // The label's own width hint is ignored, so a long word without a break cannot push the column
    // wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

} // namespace

EventDetailViewController::EventDetailViewController(QWidget* parent)
    : QWidget(parent), scrollView_(new ReaderDetailScrollView(this)),
      document_(new ReaderFlippedView), stack_(new QWidget(document_)),
      stackLayout_(new QVBoxLayout(stack_)), backBar_(new QWidget(this)), backButton_(nullptr),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()), imageLoader_(sharedImageLoader()),
      generation_(QUuid::createUuid()) {
    // Weak, since the button's action may be called when the controller is going away. goBack_ is
    // read at the press, so setGoBack may come at any time after construction.
    const QPointer<EventDetailViewController> self(this);
    backButton_ = new ReaderActionButton(
        u"Back to Events"_s,
        [self] {
            if (!self.isNull() && self->goBack_) {
                self->goBack_();
            }
        },
        backBar_);
    backButton_->setObjectName(u"events-back"_s);
    backButton_->setAccessibleName(u"Back to Events agenda"_s);

    auto* backLayout = new QHBoxLayout(backBar_);
    backLayout->setContentsMargins(documentInset, backButtonTop, documentInset, 0);
    backLayout->addWidget(backButton_);
    backLayout->addStretch(1);
    backBar_->hide();
    backButton_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(backButtonGap);
    layout->addWidget(backBar_);
    layout->addWidget(scrollView_, 1);

    scrollView_->setObjectName(u"event-detail"_s);
    scrollView_->setAccessibleName(u"Event details"_s);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setBackgroundRole(QPalette::Base);
    document_->setBackgroundRole(QPalette::Base);

    auto* documentLayout = new QVBoxLayout(document_);
    documentLayout->setContentsMargins(documentInset, documentTop, documentInset, documentBottom);
    documentLayout->setSpacing(0);
    documentLayout->addWidget(stack_);
    documentLayout->addStretch(1);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(stackSpacing);

    scrollView_->setWidget(document_);
    scrollView_->setDocumentWidth(provisionalDocumentWidth);
}

// The coroutine may still be suspended after this. It keeps its own handle, finds it cancelled and
// ends without using the controller.
EventDetailViewController::~EventDetailViewController() {
    cancelOpenTask();
}

// Asks whether the button itself was hidden. Visibility would not do: it is also false while a
// parent is hidden, and a narrow pane not yet on screen would pass for a wide one.
bool EventDetailViewController::isNarrow() const {
    return !backButton_->isHidden();
}

// The label moves between two parents: the stack while a web site button is shown, and the
// controller otherwise, so that it outlives the document.
QLabel* EventDetailViewController::errorLabel() {
    if (!errorLabel_) {
        errorLabel_ = new QLabel(this);
        makeDocumentText(errorLabel_);
        errorLabel_->setObjectName(u"event-link-error"_s);
        errorLabel_->setFont(readerFont(12));
        errorLabel_->setForegroundRole(QPalette::PlaceholderText);
        errorLabel_->hide();
    }
    return errorLabel_;
}

// Returns early when the state already fits: with narrow true and the button showing, isHidden()
// and !narrow are both false, hence equal.
void EventDetailViewController::setNarrow(bool narrow) {
    if (backButton_->isHidden() == !narrow) {
        return;
    }
    // The bar carries the gap above and below the button, so both come and go together.
    backButton_->setHidden(!narrow);
    backBar_->setHidden(!narrow);
}

// The order matters. The new generation and the cancellation come first, so that an open still
// under way can no longer report into the document being built. event_ changes once the old
// widgets are gone.
void EventDetailViewController::renderEventDetail(
    const std::optional<ChannelEventPlacement>& placement) {
    generation_ = QUuid::createUuid();
    cancelOpenTask();
    // Must precede clearDocument, which takes the image views out of the stack; they could not be
    // reached through it afterwards.
    ReaderImageView::updateImageViews(false, stack_);
    clearDocument();
    event_ = placement;
    if (!placement) {
        addText(u"No event selected"_s, u"event-detail-empty"_s, longestShownText, 14);
    } else {
        addEventContent(*placement);
    }
}

// Empties the column. The layout hands over its items but does not own the widgets in them, so
// item and widget are disposed of separately.
void EventDetailViewController::clearDocument() {
    cover_ = nullptr;
    while (QLayoutItem* item = stackLayout_->takeAt(0)) {
        QWidget* widget = item->widget();
        delete item;
        if (!widget) {
            continue;
        }
        // Hidden before it loses its parent, because a widget without one is a window of its own.
        widget->hide();
        // Kept for the next web site button. With the controller as parent it is still deleted if
        // no button follows.
        if (widget == errorLabel_) {
            widget->setParent(this);
            continue;
        }
        // Out of the tree at once, deleted once whatever is on the stack has returned.
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

// Fills an empty stack from top to bottom, so the order of the calls is the order on screen.
// Optional parts that are missing or blank leave no gap, as no widget is made for them.
void EventDetailViewController::addEventContent(const ChannelEventPlacement& placement) {
    const ChannelEvent& event = placement.event;
    if (event.coverURL) {
        cover_ =
            new ReaderDetailMediaView(placement.id.placementID, *event.coverURL, u"Event cover"_s,
                                      imageLoader_, coverMaximumHeight, stack_);
        cover_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        addToStack(cover_);
    }
    // A publisher's texts can be long: each shows its start, the whole a button away.
    addText(event.name, u"event-detail-title"_s, longestShownName, 22, QFont::DemiBold);
    if (event.canceled) {
        addText(u"Canceled"_s, u"event-canceled"_s, longestShownName, 14, QFont::DemiBold);
    }
    // The text is fixed here in the default locale of the moment; a change of locale shows at the
    // next rendering.
    addText(event.schedule.detailText(event.timeZone, event.timeZoneID, QLocale()),
            u"event-schedule"_s, longestShownText, 14);
    if (!isBlank(event.location)) {
        addText(*event.location, u"event-location"_s, longestShownText, 14);
    }
    if (!isBlank(event.eventType)) {
        addText(*event.eventType, u"event-type"_s, longestShownName, 14);
    }
    if (!isBlank(event.description)) {
        addText(*event.description, u"event-description"_s, longestShownText, 14);
    }
    if (event.url) {
        addWebsiteButton(event);
    }
    if (!isBlank(event.recap)) {
        addText(u"Recap"_s, u"event-recap-heading"_s, longestShownName, 14, QFont::DemiBold);
        addText(*event.recap, u"event-recap"_s, longestShownText, 14);
    }
}

// Without an alignment the widget fills the width of the stack; with Qt::AlignLeft it takes the
// width it asks for.
void EventDetailViewController::addToStack(QWidget* widget, Qt::Alignment alignment) {
    stackLayout_->addWidget(widget, 0, alignment);
    // Shown now rather than on the next pass of the event loop, so that the document can be laid
    // out, and a scroll position restored, at once. It is given the stack's width first: showing
    // lays out what a widget holds at its present width, and wrapped text costs a layout for
    // every width tried.
    widget->resize(stack_->width(), widget->height());
    widget->show();
}

void EventDetailViewController::addText(const QString& text, const QString& name, qsizetype longest,
                                        int baseSize, QFont::Weight weight) {
    QFont font = readerFont(baseSize);
    font.setWeight(weight);
    ReaderDetailText* shown =
        boundedDetailText(text, longest, name, font, QPalette::WindowText, stack_);
    addToStack(shown);
}

// The event must have a URL; addEventContent checks that. The button and the error label are added
// together, so whenever the button is shown there is a place beneath it for a failure.
void EventDetailViewController::addWebsiteButton(const ChannelEvent& event) {
    // Copied, because the button's action runs long after the reference to the event has ended.
    const ChannelURL url = *event.url;
    const QString title = isBlank(event.linkLabel) ? u"Event website"_s : *event.linkLabel;
    const QPointer<EventDetailViewController> self(this);
    // A button reads "&" as the mark of a keyboard shortcut; the publisher's "&" is text.
    QString shownTitle = title;
    shownTitle.replace(u'&', u"&&"_s);
    auto* button = new ReaderActionButton(
        shownTitle,
        [self, url] {
            if (!self.isNull()) {
                self->openEventLink(url);
            }
        },
        stack_);
    button->setObjectName(u"event-website"_s);
    // Takes the title without the doubled sign. For "Q&A" the button is given "Q&&A" and draws
    // "Q&A", while the accessible name holds "Q&A", a comma and the address.
    button->setAccessibleName(title + u", "_s + url.absoluteString());
    button->setEnabled(canOpenInBrowser(url));
    // Keeps its own width.
    addToStack(button, Qt::AlignLeft);

    // Any message of an earlier event is wiped. The label goes into the layout directly, since
    // addToStack would show it while there is nothing to report.
    QLabel* error = errorLabel();
    error->clear();
    error->setParent(stack_);
    error->hide();
    stackLayout_->addWidget(error);
}

// The address is compared with the one now shown, because a button taken out of the document is
// deleted later and might still act for the previous event.
void EventDetailViewController::openEventLink(const ChannelURL& url) {
    if (!event_ || !event_->event.url || *event_->event.url != url || !canOpenInBrowser(url)) {
        return;
    }
    // A second press replaces the first: the earlier open is cancelled, and if it fails later its
    // message is dropped.
    cancelOpenTask();
    openTask_ = TaskCancellation::create();
    runOpen(QPointer<EventDetailViewController>(this), urlOpener_, url, generation_, event_->id,
            openTask_);
}

// Static, with parameters by value, so that they live in the coroutine's own frame. The controller
// may be destroyed during the wait, and only the weak pointer can tell.
QCoro::Task<void> EventDetailViewController::runOpen(QPointer<EventDetailViewController> controller,
                                                     std::shared_ptr<ReaderURLOpener> opener,
                                                     ChannelURL url, QUuid generation,
                                                     ChannelEventPlacement::Identity identity,
                                                     TaskCancellationHandle cancellation) {
    std::exception_ptr failure;
    try {
        co_await opener->open(std::move(url));
    } catch (...) {
        failure = std::current_exception();
    }
    // Success shows nothing. The null check has to come before the controller is used below.
    if (!failure || cancellation->isCancelled() || controller.isNull()) {
        co_return;
    }
    const std::optional<ChannelEventPlacement>& shown = controller->event_;
    // The id alone would not do: the same event rendered again has the same id but a new
    // generation, and its label has been cleared for a fresh start.
    if (controller->generation_ != generation || !shown || shown->id != identity) {
        co_return;
    }
    controller->showLinkError(describe(failure));
}

// The label is in the document by now: runOpen has matched the generation, so the rendering that
// added the button and the label is still the one shown.
void EventDetailViewController::showLinkError(const QString& description) {
    QLabel* error = errorLabel();
    error->setText(description);
    error->show();
}

// openTask_ is emptied before cancel() runs, so that code set off by the cancellation does not
// find the old handle here. Calling this with nothing under way does nothing.
void EventDetailViewController::cancelOpenTask() {
    if (openTask_) {
        std::exchange(openTask_, nullptr)->cancel();
    }
}

} // namespace orrisweave
