#pragma once

namespace orrisweave {

// What the content area asks of the interface it is about to hide: stop working for what it
// showed. After `deactivateSurface` returns, loads are cancelled or their results voided, timers
// are stopped, image views are inactive and popovers are closed; the interface has remembered
// what it needs to restore its reading position. Calling it again on a deactivated interface is
// harmless. The interface comes back only through its own show operation. Main thread only.
class ReaderSurface {
public:
    virtual ~ReaderSurface() = default;

    virtual void deactivateSurface() = 0;

protected:
    ReaderSurface() = default;
    ReaderSurface(const ReaderSurface&) = default;
    ReaderSurface& operator=(const ReaderSurface&) = default;
};

} // namespace orrisweave
