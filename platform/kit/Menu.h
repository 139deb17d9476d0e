#pragma once
// Menus and the sessions that show them. A session is synchronous, as on the
// platform: popUp... returns after the user chose an item or dismissed the
// menu. The presenter decides how a session runs (a backend shows a window;
// tests choose items by hand).
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Event.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/View.h"

namespace vlm::kit {

class Menu;

class MenuItem {
public:
    enum class State { Off, On, Mixed };
    using Action = std::function<void(MenuItem&)>;

    static std::shared_ptr<MenuItem> separator();
    MenuItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    bool isSeparator() const { return separator_; }
    bool hasAction() const { return static_cast<bool>(action_); }
    void setAction(Action a) { action_ = std::move(a); }
    bool isEnabled() const { return enabled_; }
    // Holds only when the menu does not enable its items automatically.
    void setEnabled(bool e) { enabled_ = e; }
    State state() const { return state_; }
    void setState(State s) { state_ = s; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::any& representedObject() const { return represented_; }
    void setRepresentedObject(std::any o) { represented_ = std::move(o); }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    // Automatic enabling asks this, when set, beside "has an action".
    void setValidator(std::function<bool(const MenuItem&)> v) { validator_ = std::move(v); }

private:
    friend class Menu;
    std::string title_;
    Action action_;
    bool enabled_ = true;
    bool separator_ = false;
    State state_ = State::Off;
    int tag_ = 0;
    std::any represented_;
    std::string toolTip_;
    std::function<bool(const MenuItem&)> validator_;
};

class Menu {
public:
    explicit Menu(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    MenuItem& addItem(std::string title, MenuItem::Action action = {});
    void addItem(std::shared_ptr<MenuItem> item);
    void addSeparator() { addItem(MenuItem::separator()); }
    void removeAllItems() { items_.clear(); }
    size_t numberOfItems() const { return items_.size(); }
    MenuItem& itemAt(size_t i) { return *items_.at(i); }
    MenuItem* itemWithTitle(const std::string& title);
    std::optional<size_t> indexOfItemWithTitle(const std::string& title) const;
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }

    // On by default: before showing, an item is enabled when it has an action
    // (and its validator, if any, agrees). Off: the items' own enabled states hold.
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool a) { autoenables_ = a; }
    // Applies automatic enabling now (the sessions do it before showing).
    void update();

    // Sends the item's action when the item is enabled and not a separator.
    bool performActionForItemAt(size_t index);

    // Shows the menu with `item` (or the first) at `location` in `view` (window
    // coordinates when null). Returns whether an item was chosen.
    bool popUpPositioningItem(const MenuItem* item, Point location, View* view) {
        return popUp(item, location, view).index.has_value();
    }
    // The same, answering which item was chosen.
    MenuChoice popUp(const MenuItem* item, Point location, View* view);
    // The context menu for a mouse event in a view.
    static void popUpContextMenu(Menu& menu, const Event& event, View* view);

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    bool autoenables_ = true;
};

// A control that opens its menu where it stands (the platform's pop-up
// button): a click or performClick shows the menu with the selected item at
// the button's origin; the chosen item becomes the selection (after its own
// action) and the button sends its action. It draws nothing of its own: a
// subclass gives it a look.
class PopUpButton : public Control {
public:
    using Control::Control;
    Menu& menu() { return menu_; }
    std::optional<size_t> indexOfSelectedItem() const { return selected_; }
    // None, or an index of the menu's items.
    void selectItemAtIndex(std::optional<size_t> index);
    // Opens the menu (not when disabled); returns whether an item was chosen.
    bool performClick();
    void mouseDown(const Event&) override { performClick(); }

private:
    Menu menu_;
    std::optional<size_t> selected_;
};

// Runs menu sessions. The default presenter dismisses every menu; tests install
// one that records and chooses, and the X11 backend one that shows the menu.
class MenuPresenter {
public:
    using Session = std::function<MenuChoice(Menu& menu, Point screenLocation, Window* window)>;
    static MenuPresenter& shared();
    void setSession(Session s) { session_ = std::move(s); }
    // Updates the menu, runs the session and sends the chosen item's action.
    MenuChoice run(Menu& menu, Point screenLocation, Window* window);

private:
    Session session_;
};

}  // namespace vlm::kit
