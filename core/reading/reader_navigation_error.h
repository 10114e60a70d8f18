#pragma once

#include "core/model/described_error.h"

#include <QUuid>

namespace orrisweave {

// A move that named an item the collection being read cannot serve. Both cases show the same
// text; equal when of the same case with the same placement id.
class ChannelReaderNavigationError final : public DescribedError {
public:
    enum class Case {
        invalidPlacement, // the placement is not in the collection it must be in
        notACollection,   // the placement that should open a collection is a record or a link
    };

    static ChannelReaderNavigationError invalidPlacement(const QUuid& placementID) {
        return {Case::invalidPlacement, placementID};
    }
    static ChannelReaderNavigationError notACollection(const QUuid& placementID) {
        return {Case::notACollection, placementID};
    }

    Case errorCase() const { return case_; }
    const QUuid& placementID() const { return placementID_; }

    QString errorDescription() const override;

    friend bool operator==(const ChannelReaderNavigationError& a,
                           const ChannelReaderNavigationError& b) {
        return a.case_ == b.case_ && a.placementID_ == b.placementID_;
    }

private:
    ChannelReaderNavigationError(Case errorCase, const QUuid& placementID)
        : case_(errorCase), placementID_(placementID) {}

    Case case_;
    QUuid placementID_;
};

} // namespace orrisweave
