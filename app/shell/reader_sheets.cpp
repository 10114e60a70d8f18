/*
 * Shows dialogs and alerts as window-modal sheets, one at a time for a window. presentAlert builds
 * a message box and passes it to the window's ReaderSheetTracker, which queues it and opens the
 * next sheet when the shown one has finished. attachedSheet looks at the live widgets instead of a
 * flag, so sheets opened without the tracker are waited for too.
 */
#include "app/shell/reader_sheets.h"

#include "core/model/described_error.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// QMessageBox guesses whether its informative text is markup and lets its links open; outside
// text (an error naming a server's reply) must show as written.
void showTextsPlain(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    // Reaches only labels that exist already, and QMessageBox creates the informative one when its
    // text is set, so this must run after both texts are set.
    const auto labels = box.findChildren<QLabel*>();
    for (QLabel* label : labels) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

// Position wins over title: "Remove", "Keep", "Cancel" become accept, action and reject, but a
// "Cancel" in first place is an accept button.
QMessageBox::ButtonRole roleFor(const QString& title, qsizetype index) {
    if (index == 0) {
        return QMessageBox::AcceptRole;
    }
    return title == u"Cancel" ? QMessageBox::RejectRole : QMessageBox::ActionRole;
}

} // namespace

QDialog* attachedSheet(const QWidget* widget) {
    // Every click asks, and a window with a long list holds thousands of widgets to search; a
    // shown sheet is a modal window, which the application lists, so none listed means none up.
    if (!widget || QGuiApplication::modalWindow() == nullptr) {
        return nullptr;
    }
    const auto dialogs = widget->window()->findChildren<QDialog*>();
    for (QDialog* dialog : dialogs) {
        // Sheets still waiting in a tracker are children of the window as well; the visibility
        // test leaves them out.
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal) {
            return dialog;
        }
    }
    return nullptr;
}

ReaderSheetTracker& ReaderSheetTracker::forWindow(QWidget* widget) {
    QWidget* window = widget->window();
    auto* tracker = window->findChild<ReaderSheetTracker*>(QString(), Qt::FindDirectChildrenOnly);
    if (!tracker) {
        tracker = new ReaderSheetTracker(window);
    }
    return *tracker;
}

ReaderSheetTracker::ReaderSheetTracker(QWidget* window) : QObject(window), window_(window) {}

void ReaderSheetTracker::present(QDialog* sheet) {
    // Keeps the dialog a window of its own, on top of this one.
    sheet->setParent(window_, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    // A closed sheet deletes itself, so callers must not keep a plain pointer to it past its
    // closing.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    waiting_.append(sheet);
    showNext();
}

void ReaderSheetTracker::showNext() {
    // Sheets destroyed while they waited have turned null and are dropped, so takeFirst below
    // yields a live one.
    waiting_.removeIf([](const QPointer<QDialog>& sheet) { return sheet.isNull(); });
    if (waiting_.isEmpty()) {
        return;
    }
    if (QDialog* shown = attachedSheet(window_)) {
        // Several sheets may be presented while one is up; the unique connection keeps showNext
        // from being connected again for each.
        connect(shown, &QDialog::finished, this, &ReaderSheetTracker::showNext,
                Qt::UniqueConnection);
        return;
    }
    QDialog* next = waiting_.takeFirst();
    connect(next, &QDialog::finished, this, [this] {
        Q_EMIT sheetClosed();
        showNext();
    });
    next->open();
}

QMessageBox* presentAlert(QWidget* widget, const ReaderAlert& alert,
                          std::function<void(int)> completion) {
    if (!widget) {
        return nullptr;
    }
    auto* box = new QMessageBox(widget->window());
    box->setObjectName(u"reader-alert"_s);
    box->setIcon(alert.icon);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    showTextsPlain(*box);

    const QStringList titles =
        alert.buttonTitles.isEmpty() ? QStringList{u"OK"_s} : alert.buttonTitles;
    QList<QAbstractButton*> buttons;
    for (qsizetype index = 0; index < titles.size(); ++index) {
        QPushButton* button = box->addButton(titles[index], roleFor(titles[index], index));
        button->setObjectName(u"reader-alert-button-"_s + QString::number(index));
        buttons.append(button);
        if (index == 0) {
            box->setDefaultButton(button);
        }
        // Escape presses "Cancel", or the only button when there is one.
        if (titles[index] == u"Cancel" || titles.size() == 1) {
            box->setEscapeButton(button);
        }
    }
    // Connected before present adds the tracker's own handler, so the completion runs before
    // sheetClosed and the next sheet. It gets the button's index, or -1 when no listed button was
    // clicked.
    QObject::connect(box, &QDialog::finished, box, [box, buttons, completion] {
        if (completion) {
            completion(static_cast<int>(buttons.indexOf(box->clickedButton())));
        }
    });
    ReaderSheetTracker::forWindow(widget).present(box);
    return box;
}

QMessageBox* presentErrorAlert(QWidget* widget, const DescribedError& error,
                               std::function<void()> completion) {
    ReaderAlert alert;
    alert.messageText = error.errorDescription();
    alert.informativeText = error.recoverySuggestion().value_or(QString());
    return presentAlert(widget, alert, [completion = std::move(completion)](int) {
        if (completion) {
            completion();
        }
    });
}

} // namespace orrisweave
