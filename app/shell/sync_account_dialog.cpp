/*
 * Shows the stored account in a form and runs sign-in and sign-out as coroutines that outlive the
 * call that starts them. Both take the same path: setWorking(true) locks the form, the coroutine
 * awaits the account and turns the result or exception into a status text, and a callback leads to
 * finishWork(), which unlocks the form, shows the text and places the focus. `working_` keeps a
 * second operation from starting meanwhile. `signInCancellation_` is set only while a sign-in is
 * pending, and done() and the destructor use it to give that sign-in up. The coroutines hold the
 * dialog weakly and the account strongly, so the dialog may go away first.
 */
#include "app/shell/sync_account_dialog.h"

#include "app/management/error_description.h"
#include "app/management/sync/sync_account.h"
#include "app/management/sync/sync_sign_in_check.h"
#include "app/shell/plain_text.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/cancellation.h"

#include <QAccessible>
#include <QCoro/QCoroTask>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int fieldWidth = 360;
// QLineEdit keeps this much room on either side of its text.
constexpr int lineEditTextMargin = 2;

QLineEdit* field(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumWidth(fieldWidth);
    return edit;
}

// The width at which `edit` shows `text` whole in its font and style.
int widthShowing(const QLineEdit* edit, const QString& text) {
    // The style, not the field, knows how much its frame adds, so the option is filled as for a
    // drawn line edit and sizeFromContents() does the sum. A 300 pixel text without text margins
    // asks for 300 + 4 + 1 = 305 pixels of contents, and the style adds its frame to that.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QMargins margins = edit->textMargins();
    // One more pixel for the cursor after the last character.
    const int textWidth = edit->fontMetrics().horizontalAdvance(text) + 2 * lineEditTextMargin +
                          margins.left() + margins.right() + 1;
    return edit->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option,
                           QSize(textWidth, edit->sizeHint().height()), edit)
        .width();
}

// How a sign-in ended: what to say, and which field to correct when it failed.
struct SignInOutcome {
    QString status;
    bool signedIn = false;
    // The dialog was closed first: nothing was kept.
    bool cancelled = false;
    // Stays `none` when no field is to blame; the focus then returns to where it was before the
    // work.
    SyncAccountDialog::Field correct = SyncAccountDialog::Field::none;
};

// No default label, so a compiler that warns about unhandled enumerators points here when a reason
// is added. Settings that could not be written are not cured by retyping, hence no field.
SyncAccountDialog::Field fieldToCorrect(SyncAccountError::Reason reason) {
    switch (reason) {
    case SyncAccountError::Reason::invalidAddress:
        return SyncAccountDialog::Field::address;
    case SyncAccountError::Reason::invalidUserName:
        return SyncAccountDialog::Field::userName;
    case SyncAccountError::Reason::emptyPassword:
        return SyncAccountDialog::Field::password;
    case SyncAccountError::Reason::settingsNotWritten:
        break;
    }
    return SyncAccountDialog::Field::none;
}

SyncAccountDialog::Field fieldToCorrect(SyncSignInError::Field field) {
    switch (field) {
    case SyncSignInError::Field::address:
        return SyncAccountDialog::Field::address;
    case SyncSignInError::Field::password:
        return SyncAccountDialog::Field::password;
    case SyncSignInError::Field::none:
        break;
    }
    return SyncAccountDialog::Field::none;
}

// Everything is taken by value because the coroutine goes on after signIn() has returned, when
// references to its temporaries would dangle. The shared pointer keeps the account alive until the
// answer comes.
QCoro::Task<void> runSignIn(QPointer<SyncAccountDialog> dialog,
                            std::shared_ptr<SyncAccount> account, QString address, QString userName,
                            QString password, TaskCancellationHandle cancellation,
                            std::function<void(SignInOutcome)> finish) {
    SignInOutcome outcome;
    try {
        QCoro::Task<void> signIn = account->signIn(std::move(address), std::move(userName),
                                                   std::move(password), std::move(cancellation));
        co_await std::move(signIn);
        outcome.status = u"Signed in. Channels will sync with this account."_s;
        outcome.signedIn = true;
    } catch (const TaskCancelledError&) {
        outcome.cancelled = true;
    } catch (const SyncAccountError& error) {
        outcome.status = error.errorDescription();
        outcome.correct = fieldToCorrect(error.reason());
    } catch (const SyncSignInError& error) {
        outcome.status = error.errorDescription();
        outcome.correct = fieldToCorrect(error.field());
    } catch (const SyncSecretStoreError& error) {
        outcome.status = u"The password could not be kept in the desktop's keyring, so the "
                         u"account was not signed in. "_s +
                         error.plainReason();
    } catch (...) {
        // The caller drops the task, so an exception leaving the coroutine would reach nobody;
        // whatever is not named above still becomes a status text.
        outcome.status = errorDescription(std::current_exception());
    }
    // The dialog may have been destroyed during the wait; the outcome is then dropped.
    if (dialog) {
        finish(std::move(outcome));
    }
}

QCoro::Task<void> runSignOut(QPointer<SyncAccountDialog> dialog,
                             std::shared_ptr<SyncAccount> account,
                             std::function<void(QString)> finish) {
    QString status;
    try {
        QCoro::Task<void> signOut = account->signOut();
        co_await std::move(signOut);
        status = u"Signed out. Channels stay on this computer."_s;
    } catch (...) {
        status = errorDescription(std::current_exception());
    }
    if (dialog) {
        finish(status);
    }
}

} // namespace

SyncAccountDialog::SyncAccountDialog(std::shared_ptr<SyncAccount> account, QWidget* parent)
    : QDialog(parent), account_(std::move(account)), address_(field(u"sync-address"_s, this)),
      userName_(field(u"sync-user-name"_s, this)), password_(field(u"sync-password"_s, this)),
      signIn_(new QPushButton(u"Sign In"_s, this)), signOut_(new QPushButton(u"Sign Out"_s, this)),
      status_(new QLabel(this)), concurrencyWarning_(new QLabel(this)) {
    setObjectName(u"sync-account-dialog"_s);
    setWindowTitle(u"Sync Account"_s);
    address_->setPlaceholderText(
        u"https://cloud.example.com/remote.php/dav/files/me/Orrisweave/"_s);
    // Comes after the placeholder is set, since that text is what gets measured.
    fitAddressField();
    password_->setEchoMode(QLineEdit::Password);
    signIn_->setObjectName(u"sync-sign-in"_s);
    // Return signs in, from any field; Close takes it only while it has the focus itself.
    signIn_->setDefault(true);
    signOut_->setObjectName(u"sync-sign-out"_s);
    status_->setObjectName(u"sync-status"_s);
    // Error texts and user names end up in this label; plain text keeps any markup in them from
    // being interpreted.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setText(u"Orrisweave keeps the list of Channels you follow in step across your "
                   u"computers through a WebDAV folder of your own."_s);
    layout->addWidget(intro);
    auto* form = new QFormLayout();
    form->addRow(u"Folder address:"_s, address_);
    form->addRow(u"User name:"_s, userName_);
    form->addRow(u"Password:"_s, password_);
    layout->addLayout(form);
    layout->addWidget(status_);
    concurrencyWarning_->setObjectName(u"sync-concurrency-warning"_s);
    concurrencyWarning_->setTextFormat(Qt::PlainText);
    concurrencyWarning_->setWordWrap(true);
    concurrencyWarning_->setText(
        u"This server does not check for concurrent changes; edits made on two computers at "
        u"once may overwrite each other."_s);
    layout->addWidget(concurrencyWarning_);
    // The signal tells only of later changes, so the direct call below gives the label its first
    // state. That call ends in fitHeight(), which uses the dialog's layout, so the layout must be
    // installed by now.
    connect(account_.get(), &SyncAccount::serverChecksConcurrentChangesChanged, this,
            &SyncAccountDialog::showConcurrencyWarning);
    showConcurrencyWarning();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(u"sync-close"_s);
    // The action role makes these two buttons emit neither accepted nor rejected, so pressing them
    // leaves the dialog open. Only Close, like Escape, leads to reject() and from there to done().
    buttons->addButton(signOut_, QDialogButtonBox::ActionRole);
    buttons->addButton(signIn_, QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(signIn_, &QPushButton::clicked, this, &SyncAccountDialog::signIn);
    connect(signOut_, &QPushButton::clicked, this, &SyncAccountDialog::signOut);
    showAccount();
}

// A dialog deleted without being closed, for example along with its parent, does not pass through
// done(), so a waiting sign-in is cancelled here too.
SyncAccountDialog::~SyncAccountDialog() {
    if (signInCancellation_) {
        signInCancellation_->cancel();
    }
}

// Closing the dialog gives up a sign-in still waiting for the server: nobody would see its
// outcome, and a success would start sync out of sight.
void SyncAccountDialog::done(int result) {
    if (signInCancellation_) {
        // The member is emptied before cancel() runs, so whatever the cancellation sets off
        // already finds no sign-in pending. The callback ignores a cancelled outcome, which is why
        // the form is unlocked and finishedWork() emitted here. A sign-out has no handle and goes
        // on after closing.
        std::exchange(signInCancellation_, nullptr)->cancel();
        setWorking(false);
        showAccount();
        Q_EMIT finishedWork();
    }
    QDialog::done(result);
}

void SyncAccountDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The measured width depends on the font's metrics and the style's frame, so a change of
    // either makes the old minimum stale.
    if (address_ != nullptr &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        fitAddressField();
    }
}

// The example address shows whole, in whatever font and style the desktop uses.
void SyncAccountDialog::fitAddressField() {
    address_->setMinimumWidth(
        std::max(fieldWidth, widthShowing(address_, address_->placeholderText())));
}

// Replaces what was typed with the stored account, or empties both fields when there is none. It
// overwrites the status line too, so a message that should stay must be shown again afterwards.
// Sign Out depends on `working_`, so setWorking(false) has to come first.
void SyncAccountDialog::showAccount() {
    const std::optional<SyncAccountConfiguration> configuration = account_->configuration();
    address_->setText(configuration ? configuration->collectionAddress : QString());
    userName_->setText(configuration ? configuration->userName : QString());
    signOut_->setEnabled(configuration.has_value() && !working_);
    status_->setText(configuration ? u"Signed in as %1."_s.arg(configuration->userName)
                                   : u"Not signed in."_s);
}

void SyncAccountDialog::showConcurrencyWarning() {
    concurrencyWarning_->setVisible(account_->serverChecksConcurrentChanges() == false);
    // Showing or hiding the label changes the height the layout needs.
    fitHeight();
}

QLineEdit* SyncAccountDialog::fieldWidget(Field field) const {
    switch (field) {
    case Field::address:
        return address_;
    case Field::userName:
        return userName_;
    case Field::password:
        return password_;
    case Field::none:
        break;
    }
    return nullptr;
}

void SyncAccountDialog::setWorking(bool working) {
    if (working) {
        // The fields are disabled meanwhile, which sends the focus on to Close.
        focusBeforeWork_ = focusWidget();
    }
    // Close is not among the disabled widgets, so a sign-in can still be given up. Sign Out is
    // handled apart because it also needs a stored account.
    working_ = working;
    for (QWidget* widget : {static_cast<QWidget*>(address_), static_cast<QWidget*>(userName_),
                            static_cast<QWidget*>(password_), static_cast<QWidget*>(signIn_)}) {
        widget->setEnabled(!working);
    }
    signOut_->setEnabled(!working && account_->configuration().has_value());
}

// After a refusal the field to correct takes the focus, with what was typed in it selected, so
// that typing replaces it and Return tries again; otherwise the focus goes back where it was.
void SyncAccountDialog::restoreFocus(Field correct) {
    if (QLineEdit* edit = fieldWidget(correct)) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    QWidget* previous = focusBeforeWork_;
    // The remembered widget may be gone or disabled by now: after a sign-out that leaves no
    // configuration, Sign Out is disabled and Sign In takes the focus instead.
    if (previous == nullptr || !previous->isEnabled() || !previous->isVisible()) {
        previous = signIn_;
    }
    previous->setFocus(Qt::OtherFocusReason);
}

void SyncAccountDialog::finishWork(const QString& status, Field correct) {
    // The order matters: a disabled field cannot take the focus, so the form is unlocked first,
    // and the description is in place before the focus arrives. The signal goes last, so that its
    // receivers find the dialog settled and may start new work.
    setWorking(false);
    showStatus(status);
    describeRefusal(status, correct);
    restoreFocus(correct);
    Q_EMIT finishedWork();
}

// A refusal is said, not only shown: the message describes the field to correct (read with it
// as it takes the focus) and is announced as an alert.
void SyncAccountDialog::describeRefusal(const QString& status, Field correct) {
    QLineEdit* refused = fieldWidget(correct);
    // All three fields are visited so that an earlier refusal does not linger: if the address was
    // refused first and the password next, the address loses its description. With no field to
    // correct, all are cleared.
    for (QLineEdit* edit : {address_, userName_, password_}) {
        edit->setAccessibleDescription(edit == refused ? accessibleText(status) : QString());
    }
    if (refused != nullptr) {
        QAccessibleEvent alert(status_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void SyncAccountDialog::showStatus(const QString& status) {
    status_->setText(status);
    fitHeight();
}

// A message of several lines makes the dialog taller rather than squeezing the fields.
void SyncAccountDialog::fitHeight() {
    // Activating the layout makes it count the text just set. totalHeightForWidth() gives -1 when
    // nothing depends on the width, and the maximum then falls back on the minimum size. If 420 is
    // needed and the dialog is 380 high, it grows to 420; a shorter message later lowers the
    // minimum but does not shrink the dialog.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    setMinimumHeight(std::max(needed, layout()->totalMinimumSize().height()));
    if (height() < minimumHeight()) {
        resize(width(), minimumHeight());
    }
}

void SyncAccountDialog::signIn() {
    if (working_) {
        return;
    }
    // Form and handle are prepared before the coroutine starts, because it runs at once up to its
    // first suspension and could finish within the call. Address and user name are trimmed, while
    // the password is passed as typed, since spaces may belong to it.
    setWorking(true);
    showStatus(u"Signing in\u2026"_s);
    const QPointer<SyncAccountDialog> dialog(this);
    signInCancellation_ = TaskCancellation::create();
    // The password stays in its field until it is kept, so a failed sign-in can be tried again.
    runSignIn(dialog, account_, address_->text().trimmed(), userName_->text().trimmed(),
              password_->text(), signInCancellation_, [dialog](const SignInOutcome& outcome) {
                  // A sign-in given up was ended by done().
                  if (!dialog || outcome.cancelled) {
                      return;
                  }
                  // Without this, closing the dialog later would take the finished sign-in for a
                  // waiting one and cancel it.
                  dialog->signInCancellation_.reset();
                  if (outcome.signedIn) {
                      dialog->password_->clear();
                  }
                  dialog->finishWork(outcome.status, outcome.correct);
              });
}

void SyncAccountDialog::signOut() {
    if (working_) {
        return;
    }
    setWorking(true);
    showStatus(u"Signing out\u2026"_s);
    const QPointer<SyncAccountDialog> dialog(this);
    runSignOut(dialog, account_, [dialog](const QString& status) {
        if (dialog) {
            dialog->finishWork(status);
            // finishWork() leaves the address and user name as they were, so showAccount() brings
            // them in line with the account; as it also overwrites the status, the outcome is
            // shown once more.
            dialog->showAccount();
            dialog->showStatus(status);
        }
    });
}

} // namespace orrisweave
