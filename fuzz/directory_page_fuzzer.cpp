// Feeds arbitrary bytes to the directory page decoder, on a fixed directory origin. Refusals are
// expected; crashes, sanitizer reports, an error without a description, a page over its size,
// an id listed twice, and a manifest address or page link that leaves the origin are not.

#include "core/model/contract_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/network/directory_page.h"
#include "fuzz/fuzz_support.h"

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace orrisweave;
using namespace orrisweave::fuzzing;
using namespace Qt::StringLiterals;

namespace {

const ChannelURL& origin() {
    static const ChannelURL url = *ChannelURL::parse(u"https://directory.example.com"_s);
    return url;
}

std::optional<ChannelDirectoryPage> decode(const QByteArray& body) {
    try {
        return ChannelDirectoryPage::decode(body, origin());
    } catch (const ChannelContractError& error) {
        requireDescribed(error);
    } catch (const JSONDecodingError& error) {
        requireDescribed(error);
    } catch (const URLError& error) {
        requireDescribed(error);
    }
    return std::nullopt;
}

// An address the page led to: on the directory's own host and port, and one the policy takes.
void requireOnOrigin(const ChannelURL& url) {
    require(url.hostLowercased() == origin().hostLowercased() && url.port() == origin().port(),
            "an address off the directory's origin");
    ChannelURLPolicy::validate(url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = bytesOf(data, size);
    const std::optional<ChannelDirectoryPage> page = decode(body);
    const std::optional<ChannelDirectoryPage> again = decode(body);
    require(page.has_value() == again.has_value(), "a second decode decides otherwise");
    if (!page) {
        return 0;
    }
    require(*page == *again, "a second decode gives another page");
    require(page->channels.size() <= ChannelDirectoryPage::maximumChannels, "too many Channels");
    QSet<QUuid> ids;
    for (const ChannelDirectoryItem& item : page->channels) {
        require(!ids.contains(item.id), "a Channel listed twice");
        ids.insert(item.id);
        requireOnOrigin(item.manifestURL(origin()));
    }
    for (const std::optional<QString>& link : {page->next, page->previous}) {
        if (link) {
            requireOnOrigin(ChannelDirectoryPage::resolveLink(*link, origin()));
        }
    }
    return 0;
}
