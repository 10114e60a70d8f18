/*
 * Turns one agenda row into up to four lines of text and shows them in stacked labels. The static
 * functions work out the strings from the row and need no cell, so the agenda model can answer its
 * text roles with them. configure() puts the same strings into the labels, the tool tip and the
 * accessible name. Since a cell passes from row to row, configure() first resets each label and
 * then fills in just what the new row has.
 */
#include "app/interface-views/event_agenda_cell.h"

#include "app/shell/accessible_text_change.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_text_size.h"
#include "core/model/uuid_text.h"

#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int sideInset = 12;
constexpr int lineSpacing = 4;
const QString separator = u" \u00B7 "_s;

// One line of plain text that ends in an ellipsis when it does not fit, instead of widening the
// list.
class LineLabel final : public QLabel {
public:
    // With the Ignored policy the layout disregards how wide the text is, so a long line takes the
    // width it is given; Fixed keeps its height at the size hint.
    explicit LineLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    // The text is shortened only as it is painted, against the current width. text() keeps the
    // full string, which the delegate reads to do its own drawing.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// Leaves the label empty, hidden and without an object name, so the caller must show it again.
// Without this a section would keep the date line and the "event-date-" name of the event shown
// before it.
void restyle(QLabel* label, int baseSize, QFont::Weight weight, QPalette::ColorRole colour) {
    QFont font = readerFont(baseSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setForegroundRole(colour);
    label->setObjectName(QString());
    label->clear();
    label->hide();
}

QString presentText(const std::optional<QString>& text) {
    return text.value_or(QString());
}

} // namespace

QString EventAgendaCell::Texts::joined() const {
    QStringList lines;
    for (const QString* line : {&date, &title, &schedule, &metadata}) {
        if (!line->isEmpty()) {
            lines.append(*line);
        }
    }
    return lines.join(u'\n');
}

EventAgendaCell::EventAgendaCell(QWidget* parent)
    : QWidget(parent), date_(new LineLabel(this)), title_(new LineLabel(this)),
      schedule_(new LineLabel(this)), metadata_(new LineLabel(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(sideInset, 0, sideInset, 0);
    stack->setSpacing(lineSpacing);
    // The row decides the height: a cell that last showed four lines must still fit a section.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    // Equal stretches above and below centre the lines. Hidden labels take up no room, so a
    // section's lone title sits in the middle of its row.
    stack->addStretch(1);
    for (QLabel* label : {date_, title_, schedule_, metadata_}) {
        stack->addWidget(label);
    }
    stack->addStretch(1);
}

EventAgendaCell::Texts EventAgendaCell::texts(const ChannelAgendaRow& row, const QLocale& locale) {
    const ChannelEventPlacement* placement = row.event();
    if (!placement) {
        return {QString(), titleText(row), QString(), QString()};
    }
    const ChannelEvent& event = placement->event;
    Texts texts;
    texts.title = titleText(row);
    const ChannelEventDate day = event.schedule.startDay(event.timeZone);
    texts.date = day.localizedText(locale) + separator + event.timeZoneID;
    texts.schedule = event.schedule.agendaText(locale, event.timeZone);
    // Missing and empty parts are dropped before joining, so the separator stands only between two
    // texts: "Hall" and "Talk" give "Hall · Talk", while "Hall" alone stays "Hall".
    QStringList metadata;
    for (const QString& part : {presentText(event.location), presentText(event.eventType)}) {
        if (!part.isEmpty()) {
            metadata.append(part);
        }
    }
    texts.metadata = metadata.join(separator);
    return texts;
}

QString EventAgendaCell::titleText(const ChannelAgendaRow& row) {
    const ChannelEventPlacement* placement = row.event();
    if (!placement) {
        return row.sectionTitle().value_or(QString());
    }
    const ChannelEvent& event = placement->event;
    return event.canceled ? event.name + separator + u"Canceled"_s : event.name;
}

QString EventAgendaCell::rowIdentifier(const ChannelAgendaRow& row) {
    const ChannelEventPlacement* placement = row.event();
    return placement ? u"event-"_s + upperCaseUUIDText(placement->id.placementID) : QString();
}

void EventAgendaCell::configure(const ChannelAgendaRow& row) {
    restyle(date_, 12, QFont::Normal, QPalette::PlaceholderText);
    restyle(title_, 13, QFont::DemiBold, QPalette::WindowText);
    restyle(schedule_, 12, QFont::Normal, QPalette::PlaceholderText);
    restyle(metadata_, 12, QFont::Normal, QPalette::PlaceholderText);
    // The title is the one line both kinds of row show; the other three stay hidden unless the
    // event branch shows them.
    title_->show();

    const Texts lines = texts(row, QLocale());
    if (const ChannelEventPlacement* placement = row.event()) {
        title_->setText(lines.title);
        date_->setText(lines.date);
        date_->setObjectName(u"event-date-"_s + upperCaseUUIDText(placement->id.placementID));
        date_->show();
        schedule_->setText(lines.schedule);
        schedule_->show();
        metadata_->setText(lines.metadata);
        metadata_->setVisible(!lines.metadata.isEmpty());
    } else {
        // Replaces the 13 point DemiBold font that restyle() has just given the title, so this
        // must come after it.
        QFont font = readerFont(14);
        font.setWeight(QFont::Bold);
        title_->setFont(font);
        title_->setText(lines.title);
    }
    const QString summary = lines.joined();
    setPlainToolTip(*this, summary);
    changeAccessibleName(*this, accessibleText(summary));
    setObjectName(rowIdentifier(row));
}

} // namespace orrisweave
