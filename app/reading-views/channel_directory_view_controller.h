#pragma once

#include "app/shell/reader_surface.h"
#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/directory_page.h"

#include <QCoro/QCoroTask>
#include <QLatin1StringView>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orrisweave {

class ChannelDirectoryClient;
class ChannelDirectoryView;

// The Channel directory screen: searches the public directory by text and category, shows one
// page of Channels at a time, and hands the manifest address of the selected Channel to its add
// action, which opens the add-Channel dialog with it. Only the latest load may change the screen:
// each load and each deactivation starts a new generation, and a load that finishes in an older
// one is dropped.
//
// The window toolbar pages and adds through the same operations, reading the flags below (also
// as Qt properties, for code that cannot see this class) whenever "ChannelDirectoryViewController
// .stateDidChange" arrives from the controller on the default notification centre. Main thread
// only.
class ChannelDirectoryViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool canGoNext READ canGoNext)
    Q_PROPERTY(bool canAddChannel READ canAddChannel)
    Q_PROPERTY(bool loading READ isLoading)

public:
    static constexpr QLatin1StringView stateDidChangeNotification{
        "ChannelDirectoryViewController.stateDidChange"};
    static const QString failureMessage;
    // Queries are cut to this many user-perceived characters.
    static constexpr qsizetype maximumQueryCharacters = 120;

    using AddChannel = std::function<void(ChannelURL)>;

    ChannelDirectoryViewController(std::shared_ptr<ChannelDirectoryClient> client,
                                   AddChannel addChannel, QWidget* parent = nullptr);
    // A load still running finds no controller and changes nothing.
    ~ChannelDirectoryViewController() override;

    // A page is shown and has a `previous` (`next`) link.
    bool canGoPrevious() const { return canGoPrevious_; }
    bool canGoNext() const { return canGoNext_; }
    // A page is shown and one of its rows is selected.
    bool canAddChannel() const { return canAddChannel_; }
    // The page shown; none while loading and after a failure.
    const std::optional<ChannelDirectoryPage>& page() const { return page_; }
    bool isLoading() const { return loadTask_ != nullptr; }
    std::uint64_t generation() const { return generation_; }
    // The link of the last load; none for a search.
    const std::optional<QString>& lastRequestedLink() const { return lastRequestedLink_; }
    // The last search's query, trimmed and cut, and its category (none for all).
    const QString& query() const { return query_; }
    const std::optional<QString>& category() const { return category_; }
    ChannelDirectoryView* directoryView() const { return directoryView_; }
    const std::shared_ptr<ChannelDirectoryClient>& client() const { return client_; }

    // Searches for the search field's text, trimmed and cut to 120 characters (the field then
    // shows what is sent), in the category chosen in the pop-up.
    Q_INVOKABLE void search();
    // Load the shown page's `previous` or `next` page; nothing without one.
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    // Repeats the last load: the same link, or the same query and category.
    Q_INVOKABLE void retry();
    // Hands the selected Channel's manifest address to the add action; nothing without a
    // selection or when the address does not resolve on the directory's origin.
    Q_INVOKABLE void addSelectedChannel();
    // Loads the page `link` names, or searches with the stored query and category without one,
    // superseding any load in flight.
    void loadPage(std::optional<QString> link);

    // Recomputes the three flags and announces them.
    void updateDirectoryState();

    // Drops the load in flight and hides the status; the page, query, category and flags stay.
    void deactivateSurface() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> runLoad(QPointer<ChannelDirectoryViewController> controller,
                                     std::shared_ptr<ChannelDirectoryClient> client,
                                     std::optional<QString> link, QString query,
                                     std::optional<QString> category, std::uint64_t generation,
                                     TaskCancellationHandle cancellation);
    bool isCurrent(std::uint64_t generation, const TaskCancellationHandle& cancellation) const;
    void applyPage(ChannelDirectoryPage page, const std::optional<QString>& category);
    void applyFailure();
    void fillCategories(const std::optional<QString>& selected);
    void reloadTable();
    std::optional<int> selectedRow() const;
    void cancelLoad();

    bool canGoPrevious_ = false;
    bool canGoNext_ = false;
    bool canAddChannel_ = false;
    ChannelDirectoryView* directoryView_;
    std::shared_ptr<ChannelDirectoryClient> client_;
    AddChannel addChannel_;
    std::optional<ChannelDirectoryPage> page_;
    TaskCancellationHandle loadTask_;
    std::uint64_t generation_ = 0;
    std::optional<QString> lastRequestedLink_;
    QString query_;
    std::optional<QString> category_;
    // Set while the table is refilled, whose selection changes then are no user's.
    bool reloading_ = false;
};

} // namespace orrisweave
