/*
 * Keeps time, runs delayed work in order and delivers notifications. Timers and delayed calls
 * share one map sorted by due time and then by a running number; runDue() drains its front against
 * Clock::shared(), and runFor() moves or waits out the clock between drains. Queued work runs only
 * inside those two calls. Notifications bypass the queue: post() calls the observers before it
 * returns.
 */
#include "platform/kit/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vlm::kit {

namespace {
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Clock& Clock::shared() {
    static Clock clock;
    return clock;
}

double Clock::now() const { return mode_ == Mode::Virtual ? virtualNow_ : wallSeconds() - wallOrigin_; }

void Clock::setMode(Mode m) {
    // Switching to the wall clock picks an origin that makes now() carry on: at virtual time 5
    // with the steady clock at 100 the origin is 95, so two seconds later now() gives 7.
    if (m == mode_)
        return;
    // Time stays continuous across the switch.
    if (m == Mode::Wall)
        wallOrigin_ = wallSeconds() - virtualNow_;
    else
        virtualNow_ = now();
    // Set last, because now() in the branch above must still read the wall clock.
    mode_ = m;
}

void Clock::advance(double seconds) {
    if (mode_ == Mode::Virtual && seconds > 0)
        virtualNow_ += seconds;
}

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

// The id is also the tie-breaker in the map key. A repeating interval is raised to at least 1e-4
// s, since runDue() takes 0 to mean one-shot and its catch-up loop needs a real step to finish.
RunLoop::TimerId RunLoop::scheduleTimer(double interval, bool repeats, std::function<void()> fire) {
    TimerId id = nextOrder_++;
    double due = Clock::shared().now() + std::max(interval, 0.0);
    entries_.emplace(std::pair{due, id},
                     Entry{due, id, repeats ? std::max(interval, 1e-4) : 0, nullptr, {}, std::move(fire)});
    return id;
}

void RunLoop::invalidateTimer(TimerId id) {
    // Searches by id because the key also holds the due time, which changes at each repeat.
    // Delayed performs draw from the same counter, so their numbers never clash with a timer's.
    std::erase_if(entries_, [id](const auto& e) { return e.second.order == id; });
}

void RunLoop::performAfterDelay(const void* target, std::string selector, double delay,
                                std::function<void()> call) {
    uint64_t order = nextOrder_++;
    double due = Clock::shared().now() + std::max(delay, 0.0);
    entries_.emplace(std::pair{due, order},
                     Entry{due, order, 0, target, std::move(selector), std::move(call)});
}

void RunLoop::cancelPreviousPerformRequests(const void* target, const std::string& selector) {
    std::erase_if(entries_,
                  [&](const auto& e) { return e.second.target == target && e.second.selector == selector; });
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    // Timers are stored with a null target, so a null argument must match nothing or it would
    // erase them all.
    std::erase_if(entries_, [&](const auto& e) { return target && e.second.target == target; });
}

std::optional<double> RunLoop::nextDueTime() const {
    if (entries_.empty())
        return std::nullopt;
    return entries_.begin()->first.first;
}

int RunLoop::runDue() {
    int ran = 0;
    // What falls due within a nanosecond counts as due: a repeating timer's
    // sum of periods and a host's sum of block lengths reach the same moment
    // with different roundings.
    const double now = Clock::shared().now() + 1e-9;
    // The front is read anew on each pass, so work added or cancelled by a call takes effect
    // within the same drain.
    while (!entries_.empty() && entries_.begin()->first.first <= now) {
        // Taking the entry out before its call lets the callback change the map freely; a one-shot
        // is already gone from it while it runs.
        auto node = entries_.extract(entries_.begin());
        Entry& e = node.mapped();
        if (e.interval > 0) {
            // Repeating timers keep their cadence; missed beats are skipped, not queued.
            double next = e.due + e.interval;
            // Due at 1.0 with interval 0.5 and now at 2.2: next steps through 1.5 and 2.0 to 2.5,
            // so the timer fires once and waits for 2.5.
            while (next <= now)
                next += e.interval;
            node.key() = {next, e.order};
            e.due = next;
            // A copy, because the callback may invalidate its own timer and so destroy the stored
            // function while it is running.
            auto call = e.call;
            entries_.insert(std::move(node));
            call();
        } else {
            e.call();
        }
        ++ran;
    }
    return ran;
}

int RunLoop::runFor(double seconds) {
    Clock& clock = Clock::shared();
    const double end = clock.now() + std::max(seconds, 0.0);
    int ran = runDue();
    while (true) {
        auto due = nextDueTime();
        // Stops at the next due time or at the end of the span, whichever is first. From 0 for 1 s
        // with a one-shot due at 0.3, the clock goes to 0.3, runs it, then goes to 1.0 and the
        // loop ends.
        double until = due && *due <= end ? *due : end;
        if (clock.mode() == Clock::Mode::Virtual)
            clock.advance(until - clock.now());
        else if (until > clock.now())
            std::this_thread::sleep_for(std::chrono::duration<double>(until - clock.now()));
        ran += runDue();
        // Tests the due time read before the drain, so the loop ends only after a pass that took
        // the clock to `end`.
        if (!due || *due > end)
            break;
    }
    return ran;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(
    const void* observer, std::string name, const void* object,
    std::function<void(const Notification&)> block) {
    ObserverId id = nextId_++;
    registrations_.push_back({id, observer, std::move(name), object, std::move(block)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::erase_if(registrations_, [id](const Registration& r) { return r.id == id; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::erase_if(registrations_, [&](const Registration& r) {
        return r.observer == observer && (name.empty() || r.name == name);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, std::any userInfo) {
    Notification n{name, object, std::move(userInfo)};
    // Observers may add or remove registrations while being told; deliver to the
    // ones registered at the time of posting that are still registered.
    std::vector<ObserverId> ids;
    for (const auto& r : registrations_)
        if ((r.name.empty() || r.name == name) && (!r.object || r.object == object))
            ids.push_back(r.id);
    for (ObserverId id : ids) {
        // Looked up again by id, since an earlier observer may have removed this one or made the
        // vector move its elements.
        auto it = std::find_if(registrations_.begin(), registrations_.end(),
                               [id](const Registration& r) { return r.id == id; });
        if (it != registrations_.end()) {
            // Copied so that the block survives removing its own registration or growing the
            // vector during the call.
            auto block = it->block;
            block(n);
        }
    }
}

CursorStack& CursorStack::shared() {
    static CursorStack stack;
    return stack;
}

// Replaces the top of the stack without adding a level. With nothing pushed it changes the base,
// which pop() cannot undo.
void CursorStack::set(Cursor c) {
    if (stack_.empty())
        base_ = c;
    else
        stack_.back() = c;
}

}  // namespace vlm::kit
