#pragma once

#include <QString>
#include <QStringView>
#include <concepts>

namespace orrisweave {

// The JSON path of a value the decoder reads, written out only when a message needs it: a
// manifest of 100,000 placements is read without building one path text.
//
// A path is its root text (a whole path such as "$.home", or "$.records") followed by members and
// elements; text() writes it as manifestMemberPath and manifestElementPath do. A path made by
// member() or element() refers to the path it extends, so it must not outlive it: pass it down as
// an argument or keep it in a local below its parent. A path made from text refers to that text.
class ManifestPath {
public:
    template <typename Text>
    requires std::constructible_from<QStringView, const Text&> ManifestPath(const Text& text)
        : text_(text) {}

    ManifestPath member(QStringView key) const { return ManifestPath(this, key, -1); }
    ManifestPath element(qsizetype index) const { return ManifestPath(this, {}, index); }

    QString text() const;

private:
    ManifestPath(const ManifestPath* parent, QStringView key, qsizetype index)
        : parent_(parent), text_(key), index_(index) {}

    const ManifestPath* parent_ = nullptr;
    QStringView text_; // the root text, or the member key
    qsizetype index_ = -1;
};

} // namespace orrisweave
