// The window's key actions: three unit values and the registry of actions, filled by static records
// as the program loads. The records are the executable's own, there from load whatever road the
// program takes; the window library that binds the keys (keys.h) holds none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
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

} // namespace installer
