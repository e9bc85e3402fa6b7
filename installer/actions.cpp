#include "actions.h"

#include <algorithm>

namespace installer {
namespace {

// constinit sets the head before dynamic initialisation, so record constructors may run in
// whatever order the source files are initialised.
constinit const ActionRecord* first_record = nullptr;

template <class T>
std::unique_ptr<Action> build_unit(const nlohmann::json&)
{
    // The actions carry no data: whatever the value holds is dropped.
    return std::make_unique<T>();
}

template <class T>
ActionEntry unit_entry()
{
    return ActionEntry{T::action_name, typeid(T), &build_unit<T>, std::nullopt, {}, std::nullopt, std::nullopt};
}

// Constructed from top to bottom and pushed to the front, so a walk of the list meets these three
// as Back, FocusPrev, FocusNext.
const ActionRecord focus_next_record{unit_entry<FocusNext>()};
const ActionRecord focus_prev_record{unit_entry<FocusPrev>()};
const ActionRecord back_record{unit_entry<Back>()};

} // namespace

// m_next takes the old head before the body replaces it. The list keeps this object's address, so
// the record must live as long as the list is read.
ActionRecord::ActionRecord(ActionEntry entry) : m_entry(std::move(entry)), m_next(first_record)
{
    first_record = this;
}

const ActionRecord* ActionRecord::first()
{
    return first_record;
}

ActionRegistry ActionRegistry::from_records()
{
    ActionRegistry registry;
    // The registry stores pointers into the records, not copies of the entries.
    for (const auto* record = ActionRecord::first(); record; record = record->next())
        registry.m_entries.push_back(&record->entry());
    return registry;
}

// Compares the full name only, not deprecated_aliases. If two records share a name, the one linked
// later wins, since it comes first in the list.
const ActionEntry* ActionRegistry::by_name(std::string_view name) const
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const ActionEntry* e) { return e->name == name; });
    return found == m_entries.end() ? nullptr : *found;
}

const ActionEntry* ActionRegistry::by_type(std::type_index type) const
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const ActionEntry* e) { return e->type == type; });
    return found == m_entries.end() ? nullptr : *found;
}

Result<std::unique_ptr<Action>> ActionRegistry::build(std::string_view name, const nlohmann::json& value) const
{
    const auto* entry = by_name(name);
    if (!entry)
        return tl::unexpected("no action named " + std::string(name));
    return entry->build(value);
}

} // namespace installer
