/*
 * Walks the detail panes with real Tab presses and compares the stops, in order, with the object
 * names expected. PaneWindow puts a pane into an active window and collects the widgets that take
 * the focus; heard() turns these into what the accessibility interfaces report, and
 * expectNamedStops() checks names, roles and order. The window has to be shown and active before a
 * walk starts, because the keys go to its window handle and the result is read from the
 * application's focus widget.
 */
#include "app/collections/reader_detail_media_view.h"
#include "app/collections/reader_image_view.h"
#include "app/interface-views/event_detail_view_controller.h"
#include "app/interface-views/map_panel_view.h"
#include "core/reading/event_resolver.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/interface-views/events_test_support.h"
#include "tests/app/interface-views/map_test_pins.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The detail panes of events and map pins as the keyboard and a screen reader meet them: every
// stop of Tab is a text, link or control that says what it is, never an unnamed container.

namespace orrisweave {
namespace {

using events_test::TestEvent;
using events_test::uuid;

// A pane in a window of its own, below a field where the focus starts.
class PaneWindow {
public:
    // The layout makes the window the pane's parent, so the window deletes it. Callers therefore
    // create the pane with new and must not delete it or keep it on the stack.
    explicit PaneWindow(QWidget* pane) : field_(new QLineEdit(&window_)) {
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(field_);
        layout->addWidget(pane, 1);
        window_.resize(420, 900);
    }

    QLineEdit* field() const { return field_; }

    // Shown and active, so that the keys reach it.
    bool show() {
        if (!test_support::showAndExpose(&window_)) {
            return false;
        }
        // Activation is a request that the window system answers later, so the event loop runs
        // until the window really is active; false means that the wait ran out.
        window_.activateWindow();
        return test_support::spinEventLoopUntil([this] { return window_.isActiveWindow(); });
    }

    // The widgets Tab stops at from `start`, in order, until the focus comes back to the field.
    std::vector<QWidget*> tabStopsFrom(QWidget* start) {
        start->setFocus(Qt::OtherFocusReason);
        // The start is itself the first entry, whether or not the focus reached it.
        std::vector<QWidget*> stops{start};
        // The walk normally ends at the field, at the start or with no focus at all. The limit is
        // for a Tab order that loops without passing either of them: it then ends with at most 41
        // entries instead of hanging.
        for (int presses = 0; presses < 40; ++presses) {
            QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr || focused == field_ || focused == start) {
                break;
            }
            stops.push_back(focused);
        }
        return stops;
    }

private:
    QWidget window_;
    QLineEdit* field_;
};

// What a screen reader says of a stop: its role and name.
struct HeardStop {
    QString objectName;
    QAccessible::Role role;
    QString name;
};

ORRISWEAVE_CALLS_HIDDEN_CLASSES std::vector<HeardStop> heard(const std::vector<QWidget*>& stops,
                                                             const QWidget* field) {
    std::vector<HeardStop> said;
    for (QWidget* stop : stops) {
        // The field belongs to the test window and not to the pane. With a null field nothing is
        // left out.
        if (stop == field) {
            continue;
        }
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(stop);
        // The strings are copied out, so what was heard stays as it was when the pane changes
        // later.
        said.push_back({stop->objectName(), read->role(), read->text(QAccessible::Name)});
    }
    return said;
}

void expectNamedStops(const std::vector<HeardStop>& said, const QStringList& objectNames) {
    QStringList stopped;
    for (const HeardStop& stop : said) {
        stopped.append(stop.objectName);
        SCOPED_TRACE(stop.objectName.toStdString());
        EXPECT_FALSE(stop.name.trimmed().isEmpty());
        // A check box is refused together with the containers: the button that opens the cover's
        // address must not be heard as something to tick.
        for (const QAccessible::Role container :
             {QAccessible::Client, QAccessible::Grouping, QAccessible::Pane, QAccessible::Window,
              QAccessible::CheckBox}) {
            EXPECT_NE(stop.role, container);
        }
    }
    // Comparing the whole list catches a missing stop, an extra one and a wrong order at once, and
    // a failure prints both lists.
    EXPECT_EQ(stopped, objectNames);
}

TEST(DetailPanesScreenReaderTest, TabWalksAnEventsTextsLinkAndCoverEachNamed) {
    const TestEvent record =
        events_test::withEveryPart({uuid(1001), u"Harbour Lights"_s, u"UTC"_s,
                                    u"2024-06-01T07:00:00Z"_s, u"2024-06-01T09:30:00Z"_s});
    // The snapshot holds a single event, so the first placement the resolver returns is the one
    // for this record.
    const ChannelSnapshotPtr snapshot = events_test::eventsSnapshot({{uuid(150), record}});
    const ChannelEventPlacement placement =
        ChannelEventResolver::validateEventBindings(
            *snapshot, events_test::viewOf(snapshot, events_test::viewA))
            .at(0);
    auto* detail = new EventDetailViewController;
    detail->setImageLoader(std::make_shared<test_support::ScriptedImageLoader>());
    PaneWindow window(detail);
    detail->renderEventDetail(placement);
    ASSERT_TRUE(window.show());

    // Starting in the field makes the first Tab enter the pane from outside, so its first stop is
    // tested too. Leaving the last stop brings the focus back to the field, which ends the walk.
    const std::vector<HeardStop> said = heard(window.tabStopsFrom(window.field()), window.field());
    expectNamedStops(said, {u"image-disclosure"_s, u"event-detail-title"_s, u"event-canceled"_s,
                            u"event-schedule"_s, u"event-location"_s, u"event-type"_s,
                            u"event-description"_s, u"event-website"_s, u"event-recap-heading"_s,
                            u"event-recap"_s});
    // The checks in expectNamedStops do not end the test when they fail, so the size is asserted
    // before entries 1 and 4 are read.
    ASSERT_GE(said.size(), 5u);
    EXPECT_EQ(said[1].name, u"Harbour Lights"_s);
    // The blanks on both sides stay in the name, which is thus heard as published and not trimmed.
    EXPECT_EQ(said[4].name, u"  Quay 4  "_s);

    // The cover is an image; what opens its address is a button that is collapsed or expanded.
    ASSERT_NE(detail->cover(), nullptr);
    QAccessibleInterface* image =
        QAccessible::queryAccessibleInterface(detail->cover()->imageView());
    EXPECT_EQ(image->role(), QAccessible::Graphic);
    EXPECT_EQ(image->text(QAccessible::Name), u"Event cover, published image"_s);
    ASSERT_NE(image->imageInterface(), nullptr);
    EXPECT_EQ(image->imageInterface()->imageDescription(), u"Event cover, published image"_s);
    QToolButton* disclosure = detail->cover()->disclosure();
    QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(disclosure);
    EXPECT_EQ(opener->role(), QAccessible::PushButton);
    EXPECT_TRUE(opener->state().expandable);
    EXPECT_TRUE(opener->state().collapsed);
    EXPECT_FALSE(opener->state().checkable);
    // Pressed through the accessibility interface, as a screen reader would do it, and not with a
    // mouse click. The state is then asked for again, because the earlier answer was a value of
    // that moment.
    opener->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(opener->state().expanded);
    EXPECT_TRUE(detail->cover()->address()->isVisible());
    // Once open, Tab reaches the address too.
    const std::vector<HeardStop> opened = heard(window.tabStopsFrom(disclosure), nullptr);
    // Entry 0 is the disclosure button where this walk starts, so the address must be entry 1,
    // directly after it.
    ASSERT_GE(opened.size(), 2u);
    EXPECT_EQ(opened[1].objectName, u"published-image-url"_s);
    EXPECT_EQ(opened[1].name, u"https://images.example/lights.png"_s);
}

TEST(DetailPanesScreenReaderTest, TabWalksAPinsTextsFromTheBackButtonEachNamed) {
    ChannelMapPin pin = map_test::makePin(1, 12.5, -3.25, u"Lighthouse"_s);
    pin.subtitle = u"Open at dusk"_s;
    pin.address = u"Cape Road"_s;
    pin.description = u"A white tower."_s;
    ChannelMapPresentation presentation;
    presentation.name = u"Harbour Walk"_s;
    presentation.pins = {pin};
    ChannelMapReaderState state;
    // The state names the same pin that showDetail() is given below, so the panel's selection and
    // its detail agree.
    state.selection = pin.id;
    state.showingDetail = true;
    auto* panel = new MapPanelView;
    PaneWindow window(panel);
    panel->setPins(presentation.pins);
    panel->showState(&presentation, state, false);
    panel->showDetail(&pin);
    ASSERT_TRUE(window.show());

    // This walk begins at the back button, which is therefore the first name expected; stops that
    // come before it in the window are not looked at.
    const std::vector<HeardStop> said = heard(window.tabStopsFrom(panel->backButton()), nullptr);
    expectNamedStops(said,
                     {u"map-back-to-pins"_s, u"map-pin-title"_s, u"map-pin-subtitle"_s,
                      u"map-pin-address"_s, u"map-pin-description"_s, u"map-pin-coordinate"_s});
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[1].name, u"Lighthouse"_s);
}

} // namespace
} // namespace orrisweave
