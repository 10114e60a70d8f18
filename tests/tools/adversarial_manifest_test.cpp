#include "core/model/check_work_counters.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tools/adversarial_manifest.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace orrisweave {
namespace {

// Large enough that what a shape holds once (its object type, its views beyond the hundredth)
// weighs little beside what grows.
constexpr qsizetype kSmall = 256 * 1024;
constexpr qsizetype kLarge = 2 * kSmall;

// The work one decode of the shape's manifest of `bytes` bytes counts.
ManifestCheckCounters workOf(AdversarialShape shape, qsizetype bytes) {
    const QByteArray manifest = generateAdversarialManifest(shape, bytes);
    EXPECT_EQ(manifest.size(), bytes);
    manifestCheckCounters() = {};
    // A refusal throws and fails the test: every manifest the generator makes is valid.
    ChannelManifestDecoder().decode(manifest, adversarialManifestContentType());
    return manifestCheckCounters();
}

struct Counter {
    const char* name;
    std::uint64_t ManifestCheckCounters::*member;
};

constexpr Counter kCounters[] = {
    {"placement visits", &ManifestCheckCounters::placementVisits},
    {"record resolutions", &ManifestCheckCounters::recordResolutions},
    {"schema field comparisons", &ManifestCheckCounters::schemaFieldComparisons},
    {"option comparisons", &ManifestCheckCounters::optionComparisons},
    {"address parses", &ManifestCheckCounters::addressParses},
    {"address units parsed", &ManifestCheckCounters::addressUnitsParsed},
    {"zone look-ups", &ManifestCheckCounters::zoneLookups},
};

std::uint64_t total(const ManifestCheckCounters& work) {
    std::uint64_t sum = 0;
    for (const Counter& counter : kCounters) {
        sum += work.*counter.member;
    }
    return sum;
}

TEST(AdversarialManifestTest, MakesValidManifestsOfExactlyTheSizeAskedTheSameEveryTime) {
    for (const AdversarialShape shape : adversarialShapes()) {
        SCOPED_TRACE(adversarialShapeName(shape));
        EXPECT_EQ(adversarialShapeNamed(adversarialShapeName(shape)), shape);
        const QByteArray manifest = generateAdversarialManifest(shape, kSmall);
        EXPECT_EQ(manifest.size(), kSmall);
        EXPECT_EQ(generateAdversarialManifest(shape, kSmall), manifest);
        EXPECT_NO_THROW(
            ChannelManifestDecoder().decode(manifest, adversarialManifestContentType()));
        EXPECT_THROW(generateAdversarialManifest(shape, 1000), std::invalid_argument);
    }
    EXPECT_FALSE(adversarialShapeNamed("no-such-shape").has_value());
}

// Doubling a manifest of any of these shapes would quadruple (or worse) the work of a checker
// that repeats per view, per option or per placement what depends only on a record, a field or
// a zone. Each kind of work may at most about double, and none may outgrow the bytes.
TEST(AdversarialManifestTest, DoublingTheManifestAtMostAboutDoublesTheWork) {
    for (const AdversarialShape shape : adversarialShapes()) {
        SCOPED_TRACE(adversarialShapeName(shape));
        const ManifestCheckCounters small = workOf(shape, kSmall);
        const ManifestCheckCounters large = workOf(shape, kLarge);
        EXPECT_GT(total(small), 0u);
        for (const Counter& counter : kCounters) {
            SCOPED_TRACE(counter.name);
            const std::uint64_t before = small.*counter.member;
            const std::uint64_t after = large.*counter.member;
            EXPECT_LE(static_cast<double>(after), 2.2 * static_cast<double>(before) + 8);
            EXPECT_LE(after, static_cast<std::uint64_t>(2 * kLarge));
        }
    }
}

// The work each shape is made to provoke is counted, so that the test above can see it grow.
TEST(AdversarialManifestTest, EachShapeProvokesTheWorkItAimsAt) {
    const struct {
        AdversarialShape shape;
        std::uint64_t ManifestCheckCounters::*member;
    } cases[] = {
        {AdversarialShape::eventViews, &ManifestCheckCounters::recordResolutions},
        {AdversarialShape::eventAddresses, &ManifestCheckCounters::addressUnitsParsed},
        {AdversarialShape::choiceOptions, &ManifestCheckCounters::optionComparisons},
        {AdversarialShape::eventTypeOptions, &ManifestCheckCounters::optionComparisons},
        {AdversarialShape::postAddresses, &ManifestCheckCounters::addressUnitsParsed},
        {AdversarialShape::postSchemas, &ManifestCheckCounters::schemaFieldComparisons},
        {AdversarialShape::foreignTimeZone, &ManifestCheckCounters::zoneLookups},
        {AdversarialShape::downloadViews, &ManifestCheckCounters::schemaFieldComparisons},
        {AdversarialShape::mapViews, &ManifestCheckCounters::placementVisits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(adversarialShapeName(c.shape));
        EXPECT_GT(workOf(c.shape, kSmall).*c.member, 0u);
    }
}

} // namespace
} // namespace orrisweave
