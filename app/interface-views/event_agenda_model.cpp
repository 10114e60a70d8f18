/*
 * Presents a shared agenda as a flat list and paints its rows. The model swaps the whole agenda at
 * once and takes its texts from EventAgendaCell's static functions. The delegate owns one cell
 * that serves as a layout template: paint() configures it for the row, sizes it to the row's
 * rectangle and then draws each line at the place the layout gave it. The delegate looks rows up
 * by number in the model it was built with, so that model must outlive it and number its rows as
 * the view does.
 */
#include "app/interface-views/event_agenda_model.h"

#include "app/interface-views/event_agenda_cell.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_contrast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace orrisweave {

EventAgendaModel::EventAgendaModel(QObject* parent)
    : QAbstractListModel(parent), agenda_(std::make_shared<const ChannelSnapshotAgenda>()) {}

void EventAgendaModel::setAgenda(std::shared_ptr<const ChannelSnapshotAgenda> agenda) {
    beginResetModel();
    // A null agenda becomes an empty one, as in the constructor, so agenda_ can be dereferenced
    // everywhere without a check.
    agenda_ = agenda ? std::move(agenda) : std::make_shared<const ChannelSnapshotAgenda>();
    endResetModel();
}

const ChannelAgendaRow* EventAgendaModel::row(int index) const {
    // Negative numbers are turned away before the cast, which would make -1 the largest
    // std::size_t.
    return index < 0 ? nullptr : agenda_->row(std::size_t(index));
}

bool EventAgendaModel::isEventRow(int index) const {
    return index >= 0 && agenda_->isEventRow(std::size_t(index));
}

int EventAgendaModel::rowCount(const QModelIndex& parent) const {
    // A list has no child rows, so a valid parent counts none.
    return parent.isValid() ? 0 : int(agenda_->rowCount());
}

QVariant EventAgendaModel::data(const QModelIndex& index, int role) const {
    // Answered before row() is called, since row() would read the event just to tell what kind of
    // row it is.
    if (role == IsEventRole) {
        return index.column() == 0 && index.row() < rowCount() ? QVariant(isEventRow(index.row()))
                                                               : QVariant();
    }
    const ChannelAgendaRow* agendaRow = index.column() == 0 ? row(index.row()) : nullptr;
    if (!agendaRow) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // The title line, which type-to-select matches; only it, as a search reads many rows.
        return EventAgendaCell::titleText(*agendaRow);
    case Qt::ToolTipRole:
        return plainToolTip(EventAgendaCell::texts(*agendaRow, QLocale()).joined());
    case Qt::AccessibleTextRole:
        return EventAgendaCell::texts(*agendaRow, QLocale()).joined();
    case IdentifierRole:
        return EventAgendaCell::rowIdentifier(*agendaRow);
    default:
        return {};
    }
}

Qt::ItemFlags EventAgendaModel::flags(const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= rowCount()) {
        return Qt::NoItemFlags;
    }
    // The table's selectionCommand() relies on the missing selectable flag to keep clicks and
    // paging from selecting a section.
    return isEventRow(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

EventAgendaCellDelegate::EventAgendaCellDelegate(const EventAgendaModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), cell_(std::make_unique<EventAgendaCell>()) {
    cell_->setObjectName(u"event-agenda-cell"_s);
    // Laid out off screen to place the lines the table draws; never shown on screen itself.
    cell_->setAttribute(Qt::WA_DontShowOnScreen);
    // Qt holds back the resize events of a widget until it is shown, so the cell is shown here for
    // resize() in paint() to take effect at once.
    cell_->show();
}

// Defined here because destroying the unique_ptr needs the full EventAgendaCell type, which the
// header only declares.
EventAgendaCellDelegate::~EventAgendaCellDelegate() = default;

void EventAgendaCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const ChannelAgendaRow* row = model_->row(index.row());
    if (!row) {
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws just the row's panel, such as the selection background; the text follows
    // from the cell's labels.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    cell_->configure(*row);
    QPalette palette = option.palette;
    if (option.state.testFlag(QStyle::State_Selected)) {
        const QColor text = selectedTextColour(palette, palette.currentColorGroup());
        // These are the two colour roles configure() gives the labels, so replacing both in this
        // local copy recolours every line and leaves the cell's own palette alone.
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::PlaceholderText, text);
    }
    cell_->resize(option.rect.size());
    // New texts and visibility only schedule a layout for later. Activating it now makes the
    // geometry read below belong to this row and not to the one painted before.
    cell_->layout()->activate();
    // The cell's lines are drawn here rather than through QWidget::render, which draws nothing
    // while the table itself is being rendered into a picture (a window grab).
    painter->save();
    for (const QLabel* line :
         {cell_->date(), cell_->title(), cell_->schedule(), cell_->metadata()}) {
        if (line->isHidden() || line->text().isEmpty()) {
            continue;
        }
        // Label positions are relative to the cell: a line at (12, 40) in a row that starts at (0,
        // 130) is drawn at (12, 170).
        const QRect area = line->geometry().translated(option.rect.topLeft());
        painter->setFont(line->font());
        painter->setPen(palette.color(line->foregroundRole()));
        const QString shown =
            QFontMetrics(line->font()).elidedText(line->text(), Qt::ElideRight, area.width());
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

QSize EventAgendaCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const int height = model_->isEventRow(index.row()) ? EventAgendaModel::eventRowHeight
                                                       : EventAgendaModel::sectionRowHeight;
    return {option.rect.width(), height};
}

} // namespace orrisweave
