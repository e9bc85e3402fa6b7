/*
 * Checks the action registry and how the three actions behave as values. One test builds actions
 * by name, one walks what the static records put into the registry, and one compares and clones
 * actions directly, without a registry. The last reads the symbol tables of the built binaries, so
 * it needs the executable and the window library to lie side by side.
 */
#include "actions.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands.h"
#include "platform/platform.h"
#include "support.h"

namespace {

using installer::Action;

TEST(Actions, BuilderIgnoresItsValue)
{
    const auto registry = installer::ActionRegistry::from_records();
    // Null, a number, a string, an object and an array: a builder that tried to parse its value
    // would fail on at least one of them.
    const nlohmann::json values[] = {nullptr, 7, "text", {{"key", "value"}}, nlohmann::json::array({1, 2})};
    for (const auto* name : {"installer::FocusNext", "installer::FocusPrev", "installer::Back"}) {
        for (const auto& value : values) {
            auto action = registry.build(name, value);
            ASSERT_TRUE(action.has_value()) << name << " " << value.dump();
            // build gives a pointer inside a result, so a success that holds null has to be ruled
            // out before name() is called through it.
            ASSERT_NE(*action, nullptr);
            EXPECT_EQ((*action)->name(), name) << value.dump();
        }
    }
    EXPECT_EQ(registry.build("installer::Back", "x").value()->type(), std::type_index(typeid(installer::Back)));
}

TEST(Actions, RegistryHoldsTheThreeRecordsFromLoad)
{
    // The records are linked before main: the list is full without anything having run.
    ASSERT_NE(installer::ActionRecord::first(), nullptr);
    const auto registry = installer::ActionRegistry::from_records();
    std::vector<std::string> names;
    for (const auto* entry : registry.entries()) {
        names.emplace_back(entry->name);
        EXPECT_FALSE(entry->json_schema) << entry->name;
        EXPECT_TRUE(entry->deprecated_aliases.empty()) << entry->name;
        EXPECT_FALSE(entry->deprecation_message) << entry->name;
        EXPECT_FALSE(entry->documentation) << entry->name;
    }
    // The comparison is about which records exist, not their order. A doubled or a fourth record
    // would still fail it.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"installer::Back", "installer::FocusNext", "installer::FocusPrev"}));
    const auto* back = registry.by_type(typeid(installer::Back));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "installer::Back");
    EXPECT_EQ(registry.by_name("installer::FocusPrev")->type, std::type_index(typeid(installer::FocusPrev)));
    EXPECT_EQ(registry.by_name("Back"), nullptr) << "names carry the namespace";
}

TEST(Actions, EqualExactlyWithinOneType)
{
    const installer::FocusNext next;
    const installer::FocusPrev prev;
    const installer::Back back;
    // A fresh object of the same type is equal although it lives at another address; an action of
    // another type is simply unequal, not an error.
    EXPECT_TRUE(next.partial_eq(installer::FocusNext{}));
    EXPECT_FALSE(next.partial_eq(prev));
    EXPECT_FALSE(next.partial_eq(back));
    EXPECT_FALSE(back.partial_eq(prev));
    auto copy = back.boxed_clone();
    EXPECT_TRUE(copy->partial_eq(back));
    EXPECT_EQ(copy->type(), std::type_index(typeid(installer::Back)));
    EXPECT_EQ(next.name(), "installer::FocusNext");
    EXPECT_EQ(prev.name(), "installer::FocusPrev");
    EXPECT_EQ(back.name(), "installer::Back");
}

TEST(Actions, AreTheExecutablesOwnAndNotTheWindowLibrarys)
{
    // Static records of the executable are registered as it loads, before main picks a road; the
    // window library, loaded for one road only, holds no copy of them.
    const auto symbols = [](const std::filesystem::path& file) {
        // --defined-only leaves out names that a binary merely refers to, so a match below means
        // the file holds the record itself.
        const auto run = test::run_program("/usr/bin/nm", {"--demangle", "--defined-only", file.string()});
        EXPECT_EQ(run.code, 0) << run.err;
        return run.out;
    };
    const std::filesystem::path exe = ORVEL_EXE;
    const auto in_exe = symbols(exe);
    const auto in_window = symbols(exe.parent_path() /
                                      (std::string(installer::window_library) + std::string(platform::library_suffix)));
    for (const char* record : {"focus_next_record", "focus_prev_record", "back_record"}) {
        EXPECT_NE(in_exe.find(record), std::string::npos) << record;
        EXPECT_EQ(in_window.find(record), std::string::npos) << record;
    }
}

} // namespace
