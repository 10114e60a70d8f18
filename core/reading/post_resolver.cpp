/*
 * Turns the placements of a Publication view's collection into posts and throws when a post type
 * or record breaks a fixed contract. One path builds and sorts the posts; the other only checks,
 * and marks in a shared context what has passed so that later views can skip it. Both go through
 * the view, the post types and then the placements in order, and share readPost, so they accept
 * the same records. Resolving a single placement applies the record rules but does not examine the
 * type's fields.
 */
#include "core/reading/post_resolver.h"

#include "core/model/canonical_text.h"
#include "core/model/check_work_counters.h"
#include "core/model/contract_error.h"
#include "core/model/model_value_support.h"
#include "core/model/uuid_text.h"
#include "core/reading/contract_check_context.h"
#include "core/reading/placed_record.h"

#include <algorithm>
#include <array>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Limits in user-perceived characters.
constexpr qsizetype maximumTitleLength = 200;
constexpr qsizetype maximumSummaryLength = 2'000;

struct ContractField {
    QStringView key;
    ChannelFieldKind kind;
    bool required;
};

// Rows are found by key, so their order carries no meaning. The count must follow the number of
// rows: one too high leaves a row with an empty key, which meetsContract would then demand of each
// post type.
constexpr std::array<ContractField, 6> postContract = {{
    {u"title", ChannelFieldKind::text, true},
    {u"summary", ChannelFieldKind::longText, false},
    {u"date", ChannelFieldKind::date, true},
    {u"image", ChannelFieldKind::image, false},
    {u"body", ChannelFieldKind::longText, true},
    {u"published", ChannelFieldKind::boolean, true},
}};

[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// Gives one sentence for each broken placement or record rule, so the message does not tell which
// one failed. Callers dereference right after their test and rely on this not returning.
[[noreturn]] void refusePlacement() {
    fail(u"Publication placements must reference published posts"_s);
}

// Only the key counts, not the version, so each version of a type keyed "post" is held to the
// contract.
bool isPostType(const ChannelObjectType& type) {
    return canonicallyEqual(type.key, u"post");
}

const ContractField* contractField(QStringView key) {
    const auto found =
        std::find_if(postContract.begin(), postContract.end(),
                     [&](const ContractField& f) { return canonicallyEqual(f.key, key); });
    return found == postContract.end() ? nullptr : &*found;
}

bool hasField(const ChannelObjectType& type, QStringView key) {
    return std::any_of(type.fields.begin(), type.fields.end(),
                       [&](const ChannelField& f) { return canonicallyEqual(f.key, key); });
}

bool meetsContract(const ChannelObjectType& type) {
    manifestCheckCounters().schemaFieldComparisons += type.fields.size();
    const bool allKeys = std::all_of(postContract.begin(), postContract.end(),
                                     [&](const ContractField& f) { return hasField(type, f.key); });
    // Further fields of any kind may follow; only the contract's own keys are judged.
    const bool contractFieldsFit =
        std::all_of(type.fields.begin(), type.fields.end(), [](const ChannelField& f) {
            const ContractField* expected = contractField(f.key);
            // The required flag must match exactly: a summary declared as required fails just as
            // an optional title does.
            return !expected || (f.kind == expected->kind && f.required == expected->required);
        });
    // The display has to name title, summary and image for their roles, and a type that names a
    // primary action fails.
    const ChannelObjectTypeDisplay& display = type.display;
    return allKeys && contractFieldsFit && canonicallyEqual(display.titleField, u"title") &&
           display.subtitleField && canonicallyEqual(*display.subtitleField, u"summary") &&
           display.imageField && canonicallyEqual(*display.imageField, u"image") &&
           !display.primaryActionURLField;
}

// Refuses a missing value, null and any other kind, but lets the empty string through; only the
// title is tested for that, in readPost.
QString requiredString(const ChannelRecord& record, QStringView key) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value || !value->isString()) {
        refusePlacement();
    }
    return value->toString();
}

// A value of the wrong kind reads as absent instead of refusing the post: a summary of 5 gives no
// summary.
std::optional<QString> optionalString(const ChannelRecord& record, QStringView key) {
    const std::optional<JSONValue> value = record.values.value(key);
    return value && value->isString() ? std::optional(value->toString()) : std::nullopt;
}

// Only the JSON value true counts; the string "true" and the number 1 do not.
bool isPublished(const ChannelRecord& record) {
    const std::optional<JSONValue> value = record.values.value(u"published");
    return value && value->isBool() && value->toBool();
}

// A post record's values, read and checked in the order of the rules; the image address is still
// text, since no address can refuse a post.
struct PostReading {
    QString title;
    std::optional<QString> summary;
    QString date;
    std::optional<QString> image;
};

PostReading readPost(const ChannelRecord& record) {
    ++manifestCheckCounters().recordResolutions;
    QString title = requiredString(record, u"title");
    // A title of 200 characters passes and one of 201 is refused. Nothing is trimmed, so a single
    // space is long enough.
    if (title.isEmpty() || graphemeCount(title) > maximumTitleLength) {
        refusePlacement();
    }
    QString date = requiredString(record, u"date");
    std::optional<QString> summary = optionalString(record, u"summary");
    if (summary && graphemeCount(*summary) > maximumSummaryLength) {
        refusePlacement();
    }
    // The body must be a string, but its text is dropped because a post does not carry it.
    requiredString(record, u"body");
    if (!isPublished(record)) {
        refusePlacement();
    }
    return {std::move(title), std::move(summary), std::move(date),
            optionalString(record, u"image")};
}

ChannelPost postOf(const ChannelRecord& record) {
    PostReading reading = readPost(record);
    return ChannelPost{record.id, std::move(reading.title), std::move(reading.summary),
                       std::move(reading.date),
                       reading.image ? ChannelURL::parse(*reading.image) : std::nullopt};
}

// The position of a Publication view's collection, or the failure.
std::size_t publicationCollection(ChannelContractCheckContext& context, const ChannelView& view) {
    const std::optional<std::size_t> collection = context.startCollectionOf(view);
    if (view.kind != ChannelViewKind::publication || !collection) {
        fail(u"Publication requires a collection"_s);
    }
    return *collection;
}

// Covers the whole snapshot, so a post type that no placement of the view uses can still fail it.
void checkPostSchemas(const ChannelSnapshot& snapshot) {
    for (const ChannelObjectType& type : snapshot.objectTypes) {
        if (isPostType(type) && !meetsContract(type)) {
            fail(u"Post schema does not match the publication contract"_s);
        }
    }
}

// Newest first: the greater date text, then the smaller id text.
bool precedes(const ChannelPost& a, const ChannelPost& b) {
    // Dates compare as text, which gives time order only when they share one padded form:
    // "2024-10-05" is greater than "2024-09-30", but "2024-9-30" would count as newer than both.
    const int dates = compareUnicodeScalars(a.date, b.date);
    if (dates != 0) {
        return dates > 0;
    }
    return upperCaseUUIDText(a.id) < upperCaseUUIDText(b.id);
}

} // namespace

bool operator==(const ChannelPost& a, const ChannelPost& b) {
    return a.id == b.id && canonicallyEqual(a.title, b.title) &&
           model_support::textsEqual(a.summary, b.summary) && canonicallyEqual(a.date, b.date) &&
           a.imageURL == b.imageURL;
}

ChannelPost ChannelPostResolver::resolvePost(const ChannelPlacement& placement,
                                             const ChannelSnapshotIndex& index) {
    const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, index);
    if (!placed || !isPostType(*placed->objectType)) {
        refusePlacement();
    }
    return postOf(*placed->record);
}

std::vector<ChannelPost>
ChannelPostResolver::validatePublicationContract(const ChannelSnapshot& snapshot,
                                                 const ChannelView& view) {
    ChannelContractCheckContext context(snapshot);
    const ChannelCollection& collection =
        snapshot.collections[publicationCollection(context, view)];
    checkPostSchemas(snapshot);
    // Placements of one record share its post, texts and address included.
    std::unordered_map<const ChannelRecord*, ChannelPost> resolved;
    std::vector<ChannelPost> posts;
    posts.reserve(collection.placements.size());
    for (const ChannelPlacement& placement : collection.placements) {
        ++manifestCheckCounters().placementVisits;
        const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, context.index());
        if (!placed || !isPostType(*placed->objectType)) {
            refusePlacement();
        }
        // The key is the record's address, which works because the index hands out pointers into
        // the snapshot. Three placements of two records call postOf twice and still add three
        // posts.
        auto post = resolved.find(placed->record);
        if (post == resolved.end()) {
            post = resolved.emplace(placed->record, postOf(*placed->record)).first;
        }
        posts.push_back(post->second);
    }
    std::stable_sort(posts.begin(), posts.end(), precedes);
    return posts;
}

void ChannelPostResolver::checkPublicationContract(ChannelContractCheckContext& context,
                                                   const ChannelView& view) {
    using Check = ChannelContractCheckContext::Check;
    const std::size_t collection = publicationCollection(context, view);
    ChannelCheckMarks& schemas = context.marks(Check::postSchemas);
    // The schemas are checked for the snapshot as a whole, so position 0 is the only mark used
    // here.
    if (!schemas.passed(0)) {
        checkPostSchemas(context.snapshot());
        // Set only after the check has returned. A failure throws first and leaves no mark, so
        // nothing that failed is skipped later; the record and collection marks below keep the
        // same order.
        schemas.markPassed(0);
    }
    ChannelCheckMarks& checkedViews = context.marks(Check::publicationView);
    if (checkedViews.passed(collection)) {
        return;
    }
    ChannelCheckMarks& published = context.marks(Check::postRecord);
    const ChannelPlacedRecords& placed = context.placedRecords(collection);
    for (const ChannelPlacedRecords::Entry& entry : placed.records) {
        ++manifestCheckCounters().placementVisits;
        if (!isPostType(*entry.placed.objectType)) {
            refusePlacement();
        }
        // Record marks are shared between collections, so a post placed in two of them is read
        // once, while each placement still counts as a visit.
        if (!published.passed(entry.record)) {
            readPost(*entry.placed.record);
            published.markPassed(entry.record);
        }
    }
    // Tested after the loop so that the entries found are judged first, as in
    // validatePublicationContract. The collection is marked only once this has passed too.
    if (placed.endsUnresolved) {
        refusePlacement();
    }
    checkedViews.markPassed(collection);
}

} // namespace orrisweave
