// Feeds arbitrary bytes to the whole manifest pipeline: size, media type, version gate, strict
// syntax, typed reading by version and validation. The first byte picks the Content-Type: a
// schema version from 2 to 10 in the canonical form, or, for the rest of its values, the text up
// to the first line feed. Refusals are expected; crashes, sanitizer reports, an error without a
// description, a result that differs on a second decode and a snapshot whose views cannot be
// fingerprinted are not.

#include "core/model/channel_interface_content.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "fuzz/fuzz_support.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace orrisweave;
using namespace orrisweave::fuzzing;
using namespace Qt::StringLiterals;

namespace {

struct Input {
    QString contentType;
    QByteArray body;
};

Input split(const QByteArray& input) {
    if (input.isEmpty()) {
        return {};
    }
    const int selector = static_cast<unsigned char>(input.front());
    const QByteArray rest = input.sliced(1);
    if (selector % 16 < 9) {
        return {u"application/vnd.veldtwing.channel+json; version="_s +
                    QString::number(2 + selector % 16),
                rest};
    }
    const qsizetype lineEnd = rest.indexOf('\n');
    if (lineEnd < 0) {
        return {QString::fromUtf8(rest), {}};
    }
    return {QString::fromUtf8(rest.first(lineEnd)), rest.sliced(lineEnd + 1)};
}

std::optional<ChannelSnapshot> decode(const Input& input) {
    try {
        return ChannelManifestDecoder().decode(input.body, input.contentType);
    } catch (const ChannelContractError& error) {
        requireDescribed(error);
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = split(bytesOf(data, size));
    const std::optional<ChannelSnapshot> snapshot = decode(input);
    const std::optional<ChannelSnapshot> again = decode(input);
    require(snapshot.has_value() == again.has_value(), "a second decode decides otherwise");
    if (snapshot) {
        require(*snapshot == *again, "a second decode gives another snapshot");
        const auto fingerprints = ChannelInterfaceContent::viewFingerprints(*snapshot);
        require(fingerprints == ChannelInterfaceContent::viewFingerprints(*again),
                "equal snapshots fingerprint differently");
    }
    return 0;
}
