#pragma once

#include "core/reading/event_agenda.h"

#include <QLocale>
#include <QString>
#include <QWidget>

class QLabel;

namespace orrisweave {

// The row of the Events agenda. An event shows four lines: its day and zone, its name (with
// " · Canceled" when it is called off), its time, and its location and type; a section shows
// only its title, in bold. One cell is configured again for every row it stands for, so
// configure() sets everything it shows.
class EventAgendaCell final : public QWidget {
    Q_OBJECT

public:
    // The four lines of a row, empty where the row shows nothing.
    struct Texts {
        QString date;
        QString title;
        QString schedule;
        QString metadata;

        // The non-empty lines joined by line feeds: the row's tool tip and accessible name.
        QString joined() const;
    };

    explicit EventAgendaCell(QWidget* parent = nullptr);

    // The lines of `row` in `locale`; the event's own zone places its day and times.
    static Texts texts(const ChannelAgendaRow& row, const QLocale& locale);
    // The title line alone: the section title, or the event's name with its cancelled mark.
    static QString titleText(const ChannelAgendaRow& row);
    // "event-" and the placement id in upper case for an event row; empty for a section.
    static QString rowIdentifier(const ChannelAgendaRow& row);

    // Shows `row` in the current locale, resetting fonts, colours, visibility and names first.
    void configure(const ChannelAgendaRow& row);

    QLabel* date() const { return date_; }
    QLabel* title() const { return title_; }
    QLabel* schedule() const { return schedule_; }
    QLabel* metadata() const { return metadata_; }

private:
    QLabel* date_;
    QLabel* title_;
    QLabel* schedule_;
    QLabel* metadata_;
};

} // namespace orrisweave
