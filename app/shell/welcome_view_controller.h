#pragma once

#include "app/shell/reader_surface.h"
#include "core/model/channel_url.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <functional>
#include <memory>

class QBoxLayout;
class QVBoxLayout;
class QLabel;

namespace orrisweave {

class ReaderActionButton;
class ReaderURLOpener;

// The product's web site, which the publishing invitation opens, and its host name as the
// invitation's texts show it.
ChannelURL productWebsiteURL();
QString productWebsiteHost();

// The preferences key that is true while the publishing invitation is dismissed.
inline QString publisherInvitationDismissedKey() {
    return QStringLiteral("publisherCTADismissed");
}

// The page shown while the sidebar's welcome item is selected: a title, two large actions
// (browse the directory, add a Channel by address) and an invitation to publish a Channel, which
// the reader can dismiss and bring back; the choice is kept in the reader preferences. The page
// holds no Channel state: its creator supplies what the two actions do. The actions stand side
// by side on a page of at least sideBySideWidth pixels and one above the other below that.
class WelcomeViewController final : public QScrollArea, public ReaderSurface {
    Q_OBJECT

public:
    static constexpr int sideBySideWidth = 604;
    static constexpr int margin = 32;
    static constexpr int maximumColumnWidth = 800;

    // `browseChannels` and `addChannel` must hold their owner weakly.
    WelcomeViewController(std::function<void()> browseChannels, std::function<void()> addChannel,
                          std::unique_ptr<QSettings> preferences, QWidget* parent = nullptr);
    ~WelcomeViewController() override;

    const std::shared_ptr<ReaderURLOpener>& urlOpener() const { return urlOpener_; }
    void setURLOpener(std::shared_ptr<ReaderURLOpener> opener);

    bool actionsAreStacked() const;

    void deactivateSurface() override {}

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPage();
    QWidget* makeHeader();
    QWidget* makeActionGroup(const QString& title, const QString& symbol, const QString& objectName,
                             const QString& help, std::function<void()> action);
    void arrangeActions();

    QWidget* invitationCard();
    ReaderActionButton* createChannelButton();
    ReaderActionButton* restoreInvitationButton();
    void updateInvitationSlot(bool dismissed);
    void setInvitationDismissed(bool dismissed);
    void openProductWebsite();
    static QCoro::Task<void> runOpen(QPointer<WelcomeViewController> page,
                                     std::shared_ptr<ReaderURLOpener> opener, ChannelURL url);
    void openingFailed(std::exception_ptr failure);
    bool userCanSeeInvitation() const;

    const std::function<void()> browseChannels_;
    const std::function<void()> addChannel_;
    const std::unique_ptr<QSettings> preferences_;
    QWidget* actions_ = nullptr;
    QBoxLayout* actionsLayout_ = nullptr;
    std::shared_ptr<ReaderURLOpener> urlOpener_;
    QWidget* invitationSlot_ = nullptr;
    QVBoxLayout* invitationSlotLayout_ = nullptr;
    QWidget* invitationCard_ = nullptr;
    ReaderActionButton* createChannelButton_ = nullptr;
    ReaderActionButton* restoreInvitationButton_ = nullptr;
};

} // namespace orrisweave
