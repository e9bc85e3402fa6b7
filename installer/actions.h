// The window's key actions: three unit values, the registry of actions filled by static records
// before main, the key bindings, and the dispatch that bubbles an action from the focused element
// up to the root.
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

#include <nlohmann/json.hpp>

#include "result.h"

namespace installer {

// An action value, in the slots' order: type identity, copy, equality, name.
class Action {
public:
    virtual ~Action() = default;
    [[nodiscard]] virtual std::type_index type() const = 0;
    [[nodiscard]] virtual std::unique_ptr<Action> boxed_clone() const = 0;
    [[nodiscard]] virtual bool partial_eq(const Action& other) const = 0;
    [[nodiscard]] virtual std::string_view name() const = 0;
};

// An action that carries no data: two values are equal exactly when they are of one type.
template <class T>
class UnitAction : public Action {
public:
    [[nodiscard]] std::type_index type() const final { return typeid(T); }
    [[nodiscard]] std::unique_ptr<Action> boxed_clone() const final { return std::make_unique<T>(); }
    [[nodiscard]] bool partial_eq(const Action& other) const final { return other.type() == type(); }
    [[nodiscard]] std::string_view name() const final { return T::action_name; }
};

struct FocusNext final : UnitAction<FocusNext> {
    static constexpr std::string_view action_name = "installer::FocusNext";
};
struct FocusPrev final : UnitAction<FocusPrev> {
    static constexpr std::string_view action_name = "installer::FocusPrev";
};
struct Back final : UnitAction<Back> {
    static constexpr std::string_view action_name = "installer::Back";
};

// One action's entry in the registry.
struct ActionEntry {
    std::string_view name;
    std::type_index type;
    // Builds the action from a JSON value; never fails.
    std::unique_ptr<Action> (*build)(const nlohmann::json& value);
    std::optional<nlohmann::json> json_schema;
    std::vector<std::string_view> deprecated_aliases;
    std::optional<std::string_view> deprecation_message;
    std::optional<std::string_view> documentation;
};

// A record linked into the list of all records as the program loads. Declare one at namespace
// scope per action; the list is read when the registry is built.
class ActionRecord {
public:
    explicit ActionRecord(ActionEntry entry);
    ActionRecord(const ActionRecord&) = delete;
    ActionRecord& operator=(const ActionRecord&) = delete;

    [[nodiscard]] const ActionEntry& entry() const { return m_entry; }
    [[nodiscard]] const ActionRecord* next() const { return m_next; }
    // The most recently linked record; nothing before static initialisation.
    [[nodiscard]] static const ActionRecord* first();

private:
    ActionEntry m_entry;
    const ActionRecord* m_next;
};

// The actions, found by name or by an action value's type.
class ActionRegistry {
public:
    // Every linked record.
    [[nodiscard]] static ActionRegistry from_records();

    [[nodiscard]] const ActionEntry* by_name(std::string_view name) const;
    [[nodiscard]] const ActionEntry* by_type(std::type_index type) const;
    [[nodiscard]] Result<std::unique_ptr<Action>> build(std::string_view name, const nlohmann::json& value) const;
    [[nodiscard]] const std::vector<const ActionEntry*>& entries() const { return m_entries; }

private:
    std::vector<const ActionEntry*> m_entries;
};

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
