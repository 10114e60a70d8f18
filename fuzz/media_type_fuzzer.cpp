// Feeds arbitrary text to the Content-Type parser of manifests. Refusals are expected; crashes,
// sanitizer reports, a refusal that does not carry the whole text, and results that the canonical
// form of the same version does not reproduce are not.

#include "core/model/contract_error.h"
#include "core/model/manifest_media_type.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

std::optional<std::int64_t> parse(const QString& text) {
    try {
        return parseMediaType(text);
    } catch (const ChannelContractError& error) {
        if (error.errorCase() != ChannelContractError::Case::invalidContentType ||
            error.text() != text) {
            std::abort();
        }
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<std::int64_t> version = parse(text);
    if (parse(text) != version) {
        std::abort();
    }
    if (version) {
        const QString canonical =
            u"application/vnd.veldtwing.channel+json; version="_s + QString::number(*version);
        if (parse(canonical) != version) {
            std::abort();
        }
    }
    return 0;
}
