#include "core/library/stored_file_shape.h"

#include "core/library/binary_property_list.h"
#include "core/library/property_list.h"
#include "core/network/installation_error.h"

#include <initializer_list>
#include <optional>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

using Table = BinaryPropertyListTable;
using Kind = Table::Kind;

[[noreturn]] void refuseShape() {
    throw ChannelInstallationError::invalidStorage(
        u"the storage file holds values of a kind the library never writes there"_s);
}

QString reasonOf(const PropertyListError& error) {
    switch (error.errorCase()) {
    case PropertyListError::Case::tooLarge:
        return u"the storage file holds more values than a library keeps"_s;
    case PropertyListError::Case::tooDeep:
        return u"the storage file is nested deeper than a library keeps"_s;
    case PropertyListError::Case::unreadable:
    case PropertyListError::Case::unwritableText:
        break;
    }
    return u"the storage file is damaged or incomplete"_s;
}

// The top level of a binary storage file, as far as it can hold many values, read from the
// object table without building anything.
class ShapeCheck {
public:
    explicit ShapeCheck(const Table& table) : table_(table) {}

    void run() {
        const std::uint64_t top = table_.topObject();
        const Kind rootKind = table_.kind(top);
        if (rootKind == Kind::array) {
            checkArray(top, {Kind::dictionary});
        } else if (rootKind == Kind::dictionary) {
            forEachMember(top, [&](QByteArrayView key, std::uint64_t value) {
                if (key == "channels" || key == "pendingLegacyChannels") {
                    checkArray(value, {Kind::dictionary});
                } else if (key == "pendingContentSchedules") {
                    checkArray(value, {Kind::string, Kind::dictionary});
                } else if (key == "membership") {
                    checkMembership(value);
                } else if (key == "accountArchives") {
                    checkArchives(value);
                }
            });
        }
        // Any other root is left for the decoder to name.
    }

private:
    // The container, checked once: our writer never shares one, so a second reference to it
    // (which would make this check repeat its work) is refused too.
    Table::Container containerOf(std::uint64_t object, Kind kind) {
        const std::optional<Table::Container> container = table_.container(object);
        if (!container || table_.kind(object) != kind || !checked_.insert(object).second) {
            refuseShape();
        }
        return *container;
    }

    // Calls `check` with each ASCII key of a dictionary and the object it names.
    template <typename Check> void forEachMember(std::uint64_t object, Check check) {
        const Table::Container dictionary = containerOf(object, Kind::dictionary);
        const std::uint64_t entries = dictionary.count / 2;
        for (std::uint64_t index = 0; index < entries; ++index) {
            if (const std::optional<QByteArrayView> key =
                    table_.asciiText(table_.reference(dictionary, index))) {
                check(*key, table_.reference(dictionary, entries + index));
            }
        }
    }

    // Items of the given kinds in turn (a map keyed by UUIDs alternates texts and values);
    // stops at the first that differs.
    void checkArray(std::uint64_t object, std::initializer_list<Kind> kinds) {
        const Table::Container array = containerOf(object, Kind::array);
        const Kind* expected = kinds.begin();
        for (std::uint64_t index = 0; index < array.count; ++index) {
            if (table_.kind(table_.reference(array, index)) != expected[index % kinds.size()]) {
                refuseShape();
            }
        }
    }

    void checkMembership(std::uint64_t object) {
        forEachMember(object, [&](QByteArrayView key, std::uint64_t value) {
            if (key == "records") {
                checkArray(value, {Kind::dictionary});
            } else if (key == "pending" || key == "order") {
                checkArray(value, {Kind::string});
            }
        });
    }

    void checkArchives(std::uint64_t object) {
        forEachMember(object, [&](QByteArrayView, std::uint64_t value) {
            if (table_.kind(value) != Kind::data) {
                refuseShape();
            }
        });
    }

    const Table& table_;
    std::unordered_set<std::uint64_t> checked_;
};

} // namespace

KeyedValue storedFileValue(QByteArrayView data) {
    try {
        if (Table::isBinary(data)) {
            const Table table(data);
            ShapeCheck(table).run();
        }
        return PropertyListSerialization::value(data);
    } catch (const PropertyListError& error) {
        throw ChannelInstallationError::invalidStorage(reasonOf(error));
    }
}

} // namespace orrisweave
