/*
 * Checks the events agenda as a list: which rows it has, how keys and clicks move the selection,
 * what each cell says and what is painted. Events become a snapshot, the resolver reads agenda
 * entries from it, and the resulting agenda goes either into the model behind a table or, one row
 * at a time, straight into a cell. The table learns which rows are events through a function it is
 * given, so model and table must agree on that. Texts are compared literally, so the default
 * locale is set before any of them is formatted.
 */
#include "app/interface-views/event_agenda_cell.h"
#include "app/interface-views/event_agenda_model.h"
#include "app/interface-views/event_agenda_table_view.h"
#include "app/shell/reader_contrast.h"
#include "core/model/uuid_text.h"
#include "core/reading/event_resolver.h"
#include "tests/app/interface-views/events_test_support.h"
#include "tests/support/widgets/widget_input.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace events_test;
using testing::at;

// Measured against the fixed time in agendaOf, noon UTC on 1 June 2024, the launch and the talk
// are still to come and the fair is a month past. Three placements therefore fill both sections:
// events in rows 1, 2 and 4, headers in rows 0 and 3.
const Placed launch{uuid(101),
                    {uuid(1001), u"Launch"_s, u"Europe/Paris"_s, u"2024-06-02T09:00:00Z"_s}};
const Placed talk{uuid(102), {uuid(1002), u"Harbour Talk"_s, u"UTC"_s, u"2024-06-03T09:00:00Z"_s}};
const Placed fair{uuid(103), {uuid(1003), u"Old Fair"_s, u"UTC"_s, u"2024-05-01T09:00:00Z"_s}};

// The entries are read from the same snapshot that the agenda is given, so the two cannot
// disagree. The last argument is a fixed moment instead of the clock, which keeps each event in
// its section whenever the tests run.
std::shared_ptr<const ChannelSnapshotAgenda> agendaOf(const std::vector<Placed>& placed) {
    const ChannelSnapshotPtr snapshot = eventsSnapshot(placed);
    return std::make_shared<const ChannelSnapshotAgenda>(
        snapshot,
        std::make_shared<const std::vector<ChannelAgendaEntry>>(
            ChannelEventResolver::readAgendaEntries(*snapshot, viewOf(snapshot, viewA))),
        at(u"2024-06-01T12:00:00Z"));
}

// The agenda [Upcoming, Launch, Harbour Talk, Past, Old Fair] in a shown table.
class AgendaTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(americanEnglish());
        table.setModel(&model);
        table.setItemDelegate(&delegate);
        // The pointer is tested before event() is called because the function may be asked about a
        // row outside the agenda, such as -1.
        table.setEventRow([this](int row) {
            const ChannelAgendaRow* agendaRow = model.row(row);
            return agendaRow && agendaRow->event();
        });
        show({launch, talk, fair});
        // Two headers of 30 pixels and three events of 100 take 360, so a height of 600 shows all
        // five rows without scrolling. The click and drawing tests depend on that.
        table.resize(320, 600);
        ASSERT_TRUE(test_support::showAndExpose(&table));
    }

    void show(const std::vector<Placed>& placed) { model.setAgenda(agendaOf(placed)); }

    // Reads the selection model directly, so that a second selected row shows up here even if
    // selectedRow() names just one.
    QList<int> selectedRows() const {
        QList<int> rows;
        for (const QModelIndex& index : table.selectionModel()->selectedIndexes()) {
            rows.append(index.row());
        }
        return rows;
    }

    // Members are destroyed in reverse order: the table goes first, then the delegate, and last
    // the model that both point to.
    EventAgendaModel model;
    EventAgendaCellDelegate delegate{&model};
    EventAgendaTableView table;
};

TEST_F(AgendaTableTest, ShowsSectionsAndEventsInAgendaOrder) {
    ASSERT_EQ(model.rowCount(), 5);
    const QString expected[] = {u"Upcoming"_s, u"Launch"_s, u"Harbour Talk"_s, u"Past"_s,
                                u"Old Fair"_s};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model.index(row).data().toString(), expected[row]) << row;
    }
    // An event row is identified by its placement, here uuid(101), not by the event record's own
    // uuid(1001). A section gives an empty identifier.
    EXPECT_EQ(model.index(1).data(EventAgendaModel::IdentifierRole).toString(),
              u"event-"_s + upperCaseUUIDText(launch.placementID));
    EXPECT_EQ(model.index(0).data(EventAgendaModel::IdentifierRole).toString(), QString());
}

TEST_F(AgendaTableTest, ArrowKeysMoveBetweenEventRowsOnly) {
    struct Case {
        const char* what;
        std::optional<int> selected;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> expected;
    };
    // Row 3 is a header, so Down from 2 lands on 4 and Up from 4 lands on 2. Nothing wraps: above
    // row 1 there is only a header, and the selection stays. Without a selection, Down starts at
    // the first event and Up at the last.
    const Case cases[] = {
        {"down over a section", 2, Qt::Key_Down, Qt::NoModifier, 4},
        {"down at the last event", 4, Qt::Key_Down, Qt::NoModifier, 4},
        {"up at the first event", 1, Qt::Key_Up, Qt::NoModifier, 1},
        {"up over a section", 4, Qt::Key_Up, Qt::NoModifier, 2},
        {"down without a selection", std::nullopt, Qt::Key_Down, Qt::NoModifier, 1},
        {"up without a selection", std::nullopt, Qt::Key_Up, Qt::NoModifier, 4},
        {"shift does not extend", 1, Qt::Key_Down, Qt::ShiftModifier, 2},
        {"control does not extend", 2, Qt::Key_Up, Qt::ControlModifier, 1},
        {"keypad arrows", 1, Qt::Key_Down, Qt::KeypadModifier, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table.selectOnly(c.selected);
        QTest::keyClick(&table, c.key, c.modifiers);
        EXPECT_EQ(table.selectedRow(), c.expected);
        // Had Shift or Control extended the selection, two rows would be selected here.
        EXPECT_EQ(selectedRows().size(), c.expected ? 1 : 0);
    }
}

TEST_F(AgendaTableTest, ArrowKeysChangeNothingInAnAgendaOfSectionsOnly) {
    // An agenda without events has no rows at all; sections alone come only from a model that
    // says so, which is what the table consults.
    table.setEventRow([](int) { return false; });
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        table.selectOnly(std::nullopt);
        QTest::keyClick(&table, key);
        EXPECT_EQ(table.selectedRow(), std::nullopt);
    }
    // With the function removed there is nothing to step to: Down from row 2 stays there, although
    // the model still has an event in row 4.
    table.setEventRow(nullptr);
    table.selectOnly(2);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.selectedRow(), 2);
}

TEST_F(AgendaTableTest, OtherKeysWorkAsInAListButNeverSelectASection) {
    table.selectOnly(2);
    QTest::keyClick(&table, Qt::Key_End);
    EXPECT_EQ(table.selectedRow(), 4);
    // Home lands on the "Upcoming" header, which cannot be selected: the selection stays.
    QTest::keyClick(&table, Qt::Key_Home);
    EXPECT_EQ(table.selectedRow(), 4);
    // The search goes by the start of the row's text, so "Harb" finds "Harbour Talk" in row 2.
    table.keyboardSearch(u"Harb"_s);
    EXPECT_EQ(table.selectedRow(), 2);
}

TEST_F(AgendaTableTest, SectionRowsAreLowAndCannotBeSelected) {
    // The row rectangles are read below without returning to the event loop, so the layout has to
    // be done by now.
    table.layoutRowsNow();
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool isEvent = model.row(row)->event() != nullptr;
        EXPECT_EQ(table.visualRect(model.index(row)).height(), isEvent ? 100 : 30) << row;
        EXPECT_EQ(model.flags(model.index(row)).testFlag(Qt::ItemIsSelectable), isEvent) << row;
        EXPECT_EQ(table.eventRow()(row), isEvent) << row;
    }
    // Just outside the five rows on either side, the answer is false.
    EXPECT_FALSE(table.eventRow()(-1));
    EXPECT_FALSE(table.eventRow()(5));

    // A click on the header in row 3 neither selects it nor clears row 1. The click on row 4 then
    // shows that clicks do reach the table.
    table.selectOnly(1);
    test_support::clickAt(table.viewport(), table.visualRect(model.index(3)).center());
    EXPECT_EQ(table.selectedRow(), 1);
    test_support::clickAt(table.viewport(), table.visualRect(model.index(4)).center());
    EXPECT_EQ(table.selectedRow(), 4);
}

// Row 0 is the section header, so the single event is row 1. The row is copied out before the
// temporary agenda goes away.
ChannelAgendaRow eventRow(const TestEvent& record, const QUuid& placementID = uuid(150)) {
    return *agendaOf({{placementID, record}})->row(1);
}

TEST(EventAgendaCellTest, ShowsTheDayZoneNameTimeAndDetailsOfAnEvent) {
    QLocale::setDefault(americanEnglish());
    TestEvent record{uuid(1001), u"Launch"_s, u"Europe/Paris"_s, u"2024-06-01T22:30:00Z"_s};
    record.location = u"Quay 4"_s;
    record.eventType = u"talk"_s;
    EventAgendaCell cell;
    cell.configure(eventRow(record));

    // 22:30 UTC is already the next day in Paris.
    EXPECT_EQ(cell.date()->text(), u"Jun 2, 2024 \u00B7 Europe/Paris"_s);
    EXPECT_EQ(cell.date()->objectName(), u"event-date-"_s + upperCaseUUIDText(uuid(150)));
    EXPECT_EQ(cell.title()->text(), u"Launch"_s);
    // Paris is two hours ahead in June: 22:30 becomes 00:30, written as 12:30 AM. The character
    // before AM is a narrow no-break space, which an ordinary space would not match.
    EXPECT_EQ(cell.schedule()->text(), u"12:30\u202FAM CEST"_s);
    EXPECT_EQ(cell.metadata()->text(), u"Quay 4 \u00B7 talk"_s);
    for (QLabel* label : {cell.date(), cell.title(), cell.schedule(), cell.metadata()}) {
        EXPECT_FALSE(label->isHidden()) << label->text().toStdString();
        // Plain text keeps markup in an event's title from being interpreted.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(cell.objectName(), u"event-"_s + upperCaseUUIDText(uuid(150)));
    const QString summary = u"Jun 2, 2024 \u00B7 Europe/Paris\nLaunch\n12:30\u202FAM CEST\n"
                            u"Quay 4 \u00B7 talk"_s;
    EXPECT_EQ(cell.accessibleName(), summary);
    EXPECT_TRUE(cell.toolTip().contains(u"Launch"_s));
}

TEST(EventAgendaCellTest, MarksCanceledEventsAndLeavesOutEmptyDetails) {
    QLocale::setDefault(americanEnglish());
    struct Case {
        const char* what;
        std::optional<QString> location;
        std::optional<QString> eventType;
        bool canceled;
        QString title;
        std::optional<QString> metadata; // none: the line is hidden
    };
    // An empty location adds neither text nor separator, so with "concert" the line is just
    // "concert". Only emptiness counts: " Pier " keeps its spaces.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, false, u"Fair"_s, std::nullopt},
        {"a type alone", std::nullopt, u"concert"_s, false, u"Fair"_s, u"concert"_s},
        {"an empty location", u""_s, u"concert"_s, false, u"Fair"_s, u"concert"_s},
        {"spaces are kept", u" Pier "_s, std::nullopt, false, u"Fair"_s, u" Pier "_s},
        {"canceled", std::nullopt, std::nullopt, true, u"Fair \u00B7 Canceled"_s, std::nullopt},
    };
    // One cell serves all cases, so the " Pier " of the fourth must be gone again in the fifth.
    EventAgendaCell cell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEvent record{uuid(1004), u"Fair"_s, u"UTC"_s, u"2024-06-05"_s};
        record.allDay = true;
        record.location = c.location;
        record.eventType = c.eventType;
        record.canceled = c.canceled;
        cell.configure(eventRow(record));
        EXPECT_EQ(cell.title()->text(), c.title);
        EXPECT_EQ(cell.schedule()->text(), u"All-day"_s);
        EXPECT_EQ(cell.metadata()->isHidden(), !c.metadata);
        EXPECT_EQ(cell.metadata()->text(), c.metadata.value_or(QString()));
    }
}

TEST(EventAgendaCellTest, ACellReusedForAnotherKindOfRowIsResetFirst) {
    QLocale::setDefault(americanEnglish());
    const std::shared_ptr<const ChannelSnapshotAgenda> agenda = agendaOf({launch});
    EventAgendaCell cell;

    cell.configure(*agenda->row(0));
    EXPECT_EQ(cell.title()->text(), u"Upcoming"_s);
    EXPECT_EQ(cell.title()->font().weight(), QFont::Bold);
    EXPECT_EQ(cell.title()->font().pixelSize(), 14);
    for (QLabel* label : {cell.date(), cell.schedule(), cell.metadata()}) {
        EXPECT_TRUE(label->isHidden());
        EXPECT_TRUE(label->text().isEmpty());
    }
    EXPECT_EQ(cell.accessibleName(), u"Upcoming"_s);
    EXPECT_EQ(cell.objectName(), QString());

    cell.configure(*agenda->row(1));
    EXPECT_EQ(cell.title()->text(), u"Launch"_s);
    EXPECT_EQ(cell.title()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(cell.title()->font().pixelSize(), 13);
    EXPECT_FALSE(cell.date()->isHidden());
    EXPECT_TRUE(cell.metadata()->isHidden());

    // Lays out the event's lines at full height first, so that there is old geometry that could
    // hold the cell open.
    cell.resize(300, 100);
    cell.layout()->activate();
    cell.configure(*agenda->row(0));
    EXPECT_EQ(cell.date()->objectName(), QString());
    EXPECT_TRUE(cell.date()->isHidden());
    // The lines just laid out do not keep the cell taller than a section row.
    cell.resize(300, 30);
    cell.layout()->activate();
    // A resize stops at the widget's minimum size, so a height above 30 would mean that the
    // event's lines still count.
    EXPECT_EQ(cell.height(), 30);
    EXPECT_TRUE(cell.rect().contains(cell.title()->geometry())) << cell.title()->y();
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

// The number of pixels of `image` within `area` that differ from its top-left pixel.
int inkIn(const QImage& image, QRect area) {
    // The corner pixel stands for the background, so it must lie inside the image and be free of
    // text. bottom() and right() of a QRect are still inside it, hence the inclusive loops.
    const QRgb background = image.pixel(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink += image.pixel(x, y) != background;
        }
    }
    return ink;
}

TEST_F(AgendaTableTest, DrawsEveryVisibleRowWithItsCell) {
    table.layoutRowsNow();
    const QImage shot = table.viewport()->grab().toImage();
    for (int row = 0; row < model.rowCount(); ++row) {
        // One pixel is cut from each side so that a line along the row's edge does not count as
        // ink.
        const QRect area = table.visualRect(model.index(row)).adjusted(1, 1, -1, -1);
        EXPECT_GT(inkIn(shot, area), 20) << row;
    }
}

// The selected row's lines are drawn on the selection colour at 4.5:1 at least; the toolkit's
// white on its middle blue reaches only 3.7:1.
TEST_F(AgendaTableTest, TheSelectedRowsTextReadsOnTheSelectionColour) {
    table.selectOnly(1);
    // In this format the alpha byte is the same everywhere, so equal colours share one key in the
    // count.
    const QImage picture = table.viewport()
                               ->grab(table.visualRect(model.index(1)))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // The selection colour fills most of the row; the darkest or lightest ink is the text's.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    // Iterators of a QHash dereference to the value, so this finds the highest count, and key()
    // then gives its colour. The picture must have pixels, which the check above ensures.
    const QColor background = QColor(std::max_element(counts.cbegin(), counts.cend()).key());
    double strongest = 0;
    // Smoothed glyph edges are mixtures with less contrast, so the strongest pixel is the one that
    // tells the text's own colour.
    for (auto pixel = counts.cbegin(); pixel != counts.cend(); ++pixel) {
        strongest = std::max(strongest, contrastRatio(QColor(pixel.key()), background));
    }
    EXPECT_GE(strongest, 4.5) << background.name().toStdString();
}

} // namespace
} // namespace orrisweave
