/*
 * Turns one placement into a vertical stack of widgets inside a scroll view, or shows a
 * placeholder text when there is none. showPlacementDetail stores the placement, empties the
 * stack, adds the parts from title to record fields, fills in the stored link errors and ends with
 * layoutContent. Link sections register their error label in errorLabels_ under the address, which
 * is how updateLinkError reaches one later without a rebuild. Clicks come back through weak
 * pointers to the pane and from there to the actions the owner has set.
 */
#include "app/collections/reader_detail_view_controller.h"

#include "app/collections/reader_detail_media_view.h"
#include "app/collections/reader_detail_text.h"
#include "app/collections/reader_image_loader.h"
#include "app/shell/display_value.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_closure_menu_item.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_flipped_view.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_opener.h"
#include "app/shell/reader_url_text_view.h"
#include "core/model/canonical_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int initialDocumentWidth = 240;
// In a document 240 wide the stack margins leave a row 200; this width and the row's gap of 8 then
// leave 106 for the value.
constexpr int fieldNameWidth = 86;

// What differs between the two panes. The prefix starts the object names of the scroll view and of
// the labels showPlacementDetail adds.
struct InterfaceStyle {
    QString accessibleName;
    QString prefix;
    QString placeholder;
    int titleSize;
    int bodySize;
    qreal imageMaximumHeight;
    bool opensCollections;
};

InterfaceStyle styleFor(ChannelViewKind interface) {
    if (interface == ChannelViewKind::bookmarks) {
        return {u"Bookmark preview"_s,
                u"bookmark"_s,
                u"Select a bookmark or collection"_s,
                20,
                13,
                120,
                true};
    }
    return {u"Item details"_s,
            u"browse"_s,
            u"Select an item to see its details."_s,
            22,
            14,
            220,
            false};
}

QFont paneFont(int readerSize, QFont::Weight weight = QFont::Normal) {
    QFont result = readerFont(readerSize);
    result.setWeight(weight);
    return result;
}

// A record's value as the pane shows it: at most `longest` characters, decoding no more of a
// long string than that needs, with the whole made only when asked for.
ReaderDetailText* detailValue(ChannelFieldKind kind, const JSONValue& value, qsizetype longest,
                              const QString& name, const QFont& labelFont, QWidget* parent) {
    // Dates are reformatted (and short); other strings show as written.
    if (!value.isString() || kind == ChannelFieldKind::date || kind == ChannelFieldKind::dateTime) {
        // The whole text exists already here, so it is only bounded, not decoded in steps as
        // below.
        return boundedDetailText(
            formatDisplayValue(kind, value, QLocale(), QTimeZone::systemTimeZone()), longest, name,
            labelFont, QPalette::WindowText, parent);
    }
    // No character takes more than four bytes, so these hold more than `longest` characters when
    // the string has them; the cut goes back to the start of a character.
    const QByteArrayView bytes = value.stringUTF8();
    // For a limit of 10 this takes up to 44 bytes. Backing off costs at most three of them, and
    // the 41 left still hold at least 11 characters, so a string that is too long is still
    // recognised as such.
    qsizetype cut = std::min(bytes.size(), 4 * (longest + 1));
    // A byte of the form 10xxxxxx continues a character. With three-byte characters, a cut at 44
    // falls inside the fifteenth one and moves back to 42, which leaves 14 whole characters.
    while (cut < bytes.size() && cut > 0 && (static_cast<uchar>(bytes[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const QString start = QString::fromUtf8(bytes.first(cut));
    std::function<QString()> whole;
    if (start.size() > longest) {
        // Stays empty when everything already shows. The closure captures the value itself because
        // it can run long after the reference parameter has gone.
        whole = [value] { return value.toString(); };
    }
    return new ReaderDetailText(
        wrappingDetailLabel(textStart(start, longest), labelFont, QPalette::WindowText),
        std::move(whole), name, parent);
}

QString itemCount(std::size_t count) {
    return QString::number(count) + (count == 1 ? u" item"_s : u" items"_s);
}

// The record is asked first, so its type name wins; a placement with neither record nor collection
// counts as a link.
QString kindText(const ChannelPlacementPresentation& placement) {
    if (placement.record()) {
        return placement.record()->objectType().name;
    }
    return placement.collection() != nullptr ? u"Collection"_s : u"Link"_s;
}

} // namespace

// Members are initialised in the order the header declares them, so document_ has to stay declared
// before stack_, whose layout is installed on it.
ReaderDetailViewController::ReaderDetailViewController(ChannelViewKind interface, QWidget* parent)
    : QWidget(parent), interface_(interface), prefix_(styleFor(interface).prefix),
      scrollView_(new ReaderDetailScrollView(this)), document_(new ReaderFlippedView),
      stack_(new QVBoxLayout(document_)), imageLoader_(sharedImageLoader()) {
    const InterfaceStyle style = styleFor(interface_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->viewport()->setBackgroundRole(QPalette::Base);
    scrollView_->setObjectName(prefix_ + u"-preview"_s);
    scrollView_->setAccessibleName(style.accessibleName);
    stack_->setContentsMargins(20, 20, 20, 24);
    stack_->setSpacing(16);
    stack_->setAlignment(Qt::AlignTop);
    scrollView_->setWidget(document_);
    scrollView_->setDocumentWidth(initialDocumentWidth);
    // Gives the pane its placeholder from the start. The owner may set its actions afterwards,
    // since they are looked up at the click, not when the controls are built.
    showPlacementDetail(std::nullopt, {}, nullptr);
}

ReaderDetailViewController::~ReaderDetailViewController() = default;

void ReaderDetailViewController::clearContent() {
    // takeAt passes the item to the caller and moves the rest down, so index 0 is taken until
    // nothing is left. The item and its widget are separate objects and both have to be released.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deletion waits for the event loop because a rebuild can start from a click on one of
            // these widgets, whose handler is then still running. Hiding it first keeps the old
            // content from showing meanwhile.
            widget->deleteLater();
        }
        delete item;
    }
    // The old labels still exist until their deferred deletion, so the weak pointers would not be
    // null yet and messages would go to hidden labels.
    errorLabels_.clear();
    firstDetailControl_ = nullptr;
}

void ReaderDetailViewController::showPlacementDetail(
    std::optional<ChannelPlacementPresentation> placement, const ReaderLinkErrors& linkErrors,
    ChannelSnapshotPtr snapshot) {
    // Stored before anything is built, because addDetailImage and buildLinkSection read placement_
    // for the id and the title.
    placement_ = std::move(placement);
    snapshot_ = std::move(snapshot);
    clearContent();
    const InterfaceStyle style = styleFor(interface_);
    const QFont body = paneFont(style.bodySize);
    // On this path firstDetailControl_ stays null, as clearContent left it, and the link errors
    // are not used.
    if (!placement_) {
        addDetailLabel(style.placeholder, body, QPalette::PlaceholderText,
                       prefix_ + u"-detail-placeholder"_s, longestShownText);
        layoutContent();
        return;
    }
    const ChannelPlacementPresentation& shown = *placement_;
    firstDetailControl_ =
        addDetailLabel(shown.title(), paneFont(style.titleSize, QFont::DemiBold),
                       QPalette::WindowText, prefix_ + u"-detail-title"_s, longestShownName);
    addDetailLabel(kindText(shown), paneFont(12), QPalette::PlaceholderText,
                   prefix_ + u"-detail-kind"_s, longestShownName);
    if (const std::optional<QString> subtitle = shown.subtitle(); subtitle && !isBlank(*subtitle)) {
        addDetailLabel(*subtitle, body, QPalette::WindowText, prefix_ + u"-detail-summary"_s,
                       longestShownText);
    }
    if (const std::optional<ChannelURL> image = shown.imageURL()) {
        addDetailImage(*image, u"Image"_s);
    }
    if (const ChannelCollection* collection = shown.collection()) {
        addDetailLabel(itemCount(collection->placements.size()), body, QPalette::PlaceholderText,
                       prefix_ + u"-detail-count"_s, longestShownText);
        if (style.opensCollections) {
            QPointer<ReaderDetailViewController> pane(this);
            auto* open = new ReaderActionButton(u"Open Collection"_s, [pane]() {
                // The action is checked at the click, since calling an empty std::function throws.
                if (pane && pane->openCollection_) {
                    pane->openCollection_();
                }
            });
            open->setObjectName(u"open-collection"_s);
            open->setAccessibleName(u"Open "_s + accessibleText(shown.title()) + u" Collection"_s);
            stack_->addWidget(open, 0, Qt::AlignLeft);
        }
    }
    if (const std::optional<ChannelURL> link = shown.primaryActionURL()) {
        buildLinkSection(*link);
    }
    if (shown.record() && !shown.record()->remainingFields().empty()) {
        addDetailLabel(u"Details"_s, paneFont(12, QFont::DemiBold), QPalette::PlaceholderText,
                       prefix_ + u"-detail-fields"_s, longestShownText);
        for (const ChannelPresentedField& field : shown.record()->remainingFields()) {
            addFieldRow(field);
        }
    }
    // Runs after the fields, because both the primary link and address fields add sections with
    // error labels. An error whose address has no section here is passed over.
    for (const auto& [url, message] : linkErrors) {
        const auto found = errorLabels_.find(url);
        if (found != errorLabels_.end() && found->second) {
            found->second->setText(message);
            found->second->show();
        }
    }
    layoutContent();
}

// The owner restores a scroll position right after showing an item, so the document takes its
// new height now rather than on the next turn of the event loop.
void ReaderDetailViewController::layoutContent() {
    // Widgets added to a shown parent show only from the event loop, and until then the layout
    // leaves them out. Each is given the stack's width first: showing lays out what a widget
    // holds at its present width, and wrapped text costs a layout for every width tried.
    const QMargins margins = stack_->contentsMargins();
    // Margins of 20 on each side turn a document width of 240 into 200; a document narrower than
    // its margins gives 0 instead of a negative width.
    const int width = std::max(0, document_->width() - margins.left() - margins.right());
    for (int i = 0; i < stack_->count(); ++i) {
        QWidget* widget = stack_->itemAt(i)->widget();
        // Qt sets this attribute once show or hide has been called on a widget, so one hidden on
        // purpose stays hidden and one already shown is not resized again.
        if (widget != nullptr && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            widget->resize(width, widget->height());
            widget->show();
        }
    }
    // Brings the layout up to date before the next call. Passing the width already in use there is
    // meant to renew the height, not to change the width.
    stack_->activate();
    scrollView_->setDocumentWidth(scrollView_->documentWidth());
}

// Visibility depends on whether there is a message, not on its text, so an empty message still
// shows the line.
void ReaderDetailViewController::updateLinkError(const std::optional<QString>& message,
                                                 const ChannelURL& url) {
    const auto found = errorLabels_.find(url);
    if (found == errorLabels_.end() || !found->second) {
        return;
    }
    found->second->setText(message.value_or(QString()));
    found->second->setVisible(message.has_value());
}

QLabel* ReaderDetailViewController::addDetailLabel(const QString& text, const QFont& labelFont,
                                                   QPalette::ColorRole color, const QString& name,
                                                   qsizetype longest) {
    ReaderDetailText* shown = boundedDetailText(text, longest, name, labelFont, color, document_);
    stack_->addWidget(shown);
    // The stack holds the surrounding ReaderDetailText, while callers get the label inside it; for
    // the title that label becomes firstDetailControl_.
    return shown->label();
}

void ReaderDetailViewController::addDetailImage(const ChannelURL& url, const QString& title) {
    if (!placement_) {
        return;
    }
    // The loader is passed on at this point, so one set later with setImageLoader serves the
    // images built after that.
    auto* media = new ReaderDetailMediaView(placement_->id(), url, title, imageLoader_,
                                            styleFor(interface_).imageMaximumHeight, document_);
    stack_->addWidget(media);
}

void ReaderDetailViewController::runOpenURL(const ChannelURL& url) {
    if (openURL_) {
        openURL_(url);
    }
}

void ReaderDetailViewController::runCopyURL(const ChannelURL& url) {
    if (copyURL_) {
        copyURL_(url);
    }
}

// Puts the address, the button and the error line into one widget, so the stack treats them as a
// single entry with its own closer spacing of 10 instead of 16. The closures copy the address, as
// the caller's optional ends before they run.
void ReaderDetailViewController::buildLinkSection(const ChannelURL& url) {
    QPointer<ReaderDetailViewController> pane(this);
    auto* group = new QWidget(document_);
    group->setObjectName(u"link-section"_s);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* address = new ReaderURLTextView(url, [pane, url]() {
        if (pane) {
            pane->runOpenURL(url);
        }
    });
    address->setObjectName(u"destination-url"_s);
    // Makes the view emit customContextMenuRequested instead of handling the menu itself.
    address->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(address, &QWidget::customContextMenuRequested, this,
            [this, address, url](const QPoint& position) {
                QMenu* menu = linkContextMenu(url);
                // The menu has no parent and popup returns at once, so closing is what releases
                // it.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(address->mapToGlobal(position));
            });
    layout->addWidget(address);

    auto* open = new ReaderActionButton(u"Open in Browser"_s, [pane, url]() {
        if (pane) {
            pane->runOpenURL(url);
        }
    });
    open->setObjectName(u"open-in-browser"_s);
    const QString title = placement_ ? placement_->title() : u"Link"_s;
    open->setAccessibleName(u"Open "_s + accessibleText(title) + u" in Browser"_s);
    open->setEnabled(canOpenInBrowser(url));
    layout->addWidget(open, 0, Qt::AlignLeft);

    QLabel* error = wrappingDetailLabel(QString(), paneFont(12), QPalette::PlaceholderText, group);
    error->setObjectName(u"link-open-error"_s);
    // An explicit hide survives the later show of the surrounding group, so the line stays out of
    // sight until a message arrives.
    error->hide();
    layout->addWidget(error);
    // If the same address gets a second section, the later label takes over the entry.
    errorLabels_.insert_or_assign(url, QPointer<QLabel>(error));

    stack_->addWidget(group);
}

// Both entries have the menu as parent and are deleted with it. They hold the pane weakly because
// the menu can outlive it.
QMenu* ReaderDetailViewController::linkContextMenu(const ChannelURL& url) {
    QPointer<ReaderDetailViewController> pane(this);
    auto* menu = new QMenu;
    menu->setObjectName(u"link-context-menu"_s);
    const bool openable = canOpenInBrowser(url);
    auto* open = new ReaderClosureMenuItem(
        u"Open in Browser"_s,
        [pane, url]() {
            if (pane) {
                pane->runOpenURL(url);
            }
        },
        menu);
    auto* copy = new ReaderClosureMenuItem(
        u"Copy Link"_s,
        [pane, url]() {
            if (pane) {
                pane->runCopyURL(url);
            }
        },
        menu);
    open->setEnabled(openable);
    copy->setEnabled(openable);
    menu->addAction(open);
    menu->addAction(copy);
    return menu;
}

// A field ends in one of three forms: a captioned link section, an image, or a row of name and
// value. A url or image field whose value is not a string or does not parse falls through to the
// row, so its content still shows as text.
void ReaderDetailViewController::addFieldRow(const ChannelPresentedField& presented) {
    const ChannelField& field = *presented.field;
    const JSONValue& value = presented.value;
    // Only addresses and images are read as addresses; a long text is never parsed as one.
    const bool addressed =
        field.kind == ChannelFieldKind::url || field.kind == ChannelFieldKind::image;
    const std::optional<ChannelURL> url =
        addressed && value.isString() ? ChannelURL::parse(value.toString()) : std::nullopt;
    if (field.kind == ChannelFieldKind::url && url) {
        addDetailLabel(field.name, paneFont(12), QPalette::PlaceholderText, {}, longestShownName);
        buildLinkSection(*url);
        return;
    }
    if (field.kind == ChannelFieldKind::image && url) {
        addDetailImage(*url, field.name);
        return;
    }
    const bool longText = field.kind == ChannelFieldKind::longText;
    auto* row = new QWidget(document_);
    row->setObjectName(u"record-field-row-"_s + field.key);
    // The two layouts are different pointer types, so the conditional needs both cast to their
    // common base.
    QBoxLayout* layout = longText ? static_cast<QBoxLayout*>(new QVBoxLayout(row))
                                  : static_cast<QBoxLayout*>(new QHBoxLayout(row));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A name beside its value has no room for more than its start.
    QLabel* name = wrappingDetailLabel(textStart(field.name, longestShownName), paneFont(12),
                                       QPalette::PlaceholderText, row);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    ReaderDetailText* shown =
        detailValue(field.kind, value, longestShownText, u"record-field-"_s + field.key,
                    paneFont(styleFor(interface_).bodySize), row);
    shown->label()->setAccessibleName(accessibleText(field.name));
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    shown->label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only side-by-side rows fix the name's width, which lines their values up in one column;
    // above a long text the name may use the full width.
    if (!longText) {
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        name->setFixedWidth(fieldNameWidth);
    }
    layout->addWidget(name);
    layout->addWidget(shown, 1);
    stack_->addWidget(row);
}

} // namespace orrisweave
