/*
 * Builds the welcome page: a heading, two actions and an invitation to publish that can be
 * dismissed and brought back. The constructor builds the whole page once; later changes only
 * rearrange it. A resize switches the actions between stacked and side by side, and
 * setInvitationDismissed() stores the choice and swaps the contents of the invitation slot.
 * Pressing the invitation's button starts a coroutine that opens the website and may outlive the
 * page, so it reaches the page through a QPointer.
 */
#include "app/shell/welcome_view_controller.h"

#include "app/shell/plain_text.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_flipped_view.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_symbol_icon.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/described_error.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int actionSpacing = 24;
constexpr int contentSpacing = 28;
constexpr int groupSpacing = 8;
constexpr int cardMargin = 20;
constexpr int closeButtonSide = 28;
constexpr int actionIconSide = 20;

QString websiteAddress() {
    return u"https://orrisweave.org/"_s;
}

// A label with the reader font at `base`, in the given weight, wrapping.
QLabel* wrappingLabel(const QString& text, int base, QFont::Weight weight) {
    QLabel* label = plainTextLabel(text);
    label->setWordWrap(true);
    QFont font = readerFont(base);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// The colour is given as a palette role, so the label follows a change between light and dark.
QLabel* makeSecondaryLabel(const QString& text, int base) {
    QLabel* label = wrappingLabel(text, base, QFont::Normal);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Large actions: a bigger icon and room around the title.
void makeLarge(ReaderActionButton* button, const QString& symbol) {
    button->setIcon(readerSymbolIcon(symbol));
    button->setIconSize({actionIconSide, actionIconSide});
    button->setMinimumHeight(readerLineHeight(13) + 16);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The invitation's box: rounded, outlined in the separator colour, filled with a green-grey that
// follows the light or dark palette whenever it is drawn.
class InvitationCard final : public QWidget {
public:
    using QWidget::QWidget;

    static QColor fill(const QPalette& palette) {
        // Qt's lightness runs from 0 to 255: a white window (255) gets the light fill, a dark grey
        // one (about 30) the dark fill.
        const bool dark = palette.color(QPalette::Window).lightness() < 128;
        return dark ? QColor::fromRgbF(0.14f, 0.19f, 0.19f) : QColor::fromRgbF(0.91f, 0.95f, 0.93f);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // A one-pixel pen is centred on its path. Moved in by half a pixel, the outline of a
        // 100-pixel-wide card runs from 0.5 to 99.5, and its line covers whole pixels at both
        // edges instead of being cut off.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(outline, fill(palette()));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(outline);
    }
};

// Rethrows the stored exception to find its type, so `failure` must not be null. A DescribedError
// gives its own text, followed by its suggestion after a blank line if it has one.
QString describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DescribedError& error) {
        QString text = error.errorDescription();
        if (const std::optional<QString> suggestion = error.recoverySuggestion()) {
            text += u"\n\n"_s + *suggestion;
        }
        return text;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"An unknown error occurred."_s;
    }
}

} // namespace

// The result is dereferenced unchecked because the address is a constant; a new address must be
// one that ChannelURL::parse() accepts.
ChannelURL productWebsiteURL() {
    return *ChannelURL::parse(websiteAddress());
}

QString productWebsiteHost() {
    return QUrl(websiteAddress()).host();
}

WelcomeViewController::WelcomeViewController(std::function<void()> browseChannels,
                                             std::function<void()> addChannel,
                                             std::unique_ptr<QSettings> preferences,
                                             QWidget* parent)
    : QScrollArea(parent), browseChannels_(std::move(browseChannels)),
      addChannel_(std::move(addChannel)), preferences_(std::move(preferences)),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()) {
    // Runs after the members are set, because the page copies both callbacks and reads the
    // dismissed choice from preferences_, which must not be null.
    buildPage();
}

WelcomeViewController::~WelcomeViewController() = default;

// Takes effect from the next press: an opening already under way holds its own reference to the
// earlier opener.
void WelcomeViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    urlOpener_ = std::move(opener);
}

void WelcomeViewController::buildPage() {
    setObjectName(u"welcome-view"_s);
    // The page itself is a stop (the keys scroll it): a screen reader names it.
    setAccessibleName(u"Welcome"_s);
    // The page never scrolls sideways; it follows the width of the viewport instead, and the
    // labels wrap to fit.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);

    actions_ = new QWidget;
    actions_->setObjectName(u"welcome-actions"_s);
    // Starts stacked; arrangeActions() changes the direction on a resize if the page is wide
    // enough.
    actionsLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, actions_);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(actionSpacing);
    actionsLayout_->addWidget(
        makeActionGroup(u"Browse Channels"_s, u"web-browser"_s, u"welcome-browse"_s,
                        u"Find channels by name, topic or creator."_s, browseChannels_));
    actionsLayout_->addWidget(
        makeActionGroup(u"Add Channel by URL"_s, u"list-add"_s, u"welcome-add"_s,
                        u"Already have a channel address? Add it to your library."_s, addChannel_));

    invitationSlot_ = new QWidget;
    invitationSlot_->setObjectName(u"publisher-invitation-slot"_s);
    invitationSlotLayout_ = new QVBoxLayout(invitationSlot_);
    invitationSlotLayout_->setContentsMargins(0, 0, 0, 0);
    invitationSlotLayout_->setSpacing(0);
    // The stored choice decides what the slot shows first. Without one, the invitation is shown.
    updateInvitationSlot(preferences_->value(publisherInvitationDismissedKey(), false).toBool());

    auto* content = new QWidget;
    content->setObjectName(u"welcome-content"_s);
    content->setMaximumWidth(maximumColumnWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(contentSpacing);
    contentLayout->addWidget(makeHeader());
    contentLayout->addWidget(actions_);
    contentLayout->addWidget(invitationSlot_);

    // The column keeps to the left on wide pages: once it has its maximum width, the rest of the
    // row goes to the space after it.
    auto* document = new ReaderFlippedView;
    auto* documentLayout = new QVBoxLayout(document);
    documentLayout->setContentsMargins(margin, margin, margin, margin);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(content, 1);
    row->addStretch(0);
    documentLayout->addLayout(row);
    // Takes the height left over on a tall page, so the content stays at the top.
    documentLayout->addStretch(1);
    // Takes ownership of the document and, as Qt does for every scroll area, turns on its
    // automatic background. The next line must therefore come after this call.
    setWidget(document);
    widget()->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

QWidget* WelcomeViewController::makeHeader() {
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(groupSpacing);
    QLabel* title = wrappingLabel(u"Welcome to Orrisweave"_s, 32, QFont::Bold);
    title->setObjectName(u"welcome-heading"_s);
    layout->addWidget(title);
    layout->addWidget(makeSecondaryLabel(u"Follow channels worth exploring. Keep their resources, "
                                         u"ideas and updates together in one place."_s,
                                         16));
    return header;
}

// The help text serves twice: as the visible label under the button and as the button's
// description for a screen reader, so the two cannot drift apart.
QWidget* WelcomeViewController::makeActionGroup(const QString& title, const QString& symbol,
                                                const QString& objectName, const QString& help,
                                                std::function<void()> action) {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(groupSpacing);
    auto* button = new ReaderActionButton(title, std::move(action));
    makeLarge(button, symbol);
    button->setObjectName(objectName);
    button->setAccessibleDescription(help);
    layout->addWidget(button, 0, Qt::AlignLeft);
    layout->addWidget(makeSecondaryLabel(help, 13));
    return group;
}

bool WelcomeViewController::actionsAreStacked() const {
    return actionsLayout_->direction() == QBoxLayout::TopToBottom;
}

// Measures only after the base class has handled the resize.
void WelcomeViewController::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    arrangeActions();
}

// Compares the width of the whole scroll area, not of the viewport, so a scroll bar that appears
// or goes cannot flip the arrangement. When the direction already fits, it returns without
// touching the layout, which is the usual case while a window is being dragged.
void WelcomeViewController::arrangeActions() {
    const bool narrow = width() < sideBySideWidth;
    if (narrow == actionsAreStacked()) {
        return;
    }
    // Stacked, each group fills the column; side by side, they share it equally, top-aligned.
    actionsLayout_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (int index = 0; index < actionsLayout_->count(); ++index) {
        QWidget* group = actionsLayout_->itemAt(index)->widget();
        // Both values are set in both directions, since those of the previous arrangement would
        // otherwise remain.
        actionsLayout_->setStretchFactor(group, narrow ? 0 : 1);
        actionsLayout_->setAlignment(group, narrow ? Qt::Alignment() : Qt::AlignTop);
    }
}

// Builds the card on first use and returns the same one afterwards. A new card has no parent until
// updateInvitationSlot() puts it in the slot.
QWidget* WelcomeViewController::invitationCard() {
    if (invitationCard_) {
        return invitationCard_;
    }
    auto* card = new InvitationCard;
    card->setObjectName(u"publisher-invitation"_s);

    QLabel* heading = wrappingLabel(u"Create something worth following."_s, 21, QFont::DemiBold);
    heading->setObjectName(u"publisher-invitation-heading"_s);
    // Ignoring the preferred width lets the heading wrap in whatever space the close button
    // leaves, instead of making the card wider.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The buttons hold the page weakly, so a press handled after the page has gone does nothing.
    QPointer<WelcomeViewController> page(this);
    auto* close = new ReaderActionButton(QString(), [page] {
        if (page) {
            page->setInvitationDismissed(true);
        }
    });
    close->setIcon(readerSymbolIcon(u"window-close"_s));
    close->setFlat(true);
    close->setForegroundRole(QPalette::PlaceholderText);
    close->setObjectName(u"publisher-cta-close"_s);
    // The button has only an icon, so a screen reader needs this name.
    close->setAccessibleName(u"Dismiss publishing invitation"_s);
    close->setToolTip(u"Dismiss publishing invitation"_s);
    close->setFixedSize(closeButtonSide, closeButtonSide);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    headerRow->addWidget(heading, 1, Qt::AlignTop);
    headerRow->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(cardMargin, cardMargin, cardMargin, cardMargin);
    layout->setSpacing(groupSpacing);
    layout->addLayout(headerRow);
    layout->addWidget(makeSecondaryLabel(
        u"Share your resources, ideas and updates in a channel of your own."_s, 14));
    // Comes on top of the layout's own spacing: 16 - 8 = 8 here plus 8 there makes 16 pixels above
    // the button.
    layout->addSpacing(16 - groupSpacing);
    // Absolute: the button lays itself out right to left, which would mirror a plain AlignLeft.
    layout->addWidget(createChannelButton(), 0, Qt::AlignLeft | Qt::AlignAbsolute);

    invitationCard_ = card;
    return card;
}

// Built once, like the card. It is also called to find the button that gets the focus or is being
// disabled.
ReaderActionButton* WelcomeViewController::createChannelButton() {
    if (createChannelButton_) {
        return createChannelButton_;
    }
    QPointer<WelcomeViewController> page(this);
    createChannelButton_ = new ReaderActionButton(u"Create your channel"_s, [page] {
        if (page) {
            page->openProductWebsite();
        }
    });
    makeLarge(createChannelButton_, u"go-jump"_s);
    // The arrow follows the title: it says the page opens elsewhere.
    createChannelButton_->setLayoutDirection(Qt::RightToLeft);
    createChannelButton_->setObjectName(u"publisher-cta-open"_s);
    const QString host = productWebsiteHost();
    createChannelButton_->setAccessibleDescription(
        u"Opens "_s + host + u" in your default browser to learn about publishing and sign up."_s);
    createChannelButton_->setToolTip(
        plainToolTip(u"Visit "_s + host + u" to learn about publishing and sign up."_s));
    return createChannelButton_;
}

ReaderActionButton* WelcomeViewController::restoreInvitationButton() {
    if (restoreInvitationButton_) {
        return restoreInvitationButton_;
    }
    QPointer<WelcomeViewController> page(this);
    restoreInvitationButton_ = new ReaderActionButton(u"Show publishing invitation"_s, [page] {
        if (page) {
            page->setInvitationDismissed(false);
        }
    });
    restoreInvitationButton_->setObjectName(u"publisher-cta-restore"_s);
    restoreInvitationButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return restoreInvitationButton_;
}

// Swaps what the slot holds. On the first call the slot is empty and there is nothing to take out.
void WelcomeViewController::updateInvitationSlot(bool dismissed) {
    // The card and the restore button are kept while out of the slot: hidden children of it.
    if (QLayoutItem* shown = invitationSlotLayout_->takeAt(0)) {
        if (QWidget* widget = shown->widget()) {
            widget->hide();
        }
        // takeAt() hands over the layout item, which has to be deleted here; the widget it wrapped
        // is not deleted with it. That matters because the button whose press led here may be
        // inside that widget.
        delete shown;
    }
    if (dismissed) {
        invitationSlotLayout_->addWidget(restoreInvitationButton(), 0, Qt::AlignLeft);
        // A widget hidden by an earlier swap stays hidden when it is added again, so it has to be
        // shown explicitly.
        restoreInvitationButton_->show();
    } else {
        invitationSlotLayout_->addWidget(invitationCard());
        invitationCard_->show();
    }
}

// Writes the choice to storage at once, then swaps the slot. The order below matters: the
// replacement must be in the slot before it can be laid out, focused and scrolled to.
void WelcomeViewController::setInvitationDismissed(bool dismissed) {
    preferences_->setValue(publisherInvitationDismissedKey(), dismissed);
    preferences_->sync();
    updateInvitationSlot(dismissed);
    // The pressed control has gone; keyboard focus moves to the one that took its place.
    QWidget* replacement = dismissed ? static_cast<QWidget*>(restoreInvitationButton())
                                     : static_cast<QWidget*>(createChannelButton());
    // Qt would otherwise lay the page out later, and ensureWidgetVisible() below would scroll to
    // an outdated position.
    if (QLayout* documentLayout = widget()->layout()) {
        documentLayout->activate();
    }
    // On a page that is not shown, the focus is left where it is.
    if (isVisible()) {
        replacement->setFocus(Qt::OtherFocusReason);
    }
    ensureWidgetVisible(replacement);
}

// The button's enabled state is the only record of an opening in progress: it is cleared here and
// set again at the end of runOpen().
void WelcomeViewController::openProductWebsite() {
    // A disabled button means an opening is already under way.
    if (!createChannelButton()->isEnabled()) {
        return;
    }
    createChannelButton_->setEnabled(false);
    std::shared_ptr<ReaderURLOpener> opener = urlOpener_;
    ChannelURL url = productWebsiteURL();
    // The returned task is not kept: a QCoro task starts at once and runs on after its handle is
    // gone.
    runOpen(QPointer<WelcomeViewController>(this), std::move(opener), std::move(url));
}

// The page may be destroyed while this waits, so everything it needs comes in as parameters, which
// live in the coroutine's own frame. Holding the opener here keeps it alive until the opening
// ends.
QCoro::Task<void> WelcomeViewController::runOpen(QPointer<WelcomeViewController> page,
                                                 std::shared_ptr<ReaderURLOpener> opener,
                                                 ChannelURL url) {
    std::exception_ptr failure;
    try {
        co_await opener->open(std::move(url));
    } catch (...) {
        // Kept rather than reported here, because the page has to be checked first.
        failure = std::current_exception();
    }
    // Checked after the wait and before the first use of the page; if it has gone, there is no
    // button to enable and nobody to tell.
    if (page.isNull()) {
        co_return;
    }
    if (failure) {
        page->openingFailed(failure);
    }
    // Success and failure both come through here, so the button can be pressed again.
    page->createChannelButton_->setEnabled(true);
}

// The failure is dropped without a message when the invitation is out of sight, for example
// because it was dismissed or the reader moved to another page during the opening.
void WelcomeViewController::openingFailed(std::exception_ptr failure) {
    if (!userCanSeeInvitation()) {
        return;
    }
    ReaderAlert alert;
    alert.messageText = u"Couldn\u2019t open "_s + productWebsiteHost();
    alert.informativeText = describeFailure(failure);
    presentAlert(this, alert);
}

// The card's own hidden flag tells whether it was swapped out of the slot. An attached sheet also
// counts as out of sight, so no alert is put on top of one.
bool WelcomeViewController::userCanSeeInvitation() const {
    // isVisible covers hidden ancestors and a window that is not shown.
    return invitationCard_ && !invitationCard_->isHidden() && isVisible() &&
           !hasAttachedSheet(this);
}

} // namespace orrisweave
