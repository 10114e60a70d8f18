/*
 * Exercises the reader's small shared widgets by building them in windows or view fixtures,
 * changing their size, palette or settings, or sending them mouse and wheel events, and then
 * reading back handler counts, text formats, sizes and scroll offsets. The button, menu item and
 * address formatting tests build what they need locally, while the click, detail scrolling and
 * wheel tests start from fixtures whose SetUp assembles the widget tree. Where a size depends on a
 * resize or a new layout, events are processed before it is read. Two value-parameterised suites
 * cover the width threshold of the detail view and the choice of which scroll area receives a
 * wheel event.
 */
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_closure_menu_item.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_flipped_view.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_url_text_view.h"
#include "app/shell/reader_vertical_scroll_view.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/widgets/url_handler_recorder.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::address;
using test_support::click;
using test_support::clickAt;
using test_support::drag;
using test_support::showAndExpose;
using test_support::URLHandlerRecorder;

// ---- ReaderActionButton and ReaderClosureMenuItem

TEST(ReaderActionButton, OneClickRunsTheHandlerOnce) {
    int runs = 0;
    QWidget window;
    // The window owns the button and is declared after the counter, so the captured reference
    // outlives the handler that uses it.
    auto* button = new ReaderActionButton(
        u"Add Channel"_s, [&runs] { ++runs; }, &window);
    window.resize(200, 80);
    button->setGeometry(10, 10, 150, 40);
    ASSERT_TRUE(showAndExpose(&window));

    click(button);

    EXPECT_EQ(runs, 1);
    EXPECT_EQ(button->text(), u"Add Channel"_s);
}

TEST(ReaderActionButton, TakesFocusByCodeAndByTab) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLabel(u"Before"_s);
    auto* button = new ReaderActionButton(u"Browse"_s, [] {});
    // Neither widget was given a parent; adding them to a layout already installed on the window
    // makes the window own them.
    layout->addWidget(other);
    layout->addWidget(button);
    ASSERT_TRUE(showAndExpose(&window));
    window.activateWindow();
    // hasFocus() is true only inside the active window, so the focus check below depends on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Masking the one bit accepts wider policies too, such as one that also takes focus on click.
    // No Tab key is pressed here; only the policy is read.
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
    button->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(button->hasFocus());
}

TEST(ReaderClosureMenuItem, ChoosingItRunsTheHandlerOnceAndItHasNoShortcut) {
    int runs = 0;
    QObject owner;
    auto* item = new ReaderClosureMenuItem(
        u"Copy Link"_s, [&runs] { ++runs; }, &owner);

    // Activates the item directly, so no menu has to be opened.
    item->trigger();

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(item->shortcut().isEmpty());
    EXPECT_EQ(item->text(), u"Copy Link"_s);
}

// ---- ReaderURLTextView

constexpr auto longAddress =
    u"https://example.com/channels/averyveryverylongpathwithoutanyspacesorpunctuationatall";

TEST(ReaderURLTextView, IsAtLeast18HighAtWidthZeroWithOneCharacterALine) {
    const ChannelURL url = address(QString::fromUtf16(longAddress));
    ReaderURLTextView view(url, [] {});
    view.resize(0, 10);

    // Laid out in a container one pixel wide: a line for every character.
    const int height = view.heightForWidth(0);
    EXPECT_GE(height, ReaderURLTextView::minimumHeight);
    // The address has 84 characters, so at one character a line the height must reach 84 line
    // heights, each reduced by 2 pixels to tolerate lines laid out slightly tighter than
    // readerLineHeight(12).
    EXPECT_GE(height, url.absoluteString().size() * (readerLineHeight(12) - 2));
    EXPECT_GE(view.sizeHint().height(), ReaderURLTextView::minimumHeight);
    EXPECT_EQ(view.minimumSizeHint().height(), ReaderURLTextView::minimumHeight);
}

TEST(ReaderURLTextView, OneShortLineIs18High) {
    ReaderURLTextView view(address(u"https://example.com/a"_s), [] {});
    // If a line of text were already as tall as the minimum, the expectation below could pass
    // without the minimum having raised anything.
    ASSERT_LT(readerLineHeight(12), ReaderURLTextView::minimumHeight);

    EXPECT_EQ(view.heightForWidth(2000), ReaderURLTextView::minimumHeight);
}

TEST(ReaderURLTextView, AnAddressWithoutBreaksWrapsAtAnyCharacterAndTheHeightFollowsTheWidth) {
    QWidget pane;
    auto* layout = new QVBoxLayout(&pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ReaderURLTextView(address(QString::fromUtf16(longAddress)), [] {});
    layout->addWidget(view);
    // The stretch absorbs the spare height of the 400 pixel pane; without it the view could be
    // given more height than its text asks for.
    layout->addStretch();
    pane.resize(1200, 400);
    ASSERT_TRUE(showAndExpose(&pane));
    EXPECT_EQ(view->height(), ReaderURLTextView::minimumHeight);

    pane.resize(90, 400);
    QApplication::processEvents();
    // Redoes the layout at once if it is still marked as out of date, so the sizes read below
    // belong to the 90 pixel width.
    layout->activate();

    EXPECT_EQ(view->width(), 90);
    // With zero margins the view gets the full 90 pixels, too narrow for 84 characters, so the
    // text must break inside the long path although it offers no spaces.
    EXPECT_GT(view->height(), 3 * readerLineHeight(12));
    EXPECT_EQ(view->height(), view->heightForWidth(90));
}

TEST(ReaderURLTextView, DrawsAStandAloneLinkInTheLinkColourUnderlined) {
    ReaderURLTextView view(address(u"https://example.com/a"_s), [] {});
    view.setLinkStyle(true);
    QTextCursor cursor(view.document());
    // charFormat() describes the character before the cursor, so position 3 reads the third
    // character, well inside the link.
    cursor.setPosition(3);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    EXPECT_EQ(cursor.charFormat().foreground().color(), view.palette().color(QPalette::Link));
    EXPECT_TRUE(cursor.charFormat().isAnchor());

    QPalette dark = view.palette();
    dark.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    // The colour is stored in the character format, so a palette change has to reach text that is
    // already in the document.
    view.setPalette(dark);
    cursor.setPosition(3);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0x40, 0x9c, 0xff));

    view.setLinkStyle(false);
    cursor.setPosition(3);
    EXPECT_FALSE(cursor.charFormat().fontUnderline());
    EXPECT_EQ(cursor.charFormat().foreground().color(),
              view.palette().color(QPalette::PlaceholderText));
}

TEST(ReaderURLTextView, ShowsTheAddressAsPlainSecondaryTextNamedForAccessibility) {
    // The query contains "&amp", which looks like the start of an HTML entity, so the equality
    // below also checks that the address is shown literally.
    const ChannelURL shown = address(u"https://example.com/a?q=1&amp=2"_s);
    ReaderURLTextView view(shown, [] {});

    EXPECT_EQ(view.toPlainText(), shown.absoluteString());
    EXPECT_EQ(view.accessibleName(), u"Destination: "_s + shown.absoluteString());
    QTextCursor cursor(view.document());
    cursor.setPosition(3);
    const QTextCharFormat format = cursor.charFormat();
    // The text is an anchor even without the link style, which changes only the colour and the
    // underline.
    EXPECT_TRUE(format.isAnchor());
    EXPECT_EQ(format.anchorHref(), shown.absoluteString());
    EXPECT_FALSE(format.fontUnderline());
    EXPECT_EQ(format.foreground().color(), view.palette().color(QPalette::PlaceholderText));
    EXPECT_TRUE(view.isReadOnly());

    QPalette dark = view.palette();
    dark.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    view.setPalette(dark);
    cursor.setPosition(3);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0x8e, 0x8e, 0x93));
    // Recolouring for the new palette must leave the link target in place.
    EXPECT_EQ(cursor.charFormat().anchorHref(), shown.absoluteString());
}

// Shows one address view in a pane and counts the calls to its open handler, while a recorder for
// the https scheme notes whether an address was opened by another route.
class ReaderURLTextViewClicks : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = new ReaderURLTextView(
            address(u"https://example.com/channels/reader"_s), [this] { ++opens_; }, &pane_);
        view_->setGeometry(10, 10, 400, 40);
        pane_.resize(420, 60);
        ASSERT_TRUE(showAndExpose(&pane_));
    }

    // The middle of the character at `position`, in the view's viewport.
    QPoint characterAt(int position) const {
        QTextCursor cursor(view_->document());
        cursor.setPosition(position);
        // The caret rectangle lies at the left edge of the character, in viewport coordinates; 2
        // pixels to the right and half way down the line lands on the character itself.
        const QRect before = view_->cursorRect(cursor);
        return {before.x() + 2, before.center().y()};
    }

    URLHandlerRecorder https_{u"https"_s};
    QWidget pane_;
    ReaderURLTextView* view_ = nullptr;
    int opens_ = 0;
};

TEST_F(ReaderURLTextViewClicks, OneClickOnTheLinkCallsOpenLinkOnceAndNothingElseOpensIt) {
    clickAt(view_->viewport(), characterAt(5));

    EXPECT_EQ(opens_, 1);
    // The handler is the only way out of the view: if the click also opened the address through
    // the desktop, the recorder would hold an entry.
    EXPECT_TRUE(https_.opened().isEmpty());
}

TEST_F(ReaderURLTextViewClicks, SelectingTheTextDoesNotOpenIt) {
    // Press and release both fall on the link, so the view has to tell a drag that selects text
    // from a click.
    drag(view_->viewport(), characterAt(2), characterAt(20));

    EXPECT_EQ(opens_, 0);
    EXPECT_TRUE(view_->textCursor().hasSelection());
}

// ---- ReaderDetailScrollView

class ReaderDetailScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a frame or scroll bars the viewport is exactly as wide as the view, which lets
        // the tests compare document widths with plain numbers such as 300.
        view_.setFrameShape(QFrame::NoFrame);
        view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document_ = new ReaderFlippedView;
        auto* layout = new QVBoxLayout(document_);
        auto* text = new QLabel(u"A field value that is long enough to wrap over several lines "
                                u"once the pane is narrow, and to fit on one when it is wide."_s);
        // Wrapping makes the label's height depend on its width, and the document's
        // heightForWidth() follows from that.
        text->setWordWrap(true);
        layout->addWidget(text);
        // The layout is filled before this call, as QScrollArea requires, and the view owns the
        // document from here on.
        view_.setWidget(document_);
        view_.resize(300, 200);
    }

    ReaderDetailScrollView view_;
    ReaderFlippedView* document_ = nullptr;
};

TEST_F(ReaderDetailScrollViewTest, KeepsTheDocumentAsWideAsTheVisibleAreaAndAsTallAsItsContent) {
    view_.setDocumentWidth(240);
    ASSERT_TRUE(showAndExpose(&view_));

    // The 240 set before showing gives way to the real visible width of 300.
    EXPECT_EQ(view_.documentWidth(), 300);
    EXPECT_EQ(document_->width(), 300);
    EXPECT_EQ(document_->height(), document_->heightForWidth(300));

    view_.resize(120, 200);
    QApplication::processEvents();
    EXPECT_EQ(document_->width(), 120);
    EXPECT_EQ(document_->height(), document_->heightForWidth(120));
    // Confirms that the text really wraps more at 120, so the two height checks above compare
    // different heights.
    EXPECT_GT(document_->heightForWidth(120), document_->heightForWidth(300));
}

// A width to give the view after it was shown at 300, and the document width that must result.
struct NarrowWidthCase {
    int visibleWidth;
    int expectedDocumentWidth;
};

class ReaderDetailScrollViewNarrow : public ReaderDetailScrollViewTest,
                                     public ::testing::WithParamInterface<NarrowWidthCase> {};

TEST_P(ReaderDetailScrollViewNarrow, AVisibleWidthOf40OrLessNeverChangesTheDocumentWidth) {
    view_.setDocumentWidth(240);
    ASSERT_TRUE(showAndExpose(&view_));

    // The document is 300 wide by now. Resizing to 40 or 12 leaves it at 300, while 41 is just
    // past the limit and is adopted.
    view_.resize(GetParam().visibleWidth, 200);
    QApplication::processEvents();

    EXPECT_EQ(view_.documentWidth(), GetParam().expectedDocumentWidth);
    EXPECT_EQ(document_->width(), GetParam().expectedDocumentWidth);
}

INSTANTIATE_TEST_SUITE_P(Widths, ReaderDetailScrollViewNarrow,
                         ::testing::Values(NarrowWidthCase{40, 300}, NarrowWidthCase{12, 300},
                                           NarrowWidthCase{41, 41}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the suite; the width provides both.
                             return "Visible" + std::to_string(info.param.visibleWidth);
                         });

TEST_F(ReaderDetailScrollViewTest, AProvisionalWidthHoldsUntilThereIsARealWidth) {
    QWidget pane;
    pane.resize(400, 300);
    view_.setParent(&pane);
    // A width of 30 is below the 40 pixel limit, so showing the pane must not replace the 276 set
    // next.
    view_.setGeometry(0, 0, 30, 200);
    view_.setDocumentWidth(276);
    ASSERT_TRUE(showAndExpose(&pane));

    EXPECT_EQ(view_.documentWidth(), 276);
    EXPECT_EQ(document_->width(), 276);

    view_.setGeometry(0, 0, 260, 200);
    QApplication::processEvents();
    EXPECT_EQ(document_->width(), 260);
    // The pane deletes its children when it goes out of scope, but the view is a member of the
    // fixture, so it is detached first.
    view_.setParent(nullptr);
}

TEST_F(ReaderDetailScrollViewTest, WithoutADocumentWidthTheDocumentKeepsItsSize) {
    ASSERT_TRUE(showAndExpose(&view_));
    document_->resize(123, 456);

    view_.resize(250, 180);
    QApplication::processEvents();

    EXPECT_EQ(document_->size(), QSize(123, 456));
    // No width was ever set, so the optional stays empty and the view leaves the document's size
    // alone through both the show and the resize.
    EXPECT_EQ(view_.documentWidth(), std::nullopt);
}

// ---- ReaderVerticalScrollView

// Counts the wheel events that reach a widget.
class WheelCounter final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Wheel ? 1 : 0;
        // Returning false lets the event continue to the watched widget, so counting does not stop
        // the strip from scrolling.
        return false;
    }
};

// A strip of columns that scrolls sideways, with one tall column in it.
class ReaderVerticalScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* row = new QWidget;
        // The row is far wider than the 400 pixel strip and the content far taller than the 300
        // pixel column, so each area has room to scroll in its own direction.
        row->resize(2000, 300);
        column_ = new ReaderVerticalScrollView(row);
        column_->setGeometry(0, 0, 200, 300);
        auto* tall = new QWidget;
        tall->resize(180, 3000);
        column_->setWidget(tall);
        strip_.setWidget(row);
        strip_.resize(400, 320);
        // Wheel events for a scroll area arrive at its viewport, so the counter watches that
        // rather than the strip itself.
        strip_.viewport()->installEventFilter(&stripWheels_);
        column_->setHorizontalScrollView(&strip_);
        ASSERT_TRUE(showAndExpose(&strip_));
    }

    void wheel(QPoint delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        const QPointF inside(100, 100);
        // The empty point is the pixel delta; the motion is passed as the angle delta. Negative
        // values move the scroll bars towards higher offsets.
        QWheelEvent event(inside, column_->viewport()->mapToGlobal(inside), QPoint(), delta,
                          Qt::NoButton, modifiers, phase, false);
        // sendEvent() delivers synchronously, so callers can read counts and offsets straight
        // after wheel() returns.
        QApplication::sendEvent(column_->viewport(), &event);
    }

    int stripOffset() const { return strip_.horizontalScrollBar()->value(); }
    int columnOffset() const { return column_->verticalScrollBar()->value(); }

    QScrollArea strip_;
    ReaderVerticalScrollView* column_ = nullptr;
    WheelCounter stripWheels_;
};

struct WheelCase {
    const char* name;
    QPoint delta;
    Qt::KeyboardModifiers modifiers;
    bool handedToStrip;
};

class ReaderVerticalScrollViewRouting : public ReaderVerticalScrollViewTest,
                                        public ::testing::WithParamInterface<WheelCase> {};

TEST_P(ReaderVerticalScrollViewRouting, SidewaysMotionGoesToTheStripAndUpwardMotionStays) {
    wheel(GetParam().delta, GetParam().modifiers);

    EXPECT_EQ(stripWheels_.count, GetParam().handedToStrip ? 1 : 0);
    EXPECT_EQ(stripOffset() != 0, GetParam().handedToStrip);
    // Exactly one of the two areas may move. For example, (-120, -60) is mainly sideways and
    // shifts the strip only, while the tie (-120, -120) shifts the column only.
    EXPECT_EQ(columnOffset() != 0, !GetParam().handedToStrip);
}

// The Shift case carries a purely vertical delta, yet it must reach the strip and change its
// horizontal offset.
INSTANTIATE_TEST_SUITE_P(
    Motions, ReaderVerticalScrollViewRouting,
    ::testing::Values(WheelCase{"Sideways", {-120, 0}, Qt::NoModifier, true},
                      WheelCase{"MostlySideways", {-120, -60}, Qt::NoModifier, true},
                      WheelCase{"Upward", {0, -120}, Qt::NoModifier, false},
                      WheelCase{"EqualIsNotSideways", {-120, -120}, Qt::NoModifier, false},
                      WheelCase{"UpwardWithShift", {0, -120}, Qt::ShiftModifier, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderVerticalScrollViewTest, AGestureKeepsItsRoutingForMotionlessEventsUntilItEnds) {
    wheel({-40, 0}, Qt::NoModifier, Qt::ScrollBegin);
    EXPECT_TRUE(column_->isScrollingHorizontally());
    // A zero delta has no direction of its own, so the routing chosen by the first event of the
    // gesture has to be remembered.
    wheel({0, 0}, Qt::NoModifier, Qt::ScrollUpdate);
    EXPECT_TRUE(column_->isScrollingHorizontally());
    wheel({0, 0}, Qt::NoModifier, Qt::ScrollEnd);
    // Begin, update and end all reached the strip; the end event is still forwarded before the
    // routing is cleared.
    EXPECT_EQ(stripWheels_.count, 3);
    EXPECT_FALSE(column_->isScrollingHorizontally());

    // A new gesture decides afresh: this vertical one scrolls the column, and the strip's count
    // stays at 3.
    wheel({0, -40}, Qt::NoModifier, Qt::ScrollBegin);
    EXPECT_FALSE(column_->isScrollingHorizontally());
    EXPECT_EQ(stripWheels_.count, 3);
    EXPECT_NE(columnOffset(), 0);
}

TEST_F(ReaderVerticalScrollViewTest, WithoutAHorizontalScrollViewSidewaysMotionScrollsTheView) {
    column_->setHorizontalScrollView(nullptr);
    // At its original 180 pixels the content is narrower than the column; widening it to 900 gives
    // the column a horizontal range of its own to scroll.
    column_->widget()->resize(900, 3000);
    QApplication::processEvents();

    wheel({-120, 0});

    EXPECT_EQ(stripWheels_.count, 0);
    EXPECT_EQ(stripOffset(), 0);
    EXPECT_NE(column_->horizontalScrollBar()->value(), 0);
}

} // namespace
} // namespace orrisweave
