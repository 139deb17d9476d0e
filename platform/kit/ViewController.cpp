#include "platform/kit/ViewController.h"

#include "platform/kit/View.h"

namespace vlm::kit {

const std::shared_ptr<View>& ViewController::view() {
    if (!loaded_) {
        // Marked first: a loadView that asks for the view gets what is there.
        loaded_ = true;
        loadView();
    }
    return view_;
}

}  // namespace vlm::kit
