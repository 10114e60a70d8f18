/*
 * Checks the manifest generator against the decoder that reads its output. A shape is turned into
 * bytes and decoded, and the counts and nesting depth found in the snapshot are compared with what
 * the shape should reach. Two kinds of bad shape are kept apart: those just past a limit must
 * still be generated, so that the decoder is what refuses them, while those that no manifest can
 * have must make the generator itself throw.
 */
#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tools/manifest_generator.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

ChannelSnapshot decode(const ManifestShape& shape) {
    return ChannelManifestDecoder().decode(generateManifest(shape),
                                           generatedManifestContentType(shape));
}

std::size_t placementCount(const ChannelSnapshot& snapshot) {
    std::size_t count = 0;
    for (const ChannelCollection& collection : snapshot.collections) {
        count += collection.placements.size();
    }
    return count;
}

// The longest chain of nested collections below the first view's start collection.
int deepestChain(const ChannelSnapshot& snapshot) {
    std::map<QUuid, const ChannelCollection*> byID;
    for (const ChannelCollection& collection : snapshot.collections) {
        byID[collection.id] = &collection;
    }
    int deepest = 0;
    // Holds the collections still to visit, each with its depth. The start collection counts as 1,
    // so a single collection nested in it gives 2. Visited collections are not remembered: one
    // reached by two paths is walked twice, and a cycle would never end.
    std::vector<std::pair<QUuid, int>> work = {{*snapshot.views.front().startCollectionID, 1}};
    while (!work.empty()) {
        // The pair is copied, not referenced, because pop_back destroys the element.
        const auto [id, depth] = work.back();
        work.pop_back();
        deepest = std::max(deepest, depth);
        for (const ChannelPlacement& placement : byID.at(id)->placements) {
            if (const ChannelCollectionPlacement* nested = placement.asCollection()) {
                work.emplace_back(nested->collectionID, depth + 1);
            }
        }
    }
    return deepest;
}

TEST(ManifestGeneratorTest, FillsTheByteLimitAndReachesTheGraphLimits) {
    const ManifestShape shape;
    const QByteArray manifest = generateManifest(shape);
    EXPECT_EQ(manifest.size(), 16 * 1024 * 1024);
    EXPECT_EQ(generateManifest(shape), manifest);
    const ChannelSnapshot snapshot =
        ChannelManifestDecoder().decode(manifest, generatedManifestContentType(shape));
    EXPECT_EQ(snapshot.records.size(), 15'000u);
    EXPECT_EQ(snapshot.collections.size(), 10'000u);
    EXPECT_EQ(placementCount(snapshot), 100'000u);
    EXPECT_EQ(snapshot.objectTypes.size(), 50u);
    EXPECT_EQ(deepestChain(snapshot), 256);
}

TEST(ManifestGeneratorTest, ReachesTheRecordLimitWithinTheByteLimit) {
    const ManifestShape shape = ManifestShape::mostRecords();
    EXPECT_EQ(generateManifest(shape).size(), 16 * 1024 * 1024);
    const ChannelSnapshot snapshot = decode(shape);
    EXPECT_EQ(snapshot.records.size(), 50'000u);
    EXPECT_EQ(deepestChain(snapshot), 256);
}

TEST(ManifestGeneratorTest, ProducesManifestsJustPastEachLimitThatTheReaderRefuses) {
    // Small in every count, so that a case can pass one limit without touching another. It still
    // has 300 collections, because a chain of depth 257 needs at least that many levels to draw
    // on. The loop over the versions shows that the shape is accepted before the cases change it.
    ManifestShape small;
    small.records = 40;
    small.collections = 300;
    small.placements = 400;
    small.objectTypes = 4;
    small.targetBytes = 0;
    for (const std::int64_t version : {2, 4, 6, 8, 9, 10}) {
        SCOPED_TRACE(version);
        ManifestShape shape = small;
        shape.schemaVersion = version;
        EXPECT_EQ(decode(shape).collections.size(), 300u);
    }
    struct Case {
        const char* name;
        ManifestShape shape;
        ChannelContractError expected;
    };
    ManifestShape tooDeep = small;
    tooDeep.depth = 257;
    ManifestShape tooManyPlacements = small;
    tooManyPlacements.placements = 100'001;
    ManifestShape tooLarge;
    tooLarge.targetBytes = 16 * 1024 * 1024 + 1;
    const Case cases[] = {
        {"depth 257", tooDeep,
         ChannelContractError::resourceLimitExceeded(u"collection depth exceeds 256"_s)},
        {"100,001 placements", tooManyPlacements,
         ChannelContractError::resourceLimitExceeded(u"placements"_s)},
        {"one byte too many", tooLarge, ChannelContractError::responseTooLarge(16 * 1024 * 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the error's value matters, not only its type: a refusal for a
        // different limit must fail the test.
        try {
            decode(c.shape);
            ADD_FAILURE() << "accepted";
        } catch (const ChannelContractError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

TEST(ManifestGeneratorTest, RefusesShapesThatNoValidManifestHas) {
    ManifestShape noRecords;
    noRecords.records = 0;
    ManifestShape tooFewPlacements;
    // For 15,000 records and 10,000 collections this makes 24,998 placements.
    tooFewPlacements.placements = tooFewPlacements.records + tooFewPlacements.collections - 2;
    ManifestShape deeperThanCollections;
    deeperThanCollections.collections = 10;
    // A chain of 11 collections cannot be built from 10.
    deeperThanCollections.depth = 11;
    ManifestShape tooSmall;
    tooSmall.targetBytes = 1000;
    for (const ManifestShape& shape :
         {noRecords, tooFewPlacements, deeperThanCollections, tooSmall}) {
        EXPECT_THROW(generateManifest(shape), std::invalid_argument);
    }
}

} // namespace
} // namespace orrisweave
