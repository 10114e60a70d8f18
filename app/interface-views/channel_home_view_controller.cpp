#include "app/interface-views/channel_home_view_controller.h"

#include "app/collections/reader_image_loader.h"
#include "app/collections/reader_image_view.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_text_line.h"
#include "core/model/uuid_text.h"
#include "core/reading/event_date_formatter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

constexpr int pageMargin = 32;
constexpr int maximumColumnWidth = 720;
constexpr int iconSize = 48;
constexpr int iconPixelSize = 64;

QString formattedDate(Instant moment) {
    const ChannelEventDateFormatter formatter(QLocale(), QTimeZone::systemTimeZone(),
                                              ChannelEventDateFormatter::Style::medium,
                                              ChannelEventDateFormatter::Style::shortStyle,
                                              ChannelEventDateFormatter::Calendar::localeDefault);
    return formatter.string(moment);
}

// Publisher texts can run to a megabyte; a wrapped label lays out all it holds, so the page shows
// the start of a text that long (more than a window shows at once) and ends it with an ellipsis.
// Names, set large, get less room than the texts below them.
constexpr qsizetype longestShownText = 2048;
constexpr qsizetype longestShownName = 512;

// A label wraps only between words; a word longer than the column would run past its edge. A
// zero-width space after every so many characters of a word lets it break there, unseen.
constexpr qsizetype longestUnbrokenRun = 24;

QString breakableWords(const QString& text) {
    QString shown;
    shown.reserve(text.size() + text.size() / longestUnbrokenRun);
    qsizetype run = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text.at(index);
        shown.append(character);
        run = character.isSpace() ? 0 : run + 1;
        const bool joinsNext =
            character.isHighSurrogate() || (index + 1 < text.size() && text.at(index + 1).isMark());
        if (run >= longestUnbrokenRun && !joinsNext) {
            shown.append(u'\u200B');
            run = 0;
        }
    }
    return shown;
}

QString shownText(const QString& text, qsizetype longest = longestShownText) {
    return breakableWords(textStart(text, longest));
}

// Every line of the page stands at the edge the page starts at, whatever the script of its text,
// so a Channel written right to left reads down one edge, its English labels included.
Qt::Alignment pageAlignment(Qt::LayoutDirection page) {
    return Qt::AlignAbsolute | Qt::AlignVCenter |
           (page == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
}

QLabel* pageLabel(const QString& text, const QString& identifier, Qt::LayoutDirection page,
                  qsizetype longest = longestShownText) {
    QLabel* label = plainTextLabel(shownText(text, longest));
    label->setObjectName(identifier);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(accessibleText(text));
    label->setAlignment(pageAlignment(page));
    return label;
}

// The Channel's name, wrapped onto as many lines as a long name takes, at most ten; only a name
// longer than that ends on the tenth in an ellipsis. The label shows only the lines that fit its
// width, so a line is never cut through, and the name stays selectable.
class HomeTitleLabel final : public QLabel {
public:
    static constexpr int longestShownLines = 10;

    explicit HomeTitleLabel(const QString& name)
        : name_(shownText(name, longestShownName)), toolTip_(plainToolTip(name)),
          isCut_(name.size() > longestShownName) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setText(name_);
        showToolTip(isCut_);
    }

    int heightForWidth(int width) const override {
        const QMargins margins = contentsMargins();
        const int textWidth = std::max(1, width - margins.left() - margins.right());
        // Layouts ask again and again for the same few widths while the page is built.
        if (const auto known = heights_.constFind(textWidth); known != heights_.cend()) {
            return *known + margins.top() + margins.bottom();
        }
        QTextDocument document;
        lay(document, shownLines(textWidth), textWidth);
        const int height = int(std::ceil(document.size().height()));
        remember(heights_, textWidth, height);
        return height + margins.top() + margins.bottom();
    }

    QSize sizeHint() const override {
        const QSize hint = QLabel::sizeHint();
        return {hint.width(), heightForWidth(hint.width())};
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            heights_.clear();
            lines_.clear();
        }
        QLabel::changeEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString lines = shownLines(std::max(1, contentsRect().width()));
        if (lines != text()) {
            setText(lines);
        }
        showToolTip(isCut_ || lines != name_);
    }

private:
    // As the label lays its text out: no margin, wrapped at word boundaries.
    void lay(QTextDocument& document, const QString& text, int width) const {
        document.setDefaultFont(font());
        document.setDocumentMargin(0);
        QTextOption wrapping = document.defaultTextOption();
        wrapping.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(wrapping);
        document.setPlainText(text);
        document.setTextWidth(width);
        // Lays the lines out now: the document does it only when first asked for a size.
        document.size();
    }

    // The name as far as the lines allowed at `width` go, the last ending in an ellipsis when
    // more would follow. Line breaks in the name start lines of their own.
    QString shownLines(int width) const {
        if (const auto known = lines_.constFind(width); known != lines_.cend()) {
            return *known;
        }
        QString lines = wrappedLines(width);
        remember(lines_, width, lines);
        return lines;
    }

    // A window resized by dragging passes through many widths: only the latest few are kept.
    template <typename Value>
    static void remember(QHash<int, Value>& known, int width, Value value) {
        if (known.size() >= 32) {
            known.clear();
        }
        known.insert(width, std::move(value));
    }

    QString wrappedLines(int width) const {
        QTextDocument document;
        lay(document, name_, width);
        int lines = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const int count = layout ? layout->lineCount() : 0;
            if (lines + count < longestShownLines ||
                (lines + count == longestShownLines && !block.next().isValid())) {
                lines += count;
                continue;
            }
            const qsizetype lastStart =
                block.position() + layout->lineAt(longestShownLines - 1 - lines).textStart();
            QString rest = name_.mid(lastStart);
            for (QChar& character : rest) {
                if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator ||
                    character == QChar::ParagraphSeparator) {
                    character = u' ';
                }
            }
            rest.remove(u'\u200B');
            return name_.first(lastStart) +
                   QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width);
        }
        return name_;
    }

    // A name cut short shows whole in the tool tip, as far as a tool tip goes.
    void showToolTip(bool cut) {
        const QString tip = cut ? toolTip_ : QString();
        if (tip != toolTip()) {
            setToolTip(tip);
        }
    }

    QString name_;
    QString toolTip_;
    bool isCut_;
    // By text width, for the label's font.
    mutable QHash<int, int> heights_;
    mutable QHash<int, QString> lines_;
};

QFont sizedFont(int pixelSize, QFont::Weight weight) {
    QFont font = QWidget().font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

ChannelHomeViewController::ChannelHomeViewController(QWidget* parent)
    : QWidget(parent), loader_(sharedImageLoader()) {
    setObjectName(u"channel-home"_s);
    scroll_ = new QScrollArea(this);
    QScrollArea* scroll = scroll_;
    // The page itself is a stop (the keys scroll it): a screen reader names it.
    scroll->setAccessibleName(u"Home"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll);

    // The column keeps its margins and grows to at most 720 px; wider windows leave space after it.
    document_ = new QWidget;
    auto* documentLayout = new QHBoxLayout(document_);
    documentLayout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    auto* column = new QWidget;
    column->setMaximumWidth(maximumColumnWidth);
    stack_ = new QVBoxLayout(column);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(16);
    stack_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    documentLayout->addWidget(column, 1, Qt::AlignTop);
    documentLayout->addStretch(0);
    scroll->setWidget(document_);

    icon_ = new ReaderImageView(u"network-wireless"_s);
    icon_->setObjectName(u"channel-home-icon"_s);
    icon_->setFixedSize(iconSize, iconSize);
}

ChannelHomeViewController::~ChannelHomeViewController() {
    // The icon view is reused across pages; it is deleted here unless a page still holds it.
    if (icon_->parent() == nullptr) {
        delete icon_;
    }
}

void ChannelHomeViewController::clearPage() {
    if (icon_->parent() != nullptr) {
        icon_->setParent(nullptr);
    }
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void ChannelHomeViewController::addText(const QString& text, const QString& identifier) {
    stack_->addWidget(pageLabel(text, identifier, document_->layoutDirection()));
}

void ChannelHomeViewController::showChannel(ChannelSnapshotPtr snapshot) {
    snapshot_ = std::move(snapshot);
    clearPage();
    const ChannelMetadata& channel = snapshot_->channel;
    // The page reads in the direction of the Channel's name: a right-to-left Channel has its icon
    // on the right, the name beside it, and every line from the right edge.
    const Qt::LayoutDirection direction = textDirection(channel.name);
    document_->setLayoutDirection(direction);

    QLabel* heading = pageLabel(u"Home"_s, u"channel-home-heading"_s, direction);
    heading->setForegroundRole(QPalette::PlaceholderText);
    stack_->addWidget(heading);

    auto* titleRow = new QWidget;
    titleRow->setObjectName(u"channel-home-title-row"_s);
    auto* rowLayout = new QHBoxLayout(titleRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(16);
    icon_->setActive(true);
    icon_->showImage(channel.id, channel.iconURL, iconPixelSize, loader_);
    rowLayout->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* title = new HomeTitleLabel(channel.name);
    title->setObjectName(u"channel-home-title"_s);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    title->setAccessibleName(accessibleText(channel.name));
    title->setFont(sizedFont(26, QFont::DemiBold));
    title->setAlignment(pageAlignment(direction));
    rowLayout->addWidget(title, 1, Qt::AlignVCenter);
    stack_->addWidget(titleRow);

    if (channel.summary && !channel.summary->trimmed().isEmpty()) {
        addText(*channel.summary, u"channel-home-about"_s);
    }
    if (channel.ownerHandle) {
        addText(u"Owner: @"_s + *channel.ownerHandle, u"channel-home-owner"_s);
    }
    if (channel.createdAt) {
        addText(u"Created: "_s + formattedDate(*channel.createdAt), u"channel-home-created"_s);
    }
    if (channel.updatedAt) {
        addText(u"Last updated: "_s + formattedDate(*channel.updatedAt), u"channel-home-updated"_s);
    }
    if (snapshot_->views.empty()) {
        addText(u"This Channel has no interfaces yet."_s, u"channel-home-empty"_s);
    } else {
        QLabel* interfaces = pageLabel(u"Interfaces"_s, u"channel-home-interfaces"_s, direction);
        interfaces->setFont(sizedFont(14, QFont::DemiBold));
        stack_->addWidget(interfaces);
        for (qsizetype index = 0; index < qsizetype(snapshot_->views.size()); ++index) {
            const ChannelView& view = snapshot_->views[std::size_t(index)];
            // A button reads "&" as the mark of a keyboard mnemonic; the name shows as written.
            QString shownName = shownText(view.name, longestShownName);
            shownName.replace(u'&', u"&&"_s);
            auto* button =
                new ReaderActionButton(shownName, [this, index] { openInterface(index); });
            button->setObjectName(u"channel-home-interface-"_s + upperCaseUUIDText(view.id));
            button->setAccessibleName(accessibleText(view.name));
            // Outside a dialog a push button answers only Space; Return should open too.
            button->setAutoDefault(true);
            stack_->addWidget(button, 0, Qt::AlignLeft);
        }
    }
    icon_->updateImageVisibility();
    settleLayout();
}

// Rows added to a shown page would show on the next turn of the event loop, laid out into the
// height the page had before, squeezed (the name's row to a sliver) until the scroll area grows
// the page a turn later. Laying the page out now, at its new height, shows every row whole.
void ChannelHomeViewController::settleLayout() {
    if (!isVisible()) {
        return;
    }
    for (int index = 0; index < stack_->count(); ++index) {
        if (QWidget* row = stack_->itemAt(index)->widget()) {
            row->show();
        }
    }
    stack_->activate();
    document_->layout()->activate();
    // The scroll area sizes the page to the height its width needs when asked to lay out.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
}

void ChannelHomeViewController::openInterface(qsizetype index) {
    if (!snapshot_ || index < 0 || index >= qsizetype(snapshot_->views.size())) {
        return;
    }
    const std::shared_ptr<ChannelInterfaceSelecting> manager = manager_.lock();
    if (!manager) {
        return;
    }
    try {
        manager->selectChannel(snapshot_->channel.id, snapshot_->views[std::size_t(index)].id);
    } catch (const DescribedError& error) {
        manager->presentError(error);
    }
}

void ChannelHomeViewController::pruneState(const QSet<QUuid>& listedChannelIDs) {
    if (snapshot_ && !listedChannelIDs.contains(snapshot_->channel.id)) {
        snapshot_.reset();
        clearPage();
    }
}

void ChannelHomeViewController::deactivateSurface() {
    icon_->setActive(false);
    icon_->updateImageVisibility();
}

} // namespace orrisweave
