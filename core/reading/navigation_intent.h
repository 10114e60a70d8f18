/*
 * Represents one navigation request as a value: a variant with a separate struct per request,
 * wrapped in a class whose static functions build each case. A reader of the value gets the
 * variant back through value() and tells the cases apart by type.
 */
#pragma once

#include "core/model/channel_url.h"

#include <QUuid>
#include <variant>

namespace orrisweave {

// The kinds of navigation request a reader can make. Nothing takes this value as an argument:
// the navigation coordinator offers one operation per request. Equal when of the same case with
// equal payloads.
class ChannelNavigationIntent {
public:
    struct SelectView {
        // Not optional, so this case cannot ask for the Channel alone, which the coordinator's
        // selectView accepts as an absent view.
        QUuid viewID;
        friend bool operator==(const SelectView&, const SelectView&) = default;
    };
    struct DescendIntoCollection {
        QUuid placementID;
        friend bool operator==(const DescendIntoCollection&,
                               const DescendIntoCollection&) = default;
    };
    struct ShowRecord {
        QUuid recordID;
        friend bool operator==(const ShowRecord&, const ShowRecord&) = default;
    };
    struct OpenExternalURL {
        ChannelURL url;
        friend bool operator==(const OpenExternalURL&, const OpenExternalURL&) = default;
    };
    // The three requests without a payload still need distinct types, since the variant tells its
    // cases apart by type. Each also needs its own equality for the variant to be comparable.
    struct GoBack {
        friend bool operator==(const GoBack&, const GoBack&) = default;
    };
    struct GoForward {
        friend bool operator==(const GoForward&, const GoForward&) = default;
    };
    struct Refresh {
        friend bool operator==(const Refresh&, const Refresh&) = default;
    };
    using Case = std::variant<SelectView, DescendIntoCollection, ShowRecord, OpenExternalURL,
                              GoBack, GoForward, Refresh>;

    // There is no default constructor, so whoever makes an intent has to choose a case.
    ChannelNavigationIntent(Case value) : case_(std::move(value)) {}

    static ChannelNavigationIntent selectView(const QUuid& id) {
        return ChannelNavigationIntent(SelectView{id});
    }
    static ChannelNavigationIntent descendIntoCollection(const QUuid& id) {
        return ChannelNavigationIntent(DescendIntoCollection{id});
    }
    static ChannelNavigationIntent showRecord(const QUuid& id) {
        return ChannelNavigationIntent(ShowRecord{id});
    }
    static ChannelNavigationIntent openExternalURL(ChannelURL url) {
        return ChannelNavigationIntent(OpenExternalURL{std::move(url)});
    }
    static ChannelNavigationIntent goBack() { return ChannelNavigationIntent(GoBack{}); }
    static ChannelNavigationIntent goForward() { return ChannelNavigationIntent(GoForward{}); }
    static ChannelNavigationIntent refresh() { return ChannelNavigationIntent(Refresh{}); }

    // Refers to the variant inside this intent, so the reference must not outlive it.
    const Case& value() const { return case_; }

    // Compares the active case before the payload: selectView(x) and descendIntoCollection(x)
    // differ although both carry the same UUID.
    friend bool operator==(const ChannelNavigationIntent&,
                           const ChannelNavigationIntent&) = default;

private:
    Case case_;
};

} // namespace orrisweave
