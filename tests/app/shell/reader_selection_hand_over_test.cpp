#include "app/shell/reader_selection_hand_over.h"
#include "tests/support/run_task.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace orrisweave {
namespace {

using test_support::spinEventLoopUntil;

// A list of numbered rows over a source that counts its selections.
class ReaderSelectionHandOverTest : public ::testing::Test {
protected:
    using HandOver = ReaderSelectionHandOver<int>;

    // What the list shows after following the source: the key's row, or none for the source's.
    std::optional<int> follow(const std::optional<int>& rowThatGoes = std::nullopt) {
        std::optional<int> shown;
        handOver.followSource([&](const int* choice) {
            if (choice != nullptr && rowThatGoes == *choice) {
                return false;
            }
            shown = choice != nullptr ? std::optional(*choice) : std::nullopt;
            return true;
        });
        return shown;
    }

    bool rested() {
        return spinEventLoopUntil([&] { return !handOver.isPending(); });
    }

    std::uint64_t selectionsMade = 0;
    int follows = 0;
    std::vector<int> handedOver;
    HandOver handOver{[this](const int& row) { handedOver.push_back(row); },
                      HandOver::Source{[this] { return selectionsMade; }, [this] { ++follows; }}};
};

TEST_F(ReaderSelectionHandOverTest, OnlyTheLastKeysRowIsHandedOverOnceTheKeysRest) {
    handOver.moved(1);
    handOver.moved(2);
    EXPECT_TRUE(handedOver.empty());
    ASSERT_TRUE(rested());
    EXPECT_EQ(handedOver, std::vector<int>{2});

    // A click hands over at once, in place of the waiting row.
    handOver.moved(3);
    handOver.chose(4);
    EXPECT_FALSE(handOver.isPending());
    EXPECT_EQ(handedOver, (std::vector<int>{2, 4}));
}

TEST_F(ReaderSelectionHandOverTest, ASelectionMadeElsewhereEndsTheWaitingRow) {
    const struct {
        const char* name;
        std::function<void()> select;
        std::optional<int> shown;
    } cases[] = {
        {"selected outright",
         [&] {
             handOver.selectElsewhere([&] {
                 EXPECT_TRUE(handOver.isSelecting());
                 // What selecting makes the list report is not a key's.
                 handOver.moved(9);
             });
         },
         std::nullopt},
        {"a selection the source tells",
         [&] {
             ++selectionsMade;
             EXPECT_EQ(follow(), std::nullopt);
         },
         std::nullopt},
        {"the source telling again a selection it has not made again",
         [&] { EXPECT_EQ(follow(), 1); }, 1},
        {"the source telling again while the key's row has gone",
         [&] { EXPECT_EQ(follow(1), std::nullopt); }, std::nullopt},
    };
    for (const auto& selection : cases) {
        SCOPED_TRACE(selection.name);
        handedOver.clear();
        follows = 0;
        handOver.moved(1);
        selection.select();
        EXPECT_FALSE(handOver.isSelecting());
        EXPECT_EQ(handOver.isPending(), selection.shown.has_value());
        ASSERT_TRUE(rested());
        EXPECT_EQ(handedOver,
                  selection.shown ? std::vector<int>{*selection.shown} : std::vector<int>{});
    }
    EXPECT_EQ(follows, 0);
}

// A request to select what is selected already is not told; the key's row still loses to it,
// and the list follows the source instead.
TEST_F(ReaderSelectionHandOverTest, ASelectionMadeWithoutBeingToldWinsWhenTheKeysRest) {
    handOver.moved(1);
    ++selectionsMade;
    ASSERT_TRUE(rested());
    EXPECT_TRUE(handedOver.empty());
    EXPECT_EQ(follows, 1);
}

} // namespace
} // namespace orrisweave
