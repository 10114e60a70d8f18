/*
 * Checks the panel that shows a single event: which parts appear and in what order, how the
 * schedule is written, when the website link may be opened, and how the narrow layout makes room
 * for a back button. A test record passes through a snapshot and the resolver, the resulting
 * placement is rendered, and the widgets are then looked up by object name. Image loads and link
 * openings go to scripted doubles that keep the calls, so a test decides when one fails or
 * succeeds. That makes it possible to let an answer arrive after the panel has moved on to another
 * rendering.
 */
#include "app/collections/reader_detail_media_view.h"
#include "app/collections/reader_detail_text.h"
#include "app/interface-views/event_agenda_cell.h"
#include "app/interface-views/event_detail_view_controller.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_flipped_view.h"
#include "core/model/file_error.h"
#include "core/reading/event_resolver.h"
#include "tests/app/collections/detail_text_test_support.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/interface-views/events_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace events_test;
using test_support::findByName;
using test_support::spinEventLoopUntil;

// The snapshot holds just this placement, so the record must be one that the resolver accepts, or
// at(0) has no element. Calls that leave out the ID all give uuid(150).
ChannelEventPlacement placementOf(const TestEvent& record, const QUuid& placementID = uuid(150)) {
    const ChannelSnapshotPtr snapshot = eventsSnapshot({{placementID, record}});
    return ChannelEventResolver::validateEventBindings(*snapshot, viewOf(snapshot, viewA)).at(0);
}

// The instants are fixed in UTC and the zone only changes how they read: 07:00 to 09:30 is 9:00 to
// 11:30 in Paris and midnight to 2:30 in Los Angeles.
TestEvent timedEvent(const QString& zone) {
    return {uuid(1001), u"Harbour Lights"_s, zone, u"2024-06-01T07:00:00Z"_s,
            u"2024-06-01T09:30:00Z"_s};
}

// Start and end are plain dates, and the end is the last day of the event, shown as "Through Jun
// 2, 2024".
TestEvent allDayEvent(const QString& zone) {
    TestEvent record{uuid(1002), u"Boat Fair"_s, zone, u"2024-06-01"_s, u"2024-06-02"_s};
    record.allDay = true;
    return record;
}

class EventDetailTest : public ::testing::Test {
protected:
    // The doubles are in place before the first rendering, so that loads and links go to them. The
    // size matters too: the long-text test measures the document against the height of 700.
    void SetUp() override {
        QLocale::setDefault(americanEnglish());
        detail.setURLOpener(opener);
        detail.setImageLoader(images);
        detail.resize(420, 700);
        detail.show();
    }

    // The names of the document's parts from the top, as shown.
    QStringList shownParts() const {
        QStringList names;
        // The first widget found under the document is taken as the stack of parts. Its children
        // come in the order they were added, which stands for the order from the top; a layout is
        // a child as well, so whatever is not a widget is skipped.
        const QWidget* stack = detail.document()->findChildren<QWidget*>().value(0);
        for (const QObject* child : stack->children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            // Unlike isVisible(), isHidden() asks about the part itself and not about its
            // ancestors.
            if (widget == nullptr || widget->isHidden()) {
                continue;
            }
            // The cover is recognised by its type, and a text part carries its name on the label
            // inside it, so both are handled before the plain object name is used.
            if (qobject_cast<const ReaderDetailMediaView*>(widget)) {
                names.append(u"cover"_s);
            } else if (const auto* text = qobject_cast<const ReaderDetailText*>(widget)) {
                names.append(text->label() ? text->label()->objectName() : QString());
            } else {
                names.append(widget->objectName());
            }
        }
        return names;
    }

    // A missing label and an empty one both give an empty string, so whether a part is there at
    // all is checked with shownParts().
    QString textOf(const QString& name) const {
        const auto* label = findByName<QLabel>(&detail, name);
        return label ? label->text() : QString();
    }

    // The fixture keeps its own hold on both doubles, so a test can inspect calls and finish them
    // after handing the doubles to the panel.
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    std::shared_ptr<test_support::ScriptedImageLoader> images =
        std::make_shared<test_support::ScriptedImageLoader>();
    EventDetailViewController detail;
};

TEST_F(EventDetailTest, WithoutAnEventSaysSo) {
    detail.renderEventDetail(std::nullopt);
    EXPECT_EQ(shownParts(), QStringList{u"event-detail-empty"_s});
    EXPECT_EQ(textOf(u"event-detail-empty"_s), u"No event selected"_s);
    EXPECT_EQ(detail.scrollView()->objectName(), u"event-detail"_s);
    EXPECT_EQ(detail.scrollView()->accessibleName(), u"Event details"_s);
}

TEST_F(EventDetailTest, AnEventWithoutExtrasShowsItsNameAndSchedule) {
    detail.renderEventDetail(placementOf(timedEvent(u"UTC"_s)));
    EXPECT_EQ(shownParts(), (QStringList{u"event-detail-title"_s, u"event-schedule"_s}));

    // The canceled mark goes between the title and the schedule, not at the end.
    TestEvent canceled = timedEvent(u"UTC"_s);
    canceled.canceled = true;
    detail.renderEventDetail(placementOf(canceled));
    EXPECT_EQ(shownParts(),
              (QStringList{u"event-detail-title"_s, u"event-canceled"_s, u"event-schedule"_s}));
    EXPECT_EQ(textOf(u"event-canceled"_s), u"Canceled"_s);
}

TEST_F(EventDetailTest, ShowsEveryPartOfAFullEventInOrder) {
    detail.renderEventDetail(placementOf(withEveryPart(timedEvent(u"Europe/Paris"_s))));

    EXPECT_EQ(shownParts(), (QStringList{u"cover"_s, u"event-detail-title"_s, u"event-canceled"_s,
                                         u"event-schedule"_s, u"event-location"_s, u"event-type"_s,
                                         u"event-description"_s, u"event-website"_s,
                                         u"event-recap-heading"_s, u"event-recap"_s}));
    EXPECT_EQ(textOf(u"event-detail-title"_s), u"Harbour Lights"_s);
    EXPECT_EQ(textOf(u"event-location"_s), u"  Quay 4  "_s);
    EXPECT_EQ(textOf(u"event-recap-heading"_s), u"Recap"_s);
    for (QLabel* label : detail.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    ASSERT_NE(detail.cover(), nullptr);
    // The image is tied to the placement, uuid(150), and not to the event record.
    EXPECT_EQ(detail.cover()->imageView()->targetID(), uuid(150));
    EXPECT_EQ(detail.cover()->maximumHeight(), 240);
    // The load may start only once the event loop runs, so the test waits for the call.
    ASSERT_TRUE(spinEventLoopUntil([&] { return images->calls.size() == 1; }));
    EXPECT_EQ(images->calls[0]->url.absoluteString(), u"https://images.example/lights.png"_s);

    auto* website = findByName<ReaderActionButton>(&detail, u"event-website"_s);
    ASSERT_NE(website, nullptr);
    EXPECT_EQ(website->text(), u"Event website"_s);
    // The accessible name adds the address, which the button's text does not show.
    EXPECT_EQ(website->accessibleName(), u"Event website, https://events.example/lights"_s);
    EXPECT_TRUE(website->isEnabled());
    EXPECT_EQ(detail.errorLabel()->objectName(), u"event-link-error"_s);
    EXPECT_TRUE(detail.errorLabel()->isHidden());

    // A new rendering stops the old cover's load.
    detail.renderEventDetail(placementOf(timedEvent(u"UTC"_s)));
    EXPECT_EQ(detail.cover(), nullptr);
    // The double still holds the first call, so its cancellation can be read although the cover is
    // gone.
    EXPECT_TRUE(images->calls[0]->cancellation->isCancelled());
}

TEST_F(EventDetailTest, EachLongTextShowsItsStartAndOpensWhole) {
    using test_support::longText;
    // As long as an Events view allows.
    TestEvent record = timedEvent(u"UTC"_s);
    record.title = longText(u"title "_s, 200);
    record.eventType = longText(u"type "_s, 200);
    record.description = longText(u"description "_s, 20'000);
    record.recap = longText(u"recap "_s, 20'000);
    detail.renderEventDetail(placementOf(record));
    QApplication::processEvents();
    // Only the starts are laid out: the document is a screen or two tall, not dozens.
    EXPECT_LT(detail.document()->height(), 3 * 700);
    // A picture is saved only when the environment variable names a folder; otherwise this step
    // does nothing.
    if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        !folder.isEmpty()) {
        detail.grab().save(QDir(folder).filePath(u"event-detail-long-text.png"_s), "PNG");
    }

    // The title and the type are cut at the limit for names, the description and the recap at the
    // limit for texts. The optional fields can be dereferenced because they were all set above.
    const struct {
        QString name;
        QString whole;
        qsizetype longest;
    } cases[] = {
        {u"event-detail-title"_s, record.title, longestShownName},
        {u"event-type"_s, *record.eventType, longestShownName},
        {u"event-description"_s, *record.description, longestShownText},
        {u"event-recap"_s, *record.recap, longestShownText},
    };
    for (const auto& shown : cases) {
        test_support::expectStartThenWhole(&detail, shown.name, shown.whole, shown.longest,
                                           detail.scrollView()->viewport()->height());
    }
}

TEST_F(EventDetailTest, LeavesOutBlankTextsAndKeepsTheSpacesOfOthers) {
    struct Case {
        const char* what;
        std::optional<QString> location;
        std::optional<QString> linkLabel;
        std::optional<QString> url;
        bool showsLocation;
        QString buttonTitle;
        bool buttonEnabled;
    };
    // A label of spaces falls back to the standard title, while " Tickets " keeps its padding.
    // "Q&A" is written "Q&&A" because a single ampersand in a button's text marks a shortcut key
    // and is not drawn. For the mail link and the link with a user, the button is still shown, but
    // disabled.
    const Case cases[] = {
        {"blank location and label", u"   "_s, u"  "_s, u"https://a.example/"_s, false,
         u"Event website"_s, true},
        {"padded label", u" Pier "_s, u" Tickets "_s, u"http://a.example/t"_s, true, u" Tickets "_s,
         true},
        {"an ampersand", std::nullopt, u"Q&A"_s, u"https://a.example/qa"_s, false, u"Q&&A"_s, true},
        {"a mail link", std::nullopt, std::nullopt, u"mailto:box@a.example"_s, false,
         u"Event website"_s, false},
        {"a link with a user", std::nullopt, std::nullopt, u"https://me@a.example/"_s, false,
         u"Event website"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEvent record = timedEvent(u"UTC"_s);
        record.location = c.location;
        record.linkLabel = c.linkLabel;
        record.url = c.url;
        // Line breaks and tabs count as blank too, so no recap may appear in any of the cases.
        record.recap = u"\n\t "_s;
        detail.renderEventDetail(placementOf(record));
        EXPECT_EQ(shownParts().contains(u"event-location"_s), c.showsLocation);
        EXPECT_FALSE(shownParts().contains(u"event-recap"_s));
        auto* website = findByName<ReaderActionButton>(&detail, u"event-website"_s);
        ASSERT_NE(website, nullptr);
        EXPECT_EQ(website->text(), c.buttonTitle);
        EXPECT_EQ(website->accessibleName(),
                  QString(c.buttonTitle).replace(u"&&"_s, u"&"_s) + u", "_s + *c.url);
        EXPECT_EQ(website->isEnabled(), c.buttonEnabled);

        // A refused link is never handed to the opener, not even when asked directly.
        website->invoke();
        detail.openEventLink(*ChannelURL::parse(*c.url));
        // An accepted link gives two calls, one from the button and one from the direct request; a
        // refused link gives none. The list is then cleared so that the next case counts from
        // zero.
        EXPECT_EQ(opener->calls.size(), c.buttonEnabled ? 2 : 0);
        opener->calls.clear();
    }
}

TEST_F(EventDetailTest, WritesTimedAndAllDaySchedulesInTheEventsOwnZone) {
    struct Case {
        TestEvent record;
        QString detail;
        QString agendaDate;
        QString agendaTime;
    };
    // The detail line repeats date and UTC offset at both ends, while the agenda leaves the date
    // to its own line: 07:00 UTC less seven hours is 12:00 AM in Los Angeles, still 1 June.
    // All-day dates are not converted, so Auckland shows the same days as Paris. The offset's
    // minus sign is U+2212, not a hyphen.
    const Case cases[] = {
        {timedEvent(u"Europe/Paris"_s),
         u"Jun 1, 2024, 9:00\u202FAM CEST (UTC+02:00) \u2013 Jun 1, 2024, 11:30\u202FAM CEST "
         u"(UTC+02:00) \u00B7 Europe/Paris"_s,
         u"Jun 1, 2024 \u00B7 Europe/Paris"_s, u"9:00\u202FAM CEST \u2013 11:30\u202FAM CEST"_s},
        {timedEvent(u"America/Los_Angeles"_s),
         u"Jun 1, 2024, 12:00\u202FAM PDT (UTC\u221207:00) \u2013 Jun 1, 2024, 2:30\u202FAM PDT "
         u"(UTC\u221207:00) \u00B7 America/Los_Angeles"_s,
         u"Jun 1, 2024 \u00B7 America/Los_Angeles"_s,
         u"12:00\u202FAM PDT \u2013 2:30\u202FAM PDT"_s},
        {allDayEvent(u"Europe/Paris"_s),
         u"Jun 1, 2024 \u2013 Jun 2, 2024 \u00B7 All-day \u00B7 Europe/Paris"_s,
         u"Jun 1, 2024 \u00B7 Europe/Paris"_s, u"All-day \u00B7 Through Jun 2, 2024"_s},
        {allDayEvent(u"Pacific/Auckland"_s),
         u"Jun 1, 2024 \u2013 Jun 2, 2024 \u00B7 All-day \u00B7 Pacific/Auckland"_s,
         u"Jun 1, 2024 \u00B7 Pacific/Auckland"_s, u"All-day \u00B7 Through Jun 2, 2024"_s},
    };
    EventAgendaCell cell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.zone.toStdString());
        const ChannelEventPlacement placement = placementOf(c.record);
        detail.renderEventDetail(placement);
        EXPECT_EQ(textOf(u"event-schedule"_s), c.detail);
        // The row is made straight from the placement, without an agenda, so panel and cell are
        // compared on the same data.
        cell.configure(ChannelAgendaRow::event(placement));
        EXPECT_EQ(cell.date()->text(), c.agendaDate);
        EXPECT_EQ(cell.schedule()->text(), c.agendaTime);
    }
}

// Both placements hold the same record and so the same address; only their IDs differ. A test that
// switches between them therefore changes the event but not the link.
class LinkTest : public EventDetailTest {
protected:
    void SetUp() override {
        // The base must run first, since it installs the opener before the rendering below.
        EventDetailTest::SetUp();
        TestEvent record = timedEvent(u"UTC"_s);
        record.url = u"https://events.example/lights"_s;
        first.emplace(placementOf(record, uuid(150)));
        second.emplace(placementOf(record, uuid(151)));
        detail.renderEventDetail(first);
    }

    // A failed assertion here leaves only this helper and the calling test goes on, so callers
    // check the opener's calls themselves.
    void clickWebsite() {
        auto* website = findByName<ReaderActionButton>(&detail, u"event-website"_s);
        ASSERT_NE(website, nullptr);
        website->click();
    }

    static std::exception_ptr failure() {
        return std::make_exception_ptr(
            FileError(FileError::Code::fileReadUnknown, u"https://events.example/lights"_s));
    }

    // Made without the address that failure() carries, so the comparison also requires that the
    // message does not depend on it.
    static QString failureText() {
        return FileError(FileError::Code::fileReadUnknown, {}).errorDescription();
    }

    std::optional<ChannelEventPlacement> first;
    std::optional<ChannelEventPlacement> second;
};

TEST_F(LinkTest, AFailedOpenIsShownUnderTheButtonUntilTheNextRendering) {
    clickWebsite();
    ASSERT_EQ(opener->calls.size(), 1);
    EXPECT_EQ(opener->calls[0]->url.absoluteString(), u"https://events.example/lights"_s);
    opener->fail(0, failure());
    ASSERT_FALSE(detail.errorLabel()->isHidden());
    EXPECT_EQ(detail.errorLabel()->text(), failureText());
    // Without this, an empty label would pass the comparison above.
    EXPECT_FALSE(failureText().isEmpty());

    // A later success leaves it; the next rendering takes it away.
    clickWebsite();
    opener->succeed(1);
    EXPECT_FALSE(detail.errorLabel()->isHidden());
    // Going to the second event and back shows that the message is dropped for good and does not
    // return with its event.
    detail.renderEventDetail(second);
    detail.renderEventDetail(first);
    EXPECT_TRUE(detail.errorLabel()->isHidden());
    EXPECT_TRUE(detail.errorLabel()->text().isEmpty());
}

TEST_F(LinkTest, AFailureThatArrivesAfterTheEventChangedIsDropped) {
    struct Case {
        const char* what;
        std::function<void(EventDetailViewController&, const ChannelEventPlacement&,
                           const ChannelEventPlacement&)>
            meanwhile;
    };
    // In the last two cases the same event is on screen again when the failure arrives, so
    // comparing placements would not be enough: a failure belongs to the rendering in which the
    // link was opened.
    const Case cases[] = {
        {"another event", [](auto& d, auto&, auto& other) { d.renderEventDetail(other); }},
        {"the same event rendered again",
         [](auto& d, auto& same, auto&) { d.renderEventDetail(same); }},
        {"another event and back",
         [](auto& d, auto& same, auto& other) {
             d.renderEventDetail(other);
             d.renderEventDetail(same);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rendering clears the error label, and emptying the list makes call 0 the one
        // from this case.
        detail.renderEventDetail(first);
        opener->calls.clear();
        clickWebsite();
        c.meanwhile(detail, *first, *second);
        opener->fail(0, failure());
        EXPECT_TRUE(detail.errorLabel()->isHidden());
        EXPECT_TRUE(detail.errorLabel()->text().isEmpty());
    }
}

TEST_F(LinkTest, OnlyTheLatestOfTwoQuickOpensMayReport) {
    clickWebsite();
    clickWebsite();
    ASSERT_EQ(opener->calls.size(), 2);
    // The second click has already replaced the first, so the first failure stays silent and only
    // the second is shown.
    opener->fail(0, failure());
    EXPECT_TRUE(detail.errorLabel()->isHidden());
    opener->fail(1, failure());
    EXPECT_FALSE(detail.errorLabel()->isHidden());
}

TEST_F(LinkTest, OpensOnlyTheShownEventsOwnAddress) {
    detail.openEventLink(*ChannelURL::parse(u"https://elsewhere.example/"_s));
    EXPECT_TRUE(opener->calls.isEmpty());
    // The address was valid a moment ago, but with no event shown it is refused as well.
    detail.renderEventDetail(std::nullopt);
    detail.openEventLink(*ChannelURL::parse(u"https://events.example/lights"_s));
    EXPECT_TRUE(opener->calls.isEmpty());
}

TEST_F(EventDetailTest, TheNarrowLayoutShowsTheBackButtonAboveTheDocument) {
    int wentBack = 0;
    detail.setGoBack([&] { ++wentBack; });
    detail.renderEventDetail(placementOf(timedEvent(u"UTC"_s)));
    auto* back = findByName<ReaderActionButton>(&detail, u"events-back"_s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), u"Back to Events"_s);
    EXPECT_EQ(back->accessibleName(), u"Back to Events agenda"_s);
    EXPECT_TRUE(back->isHidden());
    EXPECT_EQ(detail.scrollView()->geometry().top(), 0);

    // The second round sets the narrow layout when it is already on, and must not push the
    // document further down.
    for (int time = 0; time < 2; ++time) {
        detail.setNarrow(true);
        ASSERT_TRUE(spinEventLoopUntil([&] { return detail.scrollView()->y() > 0; }));
        EXPECT_FALSE(back->isHidden());
        EXPECT_EQ(back->mapTo(&detail, QPoint(0, 0)), QPoint(20, 8));
        // The button starts at 8, and 8 more pixels separate it from the document, so the
        // document's top is the button's height plus 16.
        EXPECT_EQ(detail.scrollView()->y(),
                  back->mapTo(&detail, QPoint(0, back->height())).y() + 8);
    }
    back->click();
    EXPECT_EQ(wentBack, 1);

    detail.setNarrow(false);
    EXPECT_TRUE(back->isHidden());
    // The new position comes with the next layout, so it is waited for, while the button is hidden
    // at once.
    ASSERT_TRUE(spinEventLoopUntil([&] { return detail.scrollView()->y() == 0; }));
}

} // namespace
} // namespace orrisweave
