/*
 * Checks the row arithmetic behind a long table and then the table widget itself. The first tests
 * drive ReaderRowOffsets alone: a height estimate stands in for each row until a measured height
 * replaces it, and offsets, total height and position lookup must agree with that mix. The widget
 * tests share a fixture that owns the table and a data source counting what it is asked for, so
 * they can tell how much work the table did as well as what it shows. Input arrives as real key,
 * mouse and context menu events, and results are read from the selection, signals, hooks and live
 * cells.
 */
#include "app/collections/reader_placement_table_view.h"
#include "app/collections/reader_row_offsets.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace orrisweave {
namespace {

using test_support::clickAt;
using test_support::showAndExpose;

// ---- ReaderRowOffsets

TEST(ReaderRowOffsetsTest, OffsetsFollowMeasuredHeightsAndEstimatesElsewhere) {
    ReaderRowOffsets rows;
    rows.reset(10, 50);
    EXPECT_EQ(rows.totalHeight(), 500);
    rows.setMeasuredHeight(3, 80);
    rows.setMeasuredHeight(0, 20);
    EXPECT_EQ(rows.offset(0), 0);
    EXPECT_EQ(rows.offset(1), 20);
    EXPECT_EQ(rows.offset(4), 20 + 50 + 50 + 80);
    // This is 500 again, the same as before measuring, because row 3 adds 30 and row 0 takes 30
    // away. The offsets above are what show that both measurements took effect.
    EXPECT_EQ(rows.totalHeight(), 20 + 80 + 8 * 50);
    EXPECT_TRUE(rows.isMeasured(3));
    EXPECT_FALSE(rows.isMeasured(4));

    // Forgetting returns the row to the estimate of 50, so the total goes from 500 to 500 - 80 +
    // 50 = 470, while row 0 keeps its measured 20.
    rows.forget(3);
    EXPECT_EQ(rows.totalHeight(), 20 + 9 * 50);
    EXPECT_FALSE(rows.isMeasured(3));
}

TEST(ReaderRowOffsetsTest, RowAtFindsTheRowWhoseSpanHoldsThePosition) {
    ReaderRowOffsets rows;
    rows.reset(7, 10);
    rows.setMeasuredHeight(2, 35);
    // Rows: 0 [0,10) 1 [10,20) 2 [20,55) 3 [55,65) ... 6 [85,95)
    const std::vector<std::pair<int, int>> cases = {{0, 0},  {9, 0},  {10, 1},  {20, 2}, {54, 2},
                                                    {55, 3}, {94, 6}, {95, -1}, {-1, -1}};
    for (const auto& [y, row] : cases) {
        EXPECT_EQ(rows.rowAt(y), row) << "y " << y;
    }
    // With no rows even position 0 lies past the end, so the lookup must give -1 and not row 0.
    ReaderRowOffsets none;
    none.reset(0, 10);
    EXPECT_EQ(none.rowAt(0), -1);
    EXPECT_EQ(none.totalHeight(), 0);
}

TEST(ReaderRowOffsetsTest, FiftyThousandRowsAgreeWithALinearSum) {
    ReaderRowOffsets rows;
    rows.reset(50'000, 76);
    std::vector<int> heights(50'000, 76);
    // Measured rows are scattered among estimated ones, with heights from 64 to 113. Row 37 gets
    // 64 + 37 = 101 and row 74 gets 64 + 24 = 88.
    for (int row = 0; row < 50'000; row += 37) {
        heights[static_cast<std::size_t>(row)] = 64 + row % 50;
        rows.setMeasuredHeight(row, heights[static_cast<std::size_t>(row)]);
    }
    std::int64_t sum = 0;
    for (int row = 0; row < 50'000; ++row) {
        // At this point sum holds the heights of the rows before this one, which is its offset.
        // The lookup is tried on the first and the last pixel of the row, where an error of one
        // would land in a neighbour.
        if (row % 997 == 0) {
            ASSERT_EQ(rows.offset(row), sum) << row;
            ASSERT_EQ(rows.rowAt(sum), row);
            ASSERT_EQ(rows.rowAt(sum + heights[static_cast<std::size_t>(row)] - 1), row);
        }
        sum += heights[static_cast<std::size_t>(row)];
    }
    EXPECT_EQ(rows.totalHeight(), sum);
}

// ---- ReaderPlacementTableView

// Rows of a fixed height with a label each, counting what the table asks for.
class CountingSource final : public ReaderPlacementTableDataSource {
public:
    explicit CountingSource(int rows, int height = 60) : rows_(rows), height_(height) {}

    int numberOfRows(const ReaderPlacementTableView&) override { return rows_; }
    int heightOfRow(const ReaderPlacementTableView&, int) override {
        ++heightQuestions;
        return height_;
    }
    // The label is handed over without a parent and this class keeps no pointer to it. Its object
    // name carries the row number.
    QWidget* viewForRow(ReaderPlacementTableView&, int row) override {
        ++cellsBuilt;
        auto* label = new QLabel(QString::number(row));
        label->setObjectName(QStringLiteral("row-%1").arg(row));
        return label;
    }

    int heightQuestions = 0;
    int cellsBuilt = 0;

private:
    int rows_;
    int height_;
};

class PlacementTableTest : public ::testing::Test {
protected:
    // The source must exist before the table gets its address, and it is set before the table is
    // exposed so that the first layout already has rows.
    void show(int rows, int height = 60) {
        source_.emplace(rows, height);
        table_.resize(300, 600);
        table_.setDataSource(&*source_);
        // A failed assertion here returns from show() alone; the calling test body carries on.
        ASSERT_TRUE(showAndExpose(&table_));
        QApplication::processEvents();
    }

    void key(Qt::Key key) { QTest::keyClick(&table_, key); }
    // A point near the viewport's bottom edge. It lies under the rows only when they are few:
    // three rows of 60 end at 180 in a table 600 high.
    QPoint below() const { return {150, table_.viewport()->height() - 5}; }

    ReaderPlacementTableView table_;
    std::optional<CountingSource> source_;
};

TEST_F(PlacementTableTest, FiftyThousandRowsBuildCellsAndMeasureOnlyWhatIsOnScreen) {
    show(50'000);

    EXPECT_EQ(table_.numberOfRows(), 50'000);
    // A viewport of at most 600 pixels holds ten rows of 60, and an eleventh when the edges cut
    // through rows.
    EXPECT_LE(table_.liveCellCount(), 11);
    EXPECT_GE(table_.liveCellCount(), 10);
    EXPECT_LT(source_->heightQuestions, 40);
    // The range is exact although fewer than 40 heights were asked for, so rows not yet measured
    // must count as 60 too.
    EXPECT_EQ(table_.verticalScrollBar()->maximum(), 50'000 * 60 - table_.viewport()->height());

    key(Qt::Key_End);
    EXPECT_EQ(table_.selectedRow(), 49'999);
    EXPECT_LE(table_.liveCellCount(), 11);
    EXPECT_NE(table_.cellForRow(49'999), nullptr);
    EXPECT_EQ(table_.cellForRow(0), nullptr);
    // The counters run on from the first display, so these bounds also show that jumping to the
    // end did not visit the rows in between.
    EXPECT_LT(source_->heightQuestions, 80);
    EXPECT_LT(source_->cellsBuilt, 30);
}

TEST_F(PlacementTableTest, KeysMoveTheSelection) {
    show(100);
    const int page = table_.viewport()->height() / 60;

    struct Step {
        Qt::Key key;
        int row;
    };
    // Each step starts from the row the one before left selected, so the order matters. Up with no
    // selection takes the last row, and Down on the last row stays there.
    const std::vector<Step> steps = {
        {Qt::Key_Up, 99},    {Qt::Key_Home, 0}, {Qt::Key_Down, 1},  {Qt::Key_PageDown, 1 + page},
        {Qt::Key_PageUp, 1}, {Qt::Key_End, 99}, {Qt::Key_Down, 99}, {Qt::Key_Up, 98}};
    for (const Step& step : steps) {
        key(step.key);
        EXPECT_EQ(table_.selectedRow(), step.row) << "key " << step.key;
        // The rectangle is relative to the viewport, so these bounds mean the selected row was
        // scrolled wholly into view.
        const QRect shown = table_.rectOfRow(step.row);
        EXPECT_GE(shown.top(), 0);
        EXPECT_LE(shown.bottom(), table_.viewport()->height());
    }
}

TEST_F(PlacementTableTest, DownWithoutASelectionSelectsTheFirstRowAndEmitsOnce) {
    show(5);
    QSignalSpy changes(&table_, &ReaderPlacementTableView::selectionChanged);
    key(Qt::Key_Down);
    EXPECT_EQ(table_.selectedRow(), 0);
    EXPECT_EQ(changes.count(), 1);
    // Selecting the row that is already selected must stay silent.
    table_.selectRow(0);
    EXPECT_EQ(changes.count(), 1);
    table_.deselectAll();
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(PlacementTableTest, ReturnAndEnterRunTheActivateHookAndAreConsumedWithoutOne) {
    show(5);
    // Without a hook the keys go nowhere: not to the table's parent either.
    QSignalSpy clicks(&table_, &ReaderPlacementTableView::clicked);
    // A key event starts out accepted and QWidget's default handler ignores it, so finding it
    // still accepted shows that the table kept the key.
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&table_, &returnKey);
    EXPECT_TRUE(returnKey.isAccepted());

    int activations = 0;
    table_.setActivate([&]() { ++activations; });
    key(Qt::Key_Return);
    key(Qt::Key_Enter);
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(PlacementTableTest, LeftAndRightRunTheirHooksOrTakeTheOrdinaryRoute) {
    show(5);
    table_.selectRow(2);
    QSignalSpy changes(&table_, &ReaderPlacementTableView::selectionChanged);
    key(Qt::Key_Left);
    key(Qt::Key_Right);
    EXPECT_EQ(table_.selectedRow(), 2);
    EXPECT_EQ(changes.count(), 0);

    int lefts = 0;
    int rights = 0;
    table_.setMoveLeft([&]() { ++lefts; });
    table_.setMoveRight([&]() { ++rights; });
    key(Qt::Key_Left);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(lefts, 1);
    EXPECT_EQ(rights, 2);
}

TEST_F(PlacementTableTest, AClickSelectsItsRowAndABelowTheRowsClickSendsMinusOne) {
    show(3);
    QSignalSpy clicks(&table_, &ReaderPlacementTableView::clicked);

    clickAt(table_.viewport(), table_.rectOfRow(1).center());
    EXPECT_EQ(table_.selectedRow(), 1);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);

    // A click under the rows reports -1 but leaves the selection on row 1.
    clickAt(table_.viewport(), below());
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(1).at(0).toInt(), -1);
    EXPECT_EQ(table_.clickedRow(), -1);
    EXPECT_EQ(table_.selectedRow(), 1);
}

TEST_F(PlacementTableTest, ADoubleClickSendsOnlyItsOwnAction) {
    show(3);
    QSignalSpy clicks(&table_, &ReaderPlacementTableView::clicked);
    QSignalSpy doubles(&table_, &ReaderPlacementTableView::doubleClicked);
    // The events go to the native window so that Qt finds the target widget itself. The table is
    // its own window, so coordinates mapped to the table are window coordinates.
    QWindow* window = table_.window()->windowHandle();
    const QPoint at = table_.viewport()->mapTo(&table_, table_.rectOfRow(2).center());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);

    ASSERT_EQ(doubles.count(), 1);
    EXPECT_EQ(doubles.at(0).at(0).toInt(), 2);
    EXPECT_EQ(table_.selectedRow(), 2);
}

TEST_F(PlacementTableTest, TheContextMenuHookGetsTheRowUnderThePointerOrMinusOne) {
    show(3);
    QContextMenuEvent none(QContextMenuEvent::Mouse, table_.rectOfRow(0).center(),
                           table_.viewport()->mapToGlobal(table_.rectOfRow(0).center()));
    QApplication::sendEvent(table_.viewport(), &none);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    std::vector<int> rows;
    table_.setContextMenu([&](int row) -> QMenu* {
        rows.push_back(row);
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Row %1").arg(row));
        return menu;
    });
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, table_.rectOfRow(2).center(),
                            table_.viewport()->mapToGlobal(table_.rectOfRow(2).center()));
    QApplication::sendEvent(table_.viewport(), &onRow);
    // The menu is looked up after sendEvent has returned, so the table must open it without
    // blocking until it closes.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Row 2"));
    menu->close();

    QContextMenuEvent underRows(QContextMenuEvent::Mouse, below(),
                                table_.viewport()->mapToGlobal(below()));
    QApplication::sendEvent(table_.viewport(), &underRows);
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    EXPECT_EQ(rows, (std::vector<int>{2, -1}));
}

TEST_F(PlacementTableTest, ReloadingARowBuildsItsCellAnewAndKeepsTheOthers) {
    show(5);
    // A QPointer turns null when its widget is deleted. Comparing plain addresses could mislead,
    // since a new cell may reuse the old one's memory.
    QPointer<QWidget> first = table_.cellForRow(0);
    QPointer<QWidget> second = table_.cellForRow(1);
    table_.reloadRow(1);
    // Widgets released with deleteLater go only when their deferred delete events are delivered,
    // which is forced here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, table_.cellForRow(0));
    EXPECT_TRUE(second.isNull());
    EXPECT_NE(table_.cellForRow(1), nullptr);
}

TEST_F(PlacementTableTest, AHiddenTableBuildsNoCells) {
    source_.emplace(100);
    ReaderPlacementTableView hidden;
    hidden.resize(300, 600);
    hidden.setDataSource(&*source_);
    EXPECT_EQ(hidden.liveCellCount(), 0);
    EXPECT_EQ(source_->cellsBuilt, 0);
    hidden.setDataSource(nullptr);
}

} // namespace
} // namespace orrisweave
