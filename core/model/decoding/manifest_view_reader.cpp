/*
 * Turns one JSON element of the view list into a ChannelView through a short-lived ViewReader. The
 * reader checks the keys, works out the kind, reads only the binding that belongs to that kind,
 * and then the id, the name and, except for search and Content Page views, the start collection.
 * An unsupported kind leaves early with its identity alone. Each step throws at its first refusal,
 * so the order of the steps decides which message a view with several faults gets.
 */
#include "core/model/decoding/manifest_view_reader.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/manifest_value_readers.h"
#include "core/reading/event_resolver.h"
#include "core/reading/map_resolver.h"

#include <array>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void refuse(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// Which kind may carry each binding key; at version 9 every other kind must leave it null.
struct BindingOwner {
    QStringView key;
    ChannelViewKind kind;
};

// A kind without a row, such as browse or bookmarks, owns none of these keys, so at version 9 all
// five must be null or absent for it. startCollectionId has no row because the kinds treat it
// differently: some need a UUID, others an explicit null.
constexpr std::array<BindingOwner, 5> bindingOwners{{
    {u"downloadFields", ChannelViewKind::downloads},
    {u"eventFields", ChannelViewKind::events},
    {u"search", ChannelViewKind::search},
    {u"content", ChannelViewKind::contentPage},
    {u"map", ChannelViewKind::map},
}};

// Deriving the key set from the resolver's own table keeps the accepted keys and the compared
// values from drifting apart.
ManifestKeySet keysOf(const std::map<QString, QString>& table) {
    std::vector<QString> keys;
    keys.reserve(table.size());
    for (const auto& [key, field] : table) {
        keys.push_back(key);
    }
    return ManifestKeySet(std::move(keys));
}

bool isAbsentOrNull(const JSONValue& view, QStringView key) {
    const std::optional<JSONValue> value = view.member(key);
    return !value || value->isNull();
}

// Stricter than isAbsentOrNull: a missing key gives false. A version 8 search view that leaves out
// startCollectionId passes checkKeys and is still refused in search(), as it has to write the
// null.
bool isPresentNull(const JSONValue& view, QStringView key) {
    const std::optional<JSONValue> value = view.member(key);
    return value && value->isNull();
}

// The reader of one view: its path, the element and the context, with a method per binding.
class ViewReader {
public:
    // Keeps references to the view and the context, so both must outlive the reader; the path is
    // built once and owned.
    ViewReader(const JSONValue& view, qsizetype index, const ManifestDecodingContext& context)
        : view_(view), path_(manifestElementPath(u"$.views", index)), context_(context) {}

    ChannelView read() {
        if (!view_.isObject()) {
            refuse(path_ + u" must be an object"_s);
        }
        checkKeys();
        const QString kindText = readString(member(u"kind"), at(u"kind"));
        if (isBlank(kindText)) {
            refuse(u"view.kind must not be blank"_s);
        }
        const ChannelViewKind kind = kindOf(kindText);
        // Returns before any binding is read, so the binding values of an unknown kind can't cause
        // a refusal, even at version 9; its keys, id and name still can.
        if (kind == ChannelViewKind::unsupported) {
            return identity(kind);
        }
        if (isStrict()) {
            refuseForeignBindings(kind, kindText);
        }
        // The binding is read before the identity, so a view with a bad binding and a bad id is
        // refused for the binding.
        ChannelView result = bound(kind);
        const ChannelView named = identity(kind);
        result.id = named.id;
        result.name = named.name;
        // Both kinds excluded here have already insisted on a null startCollectionId, which a UUID
        // read would contradict.
        if (kind != ChannelViewKind::search && kind != ChannelViewKind::contentPage) {
            result.startCollectionID =
                readUUID(member(u"startCollectionId"), at(u"startCollectionId"));
        }
        return result;
    }

private:
    QString at(QStringView key) const { return manifestMemberPath(path_, key); }
    ManifestValue member(QStringView key) const { return view_.member(key); }
    // Version 9 exactly: every binding key present, other kinds' bindings null, no unknown keys.
    bool isStrict() const { return context_.schemaVersion == 9; }

    void checkKeys() const {
        if (isStrict()) {
            static const ManifestKeySet required{u"id"_s,
                                                 u"name"_s,
                                                 u"kind"_s,
                                                 u"startCollectionId"_s,
                                                 u"downloadFields"_s,
                                                 u"eventFields"_s,
                                                 u"search"_s};
            // These two may be missing at version 9, unlike the keys above; refuseForeignBindings
            // then accepts absent and null alike.
            static const ManifestKeySet optional{u"content"_s, u"map"_s};
            checkStructuralProperties(view_, path_, required, optional, context_);
        } else {
            static const ManifestKeySet required{u"id"_s, u"name"_s, u"kind"_s};
            checkStructuralProperties(view_, path_, required, {}, context_);
        }
    }

    ChannelViewKind kindOf(QStringView text) const {
        const std::optional<ChannelViewKind> kind = parseChannelViewKind(text);
        if (!kind || (*kind == ChannelViewKind::map && context_.schemaVersion < 9)) {
            return ChannelViewKind::unsupported;
        }
        return *kind;
    }

    ChannelView identity(ChannelViewKind kind) const {
        ChannelView result;
        result.id = readUUID(member(u"id"), at(u"id"));
        result.name = readString(member(u"name"), at(u"name"));
        result.kind = kind;
        return result;
    }

    void refuseForeignBindings(ChannelViewKind kind, const QString& kindText) const {
        for (const BindingOwner& owner : bindingOwners) {
            // A null counts as not carried. An events view with a search object is refused, with
            // the path of search and the kind as the manifest spells it in the message.
            if (owner.kind != kind && !isAbsentOrNull(view_, owner.key)) {
                refuse(at(owner.key) + u" is incompatible with "_s + kindText);
            }
        }
    }

    ChannelView bound(ChannelViewKind kind) const {
        ChannelView result;
        result.kind = kind;
        switch (kind) {
        case ChannelViewKind::downloads:
            result.downloadFields = downloadFields();
            break;
        case ChannelViewKind::events:
            result.eventFields = eventFields();
            break;
        case ChannelViewKind::search:
            result.search = search();
            break;
        case ChannelViewKind::contentPage:
            result.content = content();
            break;
        case ChannelViewKind::map:
            result.map = map();
            break;
        // These kinds carry no binding. For unsupported, read() has already returned before this
        // point.
        case ChannelViewKind::browse:
        case ChannelViewKind::bookmarks:
        case ChannelViewKind::publication:
        case ChannelViewKind::unsupported:
            break;
        }
        return result;
    }

    ChannelDownloadFields downloadFields() const {
        static const ManifestKeySet keys{u"fileName"_s, u"url"_s, u"modifiedAt"_s, u"fileType"_s};
        const QString path = at(u"downloadFields");
        const JSONValue fields = readObject(member(u"downloadFields"), path, keys, context_);
        const auto field = [&](QStringView key) {
            return readString(fields.member(key), manifestMemberPath(path, key));
        };
        ChannelDownloadFields result;
        result.fileName = field(u"fileName");
        result.url = field(u"url");
        result.modifiedAt = field(u"modifiedAt");
        result.fileType = field(u"fileType");
        return result;
    }

    ChannelEventFields eventFields() const {
        const std::map<QString, QString>& table = ChannelEventResolver::v6EventBindings();
        static const ManifestKeySet keys = keysOf(ChannelEventResolver::v6EventBindings());
        const QString path = at(u"eventFields");
        const JSONValue bindings = readObject(member(u"eventFields"), path, keys, context_);
        bool matches = true;
        for (const auto& [key, field] : table) {
            // The read comes before the comparison, so values after a mismatch are still read: one
            // of the wrong type is refused under its own path instead of with the general message.
            const QString text = readString(bindings.member(key), manifestMemberPath(path, key));
            matches = matches && canonicallyEqual(text, field);
        }
        if (!matches) {
            refuse(u"Event bindings must match the v6 contract"_s);
        }
        // The manifest can only repeat the fixed table, so a match carries no information and a
        // default value is enough.
        return {};
    }

    ChannelSearchConfiguration search() const {
        static const ManifestKeySet keys{u"endpoint"_s, u"method"_s, u"maxPages"_s};
        const QString path = at(u"search");
        const JSONValue search = readObject(member(u"search"), path, keys, context_);
        const bool isPost =
            readString(search.member(u"method"), manifestMemberPath(path, u"method")) == u"POST"_s;
        // Evaluation stops at the first failed part. With method GET and maxPages given as text,
        // maxPages is never read and the general message is thrown; with POST the same maxPages is
        // refused by readInteger.
        if (!isPost ||
            readInteger(search.member(u"maxPages"), manifestMemberPath(path, u"maxPages")) != 5 ||
            !isPresentNull(view_, u"startCollectionId")) {
            refuse(u"Search requires POST, maxPages 5, and no collection"_s);
        }
        return {readString(search.member(u"endpoint"), manifestMemberPath(path, u"endpoint"))};
    }

    ChannelArticleResource content() const {
        // "publication" is no binding of any kind; a Content Page still must not carry one.
        bool bindsOnlyItself = isPresentNull(view_, u"startCollectionId");
        // Before version 9 refuseForeignBindings isn't called, so this loop is what keeps these
        // bindings out of a Content Page. They may be absent, whereas startCollectionId must be
        // there and null.
        for (const QStringView key :
             {u"downloadFields", u"eventFields", u"search", u"publication"}) {
            bindsOnlyItself = bindsOnlyItself && isAbsentOrNull(view_, key);
        }
        if (!bindsOnlyItself) {
            refuse(u"Content Page must not bind a collection or another interface"_s);
        }
        static const ManifestKeySet keys{u"href"_s, u"type"_s};
        const QString path = at(u"content");
        const JSONValue resource = readObject(member(u"content"), path, keys, context_);
        ChannelArticleResource result;
        result.href = readString(resource.member(u"href"), manifestMemberPath(path, u"href"));
        result.type = readString(resource.member(u"type"), manifestMemberPath(path, u"type"));
        validateContentPageResource(result.href, result.type);
        return result;
    }

    ChannelMapConfiguration map() const {
        static const ManifestKeySet keys{u"fields"_s, u"openingView"_s};
        const QString path = at(u"map");
        const JSONValue map = readObject(member(u"map"), path, keys, context_);
        checkPinFields(map.member(u"fields"), manifestMemberPath(path, u"fields"));
        ChannelMapConfiguration result;
        // Dereferenced without a test: openingView is in the key set, so readObject must have
        // refused a map without it. A null value is fine and gives no region.
        result.openingView =
            openingView(*map.member(u"openingView"), manifestMemberPath(path, u"openingView"));
        // startCollectionId isn't part of this test, because read() goes on to demand a UUID there
        // for a map.
        const bool bindsOnlyItself =
            isAbsentOrNull(view_, u"content") && isPresentNull(view_, u"downloadFields") &&
            isPresentNull(view_, u"eventFields") && isPresentNull(view_, u"search");
        if (!bindsOnlyItself) {
            refuse(u"Invalid Map bindings"_s);
        }
        return result;
    }

    void checkPinFields(const ManifestValue& value, const QString& path) const {
        const std::map<QString, QString>& table = ChannelMapResolver::pinFieldKeys();
        static const ManifestKeySet keys = keysOf(ChannelMapResolver::pinFieldKeys());
        const JSONValue fields = readObject(value, path, keys, context_);
        // Equal as maps: the same ten keys (an object holds each key once), each to its field key.
        bool matches = fields.size() == static_cast<qsizetype>(table.size());
        for (const auto& [key, field] : table) {
            // A missing key gives no value and a number gives a different JSON value, so both end
            // in the general message, not in one with a path as in eventFields(). With all ten
            // pairs right and one key too many, the sizes 11 and 10 differ and the bindings are
            // refused.
            matches = matches && fields.member(key) == JSONValue::string(field);
        }
        if (!matches) {
            refuse(u"Map field bindings must match v9"_s);
        }
    }

    std::optional<ChannelMapRegion> openingView(const JSONValue& value, const QString& path) const {
        if (value.isNull()) {
            return std::nullopt;
        }
        static const ManifestKeySet keys{u"latitude"_s, u"longitude"_s, u"latitudeDelta"_s,
                                         u"longitudeDelta"_s};
        const JSONValue region = readObject(value, path, keys, context_);
        ChannelMapRegion result;
        result.latitude = readFiniteNumber(region, u"latitude");
        result.longitude = readFiniteNumber(region, u"longitude");
        result.latitudeDelta = readFiniteNumber(region, u"latitudeDelta");
        result.longitudeDelta = readFiniteNumber(region, u"longitudeDelta");
        // The reads above make sure of finite numbers only; isValid judges the region they form
        // together.
        if (!result.isValid()) {
            refuse(u"Invalid Map opening region"_s);
        }
        return result;
    }

    const JSONValue& view_;
    const QString path_;
    const ManifestDecodingContext& context_;
};

} // namespace

ChannelView readView(const JSONValue& value, qsizetype index,
                     const ManifestDecodingContext& context) {
    return ViewReader(value, index, context).read();
}

} // namespace orrisweave
