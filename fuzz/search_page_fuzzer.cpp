// Feeds arbitrary bytes to the search page decoder. Refusals (contract, shape and page-rule
// errors) are expected; crashes, sanitizer reports, an error without a description, a page that
// breaks the page rules and a result that differs on a second decode are not.

#include "core/model/contract_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/url_error.h"
#include "core/network/search_page.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace orrisweave;
using namespace orrisweave::fuzzing;

namespace {

std::optional<ChannelSearchPage> decode(const QByteArray& body) {
    try {
        return decodeSearchPage(body);
    } catch (const ChannelContractError& error) {
        requireDescribed(error);
    } catch (const JSONDecodingError& error) {
        requireDescribed(error);
    } catch (const URLError& error) {
        require(error.code() == URLError::Code::cannotParseResponse, "another URL error");
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = bytesOf(data, size);
    const std::optional<ChannelSearchPage> page = decode(body);
    const std::optional<ChannelSearchPage> again = decode(body);
    require(page.has_value() == again.has_value(), "a second decode decides otherwise");
    if (!page) {
        return 0;
    }
    require(*page == *again, "a second decode gives another page");
    require(page->pagesFetched >= 1 && page->pagesFetched <= ChannelSearchPage::maximumPages,
            "pages fetched out of range");
    require(!page->continuation || (!page->continuation->isEmpty() &&
                                    page->pagesFetched < ChannelSearchPage::maximumPages),
            "a continuation where none may be");
    require(!page->limitReached ||
                (page->pagesFetched == ChannelSearchPage::maximumPages && !page->continuation),
            "the limit reached before the last page");
    for (const ChannelSearchResult& result : page->results) {
        require(result.isValid(), "an invalid result in a page");
    }
    return 0;
}
