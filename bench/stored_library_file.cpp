/*
 * Builds installation files filled with generated Channels for benchmarks. A manifest is generated
 * once per group, and each member gets a copy with its own Channel id, which is decoded and
 * wrapped in the state of an installed Channel. One index runs over all groups and determines the
 * id and the address, so it must not repeat within a library.
 */
#include "bench/stored_library_file.h"

#include "core/model/channel_interface_content.h"
#include "core/model/decoding/channel_manifest_decoder.h"

namespace orrisweave::bench {

namespace {

// The channel id every generated manifest carries.
const QByteArray generatedChannelID = "00000001-0000-4000-8000-000000000001";

// Has the same 36 characters as the generated id, so replacing one by the other keeps the
// manifest's size. Index 10 ends in 00000010000a.
QByteArray channelIDText(int index) {
    return "00000001-0000-4000-8000-" +
           QByteArray::number(0x100000 + index, 16).rightJustified(12, '0');
}

} // namespace

// For 50 * 1024 bytes this gives 100 records and 100 + 16 - 1 = 115 placements, enough for one per
// record and one per collection other than the root.
ManifestShape smallChannelShape(qsizetype bytes) {
    ManifestShape shape;
    shape.records = int(bytes / 512);
    shape.collections = 16;
    shape.placements = shape.records + shape.collections - 1;
    shape.depth = 5;
    shape.objectTypes = 5;
    shape.targetBytes = bytes;
    return shape;
}

// Takes its own copy, so the caller's manifest stays reusable, and replaces the id wherever it
// occurs.
QByteArray generatedManifestWithIndex(QByteArray generated, int index) {
    return generated.replace(generatedChannelID, channelIDText(index));
}

InstalledChannel generatedInstalledChannel(const QByteArray& generated, const QString& contentType,
                                           int index) {
    const QByteArray bytes = generatedManifestWithIndex(generated, index);
    const ChannelSnapshot snapshot = ChannelManifestDecoder().decode(bytes, contentType);
    const ChannelInterfaceFingerprints fingerprints =
        ChannelInterfaceContent::viewFingerprints(snapshot);
    // Expects a first view that has a start collection; the saved location opens that collection
    // with nothing selected.
    const ChannelView& browse = snapshot.views.front();
    const ChannelNavigationLocation location{
        snapshot.channel.id, browse.id, {*browse.startCollectionID}, std::nullopt};
    const ChannelURL address =
        *ChannelURL::parse(QStringLiteral("https://channel%1.example.com/channel").arg(index));
    return InstalledChannel{
        snapshot.channel.id,
        snapshot.channel.name,
        address,
        ChannelCache{bytes, contentType, snapshot.publication.id, QStringLiteral("\"v1\""),
                     std::nullopt},
        ChannelSidebarState{true, browse.id},
        snapshot.publication.id,
        snapshot.publication.id,
        ChannelRefreshScheduleState{Instant::now().addingSeconds(900), 0, std::nullopt,
                                    Instant::now()},
        ChannelViewLocations{{browse.id, location}},
        fingerprints,
        fingerprints,
    };
}

InstallationFile generatedLibraryFile(const std::vector<GeneratedChannels>& groups) {
    InstallationFile file;
    ChannelMembershipState membership;
    int index = 0;
    for (const GeneratedChannels& group : groups) {
        // Skipped before generating, so an empty group costs nothing and uses up no index.
        if (group.count <= 0) {
            continue;
        }
        const QByteArray generated = generateManifest(group.shape);
        const QString contentType = generatedManifestContentType(group.shape);
        for (int member = 0; member < group.count; ++member, ++index) {
            InstalledChannel channel = generatedInstalledChannel(generated, contentType, index);
            // The membership entry copies from the channel, so it has to be made before the
            // channel is moved into the file.
            membership.records.push_back(
                {channel.id, channel.installURL, channel.name, false, 1, channel.id});
            membership.order.push_back(channel.id);
            file.channels.push_back(std::move(channel));
        }
    }
    if (!file.channels.empty()) {
        // Each generated Channel has exactly one saved location, so the first entry is its Browse
        // view.
        file.activeLocation = file.channels.front().viewLocations->begin()->second;
    }
    file.membership = std::move(membership);
    return file;
}

InstallationFile generatedLibraryFile(const ManifestShape& shape, int channels) {
    return generatedLibraryFile({{shape, channels}});
}

InstallationFile largeLibraryFile() {
    return generatedLibraryFile(
        {{ManifestShape::mostRecords(), 2}, {smallChannelShape(50 * 1024), 100}});
}

} // namespace orrisweave::bench
