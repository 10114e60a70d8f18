#include "app/interface-views/map_panel_view.h"

#include "app/collections/reader_detail_text.h"
#include "app/interface-views/map_pin_cell_delegate.h"
#include "app/interface-views/map_pin_list_model.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_flipped_view.h"
#include "app/shell/reader_focused_item_view.h"
#include "app/shell/reader_text_size.h"
#include "core/model/canonical_text.h"

#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

QFont panelFont(int base, QFont::Weight weight = QFont::Normal) {
    QFont font = readerFont(base);
    font.setWeight(weight);
    return font;
}

// The pin list. Moving in it with the keyboard chooses no pin: Return does, as a click does.
class PinListView final : public ReaderFocusedItemView<QListView> {
public:
    using ReaderFocusedItemView<QListView>::ReaderFocusedItemView;

    bool isMovingByKey() const { return movingByKey_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        movingByKey_ = true;
        ReaderFocusedItemView<QListView>::keyPressEvent(event);
        movingByKey_ = false;
    }

private:
    bool movingByKey_ = false;
};

// A one-line label that cuts its text at the end with an ellipsis instead of growing.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(40, QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainTextLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wraps at the width it is given rather than asking for its text's width, and is as tall as
    // its text needs at that width.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    label->setMinimumWidth(1);
    return label;
}

// A button that sends one of the panel's requests; it holds the panel weakly.
QPushButton* panelButton(const QString& title, const QString& name, MapPanelView* panel,
                         void (MapPanelView::*request)(), QWidget* parent) {
    auto* button = new ReaderActionButton(
        title,
        [panel = QPointer<MapPanelView>(panel), request] {
            if (panel) {
                Q_EMIT(panel->*request)();
            }
        },
        parent);
    button->setObjectName(name);
    button->setAccessibleName(title);
    // Outside a dialog a push button answers only Space; "Back to pins" has the focus after a
    // pin is chosen, and Return should press it too.
    button->setAutoDefault(true);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

} // namespace

MapPanelView::MapPanelView(QWidget* parent) : QFrame(parent) {
    setObjectName(u"map-panel"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    resize(defaultWidth, defaultHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    buildHeading(stack);
    buildBackgroundRow(stack);

    backButton_ = panelButton(u"Back to pins"_s, u"map-back-to-pins"_s, this,
                              &MapPanelView::backRequested, this);
    // As wide as the panel, like everything in its column.
    backButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    backButton_->setVisible(false);
    stack->addWidget(backButton_);

    body_ = new QWidget(this);
    bodyLayout_ = new QGridLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    buildList();
    buildDetail();
    buildEmptyState();
    stack->addWidget(body_, 1);

    showState(nullptr, ChannelMapReaderState{}, false);
}

MapPanelView::~MapPanelView() = default;

void MapPanelView::buildHeading(QVBoxLayout* stack) {
    heading_ = new ElidingLabel(this);
    heading_->setObjectName(u"map-panel-heading"_s);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setText(u"Map"_s);
    heading_->setFont(panelFont(15, QFont::DemiBold));
    stack->addWidget(heading_);
}

void MapPanelView::buildBackgroundRow(QVBoxLayout* stack) {
    backgroundRow_ = new QWidget(this);
    backgroundRow_->setObjectName(u"map-background-row"_s);
    auto* row = new QVBoxLayout(backgroundRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    backgroundStatus_ = wrappingLabel(
        u"Map background unavailable. Pin content is still available."_s, backgroundRow_);
    backgroundStatus_->setObjectName(u"map-background-status"_s);
    backgroundStatus_->setFont(panelFont(12));
    row->addWidget(backgroundStatus_);
    backgroundRetry_ = panelButton(u"Retry"_s, u"map-background-retry"_s, this,
                                   &MapPanelView::retryBackgroundRequested, backgroundRow_);
    row->addWidget(backgroundRetry_, 0, Qt::AlignLeft);
    backgroundRow_->setVisible(false);
    stack->addWidget(backgroundRow_);
}

void MapPanelView::buildList() {
    model_ = new MapPinListModel(this);
    auto* list = new PinListView(body_);
    pinList_ = list;
    pinList_->setObjectName(u"map-pin-list"_s);
    pinList_->setAccessibleName(u"Map pins in authored order"_s);
    pinList_->setModel(model_);
    pinList_->setPalette(withReadableSelectedText(pinList_->palette()));
    pinList_->setItemDelegate(new MapPinCellDelegate(panelFont(13), pinList_));
    pinList_->setUniformItemSizes(true);
    pinList_->setSelectionMode(QAbstractItemView::SingleSelection);
    pinList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    pinList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pinList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pinList_->setFrameShape(QFrame::NoFrame);
    pinList_->viewport()->setAutoFillBackground(false);
    pinList_->setAttribute(Qt::WA_TranslucentBackground);
    pinList_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const auto pinAt = [this](const QModelIndex& index) {
        return index.data(MapPinListModel::PinIDRole).toUuid();
    };
    connect(pinList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, list, pinAt] {
                if (selectingRow_ || list->isMovingByKey()) {
                    return;
                }
                const QModelIndexList rows = pinList_->selectionModel()->selectedRows();
                if (rows.size() == 1) {
                    Q_EMIT pinRowSelected(pinAt(rows.first()));
                }
            });
    connect(pinList_, &QListView::clicked, this,
            [this, pinAt](const QModelIndex& index) { Q_EMIT pinRowClicked(pinAt(index)); });
    // Return on the current row is the keyboard's click: it opens that pin's detail, also when
    // the pin is already the selected one.
    pinList_->installEventFilter(this);
    bodyLayout_->addWidget(pinList_, 0, 0);
}

bool MapPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pinList_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = pinList_->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && current.isValid()) {
            Q_EMIT pinRowClicked(current.data(MapPinListModel::PinIDRole).toUuid());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void MapPanelView::buildDetail() {
    detailScrollView_ = new ReaderDetailScrollView(body_);
    detailScrollView_->setObjectName(u"map-pin-detail"_s);
    detailScrollView_->setFrameShape(QFrame::NoFrame);
    detailScrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailScrollView_->viewport()->setAutoFillBackground(false);

    detailDocument_ = new ReaderFlippedView;
    detailDocument_->setAutoFillBackground(false);
    detailStack_ = new QVBoxLayout(detailDocument_);
    detailStack_->setObjectName(u"map-pin-detail-stack"_s);
    detailStack_->setContentsMargins(2, 8, 8, 16);
    detailStack_->setSpacing(12);
    detailScrollView_->setWidget(detailDocument_);
    // Until the panel is laid out; then the document follows the visible width.
    detailScrollView_->setDocumentWidth(defaultWidth - 2 * 12 - 20);
    bodyLayout_->addWidget(detailScrollView_, 0, 0);
}

void MapPanelView::buildEmptyState() {
    emptyStack_ = new QWidget(body_);
    emptyStack_->setObjectName(u"map-empty-stack"_s);
    auto* column = new QVBoxLayout(emptyStack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* text = wrappingLabel(u"There are no pins yet."_s, emptyStack_);
    text->setObjectName(u"map-empty-state"_s);
    column->addWidget(text);
    refreshButton_ = panelButton(u"Refresh Channel"_s, u"map-empty-refresh"_s, this,
                                 &MapPanelView::refreshChannelRequested, emptyStack_);
    column->addWidget(refreshButton_, 0, Qt::AlignLeft);
    // The empty state sits at the top of the body rather than filling it.
    bodyLayout_->addWidget(emptyStack_, 0, 0, Qt::AlignTop);
}

void MapPanelView::showState(const ChannelMapPresentation* presentation,
                             const ChannelMapReaderState& state, bool backgroundUnavailable) {
    heading_->setText(presentation ? presentation->name : u"Map"_s);
    heading_->update();
    // Names the popover that shows the panel.
    setWindowTitle(accessibleText(heading_->text()));
    const bool hasPins = presentation && !presentation->pins.empty();
    backgroundRow_->setVisible(backgroundUnavailable);
    backButton_->setVisible(state.showingDetail);
    pinList_->setVisible(!state.showingDetail && hasPins);
    detailScrollView_->setVisible(state.showingDetail);
    emptyStack_->setVisible(presentation && !hasPins && !state.showingDetail);
}

void MapPanelView::setPins(std::vector<ChannelMapPin> pins) {
    model_->setPins(std::move(pins));
}

void MapPanelView::selectPinRow(const std::optional<QUuid>& pinID) {
    const std::optional<int> row = pinID ? model_->rowOf(*pinID) : std::nullopt;
    selectingRow_ = true;
    if (row) {
        pinList_->selectionModel()->setCurrentIndex(model_->index(*row),
                                                    QItemSelectionModel::ClearAndSelect);
    } else {
        pinList_->selectionModel()->clearSelection();
    }
    selectingRow_ = false;
}

std::optional<QUuid> MapPanelView::selectedPinRow() const {
    const QModelIndexList rows = pinList_->selectionModel()->selectedRows();
    if (rows.size() != 1) {
        return std::nullopt;
    }
    return rows.first().data(MapPinListModel::PinIDRole).toUuid();
}

void MapPanelView::scrollToPinRow(const QUuid& pinID) {
    if (const std::optional<int> row = model_->rowOf(pinID)) {
        pinList_->scrollTo(model_->index(*row), QAbstractItemView::EnsureVisible);
    }
}

double MapPanelView::listOffset() const {
    return pinList_->verticalScrollBar()->value();
}

void MapPanelView::setListOffset(double offset) {
    // The list lays out its rows lazily; the scroll range is right only after that.
    pinList_->doItemsLayout();
    QScrollBar* bar = pinList_->verticalScrollBar();
    bar->setValue(std::clamp(int(std::lround(offset)), bar->minimum(), bar->maximum()));
}

double MapPanelView::detailOffset() const {
    return detailScrollView_->verticalScrollBar()->value();
}

void MapPanelView::clearDetail() {
    while (QLayoutItem* item = detailStack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void MapPanelView::addDetailLabel(const QString& text, qsizetype longest, int baseSize,
                                  bool semibold, const QString& name) {
    // A publisher's text can be long: its start shows, the whole a button away.
    ReaderDetailText* shown = boundedDetailText(
        text, longest, name, panelFont(baseSize, semibold ? QFont::DemiBold : QFont::Normal),
        QPalette::WindowText, detailDocument_);
    detailStack_->addWidget(shown);
    // A layout shows the widgets added to a visible parent only from the event loop; the detail
    // is measured before that, so the text shows at once.
    shown->show();
}

void MapPanelView::showDetail(const ChannelMapPin* pin) {
    const int rememberedOffset = detailScrollView_->verticalScrollBar()->value();
    const QString rememberedIdentifier = detailIdentifier_;
    clearDetail();
    if (pin == nullptr) {
        return;
    }
    detailIdentifier_ = pin->id.toString(QUuid::WithoutBraces).toUpper();
    addDetailLabel(pin->title, longestShownName, 20, true, u"map-pin-title"_s);
    const auto addOptional = [this](const std::optional<QString>& text, const QString& name) {
        if (text && !isBlank(*text)) {
            addDetailLabel(*text, longestShownText, 14, false, name);
        }
    };
    addOptional(pin->subtitle, u"map-pin-subtitle"_s);
    addOptional(pin->address, u"map-pin-address"_s);
    addOptional(pin->description, u"map-pin-description"_s);
    // Coordinates are numbers for machines as much as for people: never the user's locale.
    addDetailLabel(QString::asprintf("%.6f, %.6f", pin->latitude, pin->longitude), longestShownText,
                   12, false, u"map-pin-coordinate"_s);
    // The texts stand at the top. (An aligned layout would size them by their hints, which are
    // for the width they had, not the one they get.)
    detailStack_->addStretch(1);

    // Lay the panel and the new document out now, so that the scroll range fits the document
    // before the position is set.
    layout()->activate();
    detailStack_->activate();
    detailScrollView_->setDocumentWidth(detailScrollView_->documentWidth());
    QScrollBar* bar = detailScrollView_->verticalScrollBar();
    bar->setValue(rememberedIdentifier == detailIdentifier_ ? rememberedOffset : 0);
}

} // namespace orrisweave
