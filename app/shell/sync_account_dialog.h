#pragma once

#include "core/network/cancellation.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orrisweave {

class SyncAccount;

// "Sync Account…": the WebDAV collection address, the user name and the password of membership
// sync, with Sign In (the default button) and Sign Out. Signing in asks the server first. The
// password goes only to the account's secret store; the field is emptied once it has been kept
// there, and keeps what was typed when signing in fails, with the focus on the field to correct.
// Outcomes show in a status line, for which the dialog grows as tall as they need.
class SyncAccountDialog final : public QDialog {
    Q_OBJECT

public:
    // The field a refused sign-in asks to correct.
    enum class Field { address, userName, password, none };

    SyncAccountDialog(std::shared_ptr<SyncAccount> account, QWidget* parent = nullptr);
    ~SyncAccountDialog() override;

    QLineEdit* addressField() const { return address_; }
    QLineEdit* userNameField() const { return userName_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* signInButton() const { return signIn_; }
    QPushButton* signOutButton() const { return signOut_; }
    QLabel* statusLabel() const { return status_; }
    // Shown while the account's server is known not to check for concurrent changes.
    QLabel* concurrencyWarningLabel() const { return concurrencyWarning_; }
    bool isWorking() const { return working_; }

    void signIn();
    void signOut();
    // Gives up a sign-in that still waits for the server; nothing of it is kept.
    void done(int result) override;

Q_SIGNALS:
    // A sign-in or sign-out has ended, whatever its outcome.
    void finishedWork();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitAddressField();
    void showAccount();
    void showConcurrencyWarning();
    void setWorking(bool working);
    void finishWork(const QString& status, Field correct = Field::none);
    void describeRefusal(const QString& status, Field correct);
    void restoreFocus(Field correct);
    QLineEdit* fieldWidget(Field field) const;
    void showStatus(const QString& status);
    void fitHeight();

    std::shared_ptr<SyncAccount> account_;
    QLineEdit* address_ = nullptr;
    QLineEdit* userName_;
    QLineEdit* password_;
    QPushButton* signIn_;
    QPushButton* signOut_;
    QLabel* status_;
    QLabel* concurrencyWarning_;
    bool working_ = false;
    QPointer<QWidget> focusBeforeWork_;
    TaskCancellationHandle signInCancellation_;
};

} // namespace orrisweave
