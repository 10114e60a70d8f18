#include "app/shell/plain_text.h"
#include "app/shell/reader_sheets.h"
#include "core/model/described_error.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <vector>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::click;
using test_support::findByName;
using test_support::showAndExpose;

class ReaderSheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(600, 400);
        window_.setCentralWidget(new QWidget);
        ASSERT_TRUE(showAndExpose(&window_));
    }

    QMainWindow window_;
};

const QString markup = u"<b>Bold</b> <a href=\"file:///etc/passwd\">link</a> & <img src=x>"_s;

TEST_F(ReaderSheetsTest, AnAlertIsAWindowModalSheetShowingItsTextsAsWritten) {
    QMessageBox* alert =
        presentAlert(window_.centralWidget(), {.messageText = markup, .informativeText = markup});

    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->parentWidget(), &window_);
    EXPECT_EQ(attachedSheet(&window_), alert);
    EXPECT_TRUE(hasAttachedSheet(window_.centralWidget()));
    const auto labels = alert->findChildren<QLabel*>();
    int texts = 0;
    for (const QLabel* label : labels) {
        if (label->text() == markup) {
            ++texts;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->openExternalLinks());
        }
    }
    EXPECT_EQ(texts, 2);
}

TEST_F(ReaderSheetsTest, TheChosenButtonReachesTheCompletionAndTheSheetGoes) {
    int chosen = -2;
    QMessageBox* alert = presentAlert(
        &window_,
        {.messageText = u"Remove “Field Notes”?"_s, .buttonTitles = {u"Remove"_s, u"Cancel"_s}},
        [&chosen](int index) { chosen = index; });
    ASSERT_NE(alert, nullptr);
    // open(), not exec(): the caller goes on while the alert is up.
    EXPECT_EQ(chosen, -2);

    click(findByName<QPushButton>(alert, u"reader-alert-button-1"_s));

    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(hasAttachedSheet(&window_));
}

TEST_F(ReaderSheetsTest, ASecondSheetWaitsUntilTheFirstHasClosed) {
    QMessageBox* first = presentAlert(&window_, {.messageText = u"First"_s});
    QMessageBox* second = presentAlert(&window_, {.messageText = u"Second"_s});
    ReaderSheetTracker& tracker = ReaderSheetTracker::forWindow(&window_);
    int closed = 0;
    QObject::connect(&tracker, &ReaderSheetTracker::sheetClosed, [&closed] { ++closed; });

    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(tracker.waitingCount(), 1);

    click(findByName<QPushButton>(first, u"reader-alert-button-0"_s));

    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(attachedSheet(&window_), second);
    EXPECT_EQ(tracker.waitingCount(), 0);
}

TEST_F(ReaderSheetsTest, ADialogOpenedElsewhereCountsAsASheetAndIsWaitedFor) {
    auto* picker = new QDialog(&window_);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->open();
    ASSERT_TRUE(hasAttachedSheet(&window_));

    QMessageBox* alert = presentAlert(&window_, {.messageText = u"Later"_s});
    EXPECT_FALSE(alert->isVisible());

    picker->reject();

    EXPECT_TRUE(alert->isVisible());
}

class TestError final : public DescribedError {
public:
    QString errorDescription() const override { return u"The Channel could not be added."_s; }
    std::optional<QString> recoverySuggestion() const override {
        return u"Check the address <b>and</b> try again."_s;
    }
};

TEST_F(ReaderSheetsTest, AnErrorShowsItsDescriptionAndRecoverySuggestion) {
    QMessageBox* alert = presentErrorAlert(&window_, TestError());

    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"The Channel could not be added."_s);
    EXPECT_EQ(alert->informativeText(), u"Check the address <b>and</b> try again."_s);
}

TEST(ReaderSheets, WithoutAWindowNothingIsShown) {
    EXPECT_EQ(presentAlert(nullptr, {.messageText = u"Nowhere"_s}), nullptr);
    EXPECT_FALSE(hasAttachedSheet(nullptr));
}

TEST(PlainText, AToolTipShowsOutsideTextAsWritten) {
    const QString tip = plainToolTip(markup + u"\nsecond line"_s);

    // Marked up on purpose, so Qt never guesses; rendered, it is the text itself.
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    QTextDocument rendered;
    rendered.setHtml(tip);
    EXPECT_EQ(rendered.toPlainText(), markup + u"\nsecond line"_s);
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

TEST(PlainText, AToolTipShowsTheStartOfALongText) {
    struct Case {
        const char* name;
        QString text;
    };
    const QString emoji = u"\U0001F30A"_s;
    const std::vector<Case> cases{
        {"a megabyte of words", u"tides "_s.repeated(200'000)},
        {"a pair of surrogates across the bound", u"a"_s.repeated(1023) + emoji.repeated(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument rendered;
        rendered.setHtml(plainToolTip(c.text));
        const QString shown = rendered.toPlainText();
        EXPECT_LE(shown.size(), 1025);
        EXPECT_TRUE(shown.endsWith(u'\u2026'));
        EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
        EXPECT_TRUE(shown.isValidUtf16());
    }
}

TEST(PlainText, ALabelShowsOutsideTextAsWritten) {
    const std::unique_ptr<QLabel> label(plainTextLabel(markup));

    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);
}

} // namespace
} // namespace orrisweave
