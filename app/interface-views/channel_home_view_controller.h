#pragma once

#include "app/interface-views/channel_interface_selecting.h"
#include "app/shell/reader_surface.h"
#include "core/model/channel_snapshot.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace orrisweave {

class ReaderImageLoading;
class ReaderImageView;

// A Channel's Home page: its name, icon, summary, owner and dates, then one button per interface,
// which opens that interface as the sidebar would. Rebuilt from the snapshot on every
// presentation. Main thread only.
class ChannelHomeViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT

public:
    explicit ChannelHomeViewController(QWidget* parent = nullptr);
    ~ChannelHomeViewController() override;

    // The manager may go away before the page does; a button then does nothing.
    void setChannelManager(std::weak_ptr<ChannelInterfaceSelecting> manager) {
        manager_ = std::move(manager);
    }
    void setImageLoader(std::shared_ptr<ReaderImageLoading> loader) { loader_ = std::move(loader); }

    void showChannel(ChannelSnapshotPtr snapshot);
    // Opens the interface at `index` of the shown snapshot's views; nothing for another index.
    void openInterface(qsizetype index);
    void deactivateSurface() override;
    // Lets the shown snapshot go, and empties the page, when its Channel is no longer listed.
    void pruneState(const QSet<QUuid>& listedChannelIDs);

    ReaderImageView* iconView() const { return icon_; }

private:
    void addText(const QString& text, const QString& identifier);
    void clearPage();
    void settleLayout();

    std::weak_ptr<ChannelInterfaceSelecting> manager_;
    std::shared_ptr<ReaderImageLoading> loader_;
    ChannelSnapshotPtr snapshot_;
    QScrollArea* scroll_ = nullptr;
    QWidget* document_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    ReaderImageView* icon_ = nullptr;
};

} // namespace orrisweave
