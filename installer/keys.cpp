#include "keys.h"

namespace installer {

std::vector<KeyBinding> key_bindings()
{
    std::vector<KeyBinding> bindings;
    bindings.push_back({"tab", std::make_unique<FocusNext>(), std::nullopt});
    bindings.push_back({"shift-tab", std::make_unique<FocusPrev>(), std::nullopt});
    bindings.push_back({"escape", std::make_unique<Back>(), std::nullopt});
    return bindings;
}

const Action* action_for(const std::vector<KeyBinding>& bindings, std::string_view keystroke)
{
    for (const auto& binding : bindings)
        if (binding.keystroke == keystroke && !binding.context)
            return binding.action.get();
    return nullptr;
}

bool ActionListeners::handle(const Action& action) const
{
    for (const auto& [type, listener] : m_listeners) {
        if (type == action.type()) {
            listener(action);
            return true;
        }
    }
    return false;
}

bool dispatch_action(const Action& action, std::span<const ActionListeners* const> path)
{
    for (const auto* listeners : path)
        if (listeners && listeners->handle(action))
            return true;
    return false;
}

} // namespace installer
