// The window's key bindings, and the dispatch that bubbles a key action from the focused element up
// to the root.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "actions.h"

namespace installer {

// A keystroke ("tab", "shift-tab", "escape") bound to an action; no context means everywhere.
struct KeyBinding {
    std::string keystroke;
    std::unique_ptr<Action> action;
    std::optional<std::string> context;
};

// tab → FocusNext, shift-tab → FocusPrev, escape → Back, with no key context.
[[nodiscard]] std::vector<KeyBinding> key_bindings();

// The action bound to the keystroke, or nothing.
[[nodiscard]] const Action* action_for(const std::vector<KeyBinding>& bindings, std::string_view keystroke);

// One element's action listeners, each for one action type.
class ActionListeners {
public:
    template <class T>
    void on(std::function<void(const T&)> listener)
    {
        m_listeners.emplace_back(typeid(T), [listener = std::move(listener)](const Action& action) {
            listener(static_cast<const T&>(action));
        });
    }
    // Runs the listener for the action's type; false when there is none.
    bool handle(const Action& action) const;

private:
    std::vector<std::pair<std::type_index, std::function<void(const Action&)>>> m_listeners;
};

// Bubbling: path runs from the focused element to the root; the first element that listens for
// the action's type handles it. False when none does.
bool dispatch_action(const Action& action, std::span<const ActionListeners* const> path);

} // namespace installer
