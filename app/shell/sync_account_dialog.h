#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orrisweave {

class SyncAccount;

// "Sync Account…": the WebDAV collection address, the user name and the password of membership
// sync, with Sign In and Sign Out. The password goes only to the account's secret store; the
// field is emptied once it has been kept there, and keeps what was typed when signing in fails.
// Outcomes show in a status line, for which the dialog grows as tall as they need.
class SyncAccountDialog final : public QDialog {
    Q_OBJECT

public:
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

Q_SIGNALS:
    // A sign-in or sign-out has ended, whatever its outcome.
    void finishedWork();

private:
    void showAccount();
    void showConcurrencyWarning();
    void setWorking(bool working);
    void finishWork(const QString& status);
    void showStatus(const QString& status);
    void fitHeight();

    std::shared_ptr<SyncAccount> account_;
    QLineEdit* address_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QPushButton* signIn_;
    QPushButton* signOut_;
    QLabel* status_;
    QLabel* concurrencyWarning_;
    bool working_ = false;
};

} // namespace orrisweave
