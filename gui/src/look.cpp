/*
 * Holds one process-wide palette with a light and a dark value per role, and derives the hover,
 * pressed, option row and ring colours from it. fill_palette has to run before palette_color gives
 * real colours. Style helpers copy the colour out when called, so slots built before a theme
 * switch keep the old one until they are rebuilt. resolve_style layers partial styles over a base,
 * while write_ring_file remembers the last ring name per thread and mirrors it to a small file.
 */
#include "look.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "text.h"

namespace look {

namespace {

struct RoleValues {
    Rgb light;
    Rgb dark;
};

// In PaletteRole order.
constexpr std::array<RoleValues, role_count> role_values = {{
    {0x18181B, 0xF5F5F7}, // text
    {0x52525B, 0xA1A1A6}, // text_muted
    {0x8E8E93, 0x6E6E73}, // text_faint
    {0xEBEBEE, 0x2C2C2E}, // border
    {0xDCDCE0, 0x3A3A3C}, // border_strong
    {0xE8E8ED, 0x2C2C2E}, // fill
    {0xFFFFFF, 0x1C1C1E}, // surface
    {0xF5F5F7, 0x111113}, // background
    {0xFFFFFF, 0x1C1C1E}, // card
    {0x14171E, 0xF3F4F7}, // accent
    {0xFFFFFF, 0x0C0E13}, // on_accent
    {0x14171E, 0xF3F4F7}, // ring
}};

Palette& the_palette()
{
    // Palette gives entries no initial value, so the lambda fills it before the first caller can
    // read it.
    static Palette palette = [] {
        Palette unfilled;
        unfilled.entries.fill(-1);
        return unfilled;
    }();
    return palette;
}

// Serves the colours outside the role table. These need the dark flag but not the entries, so
// before fill_palette they already give their light value.
Rgb pick(Rgb light, Rgb dark)
{
    return the_palette().dark ? dark : light;
}

// Unset properties leave the earlier layer's value alone, so the order of calls decides which
// layer wins. A refinement can replace a background but can't return it to unset.
void apply(Style& style, const StyleRefinement& refinement)
{
    if (refinement.background)
        style.background = refinement.background;
    if (refinement.opacity)
        style.opacity = *refinement.opacity;
}

} // namespace

const Palette& palette()
{
    return the_palette();
}

void fill_palette(bool dark)
{
    auto& palette = the_palette();
    palette.dark = dark;
    for (std::size_t role = 0; role < role_count; ++role) {
        palette.entries[role] = role_values[role].light;
        palette.entries[role + role_count] = role_values[role].dark;
    }
}

Rgb palette_color(PaletteRole role)
{
    const auto& palette = the_palette();
    // The fill role is number 5, so it reads entry 5 in light mode and 5 + 12 = 17 in dark mode.
    return palette.entries[static_cast<std::size_t>(role) + role_count * (palette.dark ? 1 : 0)];
}

Rgb primary() { return pick(0x14171E, 0xF3F4F7); }
Rgb on_primary() { return pick(0xFFFFFF, 0x0C0E13); }
Rgb danger() { return pick(0xB3443C, 0xE08A8A); }
Rgb on_danger() { return pick(0xFFFFFF, 0x13161D); }
Rgb error_fill() { return pick(0xF8EEEC, 0x3A2427); }
Rgb success() { return pick(0x4F7A5A, 0x9CC4A4); }

QColor to_qcolor(Rgb color)
{
    return to_qcolor_rgba(opaque(color));
}

QColor to_qcolor_rgba(Rgba color)
{
    const auto channel = [color](int shift) { return static_cast<float>((color >> shift) & 0xFF) / 255.0F; };
    return QColor::fromRgbF(channel(24), channel(16), channel(8), channel(0));
}

StyleSlots& hover_fill(StyleSlots& element)
{
    element.hover = StyleRefinement{.background = opaque(palette_color(PaletteRole::fill))};
    return element;
}

StyleSlots& hover_fade(StyleSlots& element)
{
    // This replaces the base opacity and does not multiply it: a base of 0.5 becomes 0.86 under
    // the pointer.
    element.hover = StyleRefinement{.opacity = 0.86F};
    return element;
}

StyleSlots& press_fade(StyleSlots& element)
{
    element.pressed = StyleRefinement{.opacity = 0.7F};
    return element;
}

StyleSlots& press_tint(StyleSlots& element)
{
    // The tint takes the place of the background below it and is not blended with it here. With
    // the light palette it is 0x18181B24, an alpha of 36/255.
    element.pressed = StyleRefinement{.background = translucent(palette_color(PaletteRole::text), press_tint_alpha)};
    return element;
}

Style resolve_style(const Style& base, std::span<const StyleRefinement> focus_styles, const StyleSlots& style_slots,
    const InteractionState& state)
{
    Style style = base;
    for (const auto& refinement : focus_styles)
        apply(style, refinement);
    if (style_slots.hover && state.pointer_over && !state.keyboard_last)
        apply(style, *style_slots.hover);
    // The pressed state is kept under the element's id: an element without one is never pressed.
    if (style_slots.pressed && state.press_held && state.has_element_id)
        apply(style, *style_slots.pressed);
    return style;
}

OptionRowLook option_row_look(bool selected)
{
    OptionRowLook look;
    look.row.border_color = palette_color(selected ? PaletteRole::text : PaletteRole::border);
    look.row.background = palette_color(selected ? PaletteRole::fill : PaletteRole::card);
    // A selected row already has the fill colour behind it, so hovering leaves its background as
    // it is; pressing still changes it.
    hover_fill(look.row.style_slots);
    press_tint(look.row.style_slots);
    look.marker.border_color = palette_color(selected ? PaletteRole::text : PaletteRole::text_faint);
    look.marker.has_dot = selected;
    look.dot.background = palette_color(PaletteRole::text);
    look.subtitle.color = palette_color(PaletteRole::text_muted);
    return look;
}

// Tiers are tested from the largest down and the first match wins, so each lower bound belongs to
// its own tier: 20 gives 1.2 and 19.9 gives 1.3.
float line_height_factor(float size)
{
    if (size >= 32)
        return 1.1F;
    if (size >= 24)
        return 1.15F;
    if (size >= 20)
        return 1.2F;
    if (size >= 17)
        return 1.3F;
    if (size >= 13)
        return 1.45F;
    return 1.35F; // Also a size that is not a number: every comparison above is false.
}

TextSize text_px(float size)
{
    return {.font_size = size, .line_height = line_height_factor(size)};
}

namespace {

void append_quoted(std::string& out, std::string_view name)
{
    out += '"';
    for (const char c : name) {
        // Plain char may be signed, which would make UTF-8 bytes negative and so smaller than
        // 0x20. As unsigned values they pass through unescaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

// The text is also the key of the focus handle map. Escaping quotes and backslashes keeps
// different ids from producing the same text, and escaping line breaks keeps the ring file's entry
// on one line.
std::string element_id_text(const std::optional<ElementId>& id)
{
    if (!id)
        return "None";
    std::string text = id->index ? "NamedInteger(" : "Name(";
    append_quoted(text, id->name);
    if (id->index)
        text += ", " + std::to_string(*id->index);
    text += ')';
    return text;
}

float ring_source_radius(CornerRadius radius)
{
    switch (radius.unit) {
    case LengthUnit::px: return radius.value;
    case LengthUnit::rem: return radius.value * px_per_rem; // Whatever the window's rem size.
    case LengthUnit::unset: break;
    }
    return default_corner_radius;
}

RingGeometry ring_geometry(Bounds bounds, float radius, float outset)
{
    RingGeometry ring;
    ring.box = {bounds.x - outset, bounds.y - outset, bounds.width + 2 * outset, bounds.height + 2 * outset};
    // Without the cap, a pill radius would exceed the box: 100 by 20 with radius 9999 and outset 4
    // gives a 108 by 28 box, and 10003 is cut to 14.
    ring.radius = std::min(radius + outset, std::min(ring.box.width, ring.box.height) / 2);
    return ring;
}

Rgba ring_color()
{
    return translucent(palette_color(PaletteRole::ring), ring_alpha);
}

namespace {

std::string& ring_name_of_thread()
{
    thread_local std::string name;
    return name;
}

} // namespace

const std::string& ring_name()
{
    return ring_name_of_thread();
}

namespace detail {

std::string program_stem(std::string_view file_name)
{
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(file_name);
    return std::string(file_name.substr(0, dot));
}

} // namespace detail

void write_ring_file(std::string_view name)
{
    auto& last = ring_name_of_thread();
    // The remembered name starts empty, so an empty first name writes nothing. A failed write is
    // not repeated until a different name arrives.
    if (name == last)
        return;
    // Recorded before the environment is read, so an unset directory still counts as told.
    last = name;
    const auto dir = platform::env_var_os("XDG_RUNTIME_DIR");
    if (!dir)
        return;
    // Stays empty when the executable's name can't be found; the file is then called "-ring".
    std::string stem;
    if (auto exe = platform::current_exe(); exe && exe->has_filename())
        stem = detail::program_stem(gui::utf8_lossy(platform::path_text(exe->filename())));
    const auto path = platform::path_from_text(*dir) / platform::path_from_text(stem + "-ring");
    std::string content = "ring=";
    content += name;
    content += '\n';
    (void)platform::write_file(path, content); // Best effort: the ring file is only a witness.
}

} // namespace look
