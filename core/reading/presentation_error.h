#pragma once

#include "core/model/described_error.h"

#include <QUuid>

namespace orrisweave {

// Why a location or a placement cannot be presented. Raised for content the reader should not
// meet in a validated snapshot, so it has no message of its own beyond the generic one.
class ChannelPresentationError final : public DescribedError {
public:
    enum class Case {
        unresolvedPlacement,  // a placement names a collection or record the snapshot lacks
        unresolvedObjectType, // a record names an object type id and version the snapshot lacks
        invalidLocation,      // the location does not fit the snapshot, or shows no collection
    };

    static ChannelPresentationError unresolvedPlacement(const QUuid& placementID) {
        return {Case::unresolvedPlacement, placementID};
    }
    static ChannelPresentationError unresolvedObjectType(const QUuid& recordID) {
        return {Case::unresolvedObjectType, recordID};
    }
    static ChannelPresentationError invalidLocation() { return {Case::invalidLocation, QUuid()}; }

    Case errorCase() const { return case_; }
    // The placement id of unresolvedPlacement, the record id of unresolvedObjectType; null for
    // invalidLocation.
    const QUuid& id() const { return id_; }

    QString errorDescription() const override;

    friend bool operator==(const ChannelPresentationError& a, const ChannelPresentationError& b) {
        return a.case_ == b.case_ && a.id_ == b.id_;
    }

private:
    ChannelPresentationError(Case errorCase, const QUuid& id) : case_(errorCase), id_(id) {}

    Case case_;
    QUuid id_;
};

} // namespace orrisweave
