/*
 * Holds menu items in order and runs the sessions in which one of them is chosen. popUp works out
 * a screen position and hands over to MenuPresenter::run, which refreshes the enabled states,
 * calls the installed session and then performs the chosen item's action. PopUpButton builds on
 * popUp and turns a choice into its selection. By the time a caller receives the choice, the
 * item's action has already run.
 */
#include "platform/kit/Menu.h"

namespace vlm::kit {

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>("", MenuItem::Action{});
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

MenuItem& Menu::addItem(std::string title, MenuItem::Action action) {
    items_.push_back(std::make_shared<MenuItem>(std::move(title), std::move(action)));
    return *items_.back();
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (item)
        items_.push_back(std::move(item));
}

MenuItem* Menu::itemWithTitle(const std::string& title) {
    auto i = indexOfItemWithTitle(title);
    return i ? items_[*i].get() : nullptr;
}

std::optional<size_t> Menu::indexOfItemWithTitle(const std::string& title) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->separator_ && items_[i]->title_ == title)
            return i;
    return std::nullopt;
}

void Menu::update() {
    if (!autoenables_)
        return;
    for (auto& item : items_)
        if (!item->separator_)
            item->enabled_ = item->hasAction() && (!item->validator_ || item->validator_(*item));
}

bool Menu::performActionForItemAt(size_t index) {
    if (index >= items_.size())
        return false;
    auto item = items_[index];  // the action may change the menu
    if (item->separator_ || !item->enabled_ || !item->action_)
        return false;
    // Copied because the action may call setAction on its own item and so replace the stored
    // function while it runs.
    auto action = item->action_;
    action(*item);
    return true;
}

MenuChoice Menu::popUp(const MenuItem*, Point location, View* view) {
    Window* window = view ? view->window() : nullptr;
    Point inWindow = view ? view->convertPointToView(location, nullptr) : location;
    // Adding the frame's origin turns window into screen coordinates: (10, 20) in a window at
    // (100, 200) gives (110, 220).
    Point screen =
        window ? Point{inWindow.x + window->frame().minX(), inWindow.y + window->frame().minY()} : inWindow;
    return MenuPresenter::shared().run(*this, screen, window);
}

void PopUpButton::selectItemAtIndex(std::optional<size_t> index) {
    selected_ = index && *index < menu_.numberOfItems() ? index : std::nullopt;
    setNeedsDisplay();
}

bool PopUpButton::performClick() {
    if (!isEnabled() || menu_.numberOfItems() == 0)
        return false;
    const MenuItem* item = selected_ ? &menu_.itemAt(*selected_) : nullptr;
    const MenuChoice choice = menu_.popUp(item, {0, 0}, this);
    if (!choice.index)
        return false;
    // The item's action may have removed items by now; an index past the end then becomes no
    // selection.
    selectItemAtIndex(choice.index);
    sendAction();
    return true;
}

void Menu::popUpContextMenu(Menu& menu, const Event& event, View* view) {
    // The event's window counts only when no view is given; a view without a window goes to the
    // presenter.
    if (Window* window = view ? view->window() : event.window)
        window->popUpContextMenu(menu, event, view);
    else
        MenuPresenter::shared().run(menu, event.locationInWindow, nullptr);
}

MenuPresenter& MenuPresenter::shared() {
    static MenuPresenter presenter;
    return presenter;
}

MenuChoice MenuPresenter::run(Menu& menu, Point screenLocation, Window* window) {
    menu.update();
    MenuChoice choice = session_ ? session_(menu, screenLocation, window) : MenuChoice{};
    // An item that is disabled, a separator or without an action counts as a dismissal, so callers
    // see no index.
    if (choice.index && !menu.performActionForItemAt(*choice.index))
        choice.index.reset();
    return choice;
}

}  // namespace vlm::kit
