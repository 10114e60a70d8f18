/*
 * Walks the bytes of a property list and throws before libplist would build too much, nest too
 * deeply or meet input it cannot take. Binary lists are followed reference by reference from the
 * top object; anything else is scanned as XML, tag by tag. Both walks keep their own stack instead
 * of recursing and build no values. They count levels alike, so both refuse the same depth as the
 * later conversion to keyed values.
 */
#include "core/library/property_list_bounds.h"

#include "core/library/binary_property_list.h"
#include "core/library/property_list.h"

#include <QStringBuilder>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

using Table = BinaryPropertyListTable;

[[noreturn]] void throwTooMany(std::uint64_t limit) {
    throw PropertyListError(PropertyListError::Case::tooLarge,
                            u"more than "_s % QString::number(limit) % u" values"_s);
}

// Being noreturn lets a function such as tagEnd finish with this call and no return value.
[[noreturn]] void throwUnreadable(const QString& detail) {
    throw PropertyListError(PropertyListError::Case::unreadable, detail);
}

// Walks every reference from the top object without recursion, as libplist would copy them.
void checkBinary(QByteArrayView data) {
    const Table table(data);
    // A list storing 10 objects may build 16 * 10 + 4096 = 4256; from 130816 stored objects on,
    // the fixed maximum applies.
    const std::uint64_t limit = PropertyListBounds::objectLimit(table.objectCount());
    struct Level {
        Table::Container container;
        std::uint64_t next = 0;
    };
    // The containers from the top down to the one being walked, so its size is the depth of the
    // object reached next.
    std::vector<Level> path;
    std::vector<bool> seen(table.objectCount());
    std::uint64_t reached = 0;
    const auto reach = [&](std::uint64_t object, bool isKey) {
        // Counted before the test for seen objects, so a shared scalar costs one for each
        // reference to it.
        if (++reached > limit) {
            throwTooMany(limit);
        }
        if (path.size() > std::size_t(PropertyListSerialization::maximumDepth)) {
            throw PropertyListError::nestedTooDeeply();
        }
        const Table::Kind kind = table.kind(object);
        // Tested before the early return below: a number first reached as a value and later as a
        // key must still be refused.
        if (isKey && kind != Table::Kind::string) {
            throwUnreadable(u"a dictionary key that is no text"_s);
        }
        const std::optional<Table::Container> container = table.container(object);
        // A container met again is either shared or part of a cycle, and refusing both guarantees
        // that the walk ends. A scalar met again was examined the first time.
        if (seen[object]) {
            if (container) {
                throwUnreadable(u"an array or dictionary is referenced twice"_s);
            }
            return;
        }
        seen[object] = true;
        if (container) {
            path.push_back({*container, 0});
        } else if (kind == Table::Kind::string && !table.isTextWithoutNul(object)) {
            throwUnreadable(u"a text holding a NUL character"_s);
        }
    };
    reach(table.topObject(), false);
    while (!path.empty()) {
        // This reference leads into `path`, and `reach` may push to it and move its elements, so
        // `level` must not be used after that call.
        Level& level = path.back();
        if (level.next == level.container.count) {
            path.pop_back();
            continue;
        }
        const std::uint64_t index = level.next++;
        // For a dictionary the count covers keys and values, keys first: with three entries it is
        // 6, indexes 0 to 2 are keys and 3 to 5 values.
        const bool isKey = level.container.isDictionary && index < level.container.count / 2;
        reach(table.reference(level.container, index), isKey);
    }
}

// The index just past `end` from `from`; throws when it never comes.
qsizetype skipPast(QByteArrayView data, qsizetype from, QByteArrayView end) {
    const qsizetype found = data.indexOf(end, from);
    if (found < 0) {
        throwUnreadable(u"an unfinished XML construct"_s);
    }
    return found + end.size();
}

// The index of the '>' that closes the tag opened at `from`, passing over quoted attributes.
qsizetype tagEnd(QByteArrayView data, qsizetype from) {
    char quote = 0;
    for (qsizetype index = from; index < data.size(); ++index) {
        const char c = data[index];
        if (quote != 0) {
            // Only the character that opened the quotation closes it, so in a="x>'y" neither the
            // '>' nor the apostrophe ends anything.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return index;
        }
    }
    throwUnreadable(u"an unfinished XML tag"_s);
}

// Stops at a space or slash, so "dict/" and "dict a" both give "dict". A closing tag must lose its
// leading slash first, or the name would be empty.
QByteArrayView tagName(QByteArrayView tag) {
    qsizetype length = 0;
    while (length < tag.size() && !QChar::isSpace(uchar(tag[length])) && tag[length] != '/') {
        ++length;
    }
    return tag.first(length);
}

// Refuses a NUL character, also as a character reference ("&#0;", "&#x00;"): libplist would put
// it into a text (which our writer never does), and stops the program when that text is a
// dictionary key.
void checkNulCharacters(QByteArrayView data) {
    if (data.contains('\0')) {
        throwUnreadable(u"a NUL character"_s);
    }
    for (qsizetype at = data.indexOf("&#"); at >= 0; at = data.indexOf("&#", at + 2)) {
        qsizetype digit = at + 2;
        const bool hexadecimal = digit < data.size() && (data[digit] == 'x' || data[digit] == 'X');
        digit += hexadecimal ? 1 : 0;
        const qsizetype first = digit;
        // Skipping the zeros tells "&#000;" from "&#048;", where a 4 follows. In "&#x0A;" the
        // letter A likewise shows that the number is not zero.
        while (digit < data.size() && data[digit] == '0') {
            ++digit;
        }
        const bool onlyZeros = digit > first && (digit == data.size() || data[digit] == ';' ||
                                                 !QChar::isLetterOrNumber(uchar(data[digit])));
        if (onlyZeros) {
            throwUnreadable(u"a character reference to NUL"_s);
        }
    }
}

// Counts the elements and their nesting; the <plist> element wraps the top value.
void checkXML(QByteArrayView data) {
    // Two more than the maximum depth: one for the <plist> element and one because the top value
    // has depth 0. The 258th open level passes and the 259th is refused.
    constexpr std::size_t deepestElement = PropertyListSerialization::maximumDepth + 2;
    checkNulCharacters(data);
    std::vector<QByteArrayView> open;
    std::uint64_t elements = 0;
    qsizetype at = 0;
    while ((at = data.indexOf('<', at)) >= 0) {
        const QByteArrayView rest = data.sliced(at);
        if (rest.startsWith("<!--")) {
            // Starts behind the opening dashes, which in "<!-->" would otherwise be taken for the
            // end of the comment.
            at = skipPast(data, at + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            at = skipPast(data, at, "]]>");
        } else if (rest.startsWith("<?")) {
            at = skipPast(data, at, "?>");
        } else if (rest.startsWith("<!")) {
            at = tagEnd(data, at) + 1;
        } else {
            const qsizetype end = tagEnd(data, at);
            const QByteArrayView tag = data.sliced(at + 1, end - at - 1);
            at = end + 1;
            if (tag.startsWith('/')) {
                if (open.empty() || open.back() != tagName(tag.sliced(1))) {
                    throwUnreadable(u"XML tags that do not nest"_s);
                }
                open.pop_back();
                continue;
            }
            // Keys and the <plist> element count too, against the fixed maximum alone.
            if (++elements > PropertyListBounds::maximumObjects) {
                throwTooMany(PropertyListBounds::maximumObjects);
            }
            // Comes before the push so that a self-closing element, which is never pushed, is held
            // to the same depth.
            if (open.size() + 1 > deepestElement) {
                throw PropertyListError::nestedTooDeeply();
            }
            // An element such as <true/> has no closing tag that could take it off the stack
            // again.
            if (!tag.endsWith('/')) {
                open.push_back(tagName(tag));
            }
        }
    }
}

} // namespace

void PropertyListBounds::check(QByteArrayView data) {
    // Passing means only that the bounds hold; the parser still decides whether the list is well
    // formed.
    if (Table::isBinary(data)) {
        checkBinary(data);
    } else {
        checkXML(data);
    }
}

} // namespace orrisweave
