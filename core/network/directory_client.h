#pragma once

#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/directory_page.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace orrisweave {

// Reads pages of the public Channel directory. Pages come back decoded by
// ChannelDirectoryPage::decode against `origin()`.
//
// Threads: every operation is called on the application's main thread, and the tasks resume
// there. Lifetime: a load keeps what it needs, so the client may be destroyed while one runs;
// the caller holds the task until it ends, and ends it early through `cancellation`.
class ChannelDirectoryClient {
public:
    virtual ~ChannelDirectoryClient() = default;

    // The directory service's scheme, host and port.
    virtual ChannelURL origin() const = 0;
    // The first page of Channels matching `query`, in `category` when one is given.
    virtual QCoro::Task<ChannelDirectoryPage> search(QString query, std::optional<QString> category,
                                                     TaskCancellationHandle cancellation) = 0;
    // The page a page's `next` or `previous` link names.
    virtual QCoro::Task<ChannelDirectoryPage> load(QString link,
                                                   TaskCancellationHandle cancellation) = 0;

protected:
    ChannelDirectoryClient() = default;
    ChannelDirectoryClient(const ChannelDirectoryClient&) = default;
    ChannelDirectoryClient& operator=(const ChannelDirectoryClient&) = default;
};

} // namespace orrisweave
