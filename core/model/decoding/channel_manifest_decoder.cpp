#include "core/model/decoding/channel_manifest_decoder.h"

#include "core/model/contract_error.h"
#include "core/model/decoding/channel_snapshot_validator.h"
#include "core/model/decoding/manifest_top_level_reader.h"
#include "core/model/manifest_decoding_context.h"
#include "core/model/manifest_media_type.h"
#include "core/model/strict_json_scanner.h"

namespace orrisweave {

ChannelSnapshot ChannelManifestDecoder::decode(const QByteArray& data,
                                               const QString& contentType) const {
    // The size comes first, so no more than the limit is ever parsed.
    if (data.size() > limits_.maximumResponseBytes) {
        throw ChannelContractError::responseTooLarge(limits_.maximumResponseBytes);
    }
    const std::int64_t schemaVersion = parseMediaType(contentType);
    if (schemaVersion == 1) {
        throw ChannelContractError::publisherMustRepublish();
    }
    if (schemaVersion <= 0) {
        throw ChannelContractError::unsupportedSchemaVersion(schemaVersion);
    }
    const JSONValue root = checkJSONDocument(data, limits_.maximumJSONNestingDepth);
    const ManifestDecodingContext context{schemaVersion, limits_};
    ChannelSnapshot snapshot = readManifest(root, context);
    // The snapshot as a whole (references, reachability, interface contracts) is judged here,
    // after typed reading and before it is handed out.
    ChannelSnapshotValidator::validateSnapshot(snapshot, limits_);
    return snapshot;
}

} // namespace orrisweave
