/*
 * Pins the numbers and rules of the look library: palette, hover and pressed styles, option rows,
 * text sizes and the focus ring with its file. The palette is shared by the whole process, and
 * fill_palette() decides which theme the colour functions answer for, so tests that depend on
 * colours fill it first. The library also remembers the last ring name between calls, which
 * RingFileTest resets before each test. The first test needs an untouched palette and so depends
 * on running before the others.
 */
#include "look.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support.h"

namespace {

using look::PaletteRole;

// gtest runs tests in the order they are defined unless told to shuffle, so a test that fills the
// palette must not be placed above this one.
TEST(Palette, StartsUnfilledThenHoldsBothSets)
{
    // Runs first in this program: nothing has filled the palette yet.
    for (auto entry : look::palette().entries)
        EXPECT_EQ(entry, -1);
    EXPECT_FALSE(look::palette().dark);

    struct Case {
        PaletteRole role;
        look::Rgb light;
        look::Rgb dark;
    };
    const Case cases[] = {
        {PaletteRole::text, 0x18181B, 0xF5F5F7},
        {PaletteRole::text_muted, 0x52525B, 0xA1A1A6},
        {PaletteRole::text_faint, 0x8E8E93, 0x6E6E73},
        {PaletteRole::border, 0xEBEBEE, 0x2C2C2E},
        {PaletteRole::border_strong, 0xDCDCE0, 0x3A3A3C},
        {PaletteRole::fill, 0xE8E8ED, 0x2C2C2E},
        {PaletteRole::surface, 0xFFFFFF, 0x1C1C1E},
        {PaletteRole::background, 0xF5F5F7, 0x111113},
        {PaletteRole::card, 0xFFFFFF, 0x1C1C1E},
        {PaletteRole::accent, 0x14171E, 0xF3F4F7},
        {PaletteRole::on_accent, 0xFFFFFF, 0x0C0E13},
        {PaletteRole::ring, 0x14171E, 0xF3F4F7},
    };
    for (const bool dark : {false, true}) {
        look::fill_palette(dark);
        EXPECT_EQ(look::palette().dark, dark);
        for (const auto& c : cases) {
            const auto index = static_cast<std::size_t>(c.role);
            SCOPED_TRACE(testing::Message() << "role " << index << " dark " << dark);
            // Both sets are stored whatever the theme.
            EXPECT_EQ(look::palette().entries[index], c.light);
            // The dark set follows the light one, with 12 roles in each, so a role's dark colour
            // lies 12 entries after its light one. A new role would move this offset.
            EXPECT_EQ(look::palette().entries[index + 12], c.dark);
            // Filling again with the other theme changes which half is read, not what is stored.
            EXPECT_EQ(look::palette_color(c.role), dark ? c.dark : c.light);
        }
    }
}

TEST(Palette, FixedColoursFollowDark)
{
    struct Case {
        const char* name;
        // These functions take no argument and follow the theme of the last fill_palette(), so
        // they are called through the pointer after each fill.
        look::Rgb (*read)();
        look::Rgb light;
        look::Rgb dark;
    };
    const Case cases[] = {
        {"primary", look::primary, 0x14171E, 0xF3F4F7},
        {"on_primary", look::on_primary, 0xFFFFFF, 0x0C0E13},
        {"danger", look::danger, 0xB3443C, 0xE08A8A},
        {"on_danger", look::on_danger, 0xFFFFFF, 0x13161D},
        {"error_fill", look::error_fill, 0xF8EEEC, 0x3A2427},
        {"success", look::success, 0x4F7A5A, 0x9CC4A4},
    };
    for (const bool dark : {false, true}) {
        look::fill_palette(dark);
        for (const auto& c : cases)
            EXPECT_EQ(c.read(), dark ? c.dark : c.light) << c.name << " dark " << dark;
    }
}

TEST(Palette, TranslucentFormsAndToolkitColour)
{
    look::fill_palette(false);
    // The alpha goes in as the lowest byte: 0x18181B with 0x24 gives 0x18181B24, about 14 %
    // opaque.
    EXPECT_EQ(look::translucent(look::palette_color(PaletteRole::text), look::press_tint_alpha), 0x18181B24u);
    look::fill_palette(true);
    EXPECT_EQ(look::ring_color(), 0xF3F4F7B8u);

    // The library packs colours as RRGGBBAA, while QColor::rgba() below returns AARRGGBB. Reading
    // one as the other would swap the channels, so each is checked by itself.
    const QColor ring = look::to_qcolor_rgba(look::ring_color());
    EXPECT_EQ(ring.red(), 0xF3);
    EXPECT_EQ(ring.green(), 0xF4);
    EXPECT_EQ(ring.blue(), 0xF7);
    EXPECT_EQ(ring.alpha(), 0xB8);
    EXPECT_FLOAT_EQ(static_cast<float>(ring.alphaF()), 184.0F / 255.0F);
    const QColor solid = look::to_qcolor(0xB3443C);
    EXPECT_EQ(solid.rgba(), 0xFFB3443Cu);
    EXPECT_FLOAT_EQ(static_cast<float>(solid.alphaF()), 1.0F);
}

// --- Hover and pressed styles ---

TEST(Styles, EachStyleFillsOneSlotWithOneProperty)
{
    look::fill_palette(true);
    look::StyleSlots element;
    look::hover_fill(element);
    // The fill colour of the dark set, 0x2C2C2E, with FF added as full opacity. Comparing the
    // whole refinement also proves that the opacity is left unset.
    EXPECT_EQ(element.hover, (look::StyleRefinement{.background = 0x2C2C2EFFu}));
    EXPECT_FALSE(element.pressed);
    look::press_tint(element);
    EXPECT_EQ(element.pressed, (look::StyleRefinement{.background = 0xF5F5F724u}));

    // A second hover style replaces the first; it does not add to it.
    look::StyleSlots faded;
    look::hover_fade(faded);
    EXPECT_EQ(faded.hover, (look::StyleRefinement{.opacity = 0.86F}));
    look::hover_fill(faded);
    // The earlier opacity of 0.86 must be gone as well, so the slot is replaced as a whole and not
    // merged.
    EXPECT_EQ(faded.hover, (look::StyleRefinement{.background = 0x2C2C2EFFu}));
    look::press_fade(faded);
    EXPECT_EQ(faded.pressed, (look::StyleRefinement{.opacity = 0.7F}));
}

// The order is base, focus, hover, pressed. A later style changes just the properties it sets and
// lets the others through.
TEST(Styles, ResolveInOrderEachOverridingWhatItSets)
{
    look::fill_palette(false);
    const look::Rgba card = look::opaque(0xFFFFFF);
    const look::Rgba fill = look::opaque(0xE8E8ED);
    const look::Rgba tint = 0x18181B24u;

    look::StyleSlots row; // an option row
    look::hover_fill(row);
    look::press_tint(row);
    look::StyleSlots primary; // a primary pill button
    look::hover_fade(primary);
    look::press_fade(primary);
    look::StyleSlots secondary; // a secondary pill button
    look::hover_fill(secondary);
    look::press_fade(secondary);

    struct Case {
        const char* name;
        const look::StyleSlots* element;
        look::Style base;
        // Going by the cases below, the four flags mean: the element has an id, it is hovered, the
        // last input was a key, it is pressed.
        look::InteractionState state;
        look::Style expected;
    };
    const look::Style card_base{card, 1};
    const look::Style clear{std::nullopt, 1};
    // A key as last input switches hover off but not pressed, and pressed needs an id while hover
    // does not. In the secondary button the two add up: hover sets the background to fill, pressed
    // sets the opacity to 0.7, and neither touches the other's property.
    const Case cases[] = {
        {"row at rest", &row, card_base, {true, false, false, false}, {card, 1}},
        {"row hovered", &row, card_base, {true, true, false, false}, {fill, 1}},
        {"row hovered after a key", &row, card_base, {true, true, true, false}, {card, 1}},
        // The tint replaces the row's background; it does not lie on top of it.
        {"row pressed", &row, card_base, {true, true, false, true}, {tint, 1}},
        {"row pressed after a key", &row, card_base, {true, true, true, true}, {tint, 1}},
        {"row without id pressed", &row, card_base, {false, true, false, true}, {fill, 1}},
        {"primary hovered", &primary, clear, {true, true, false, false}, {std::nullopt, 0.86F}},
        // The pressed opacity replaces the hover opacity: not their product.
        {"primary hovered and pressed", &primary, clear, {true, true, false, true}, {std::nullopt, 0.7F}},
        {"secondary hovered and pressed", &secondary, clear, {true, true, false, true}, {fill, 0.7F}},
        {"secondary pressed, pointer gone", &secondary, clear, {true, false, false, true}, {std::nullopt, 0.7F}},
    };
    for (const auto& c : cases) {
        const auto style = look::resolve_style(c.base, {}, *c.element, c.state);
        EXPECT_EQ(style, c.expected) << c.name;
    }

    // Focus styles come after the base and before hover.
    const look::StyleRefinement focus[] = {{.background = 0x11223344u, .opacity = 0.5F}};
    EXPECT_EQ(look::resolve_style(card_base, focus, row, {true, false, false, false}), (look::Style{0x11223344u, 0.5F}));
    // Hover sets a background only, so it replaces 0x11223344 with fill while the focus opacity of
    // 0.5 stays.
    EXPECT_EQ(look::resolve_style(card_base, focus, row, {true, true, false, false}), (look::Style{fill, 0.5F}));
}

// --- Option row and text size ---

TEST(OptionRow, SelectionChangesThreeColoursAndTheDot)
{
    // The row's colours are read from the palette when option_row_look() is called, so the fill
    // must come first.
    look::fill_palette(false);
    const auto on = look::option_row_look(true);
    const auto off = look::option_row_look(false);
    EXPECT_EQ(on.row.border_color, 0x18181B);
    EXPECT_EQ(off.row.border_color, 0xEBEBEE);
    EXPECT_EQ(on.row.background, 0xE8E8ED);
    EXPECT_EQ(off.row.background, 0xFFFFFF);
    EXPECT_EQ(on.marker.border_color, 0x18181B);
    EXPECT_EQ(off.marker.border_color, 0x8E8E93);
    EXPECT_TRUE(on.marker.has_dot);
    EXPECT_FALSE(off.marker.has_dot);

    // Whatever is checked in this loop must be the same for a selected and an unselected row, so
    // selecting a row can't shift its layout.
    for (const auto& row : {on, off}) {
        EXPECT_EQ(row.row.padding, 12);
        EXPECT_EQ(row.row.gap, 12);
        EXPECT_EQ(row.row.corner_radius, 10);
        EXPECT_EQ(row.row.border_width, 1);
        EXPECT_EQ(row.row.cursor, look::Cursor::pointing_hand);
        // The hover fill equals the background of a selected row, so hovering over a selected row
        // changes nothing to be seen.
        EXPECT_EQ(row.row.style_slots.hover, (look::StyleRefinement{.background = 0xE8E8EDFFu}));
        EXPECT_EQ(row.row.style_slots.pressed, (look::StyleRefinement{.background = 0x18181B24u}));
        EXPECT_EQ(row.marker.margin_top, 2);
        EXPECT_EQ(row.marker.width, 16);
        EXPECT_EQ(row.marker.height, 16);
        EXPECT_EQ(row.marker.flex_shrink, 0);
        // Larger than half of any size used here, so the 16 px marker is drawn as a circle.
        EXPECT_EQ(row.marker.corner_radius, 9999);
        EXPECT_EQ(row.marker.border_width, 1);
        EXPECT_EQ(row.dot.width, 8);
        EXPECT_EQ(row.dot.corner_radius, 9999);
        // The dot has its colour in both looks; has_dot alone decides whether it is shown.
        EXPECT_EQ(row.dot.background, 0x18181B);
        EXPECT_EQ(row.column.gap, 2);
        EXPECT_EQ(row.column.flex_shrink, 1);
        // With a minimum width of 0 the text column can shrink below the width of its text, while
        // the marker, with no shrink, keeps its 16 px.
        EXPECT_EQ(row.column.min_width, 0);
        EXPECT_EQ(row.title.font_size, 14);
        EXPECT_EQ(row.title.font_weight, 600);
        EXPECT_EQ(row.subtitle.font_size, 13);
        EXPECT_EQ(row.subtitle.color, 0x52525B);
    }
}

TEST(TextPx, LineHeightByTierWithBoundariesInTheLargerTier)
{
    // A boundary belongs to the tier above it: 12.99 gives 1.35 but 13 gives 1.45. The factors do
    // not simply fall with size, as the smallest tier lies below the next one. NaN ends up with
    // the factor of the smallest sizes.
    const std::pair<float, float> cases[] = {
        {0, 1.35F}, {12.99F, 1.35F}, {13, 1.45F}, {16.99F, 1.45F}, {17, 1.3F}, {20, 1.2F},
        {23.99F, 1.2F}, {24, 1.15F}, {31.99F, 1.15F}, {32, 1.1F}, {100, 1.1F}, {NAN, 1.35F},
    };
    for (auto [size, k] : cases) {
        const auto text = look::text_px(size);
        EXPECT_FLOAT_EQ(text.line_height, k) << size;
        // NaN is not equal even to itself, so its size can't be compared.
        if (!std::isnan(size)) {
            EXPECT_EQ(text.font_size, size);
        }
    }
    // The line height is a multiple of the font size, not pixels: 20 px times 1.2 gives 24 px.
    EXPECT_FLOAT_EQ(look::text_px(20).line_height * 20, 24);
}

// --- Focus ring ---

TEST(ElementIdText, DistinctStableTexts)
{
    // An element named "None" must differ from no element at all, hence the quotes. Line breaks
    // and control characters are escaped, which keeps a name on one line in the ring file.
    const std::pair<std::optional<look::ElementId>, std::string_view> cases[] = {
        {std::nullopt, "None"},
        {look::ElementId{"make", std::nullopt}, R"(Name("make"))"},
        {look::ElementId{"disk", 0}, R"(NamedInteger("disk", 0))"},
        {look::ElementId{"disk", 12}, R"(NamedInteger("disk", 12))"},
        {look::ElementId{"find-again", std::nullopt}, R"(Name("find-again"))"},
        {look::ElementId{"a\"b\\c\nd\x01", std::nullopt}, R"(Name("a\"b\\c\nd\u{1}"))"},
        {look::ElementId{"None", std::nullopt}, R"(Name("None"))"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(look::element_id_text(id), text);
}

TEST(RingGeometry, BoxAndRadius)
{
    using look::CornerRadius;
    using look::LengthUnit;
    struct Case {
        const char* name;
        look::Bounds bounds;
        CornerRadius radius;
        look::Bounds box;
        float ring_radius;
    };
    // The ring lies 4 px outside the element, so the box grows by 8 each way. Its radius is the
    // source radius plus 4, at most half the box's shorter side: the pill gives 44 / 2 = 22, and
    // the 10 x 10 element 18 / 2 = 9. No radius counts as 6 px, and 0.5 rem as 8 px.
    const Case cases[] = {
        {"no radius", {0, 0, 100, 36}, {}, {-4, -4, 108, 44}, 10},
        {"10 px", {0, 0, 100, 36}, {LengthUnit::px, 10}, {-4, -4, 108, 44}, 14},
        {"pill", {0, 0, 100, 36}, {LengthUnit::px, 9999}, {-4, -4, 108, 44}, 22},
        {"10 x 10 element", {0, 0, 10, 10}, {}, {-4, -4, 18, 18}, 9},
        {"0.5 rem", {0, 0, 100, 36}, {LengthUnit::rem, 0.5F}, {-4, -4, 108, 44}, 12},
        {"placed element", {20, 40, 100, 36}, {}, {16, 36, 108, 44}, 10},
        // Equal values give r + c.
        {"radius at half the box", {0, 0, 100, 20}, {LengthUnit::px, 10}, {-4, -4, 108, 28}, 14},
    };
    for (const auto& c : cases) {
        const auto ring = look::ring_geometry(c.bounds, look::ring_source_radius(c.radius));
        EXPECT_EQ(ring.box, c.box) << c.name;
        EXPECT_FLOAT_EQ(ring.radius, c.ring_radius) << c.name;
    }
}

TEST(RingFile, Stem)
{
    // The name is cut at its last dot, unless that dot is the first character. In "..x" the last
    // dot is the second character, so "." remains.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"zovoviz-uderadevo.exe", "zovoviz-uderadevo"},
        {"zovoviz-uderadevo", "zovoviz-uderadevo"},
        {".hidden", ".hidden"},
        {"a.b.c", "a.b"},
        {"..x", "."},
    };
    for (auto [name, stem] : cases)
        EXPECT_EQ(look::detail::program_stem(name), stem) << name;
}

class RingFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("XDG_RUNTIME_DIR");
        // Replaces the name remembered from the test before; otherwise a test that begins with the
        // same name would see no change and no file. With the directory unset, this call writes
        // nothing.
        look::write_ring_file(""); // A name no test uses for the file.
        auto exe = platform::current_exe();
        ASSERT_TRUE(exe);
        // The ring file is named after the running program, so the expected path is built from
        // this test's own executable.
        file = dir.path / (exe->stem().string() + "-ring");
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    test::TempDir dir;
    std::filesystem::path file;
};

TEST_F(RingFileTest, WrittenOncePerChangeOfName)
{
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    const std::string make = look::element_id_text(look::ElementId{"make", std::nullopt});
    const std::string disk = look::element_id_text(look::ElementId{"disk", 0});
    // Each write is taken away at once, so a second write of the same name would show.
    std::vector<std::string> written;
    // Six calls make three runs of equal names, so three writes are expected. The last "make"
    // counts again because just the latest name is remembered, not all names seen.
    for (const auto& name : {make, make, make, disk, disk, make}) {
        look::write_ring_file(name);
        if (std::filesystem::exists(file)) {
            written.push_back(test::read_text(file));
            std::filesystem::remove(file);
        }
    }
    EXPECT_EQ(written, (std::vector<std::string>{"ring=" + make + "\n", "ring=" + disk + "\n", "ring=" + make + "\n"}));
}

TEST_F(RingFileTest, UnsetDirectoryStillRecordsTheName)
{
    look::write_ring_file("Name(\"make\")");
    EXPECT_EQ(look::ring_name(), "Name(\"make\")");
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    // The name was recorded while there was no directory, so repeating it is no change, and
    // setting the directory later does not make up for the missed write.
    look::write_ring_file("Name(\"make\")");
    EXPECT_FALSE(std::filesystem::exists(file));
    look::write_ring_file("Name(\"back\")");
    EXPECT_EQ(test::read_text(file), "ring=Name(\"back\")\n");
}

TEST_F(RingFileTest, EmptyDirectoryMeansCurrentDirectoryAndErrorsAreIgnored)
{
    // Changing the current directory affects the whole process, so it is put back before the
    // checks and before the temporary directory goes away.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // Set but empty is not the same as unset: the file name is then relative and lands in the
    // current directory, which is the temporary one here.
    look::write_ring_file("Name(\"make\")");
    std::filesystem::current_path(before);
    EXPECT_EQ(test::read_text(file), "ring=Name(\"make\")\n");

    ::setenv("XDG_RUNTIME_DIR", (dir.path / "missing").c_str(), 1);
    // The directory does not exist, so the write fails without an error to the caller, yet the
    // name is still recorded.
    look::write_ring_file("Name(\"back\")");
    EXPECT_EQ(look::ring_name(), "Name(\"back\")");
}

} // namespace
