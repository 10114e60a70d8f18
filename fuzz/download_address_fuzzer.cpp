// Feeds arbitrary text to the download address policy. Refusals are expected; crashes,
// sanitizer reports, a refusal that does not carry the text unchanged, and an accepted address
// that is not HTTPS on the default port without user or fragment, or that the general URL policy
// refuses, are not.

#include "core/model/contract_error.h"
#include "core/model/download_address_policy.h"
#include "core/model/url_policy.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace orrisweave;
using namespace orrisweave::fuzzing;
using namespace Qt::StringLiterals;

namespace {

std::optional<ChannelURL> validate(const QString& text) {
    try {
        return validateDownloadURL(text);
    } catch (const ChannelContractError& error) {
        require(error.errorCase() == ChannelContractError::Case::unsafeURL && error.text() == text,
                "a refusal that does not carry the text");
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = textOf(data, size);
    const std::optional<ChannelURL> url = validate(text);
    require(url.has_value() == validate(text).has_value(), "the policy decides two ways");
    if (!url) {
        return 0;
    }
    require(url->absoluteString() == text, "an accepted address changed its text");
    require(url->scheme() && url->scheme()->toLower() == u"https"_s, "an address without https");
    require(!url->port() || *url->port() == 443, "an address on another port");
    require(!url->user() && !url->password() && !url->fragment(),
            "an address with user information or a fragment");
    require(url->host() && !url->host()->isEmpty(), "an address without a host");
    ChannelURLPolicy::validate(*url); // stricter than the URL policy, so this must pass
    return 0;
}
