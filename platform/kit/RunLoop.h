#pragma once
// The main thread's run loop, its clock, timers, delayed performs, the
// notification centre and the cursor stack. Everything here is main-thread
// only, except RecursiveMutex and Once.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Geometry.h"

namespace vlm::kit {

// Seconds. Tests drive a virtual clock by hand; the real backends follow the wall clock.
class Clock {
public:
    enum class Mode { Virtual, Wall };
    static Clock& shared();
    double now() const;
    Mode mode() const { return mode_; }
    void setMode(Mode m);
    // Virtual mode only: moves time forward (never back).
    void advance(double seconds);

private:
    Mode mode_ = Mode::Virtual;
    double virtualNow_ = 0;
    double wallOrigin_ = 0;
};

class RunLoop {
public:
    using TimerId = uint64_t;
    static RunLoop& main();

    // Calls `fire` after `interval` seconds; again every `interval` when repeating.
    TimerId scheduleTimer(double interval, bool repeats, std::function<void()> fire);
    void invalidateTimer(TimerId id);

    // A delayed call aimed at `target` under the name `selector`; cancellable by both
    // or by target alone. A delay of 0 runs on the next turn of the loop, never inline.
    void performAfterDelay(const void* target, std::string selector, double delay,
                           std::function<void()> call);
    void cancelPreviousPerformRequests(const void* target, const std::string& selector);
    void cancelPreviousPerformRequests(const void* target);

    // Runs everything due at the clock's current time, in due-time order (ties in
    // scheduling order), including what those calls schedule for now. Returns how many ran.
    int runDue();
    // Virtual clock: advances to each due time up to now + seconds and runs it.
    // Wall clock: sleeps until each due time within the span.
    int runFor(double seconds);
    std::optional<double> nextDueTime() const;
    size_t pendingCount() const { return entries_.size(); }

private:
    struct Entry {
        double due;
        uint64_t order;
        double interval;  // > 0 for repeating timers
        const void* target;
        std::string selector;
        std::function<void()> call;
    };
    std::multimap<std::pair<double, uint64_t>, Entry> entries_;
    uint64_t nextOrder_ = 1;
};

// Notifications by name, with an optional sender object.
class NotificationCenter {
public:
    struct Notification {
        std::string name;
        const void* object = nullptr;
        std::any userInfo;
    };
    using ObserverId = uint64_t;
    static NotificationCenter& defaultCenter();

    // `object` nullptr observes any sender; an empty name observes every name.
    ObserverId addObserver(const void* observer, std::string name, const void* object,
                           std::function<void(const Notification&)> block);
    void removeObserver(ObserverId id);
    // Every registration of this observer (name empty) or those for one name.
    void removeObserver(const void* observer, const std::string& name = {});
    void post(const std::string& name, const void* object = nullptr, std::any userInfo = {});

private:
    struct Registration {
        ObserverId id;
        const void* observer;
        std::string name;
        const void* object;
        std::function<void(const Notification&)> block;
    };
    std::vector<Registration> registrations_;
    ObserverId nextId_ = 1;
};

enum class Cursor {
    Arrow,
    PointingHand,
    ResizeUpDown,
    ResizeLeftRight,
    OpenHand,
    ClosedHand,
    IBeam,
    Crosshair
};

// push/pop stack over the arrow; the backend shows current().
class CursorStack {
public:
    static CursorStack& shared();
    void push(Cursor c) { stack_.push_back(c); }
    void pop() {
        if (!stack_.empty())
            stack_.pop_back();
    }
    void set(Cursor c);
    Cursor current() const { return stack_.empty() ? base_ : stack_.back(); }
    size_t depth() const { return stack_.size(); }

private:
    Cursor base_ = Cursor::Arrow;
    std::vector<Cursor> stack_;
};

using RecursiveMutex = std::recursive_mutex;

// A singleton made exactly once, even when first asked for from two threads.
template <class T, class Make>
T& onceInitialised(Make&& make) {
    static T* instance = nullptr;
    static std::once_flag flag;
    std::call_once(flag, [&] { instance = make(); });
    return *instance;
}

}  // namespace vlm::kit
