#pragma once

#include <memory>

namespace orrisweave {

// A shared pointer that does not own `service`: for handing the content area's services, which
// it owns and which outlive its interfaces, to controllers that take shared pointers. Null stays
// null.
template <typename Service> std::shared_ptr<Service> borrowedService(Service* service) {
    if (service == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<Service>(std::shared_ptr<Service>(), service);
}

} // namespace orrisweave
