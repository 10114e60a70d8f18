// Feeds arbitrary text to the address parsers and to reference resolution. The first line is an
// address, the second a reference to resolve against it (also as a search endpoint). Refusals
// are expected; crashes, sanitizer reports, an address whose text changed, a resolved address
// that does not parse back to itself, and a search address off the Channel's host or port are
// not.

#include "core/model/channel_url.h"
#include "core/model/contract_error.h"
#include "core/model/url_components.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/network/search_client.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace orrisweave;
using namespace orrisweave::fuzzing;

namespace {

// Parses `text`, checks what every address must keep, and returns it.
std::optional<ChannelURL> parse(const QString& text) {
    const std::optional<URLComponents> components = URLComponents::parse(text);
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        return std::nullopt;
    }
    require(components.has_value(), "an address without components");
    require(url->absoluteString() == text, "an address changed its text");
    require(url->components() == *components, "an address split two ways");
    require(!url->hostLowercased() || url->host().has_value(), "a lower-cased host from nowhere");
    url->queryItems();
    url->components().decodedPath();
    url->toQUrl();
    return url;
}

bool passesPolicy(const ChannelURL& url) {
    try {
        ChannelURLPolicy::validate(url);
        return true;
    } catch (const ChannelContractError& error) {
        require(error.errorCase() == ChannelContractError::Case::unsafeURL &&
                    error.text() == url.absoluteString(),
                "a refusal that does not name the address");
        return false;
    }
}

void resolveEndpoint(const ChannelURL& channel, const QString& endpoint) {
    try {
        const ChannelURL search = resolvedEndpoint(ChannelSearchConfiguration{endpoint}, channel);
        require(search.host() == channel.host() && search.port() == channel.port(),
                "a search address off the Channel's host or port");
        require(passesPolicy(search), "a search address the policy refuses");
    } catch (const ChannelContractError& error) {
        requireDescribed(error);
    } catch (const URLError& error) {
        require(error.code() == URLError::Code::badURL, "another URL error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input = textOf(data, size);
    const qsizetype lineEnd = input.indexOf(u'\n');
    const QString baseText = lineEnd < 0 ? input : input.first(lineEnd);
    const QString reference = lineEnd < 0 ? QString() : input.sliced(lineEnd + 1);
    const std::optional<ChannelURL> base = parse(baseText);
    parse(reference);
    if (!base) {
        return 0;
    }
    passesPolicy(*base);
    if (const std::optional<ChannelURL> resolved = base->resolved(reference)) {
        const std::optional<ChannelURL> again = parse(resolved->absoluteString());
        require(again == resolved, "a resolved address does not parse back to itself");
        require(resolved->scheme().has_value(), "a resolved address without a scheme");
    }
    resolveEndpoint(*base, reference);
    return 0;
}
