#pragma once
// A controller of one view that it makes on first demand: `view()` runs
// `loadView()` once, which must end by handing the view to `setView`. Main
// thread only.
#include <memory>

namespace vlm::kit {

class View;

class ViewController {
public:
    virtual ~ViewController() = default;
    // The view, loaded on first call (null when loadView made none).
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return loaded_; }
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

protected:
    virtual void loadView() = 0;

private:
    std::shared_ptr<View> view_;
    bool loaded_ = false;
};

}  // namespace vlm::kit
