/*
 * Holds a Channel's addresses and manifest bytes, and words the error for a repeated id or
 * address. Each error is made by the factory of its case, which fills only that case's payload.
 */
#include "core/library/starter_channel.h"

#include "core/model/uuid_text.h"

#include <QStringBuilder>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

// installURL is copied, not moved, because the fallback for manifestURL_ reads the parameter
// again.
StarterChannel::StarterChannel(QUuid id, ChannelURL installURL,
                               std::optional<ChannelURL> manifestURL, QString contentType,
                               QByteArray bytes)
    : id_(id), installURL_(installURL), manifestURL_(manifestURL.value_or(installURL)),
      contentType_(std::move(contentType)), bytes_(std::move(bytes)) {}

StarterChannelError::StarterChannelError(Case errorCase, QUuid id, std::optional<ChannelURL> url)
    : case_(errorCase), id_(id), url_(std::move(url)) {}

StarterChannelError StarterChannelError::duplicateIdentity(const QUuid& id) {
    return {Case::duplicateIdentity, id, std::nullopt};
}

StarterChannelError StarterChannelError::duplicateURL(const ChannelURL& url) {
    return {Case::duplicateURL, {}, url};
}

QString StarterChannelError::errorDescription() const {
    switch (case_) {
    case Case::duplicateIdentity:
        return u"Starter Channels contain a repeated Channel identity: "_s %
               upperCaseUUIDText(id_) % u"."_s;
    case Case::duplicateURL:
        // url_ is set here: the constructor is private, and duplicateURL, which makes this case,
        // passes an address.
        return u"Starter Channels contain a repeated address: "_s % url_->absoluteString() % u"."_s;
    }
    return {};
}

} // namespace orrisweave
