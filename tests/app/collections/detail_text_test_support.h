#pragma once

// Checks of a long publisher text in a detail pane: its start shows, the whole a button away.

#include "app/shell/reader_action_button.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <gtest/gtest.h>

namespace orrisweave::test_support {

// Words and spaces, `length` characters long: far more than a pane shows at once.
inline QString longText(const QString& word, qsizetype length) {
    QString whole = word.repeated(length / word.size() + 1);
    whole.truncate(length);
    return whole;
}

// The text named `name` under `pane` shows the start of `whole`, at most `longest` characters
// and an ellipsis, as tall as its lines at its width; its "Show Full Text" button puts `whole` in
// its place in a read-only view no taller than `room`, which takes keyboard focus.
inline void expectStartThenWhole(QWidget* pane, const QString& name, const QString& whole,
                                 qsizetype longest, int room) {
    SCOPED_TRACE(name.toStdString());
    auto* label = findByName<QLabel>(pane, name);
    ASSERT_NE(label, nullptr);
    const QString start = label->text();
    EXPECT_LE(start.size(), longest + 1);
    EXPECT_TRUE(start.endsWith(u'\u2026'));
    EXPECT_TRUE(whole.startsWith(start.chopped(1)));
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));

    auto* more = findByName<ReaderActionButton>(pane, name + QStringLiteral("-full-text"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("Show Full Text"));
    more->click();
    QApplication::processEvents();
    auto* view = findByName<QPlainTextEdit>(pane, name);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toPlainText(), whole);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_TRUE(view->isVisible());
    EXPECT_LE(view->height(), room);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(pane->findChildren<QLabel*>(name).isEmpty());
}

} // namespace orrisweave::test_support
