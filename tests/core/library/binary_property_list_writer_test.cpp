/*
 * Checks BinaryPropertyListWriter against libplist. Builder functions make keyed values that reach
 * particular limits of the format; the test writes each value with the writer and also turns it
 * into a libplist tree that libplist writes itself. Both results are then read back by libplist
 * and by PropertyListSerialization, and the readings must agree. The two byte strings are not
 * compared with each other, so their layouts may differ; of the layout, the header and the
 * trailer's two widths are checked.
 */
#include "core/library/binary_property_list_writer.h"
#include "core/library/property_list.h"
#include "tests/core/library/library_test_support.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <plist/plist.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// Freeing a node frees the tree below it, so an OwnedNode belongs around a root, not around an
// item that an array or dictionary still holds.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using OwnedNode = std::unique_ptr<void, NodeDeleter>;

// For what libplist allocates and leaves its caller to free: the written bytes, the iterators and
// the copied keys.
struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// The date node libplist's writer was given for an instant: its stored microseconds since 2001
// as seconds and a non-negative fraction.
plist_t referenceDate(Instant instant) {
    constexpr std::int64_t perSecond = 1'000'000;
    // Rounding to whole microseconds first keeps the remaining steps in exact integers; truncating
    // could lose a microsecond when the product falls just below a whole one.
    const std::int64_t microseconds =
        std::llround(PropertyListSerialization::storedInstant(instant).secondsSince1970 * 1e6) -
        std::int64_t(978'307'200) * perSecond;
    std::int64_t seconds = microseconds / perSecond;
    std::int64_t fraction = microseconds % perSecond;
    // Division truncates toward zero, so an instant before 2001 can leave a negative remainder.
    // For example, -10,600,000 microseconds give -10 and -600,000, which become -11 seconds and
    // 400,000 microseconds, the same instant.
    if (fraction < 0) {
        seconds -= 1;
        fraction += perSecond;
    }
    return plist_new_date(std::int32_t(seconds), std::int32_t(fraction));
}

// The tree that libplist's own writer was handed for a keyed value before the storage layer
// wrote binary property lists itself.
plist_t referenceNode(const KeyedValue& value) {
    switch (value.kind()) {
    case KeyedValue::Kind::string:
        return plist_new_string(value.asString()->toUtf8().constData());
    case KeyedValue::Kind::integer:
        // The cast wraps a negative number to its 64-bit two's complement, so -1 is passed as
        // 18,446,744,073,709,551,615.
        return plist_new_uint(std::uint64_t(*value.asInteger()));
    case KeyedValue::Kind::real:
        return plist_new_real(*value.asReal());
    case KeyedValue::Kind::boolean:
        return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case KeyedValue::Kind::date:
        return referenceDate(*value.asDate());
    case KeyedValue::Kind::data:
        // The length goes along, so a zero byte inside the data does not end it, as it would in
        // the C strings passed for texts and keys.
        return plist_new_data(value.asData()->constData(), std::uint64_t(value.asData()->size()));
    case KeyedValue::Kind::array: {
        plist_t array = plist_new_array();
        for (const KeyedValue& item : *value.asArray()) {
            // The array takes over the child, so the recursion hands each new node to its parent
            // and the caller frees the root alone.
            plist_array_append_item(array, referenceNode(item));
        }
        return array;
    }
    case KeyedValue::Kind::dictionary:
        break;
    }
    plist_t dictionary = plist_new_dict();
    for (const KeyedValue::Entry& entry : *value.asDictionary()) {
        // The key is copied and the value taken over, so the temporary UTF-8 text need not outlive
        // this call. Adding in entry order matters, because sameTree compares order too.
        plist_dict_set_item(dictionary, entry.first.toUtf8().constData(),
                            referenceNode(entry.second));
    }
    return dictionary;
}

QByteArray libplistBinary(const KeyedValue& value) {
    const OwnedNode node(referenceNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    const std::unique_ptr<char, MallocDeleter> owned(bytes);
    // This copies the bytes, so libplist's buffer can be freed on return.
    return QByteArray(bytes, qsizetype(length));
}

OwnedNode libplistRead(const QByteArray& bytes) {
    // Stays null when libplist cannot parse the bytes, which sameTree then reports as a mismatch.
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), std::uint32_t(bytes.size()), &node);
    return OwnedNode(node);
}

// Whether libplist read the same tree: the same kinds and values, dictionaries in the same order.
bool sameTree(plist_t a, plist_t b) {
    // Two missing trees count as different as well, so a list that neither side can read fails the
    // comparison instead of passing as equal.
    if (a == nullptr || b == nullptr || plist_get_node_type(a) != plist_get_node_type(b)) {
        return false;
    }
    if (plist_get_node_type(a) == PLIST_ARRAY) {
        // Iterated: finding an item by index walks the list from its start.
        plist_array_iter rawA = nullptr;
        plist_array_iter rawB = nullptr;
        plist_array_new_iter(a, &rawA);
        plist_array_new_iter(b, &rawB);
        const std::unique_ptr<void, MallocDeleter> iteratorA(rawA);
        const std::unique_ptr<void, MallocDeleter> iteratorB(rawB);
        for (;;) {
            plist_t itemA = nullptr;
            plist_t itemB = nullptr;
            plist_array_next_item(a, rawA, &itemA);
            plist_array_next_item(b, rawB, &itemB);
            if (itemA == nullptr || itemB == nullptr) {
                // A null item marks the end. With three items against two, the third round finds
                // one null and one item and gives false; two nulls mean equal lengths.
                return itemA == itemB;
            }
            if (!sameTree(itemA, itemB)) {
                return false;
            }
        }
    }
    if (plist_get_node_type(a) != PLIST_DICT) {
        // The libplist comparison returns nonzero for equal values, unlike strcmp.
        return plist_compare_node_value(a, b) != 0;
    }
    if (plist_dict_get_size(a) != plist_dict_get_size(b)) {
        return false;
    }
    plist_dict_iter rawA = nullptr;
    plist_dict_iter rawB = nullptr;
    plist_dict_new_iter(a, &rawA);
    plist_dict_new_iter(b, &rawB);
    const std::unique_ptr<void, MallocDeleter> iteratorA(rawA);
    const std::unique_ptr<void, MallocDeleter> iteratorB(rawB);
    for (;;) {
        char* rawKeyA = nullptr;
        char* rawKeyB = nullptr;
        plist_t valueA = nullptr;
        plist_t valueB = nullptr;
        plist_dict_next_item(a, rawA, &rawKeyA, &valueA);
        plist_dict_next_item(b, rawB, &rawKeyB, &valueB);
        // Each round returns fresh copies of the keys, which must be freed here, while the values
        // still belong to their trees.
        const std::unique_ptr<char, MallocDeleter> keyA(rawKeyA);
        const std::unique_ptr<char, MallocDeleter> keyB(rawKeyB);
        if (valueA == nullptr || valueB == nullptr) {
            return valueA == valueB;
        }
        // The iterators advance in step, so keys a, b against b, a fail in the first round
        // although the contents match.
        if (QByteArrayView(rawKeyA) != QByteArrayView(rawKeyB) || !sameTree(valueA, valueB)) {
            return false;
        }
    }
}

// The offset and reference widths a binary property list's trailer names.
std::pair<int, int> widthsOf(const QByteArray& bytes) {
    // The trailer is the last 32 bytes. Its seventh byte is the offset width and its eighth the
    // reference width, hence 26 and 25 from the end; the list must be at least that long.
    return {int(bytes.at(bytes.size() - 26)), int(bytes.at(bytes.size() - 25))};
}

// No two items are equal, so none can share an object: the list has count + 1 objects, the array
// included.
KeyedValue distinctIntegers(int count) {
    KeyedValue::Array items;
    for (int index = 0; index < count; ++index) {
        items.push_back(KeyedValue::integer(index));
    }
    return KeyedValue::array(std::move(items));
}

KeyedValue distinctTexts(int count) {
    KeyedValue::Array items;
    for (int index = 0; index < count; ++index) {
        items.push_back(KeyedValue::string(u"record "_s + QString::number(index)));
    }
    return KeyedValue::array(std::move(items));
}

KeyedValue everyScalar() {
    KeyedValue::Array integers;
    // Pairs such as 255 and 256 sit on either side of what one, two and four bytes can hold; the
    // negative numbers and the two extremes cover the signed range.
    for (const std::int64_t number :
         {std::int64_t(0), std::int64_t(1), std::int64_t(255), std::int64_t(256),
          std::int64_t(65'535), std::int64_t(65'536), std::int64_t(4'294'967'295),
          std::int64_t(4'294'967'296), std::numeric_limits<std::int64_t>::max(), std::int64_t(-1),
          std::int64_t(-129), std::numeric_limits<std::int64_t>::min()}) {
        integers.push_back(KeyedValue::integer(number));
    }
    KeyedValue::Array reals;
    for (const double number :
         {0.0, -0.0, 0.1, 2.5, -1e-300, 1e300, 3.4028234663852886e38,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()}) {
        reals.push_back(KeyedValue::real(number));
    }
    KeyedValue::Array dates;
    // Instants at, after and before the start of 2001, some with fractions and some very far away,
    // so that negative offsets are covered too.
    for (const double seconds : {978'307'200.0, 1'700'000'000.25, 1'893'456'000.123456789,
                                 978'307'200.0 - 10.6, 0.0, -1e12, 1e15}) {
        dates.push_back(KeyedValue::date(Instant::fromSecondsSince1970(seconds)));
    }
    KeyedValue root;
    root.set(u"integers"_s, KeyedValue::array(std::move(integers)));
    root.set(u"reals"_s, KeyedValue::array(std::move(reals)));
    root.set(u"dates"_s, KeyedValue::array(std::move(dates)));
    root.set(u"flags"_s, KeyedValue::array({KeyedValue::boolean(true), KeyedValue::boolean(false),
                                            KeyedValue::boolean(true)}));
    return root;
}

KeyedValue textsAndData() {
    KeyedValue root;
    root.set(u"empty"_s, KeyedValue::string({}));
    // An object's marker byte holds a length up to 14 itself; from 15 on, the length follows as a
    // separate integer. These two texts stand on either side of that limit.
    root.set(u"fourteen"_s, KeyedValue::string(u"fourteen chars"_s));
    root.set(u"fifteen"_s, KeyedValue::string(u"fifteen chars!!"_s));
    root.set(u"long"_s, KeyedValue::string(QString(70'000, u'a')));
    root.set(u"Grüße"_s, KeyedValue::string(u"Grüße, 世界 😀"_s));
    // Text outside ASCII is stored as UTF-16, and 300 units need a length of more than one byte.
    root.set(u"😀 key"_s, KeyedValue::string(QString(300, QChar(0x4E16))));
    root.set(u"no data"_s, KeyedValue::data({}));
    // The explicit length of 11 keeps the leading zero byte, at which a plain C string would end.
    root.set(u"bytes"_s, KeyedValue::data(QByteArray("\0\x01\xff payload", 11)));
    root.set(u"big"_s, KeyedValue::data(QByteArray(70'000, '\x5a')));
    root.set(u"again"_s, KeyedValue::data(QByteArray(70'000, '\x5a')));
    return root;
}

KeyedValue emptyAndNested() {
    KeyedValue deep = KeyedValue::dictionary();
    // The loop wraps the innermost empty dictionary maximumDepth - 1 times, so deep ends as
    // maximumDepth nested dictionaries, and root adds one more around them.
    for (int level = 1; level < PropertyListSerialization::maximumDepth; ++level) {
        KeyedValue outer;
        outer.set(u"level"_s, KeyedValue::integer(level));
        outer.set(u"inner"_s, deep);
        deep = outer;
    }
    KeyedValue root;
    root.set(u"array"_s, KeyedValue::array());
    root.set(u"dictionary"_s, KeyedValue::dictionary());
    root.set(u"nested empties"_s, KeyedValue::array({KeyedValue::array({KeyedValue::dictionary()}),
                                                     KeyedValue::array()}));
    root.set(u"deep"_s, deep);
    return root;
}

// Many small records whose keys and values repeat, as a membership merge stores them.
KeyedValue sharedRecords(int count) {
    KeyedValue::Array records;
    for (int index = 0; index < count; ++index) {
        KeyedValue record;
        // The ids change from run to run, but their length does not, and both writers get the same
        // value, so the comparison and the widths hold.
        record.set(u"id"_s, KeyedValue::string(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        record.set(u"displayName"_s, KeyedValue::string(u"Channel"_s));
        record.set(u"isRemoved"_s, KeyedValue::boolean(index % 2 == 0));
        record.set(u"version"_s, KeyedValue::integer(1));
        records.push_back(record);
    }
    return KeyedValue::array(std::move(records));
}

// A storage file with a stored manifest, reading state, schedules and membership.
KeyedValue storageFile() {
    InstalledChannel first =
        installedChannel({firstID, firstRevision, u"First 😀"_s, {readingView, otherView}},
                         u"https://first.example.com/channel"_s);
    first.cache.entityTag = u"W/\"abc\""_s;
    first.refreshSchedule =
        ChannelRefreshScheduleState{Instant::fromSecondsSince1970(1'893'456'000.123456789), 3,
                                    Instant::fromSecondsSince1970(1'893'457'000.987654321)};
    first.viewLocations =
        ChannelViewLocations{{readingView, {firstID, readingView, {chainCollectionID(0)}, {}}}};
    InstalledChannel second =
        installedChannel({secondID, secondRevision, u"Second"_s, {readingView}},
                         u"https://second.example.com/channel"_s);
    // The file receives copies, so the changes to first have to come before this call.
    InstallationFile file = fileWith({first, second});
    file.activeLocation = first.viewLocations->at(readingView);
    file.starterSetupCompleted = false;
    file.pendingContentSchedules = ChannelPendingContentSchedules{
        {followedID, {Instant::fromSecondsSince1970(1e12), 20, std::nullopt}}};
    file.accountArchives = ChannelAccountArchives{{u"_other"_s, QByteArray("archived file")}};
    return file.encode();
}

TEST(BinaryPropertyListWriterTest, LibplistAndTheLoaderReadItAsTheyReadWhatLibplistsWriterGives) {
    struct Case {
        const char* name;
        KeyedValue value;
        // The offset and reference widths the file reaches.
        std::pair<int, int> widths;
    };
    // 255 objects take one-byte references and 256 already take two, though the highest index,
    // 255, would fit in one: the expected width follows the object count. 17 MiB is 17,825,792
    // bytes, past the 16,777,216 positions that three-byte offsets can name, hence four.
    const Case cases[] = {
        {"every kind of scalar", everyScalar(), {2, 1}},
        {"texts and data, short and long", textsAndData(), {3, 1}},
        {"empty containers and deep nesting", emptyAndNested(), {2, 2}},
        {"255 objects", distinctIntegers(254), {2, 1}},
        {"256 objects", distinctIntegers(255), {2, 2}},
        {"more than 65,535 objects", distinctTexts(70'000), {3, 3}},
        {"more than 16 MiB",
         KeyedValue::array(
             {KeyedValue::data(QByteArray(17 * 1024 * 1024, 'm')), KeyedValue::integer(1)}),
         {4, 1}},
        {"shared keys and scalars", sharedRecords(5'000), {3, 2}},
        {"a storage file", storageFile(), {2, 1}},
        {"a lone text", KeyedValue::string(u"alone"_s), {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray written = BinaryPropertyListWriter::data(c.value);
        const QByteArray libplists = libplistBinary(c.value);

        // An assertion rather than an expectation: an empty result must end the test before
        // widthsOf indexes back from its end.
        ASSERT_TRUE(written.startsWith("bplist00"));
        EXPECT_EQ(widthsOf(written), c.widths);
        const OwnedNode read = libplistRead(written);
        EXPECT_TRUE(sameTree(read.get(), libplistRead(libplists).get()));
        EXPECT_EQ(PropertyListSerialization::value(written),
                  PropertyListSerialization::value(libplists));
    }
}

} // namespace
} // namespace orrisweave
