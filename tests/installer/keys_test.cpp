/*
 * Checks the key table and how an action travels along a path of listeners. The first test looks
 * keystrokes up in the bindings; the second makes its actions itself, so dispatch is tested apart
 * from the table.
 */
#include "keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Keys, BoundWithoutAContext)
{
    const auto bindings = installer::key_bindings();
    ASSERT_EQ(bindings.size(), 3u);
    for (const auto& binding : bindings)
        EXPECT_FALSE(binding.context) << binding.keystroke;
    EXPECT_EQ(installer::action_for(bindings, "tab")->name(), "installer::FocusNext");
    EXPECT_EQ(installer::action_for(bindings, "shift-tab")->name(), "installer::FocusPrev");
    EXPECT_EQ(installer::action_for(bindings, "escape")->name(), "installer::Back");
    // A key without a binding gives null, so a caller has to check the result before using it.
    EXPECT_EQ(installer::action_for(bindings, "enter"), nullptr);
}

TEST(Keys, DispatchBubblesToTheFirstListener)
{
    std::vector<std::string> heard;
    installer::ActionListeners root;
    root.on<installer::FocusNext>([&](const installer::FocusNext&) { heard.push_back("root next"); });
    root.on<installer::Back>([&](const installer::Back&) { heard.push_back("root back"); });
    installer::ActionListeners row;
    row.on<installer::Back>([&](const installer::Back&) { heard.push_back("row back"); });

    // Focused element first, the root last; elements between listen for nothing.
    const std::vector<const installer::ActionListeners*> path{nullptr, &row, nullptr, &root};
    // FocusNext passes the row, which listens only for Back, and is heard at the root. Back stops
    // at the row, so the root's Back listener stays silent. Nobody listens for FocusPrev, hence
    // false.
    EXPECT_TRUE(installer::dispatch_action(installer::FocusNext{}, path));
    EXPECT_TRUE(installer::dispatch_action(installer::Back{}, path));
    EXPECT_FALSE(installer::dispatch_action(installer::FocusPrev{}, path));
    EXPECT_EQ(heard, (std::vector<std::string>{"root next", "row back"}));
}

} // namespace
