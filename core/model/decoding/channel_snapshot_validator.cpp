/*
 * Judges a typed snapshot as a whole and throws a ChannelContractError at the first broken rule.
 * validateSnapshot makes one SnapshotValidation, whose run goes through the checks in a fixed
 * order. Earlier checks fill tables that later ones read: ids mapped to list positions, object
 * types by id and version, and the parent, child and reached marks of the placements. contracts_
 * carries what the type and record checks have established on to the interface checks. The
 * snapshot itself is only read.
 */
#include "core/model/decoding/channel_snapshot_validator.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/object_type_identity.h"
#include "core/model/object_type_value_checks.h"
#include "core/reading/contract_check_context.h"
#include "core/reading/event_resolver.h"
#include "core/reading/interface_contracts.h"
#include "core/reading/map_resolver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Being noreturn, it lets callers go on without an else: checkRecord, for one, uses the iterator
// straight after the test for a missing type. Broken count and depth limits do not come through
// here; they throw resourceLimitExceeded.
[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

std::int64_t countOf(std::size_t size) {
    return static_cast<std::int64_t>(size);
}

// \A[a-z0-9]+(?:-[a-z0-9]+)*\z: lower-case letters and digits in groups joined by single hyphens.
bool hasOwnerHandleForm(QStringView handle) {
    // With no hyphen at either end, the loop below only has to refuse foreign characters and
    // doubled hyphens.
    if (handle.isEmpty() || handle.front() == u'-' || handle.back() == u'-') {
        return false;
    }
    QChar previous;
    for (const QChar c : handle) {
        const char16_t unit = c.unicode();
        const bool letterOrDigit = (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9');
        // In "a--b" the second hyphen finds a hyphen before it and fails; in "a-b" the single one
        // passes. At the first character previous is still the null character, which matches
        // nothing here.
        if (!letterOrDigit && (unit != u'-' || previous == u'-')) {
            return false;
        }
        previous = c;
    }
    return true;
}

bool isPublicOwnerHandle(const QString& handle) {
    constexpr qsizetype maximumLength = 50;
    // An accepted handle is plain ASCII, so its 50 graphemes are also 50 code units at most.
    if (graphemeCount(handle) > maximumLength || !hasOwnerHandleForm(handle)) {
        return false;
    }
    const auto& reserved = ChannelSnapshotValidator::reservedOwnerHandles();
    // An exact comparison is enough, because the form check has already refused upper-case
    // letters: "Admin" fails there, "admin" fails here.
    return std::find(reserved.begin(), reserved.end(), handle) == reserved.end();
}

// The optionals are tested before they are read. Equal timestamps are fine, as for a Channel not
// updated since its creation.
bool hasValidHome(const ChannelMetadata& channel) {
    return channel.ownerHandle && isPublicOwnerHandle(*channel.ownerHandle) && channel.createdAt &&
           channel.updatedAt && *channel.createdAt <= *channel.updatedAt;
}

// checkView compares this text exactly with the manifest's endpoint, so an id in upper case or a
// trailing slash there makes the view invalid.
QString searchEndpointPath(const QUuid& channelID, const QUuid& viewID) {
    return u"/channels/"_s + lowerCaseUUIDText(channelID) + u"/search/"_s +
           lowerCaseUUIDText(viewID);
}

using Check = ChannelContractCheckContext::Check;

// `element` must be a reference into `list` itself, not a copy: the position is the distance
// between the two addresses. The loops in run keep to this by iterating by reference.
template <typename T> std::size_t positionOf(const T& element, const std::vector<T>& list) {
    return static_cast<std::size_t>(&element - list.data());
}

// The mark the collection walk keeps per collection.
enum class WalkState : std::uint8_t { unvisited, visiting, visited };

// One call of validateSnapshot: the working tables, filled rule by rule and dropped at the end.
class SnapshotValidation {
public:
    // versionAtLeast reads version_, so version_ must stay declared before recordValues_; members
    // are initialised in the order of their declarations. The snapshot and the limits are held by
    // reference and must outlive this object.
    SnapshotValidation(const ChannelSnapshot& snapshot, const ChannelClientLimits& limits)
        : snapshot_(snapshot), limits_(limits), version_(snapshot.schemaVersion),
          recordValues_(versionAtLeast(6)), contracts_(snapshot) {}

    // The order carries dependencies. List limits come before the tables sized by those lists;
    // collection ids before the views that name them; object types before the records that use
    // them; records before the interface contracts, which reuse their marks; and checkCollections
    // before the walks, which need its children and parents.
    void run() {
        checkListLimits();
        ChannelSnapshotValidator::requireNonBlank(snapshot_.channel.slug, u"channel.slug");
        ChannelSnapshotValidator::requireNonBlank(snapshot_.channel.name, u"channel.name");
        // The library stores the name as a text, and a stored text ends at a NUL.
        if (snapshot_.channel.name.contains(QChar(0))) {
            fail(u"channel.name must not contain the character U+0000"_s);
        }
        checkViewIdentities();
        checkHomeAndDefaultView();
        checkCollectionAndRecordIdentities();
        for (const ChannelView& view : snapshot_.views) {
            checkView(view);
        }
        for (const ChannelObjectType& objectType : snapshot_.objectTypes) {
            checkObjectType(objectType);
        }
        for (const ChannelRecord& record : snapshot_.records) {
            checkRecord(record);
        }
        checkInterfaceContracts();
        checkCollections();
        checkCollectionDepthAndCycles();
        checkCollectionReachability();
        // Both sides count distinct records: the left one those that some placement names, the
        // right one those published.
        if (reachedRecordCount_ != recordIDs_.size()) {
            fail(u"all published records must be reachable through a placement"_s);
        }
        checkUnusedObjectTypes();
    }

private:
    bool versionAtLeast(std::int64_t version) const { return version_ >= version; }

    // Placements are not among these lists, as they lie inside the collections; checkCollections
    // adds them up.
    void checkListLimits() const {
        ChannelSnapshotValidator::checkCount(countOf(snapshot_.views.size()), limits_.maximumViews,
                                             u"views");
        ChannelSnapshotValidator::checkCount(countOf(snapshot_.objectTypes.size()),
                                             limits_.maximumObjectTypes, u"object types");
        ChannelSnapshotValidator::checkCount(countOf(snapshot_.records.size()),
                                             limits_.maximumRecords, u"records");
        ChannelSnapshotValidator::checkCount(countOf(snapshot_.collections.size()),
                                             limits_.maximumCollections, u"collections");
    }

    template <typename T> static std::vector<QUuid> idsOf(const std::vector<T>& elements) {
        std::vector<QUuid> ids;
        ids.reserve(elements.size());
        for (const T& element : elements) {
            ids.push_back(element.id);
        }
        return ids;
    }

    void checkViewIdentities() {
        viewIDs_ =
            ChannelSnapshotValidator::requireUniqueIdentities(idsOf(snapshot_.views), u"view");
    }

    void checkHomeAndDefaultView() const {
        const ChannelMetadata& channel = snapshot_.channel;
        // From version 4 on, a valid home takes the place of the default view, which is then not
        // looked at. A Channel may even have no views, provided that it has no collections,
        // records or object types either.
        if (versionAtLeast(4)) {
            if (!hasValidHome(channel)) {
                fail(u"Channel Home requires a public owner handle and valid creation/update "
                     u"timestamps"_s);
            }
            if (snapshot_.views.empty() &&
                (!snapshot_.collections.empty() || !snapshot_.records.empty() ||
                 !snapshot_.objectTypes.empty())) {
                fail(u"a Home-only Channel must have empty content arrays"_s);
            }
            return;
        }
        if (snapshot_.views.empty()) {
            fail(u"a Channel must contain at least one view"_s);
        }
        // Needs viewIDs_, which checkViewIdentities has filled. The test for absence must come
        // first, since the right side reads the optional.
        if (!channel.defaultViewID || !viewIDs_.contains(*channel.defaultViewID)) {
            fail(u"channel.defaultViewId must reference a view"_s);
        }
    }

    // The tables give each id's position in its list. Later checks use these positions as
    // subscripts into children_, hasParent_ and reachedRecords_.
    void checkCollectionAndRecordIdentities() {
        collectionIDs_ = ChannelSnapshotValidator::requireUniqueIdentities(
            idsOf(snapshot_.collections), u"collection");
        recordIDs_ =
            ChannelSnapshotValidator::requireUniqueIdentities(idsOf(snapshot_.records), u"record");
    }

    void checkView(const ChannelView& view) const {
        ChannelSnapshotValidator::requireNonBlank(view.name, u"view.name");
        // There is no default label, so each kind is named with its rule. Search and Content Page
        // views must not have a start collection; the kinds that share the last rule must have
        // one, and it later serves as an entry point for reachability.
        switch (view.kind) {
        case ChannelViewKind::search:
            if (view.startCollectionID || view.downloadFields || view.eventFields || !view.search ||
                view.search->endpoint != searchEndpointPath(snapshot_.channel.id, view.id)) {
                fail(u"Search endpoint must match its Channel and interface"_s);
            }
            return;
        case ChannelViewKind::contentPage:
            if (view.startCollectionID || view.downloadFields || view.eventFields || view.search ||
                !view.content) {
                fail(u"Invalid Content Page descriptor"_s);
            }
            validateContentPageResource(view.content->href, view.content->type);
            return;
        // Beyond the name, nothing is asked of a view that this reader cannot show, not even that
        // its start collection exists.
        case ChannelViewKind::unsupported:
            return;
        case ChannelViewKind::browse:
        case ChannelViewKind::bookmarks:
        case ChannelViewKind::downloads:
        case ChannelViewKind::events:
        case ChannelViewKind::publication:
        case ChannelViewKind::map:
            if (!view.startCollectionID || !collectionIDs_.contains(*view.startCollectionID)) {
                fail(u"view.startCollectionId must reference a collection"_s);
            }
            return;
        }
    }

    void checkObjectType(const ChannelObjectType& objectType) {
        ChannelSnapshotValidator::requireNonBlank(objectType.key, u"objectType.key");
        ChannelSnapshotValidator::requireNonBlank(objectType.name, u"objectType.name");
        if (objectType.version < 1) {
            fail(u"objectType.version must be positive"_s);
        }
        ChannelSnapshotValidator::checkCount(countOf(objectType.fields.size()),
                                             limits_.maximumFieldsPerObjectType,
                                             u"fields per object type");
        // The key is the pair of id and version, so versions 1 and 2 of one type can stand side by
        // side, while a second version 2 fails. The table keeps pointers into the snapshot's list,
        // which must not change during the validation.
        if (!objectTypes_.try_emplace({objectType.id, objectType.version}, &objectType).second) {
            fail(u"object-type identities must be unique by ID and version"_s);
        }
        validateObjectType(objectType);
        // The key "map-pin" has a special meaning from version 9 on; in older manifests such a
        // type gets just the general checks above.
        if (versionAtLeast(9) && objectType.key == u"map-pin"_s) {
            ChannelMapResolver::checkMapPinSchema(objectType);
            // Map views over records of this type need not check it again.
            contracts_.marks(Check::pinSchema)
                .markPassed(positionOf(objectType, snapshot_.objectTypes));
        }
        if (versionAtLeast(6) && objectType.key == u"event"_s) {
            ChannelEventResolver::validateEventSchema(objectType);
        }
    }

    void checkRecord(const ChannelRecord& record) {
        ChannelSnapshotValidator::requireNonBlank(record.slug, u"record.slug");
        const ObjectTypeIdentity identity{record.objectTypeID, record.objectTypeVersion};
        // Id and version must both match: a record made for version 3 of a type fails when only
        // version 2 is published.
        const auto found = objectTypes_.find(identity);
        if (found == objectTypes_.end()) {
            fail(u"a record references a missing object-type version"_s);
        }
        const ChannelObjectType& objectType = *found->second;
        // Remembered for checkUnusedObjectTypes, which refuses most types that no record has named
        // here.
        usedIdentities_.insert(identity);
        recordValues_.check(record, objectType);
        // Before version 6 this check leaves an explicit null alone; from then on a value is
        // either present or left out.
        if (versionAtLeast(6)) {
            for (const JSONMember& member : record.values.members()) {
                if (member.value().isNull()) {
                    fail(u"v6 optional values must be omitted"_s);
                }
            }
        }
        // Views that place the record later need not resolve it again.
        const std::size_t position = positionOf(record, snapshot_.records);
        if (versionAtLeast(9) && objectType.key == u"map-pin"_s) {
            // The resolved pin is not kept. The mark is set after the call, so a record whose
            // check throws is not marked as passed.
            ChannelMapResolver::resolvePin(record, record.id);
            contracts_.marks(Check::pinRecord).markPassed(position);
        }
        if (objectType.key == u"event"_s) {
            // Set whatever the version, and whether or not the event is checked;
            // checkUnusedObjectTypes reads it at the end.
            hasEventRecord_ = true;
            if (versionAtLeast(6)) {
                ChannelEventResolver::checkEvent(record, contracts_.timeZones());
                contracts_.marks(Check::eventRecord).markPassed(position);
            }
        }
        if (versionAtLeast(8) && objectType.key == u"post"_s) {
            // A missing value, a value that is not a boolean and false all fail alike. isBool is
            // asked before toBool reads the value.
            const std::optional<JSONValue> published = record.values.value(u"published");
            if (!published || !published->isBool() || !published->toBool()) {
                fail(u"Public posts must be published"_s);
            }
        }
    }

    // The checks share what they establish, so views over the same collection, records placed by
    // several views and records already resolved above are not read again.
    void checkInterfaceContracts() { orrisweave::checkInterfaceContracts(contracts_); }

    void checkCollections() {
        const std::size_t count = snapshot_.collections.size();
        std::size_t placementCount = 0;
        for (const ChannelCollection& collection : snapshot_.collections) {
            placementCount += collection.placements.size();
        }
        // Sized for the placements of all collections together, because placement ids must differ
        // across the whole Channel and not just within one collection.
        placementIDs_ = UUIDHashSet(placementCount);
        // These tables are indexed by list position and need their full size before checkPlacement
        // writes to them. A nested collection may stand later in the list than its parent.
        reachedRecords_.assign(snapshot_.records.size(), false);
        children_.assign(count, {});
        hasParent_.assign(count, false);
        std::int64_t placementTotal = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const ChannelCollection& collection = snapshot_.collections[i];
            ChannelSnapshotValidator::requireNonBlank(collection.slug, u"collection.slug");
            ChannelSnapshotValidator::requireNonBlank(collection.name, u"collection.name");
            // The limit is for the Channel: with a maximum of 100000, two collections of 60000
            // placements each come to 120000 and fail, though either alone would pass.
            placementTotal += countOf(collection.placements.size());
            prefetchPlacementSlots(collection);
            for (const ChannelPlacement& placement : collection.placements) {
                checkPlacement(placement, i);
            }
        }
        ChannelSnapshotValidator::checkCount(placementTotal, limits_.maximumPlacements,
                                             u"placements");
    }

    // The id tables are far larger than the cache: start loading every slot a collection's
    // placements will probe so that their misses overlap instead of following one another.
    void prefetchPlacementSlots(const ChannelCollection& collection) const {
        for (const ChannelPlacement& placement : collection.placements) {
            placementIDs_.prefetch(placement.id());
            // An external placement names neither a collection nor a record, so its own id is the
            // one slot to load.
            if (const ChannelCollectionPlacement* nested = placement.asCollection()) {
                collectionIDs_.prefetch(nested->collectionID);
            } else if (const ChannelRecordPlacement* placed = placement.asRecord()) {
                recordIDs_.prefetch(placed->recordID);
            }
        }
    }

    // `parent` is the position of the collection that holds the placement. Besides checking, this
    // fills the tables behind the depth, cycle and reachability checks.
    void checkPlacement(const ChannelPlacement& placement, std::size_t parent) {
        if (!placementIDs_.insert(placement.id())) {
            fail(u"placement IDs must be unique across a Channel"_s);
        }
        if (const ChannelCollectionPlacement* nested = placement.asCollection()) {
            const std::uint32_t* child = collectionIDs_.find(nested->collectionID);
            if (!child) {
                fail(u"a placement references a missing collection"_s);
            }
            // This holds within one parent too: placing the same collection twice in it fails.
            // With one parent at most, a collection on a cycle has its parent on that cycle, so no
            // walk from a parentless collection can come to it.
            if (hasParent_[*child]) {
                fail(u"a collection cannot have multiple parent placements"_s);
            }
            hasParent_[*child] = true;
            children_[parent].push_back(*child);
        } else if (const ChannelRecordPlacement* placed = placement.asRecord()) {
            const std::uint32_t* record = recordIDs_.find(placed->recordID);
            if (!record) {
                fail(u"a placement references a missing record"_s);
            }
            // A record, unlike a collection, may be placed many times. Three placements of one
            // record raise the count by 1, so that run can compare it with the number of records.
            if (!reachedRecords_[*record]) {
                reachedRecords_[*record] = true;
                ++reachedRecordCount_;
            }
        } else if (const ChannelExternalPlacement* external = placement.asExternal()) {
            ChannelSnapshotValidator::requireNonBlank(external->title, u"external placement title");
        }
    }

    // Every collection is walked exactly once. The walk starts from the collections that no
    // placement nests, in document order, so the depth it measures is each chain's true length;
    // whatever is left afterwards hangs under a cycle, which walking it finds. The walk keeps its
    // own stack, never deeper than the depth limit.
    void checkCollectionDepthAndCycles() const {
        const std::size_t count = snapshot_.collections.size();
        std::vector<WalkState> marks(count, WalkState::unvisited);
        for (std::size_t i = 0; i < count; ++i) {
            if (!hasParent_[i]) {
                walkFrom(static_cast<std::uint32_t>(i), marks);
            }
        }
        // If A holds B and B holds A, both have parents and the first loop skips them. This loop
        // starts at A, enters B, then meets A still marked visiting and fails.
        for (std::size_t i = 0; i < count; ++i) {
            if (marks[i] == WalkState::unvisited) {
                walkFrom(static_cast<std::uint32_t>(i), marks);
            }
        }
    }

    // `visiting` means that the collection is on the stack now, so meeting one again closes a
    // cycle. Each frame remembers the next child to enter, as a recursive call would.
    void walkFrom(std::uint32_t root, std::vector<WalkState>& marks) const {
        struct Frame {
            std::uint32_t collection;
            std::size_t nextChild;
        };
        std::vector<Frame> stack;
        const auto enter = [&](std::uint32_t collection) {
            // The root has depth 1, so a limit of 256 allows a chain of 256 collections. Depth is
            // tested before the cycle mark: under that limit a cycle of 256 or more collections is
            // reported as too deep, a shorter one as a cycle.
            const auto depth = countOf(stack.size() + 1);
            if (depth > limits_.maximumCollectionDepth) {
                throw ChannelContractError::resourceLimitExceeded(
                    u"collection depth exceeds "_s +
                    QString::number(limits_.maximumCollectionDepth));
            }
            if (marks[collection] == WalkState::visiting) {
                fail(u"collection placements contain a cycle"_s);
            }
            if (marks[collection] == WalkState::unvisited) {
                marks[collection] = WalkState::visiting;
                stack.push_back({collection, 0});
            }
        };
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::vector<std::uint32_t>& children = children_[top.collection];
            if (top.nextChild < children.size()) {
                // nextChild moves on before the call because enter may push a frame, and the
                // stack's growth can leave `top` dangling. `top` must not be used after this line;
                // the next turn fetches it again.
                enter(children[top.nextChild++]);
            } else {
                // Reached when the children are done, those of a childless collection at once.
                marks[top.collection] = WalkState::visited;
                stack.pop_back();
            }
        }
    }

    // Spreads from the start collections of all views at once and counts each collection the first
    // time it is taken up. A Channel with neither views nor collections passes, as 0 equals 0.
    void checkCollectionReachability() const {
        std::vector<bool> reached(snapshot_.collections.size(), false);
        std::size_t reachedCount = 0;
        bool reachedUnknown = false;
        std::vector<std::uint32_t> work;
        for (const ChannelView& view : snapshot_.views) {
            if (!view.startCollectionID) {
                continue;
            }
            // An unknown id can only come from an unsupported view, since checkView has refused it
            // for the other kinds.
            const std::uint32_t* start = collectionIDs_.find(*view.startCollectionID);
            if (!start) {
                reachedUnknown = true; // an entry point that is no collection spoils the equality
            } else {
                work.push_back(*start);
            }
        }
        while (!work.empty()) {
            const std::uint32_t collection = work.back();
            work.pop_back();
            // Two views may start at the same collection, or one inside the other's, so a position
            // can be queued more than once.
            if (reached[collection]) {
                continue;
            }
            reached[collection] = true;
            ++reachedCount;
            const std::vector<std::uint32_t>& children = children_[collection];
            work.insert(work.end(), children.begin(), children.end());
        }
        if (reachedUnknown || reachedCount != collectionIDs_.size()) {
            fail(u"all published collections must be reachable from a view entry point"_s);
        }
    }

    bool hasViewOfKind(ChannelViewKind kind) const {
        return std::any_of(snapshot_.views.begin(), snapshot_.views.end(),
                           [kind](const ChannelView& view) { return view.kind == kind; });
    }

    void checkUnusedObjectTypes() const {
        // An events view may have no events yet, so its type may go unused. Once any event record
        // exists the exception ends: with version 1 of the type in use, an unused version 2 fails.
        const bool toleratesEventTypes =
            versionAtLeast(6) && hasViewOfKind(ChannelViewKind::events) && !hasEventRecord_;
        // Post types have no such condition; an unused one passes beside a publication view even
        // when post records exist.
        const bool toleratesPostTypes =
            versionAtLeast(8) && hasViewOfKind(ChannelViewKind::publication);
        for (const ChannelObjectType& objectType : snapshot_.objectTypes) {
            if (usedIdentities_.contains({objectType.id, objectType.version})) {
                continue;
            }
            const bool tolerated = (toleratesEventTypes && objectType.key == u"event"_s) ||
                                   (toleratesPostTypes && objectType.key == u"post"_s);
            if (!tolerated) {
                fail(u"all published object types must be used by a record"_s);
            }
        }
    }

    const ChannelSnapshot& snapshot_;
    const ChannelClientLimits& limits_;
    const std::int64_t version_;

    ChannelSnapshotValidator::IdentitySet viewIDs_;
    ChannelSnapshotValidator::IdentitySet collectionIDs_;
    ChannelSnapshotValidator::IdentitySet recordIDs_;
    std::unordered_map<ObjectTypeIdentity, const ChannelObjectType*, ObjectTypeIdentityHash>
        objectTypes_;
    std::unordered_set<ObjectTypeIdentity, ObjectTypeIdentityHash> usedIdentities_;
    bool hasEventRecord_ = false;
    // Starts out empty and is replaced by a table of the right size in checkCollections.
    UUIDHashSet placementIDs_;
    // By record position.
    std::vector<bool> reachedRecords_;
    std::size_t reachedRecordCount_ = 0;
    // By collection position: the positions its collection placements name, in placement order.
    std::vector<std::vector<std::uint32_t>> children_;
    std::vector<bool> hasParent_;
    RecordValueChecker recordValues_;
    ChannelContractCheckContext contracts_;
};

} // namespace

// Built on the first call and shared by later ones, so the returned reference stays valid after
// the call.
const std::array<QString, 9>& ChannelSnapshotValidator::reservedOwnerHandles() {
    static const std::array<QString, 9> handles = {
        u"admin"_s,  u"api"_s,      u"auth"_s,   u"channels"_s, u"login"_s,
        u"logout"_s, u"settings"_s, u"signup"_s, u"support"_s,
    };
    return handles;
}

void ChannelSnapshotValidator::validateSnapshot(const ChannelSnapshot& snapshot,
                                                const ChannelClientLimits& limits) {
    // The working object is a temporary, so its tables go when run returns or throws.
    SnapshotValidation(snapshot, limits).run();
}

void ChannelSnapshotValidator::checkCount(std::int64_t count, std::int64_t limit,
                                          QStringView name) {
    // A count equal to the limit passes: with a limit of 100, 100 views are fine and 101 give
    // "views count exceeds 100".
    if (count > limit) {
        throw ChannelContractError::resourceLimitExceeded(name.toString() + u" count exceeds "_s +
                                                          QString::number(limit));
    }
}

// `name` opens the message, as in "channel.slug must not be blank".
void ChannelSnapshotValidator::requireNonBlank(QStringView text, QStringView name) {
    if (isBlank(text)) {
        fail(name.toString() + u" must not be blank"_s);
    }
}

ChannelSnapshotValidator::IdentitySet
ChannelSnapshotValidator::requireUniqueIdentities(const std::vector<QUuid>& ids, QStringView name) {
    IdentitySet set(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        set.tryEmplace(ids[i], static_cast<std::uint32_t>(i));
    }
    // Repeated ids share one entry, so they leave the table smaller than the list: three ids, two
    // of them the same, give a size of 2. The message therefore does not tell which id was
    // repeated.
    if (set.size() < ids.size()) {
        fail(name.toString() + u" identities must be unique"_s);
    }
    return set;
}

} // namespace orrisweave
