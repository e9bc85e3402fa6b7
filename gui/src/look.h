// The window's look: the palette and fixed colours, the hover and pressed styles with the rule that
// resolves them, the option row's boxes, the text size rule and the focus ring's geometry and file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QColor>

namespace look {

// 0xRRGGBB in a signed 32-bit value; -1 is "no colour" (an unfilled palette entry).
using Rgb = std::int32_t;
// 0xRRGGBBAA: a colour times 256 plus its alpha byte.
using Rgba = std::uint32_t;

enum class PaletteRole : std::uint8_t {
    text,
    text_muted,
    text_faint,
    border,
    border_strong,
    fill,
    surface,
    background,
    card,
    accent,
    on_accent,
    ring,
};
constexpr std::size_t role_count = 12;

// Entry role + 12 * d holds the role's value for d = 0 (light) and d = 1 (dark).
struct Palette {
    std::array<Rgb, 2 * role_count> entries;
    bool dark = false;
};

// The process's palette: every entry -1 until the window fills it. UI thread only.
[[nodiscard]] const Palette& palette();
// Writes both sets whatever the theme; the window calls it once, before anything is drawn.
void fill_palette(bool dark);
[[nodiscard]] Rgb palette_color(PaletteRole role);

[[nodiscard]] Rgb primary();
[[nodiscard]] Rgb on_primary();
[[nodiscard]] Rgb danger();
[[nodiscard]] Rgb on_danger();
[[nodiscard]] Rgb error_fill();
[[nodiscard]] Rgb success();

[[nodiscard]] constexpr Rgba translucent(Rgb color, std::uint8_t alpha)
{
    return static_cast<Rgba>(color) * 256u + alpha;
}
[[nodiscard]] constexpr Rgba opaque(Rgb color) { return translucent(color, 0xFF); }

constexpr std::uint8_t press_tint_alpha = 0x24;
constexpr std::uint8_t ring_alpha = 0xB8;

// Each channel is its byte over 255; an opaque colour has alpha 1.
[[nodiscard]] QColor to_qcolor(Rgb color);
[[nodiscard]] QColor to_qcolor_rgba(Rgba color);

// --- Hover and pressed styles ---

// A partial style: only the properties that are set take effect.
struct StyleRefinement {
    std::optional<Rgba> background;
    std::optional<float> opacity;
    friend bool operator==(const StyleRefinement&, const StyleRefinement&) = default;
};

// The properties that the interaction styles can change, as drawn.
struct Style {
    std::optional<Rgba> background; // nothing: no background is painted
    float opacity = 1.0F;
    friend bool operator==(const Style&, const Style&) = default;
};

// An element's hover and pressed slots, each empty or holding one partial style.
struct StyleSlots {
    std::optional<StyleRefinement> hover;
    std::optional<StyleRefinement> pressed;
};

// Each replaces one slot's whole content with a fresh partial style; colours are read now.
StyleSlots& hover_fill(StyleSlots& element);
StyleSlots& hover_fade(StyleSlots& element);
StyleSlots& press_fade(StyleSlots& element);
StyleSlots& press_tint(StyleSlots& element);

struct InteractionState {
    bool has_element_id = false;
    bool pointer_over = false;
    bool keyboard_last = false; // the window's last input came from the keyboard
    bool press_held = false;    // a press that began on the element is held
};

// Base, then the focus styles, then hover (pointer over and the last input not the keyboard), then
// pressed (only on an element with an id); each later one overrides only what it sets.
[[nodiscard]] Style resolve_style(const Style& base, std::span<const StyleRefinement> focus_styles,
    const StyleSlots& style_slots, const InteractionState& state);

// --- Option row ---

enum class Cursor : std::uint8_t { arrow, pointing_hand };

// Every box of one option row with its properties; lengths in logical pixels.
struct OptionRowLook {
    struct Row {
        float padding = 12, gap = 12, corner_radius = 10, border_width = 1;
        Rgb border_color = 0, background = 0;
        Cursor cursor = Cursor::pointing_hand;
        StyleSlots style_slots;
    } row;
    struct Marker {
        float margin_top = 2, width = 16, height = 16, corner_radius = 9999, border_width = 1;
        float flex_grow = 0, flex_shrink = 0;
        Rgb border_color = 0;
        bool has_dot = false;
    } marker;
    struct Dot {
        float width = 8, height = 8, corner_radius = 9999;
        Rgb background = 0;
    } dot;
    struct Column {
        float gap = 2, flex_grow = 1, flex_shrink = 1, flex_basis_fraction = 0, min_width = 0;
    } column;
    struct Title {
        float font_size = 14;
        int font_weight = 600;
    } title;
    struct Subtitle {
        float font_size = 13;
        Rgb color = 0;
    } subtitle;
};

[[nodiscard]] OptionRowLook option_row_look(bool selected);

// --- Text size ---

// The line height as a fraction of the font size, by tier; not a number gives the smallest tier's.
[[nodiscard]] float line_height_factor(float size);

struct TextSize {
    float font_size = 0;
    float line_height = 0; // relative: a fraction of the font size
};
[[nodiscard]] TextSize text_px(float size);

// --- Focus ring ---

// An element id: a name, or a name with an index.
struct ElementId {
    std::string name;
    std::optional<std::uint64_t> index;
};

// One line: None, Name("make") or NamedInteger("disk", 0); the quoted name escaped.
[[nodiscard]] std::string element_id_text(const std::optional<ElementId>& id);

constexpr float ring_outset = 4;
constexpr float ring_border = 2;
constexpr float default_corner_radius = 6;
constexpr float px_per_rem = 16;

enum class LengthUnit : std::uint8_t { unset, px, rem };
struct CornerRadius {
    LengthUnit unit = LengthUnit::unset;
    float value = 0;
};

struct Bounds {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The element's own top-left radius in pixels: rems at 16 px each, 6 px when unset.
[[nodiscard]] float ring_source_radius(CornerRadius radius);

struct RingGeometry {
    Bounds box;
    float radius = 0; // all four corners
};
// The overlay's bounds grown by outset; radius r + outset, at most half the box's shorter side.
[[nodiscard]] RingGeometry ring_geometry(Bounds bounds, float radius, float outset = ring_outset);

[[nodiscard]] Rgba ring_color();

// Replaces the ring file in XDG_RUNTIME_DIR when name differs from the last name asked about.
// Best effort: errors are ignored. UI thread.
void write_ring_file(std::string_view name);
// The last name write_ring_file was asked about on this thread.
[[nodiscard]] const std::string& ring_name();

namespace detail {
// The file name without the part from its last dot on; a leading only dot stays.
[[nodiscard]] std::string program_stem(std::string_view file_name);
} // namespace detail

} // namespace look
