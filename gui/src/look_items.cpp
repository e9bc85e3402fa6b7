/*
 * Connects the plain look functions to Qt Quick items and QML-facing objects. A WindowInput per
 * window records whether the keyboard or the pointer was used last; its changed signal makes the
 * window's Interaction items resolve their style again and its FocusRingState objects recheck
 * their ring. Focus handles link an element id to the item that currently carries it, so focus can
 * be requested before that item exists. The handle map and the pending request are thread-local,
 * so code that shares them has to run on one thread.
 */
#include "look_items.h"

#include <cmath>
#include <map>
#include <set>

#include <QCoreApplication>
#include <QCursor>
#include <QJSEngine>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

namespace look {

namespace {

// Holds raw pointers to the living palette objects. The constructor adds and the destructor
// removes each one, so the loop in fill_palette never meets a deleted object.
std::set<PaletteObject*>& palette_objects()
{
    static std::set<PaletteObject*> objects;
    return objects;
}

QVariantMap geometry_map(const RingGeometry& ring)
{
    return {{"x", ring.box.x}, {"y", ring.box.y}, {"width", ring.box.width}, {"height", ring.box.height},
        {"radius", ring.radius}};
}

} // namespace

PaletteObject::PaletteObject(QObject* parent) : QObject(parent)
{
    palette_objects().insert(this);
}

PaletteObject::~PaletteObject()
{
    palette_objects().erase(this);
}

void PaletteObject::fill_palette(bool dark)
{
    // The shared palette is written first, so handlers of changed read the new colours. A handler
    // must not destroy the object being signalled, because that would remove the set entry the
    // loop is standing on.
    look::fill_palette(dark);
    for (auto* object : palette_objects())
        emit object->changed();
}

QColor PaletteObject::press_tint() const
{
    return to_qcolor_rgba(translucent(palette_color(PaletteRole::text), press_tint_alpha));
}

// Turns the relative factor into pixels: size 14 gives 1.45 * 14 = 20.3.
qreal StylesObject::text_px_line_height(qreal size) const
{
    const auto text = text_px(static_cast<float>(size));
    return static_cast<qreal>(text.line_height) * static_cast<qreal>(text.font_size);
}

// The marker and the dot are square, so their width alone is passed on as the size. The hover and
// pressed slots are not in the map.
QVariantMap StylesObject::option_row(bool selected) const
{
    const auto look = option_row_look(selected);
    return {
        {"padding", look.row.padding},
        {"gap", look.row.gap},
        {"radius", look.row.corner_radius},
        {"border_width", look.row.border_width},
        {"border_color", to_qcolor(look.row.border_color)},
        {"background", to_qcolor(look.row.background)},
        {"pointing_hand", look.row.cursor == Cursor::pointing_hand},
        {"marker_margin_top", look.marker.margin_top},
        {"marker_size", look.marker.width},
        {"marker_radius", look.marker.corner_radius},
        {"marker_border_width", look.marker.border_width},
        {"marker_border_color", to_qcolor(look.marker.border_color)},
        {"has_dot", look.marker.has_dot},
        {"dot_size", look.dot.width},
        {"dot_radius", look.dot.corner_radius},
        {"dot_color", to_qcolor(look.dot.background)},
        {"column_gap", look.column.gap},
        {"column_min_width", look.column.min_width},
        {"title_size", look.title.font_size},
        {"title_weight", look.title.font_weight},
        {"subtitle_size", look.subtitle.font_size},
        {"subtitle_color", to_qcolor(look.subtitle.color)},
    };
}

// A radius that is not finite counts as not given; pixels win over rems, and with neither the
// default applies. The element sits at the origin, so the result is relative to it: 100 by 40 with
// 0.5 rem gives a box at -4, -4 of 108 by 48 and a radius of 8 + 4 = 12.
QVariantMap StylesObject::ring_geometry(qreal width, qreal height, qreal radius_px, qreal radius_rem) const
{
    CornerRadius radius;
    if (std::isfinite(radius_px))
        radius = {LengthUnit::px, static_cast<float>(radius_px)};
    else if (std::isfinite(radius_rem))
        radius = {LengthUnit::rem, static_cast<float>(radius_rem)};
    return geometry_map(look::ring_geometry({0, 0, static_cast<float>(width), static_cast<float>(height)},
        ring_source_radius(radius)));
}

// --- Window input ---

WindowInput::WindowInput(QWindow* window) : QObject(window), m_window(window)
{
    // WindowInput::of finds the instance by this name, so the two literals have to stay equal.
    setObjectName(QStringLiteral("look-window-input"));
    // Application-wide filters see an event before any filter of the window does, so a filter that
    // takes a key (the window's key actions) can't hide it from this record.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    else
        window->installEventFilter(this);
}

// Creates the record on first use as a child of the window, which then owns it. Looking at direct
// children only keeps a nested window's record from being taken for this one.
WindowInput* WindowInput::of(QWindow* window)
{
    if (window == nullptr)
        return nullptr;
    if (auto* found = window->findChild<WindowInput*>(QStringLiteral("look-window-input"), Qt::FindDirectChildrenOnly))
        return found;
    return new WindowInput(window);
}

bool WindowInput::eventFilter(QObject* watched, QEvent* event)
{
    // The application-wide filter receives events for other objects too, and one input can pass
    // through several of them. Counting just those sent to the window itself keeps the windows'
    // records apart.
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        set(InputKind::keyboard);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        set(InputKind::pointer);
        break;
    case QEvent::MouseMove: {
        // Only a pointer that really moves counts: a resting pointer leaves the keyboard in charge.
        const auto position = static_cast<QMouseEvent*>(event)->globalPosition();
        // The first move has no earlier position to compare with and counts as real. Global
        // coordinates stay the same when the window moves under a resting pointer.
        if (!m_pointer || *m_pointer != position)
            set(InputKind::pointer);
        m_pointer = position;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowInput::set(InputKind kind)
{
    if (kind == m_last)
        return;
    // Stored before the signal, because the connected slots read it back through last_input.
    m_last = kind;
    emit changed();
}

// Also starts the recording for a window that has none yet. Without a window the answer is
// pointer, which leaves hover styles enabled.
InputKind last_input(QWindow* window)
{
    auto* input = WindowInput::of(window);
    return input != nullptr ? input->last() : InputKind::pointer;
}

// --- Interaction ---

Interaction::Interaction(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    // While the base constructor sets the parent, this class's itemChange override is not active
    // yet, so the first parent has to be hooked up here.
    watch_keys_of(parent);
}

// Moves the key filter from the old element to the new one; otherwise keys pressed on a former
// parent would still emit clicked. Null just detaches.
void Interaction::watch_keys_of(QQuickItem* element)
{
    if (element == m_element)
        return;
    if (m_element)
        m_element->removeEventFilter(this);
    m_element = element;
    if (element)
        element->installEventFilter(this);
}

bool Interaction::eventFilter(QObject* watched, QEvent* event)
{
    // The element holds the focus, not this item that covers it: its keys arrive at the element.
    if (watched == m_element && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool press_key = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // Enter on the numeric keypad carries KeypadModifier, so that one is ignored. With Shift,
        // Ctrl or another modifier the key goes on to the element.
        if (press_key && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // A held key presses once.
            if (!key->isAutoRepeat())
                emit clicked();
            // Auto-repeats are swallowed as well, so the element does not handle them a second
            // way.
            event->accept();
            return true;
        }
    }
    return QQuickItem::eventFilter(watched, event);
}

void Interaction::set_base_background(const QColor& color)
{
    if (color == m_base_background)
        return;
    m_base_background = color;
    resolve();
}

void Interaction::set_base_opacity(qreal opacity)
{
    m_base_opacity = opacity;
    resolve();
}

void Interaction::set_hover_style(HoverStyle style)
{
    m_hover = style;
    resolve();
}

void Interaction::set_pressed_style(PressedStyle style)
{
    m_pressed_style = style;
    resolve();
}

void Interaction::set_element_id(const QString& id)
{
    m_element_id = id;
    resolve();
}

void Interaction::set_pointing_hand(bool on)
{
    m_pointing_hand = on;
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // The cursor is no part of the resolved style, so the signal is sent without resolving again.
    emit resolved();
}

QColor Interaction::resolved_background() const
{
    return m_style.background ? to_qcolor_rgba(*m_style.background) : QColor(Qt::transparent);
}

void Interaction::hoverEnterEvent(QHoverEvent* /*event*/)
{
    m_hovered = true;
    resolve();
}

void Interaction::hoverLeaveEvent(QHoverEvent* /*event*/)
{
    m_hovered = false;
    resolve();
}

void Interaction::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    // Accepting the press makes this item the mouse grabber, so the release arrives here even
    // after the pointer has left.
    event->accept();
    resolve();
}

void Interaction::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the item cancels the click. The pressed state is cleared before clicked
    // goes out, so handlers see the released look.
    const bool inside = contains(event->position());
    m_pressed = false;
    resolve();
    if (inside)
        emit clicked();
}

// Another item can take over the grab, for example when a drag starts scrolling. No release
// follows then, so the pressed look is dropped here without a click.
void Interaction::mouseUngrabEvent()
{
    m_pressed = false;
    resolve();
}

void Interaction::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemParentHasChanged) {
        watch_keys_of(data.item);
    } else if (change == ItemSceneChange) {
        // The old window's record must stop driving this item before the new one is connected.
        // Leaving a scene gives a null window, and then nothing is connected.
        disconnect(m_input);
        if (auto* input = WindowInput::of(data.window))
            m_input = connect(input, &WindowInput::changed, this, &Interaction::resolve);
        resolve();
    } else if (change == ItemEnabledHasChanged && !isEnabled()) {
        // A disabled item gets no mouse events, so the leave or release that would clear these
        // flags may not come.
        m_hovered = false;
        m_pressed = false;
        resolve();
    }
    QQuickItem::itemChange(change, data);
}

// Rebuilds the style from the stored inputs on each call, so the palette colours are read anew and
// nothing of an earlier hover or press lingers. No focus styles are passed on.
void Interaction::resolve()
{
    StyleSlots style_slots;
    if (m_hover == HoverFill)
        hover_fill(style_slots);
    else if (m_hover == HoverFade)
        hover_fade(style_slots);
    if (m_pressed_style == PressFade)
        press_fade(style_slots);
    else if (m_pressed_style == PressTint)
        press_tint(style_slots);
    Style base;
    if (m_base_background.isValid()) {
        const auto rgba = m_base_background.rgba();
        // Qt packs the colour with alpha in the top byte, while Rgba has it in the lowest:
        // 0x80112233 becomes 0x11223380. An invalid colour leaves the base without a background.
        base.background = (static_cast<Rgba>(rgba & 0xFFFFFF) << 8) | (rgba >> 24);
    }
    base.opacity = static_cast<float>(m_base_opacity);
    const InteractionState state{
        .has_element_id = !m_element_id.isEmpty(),
        .pointer_over = m_hovered,
        .keyboard_last = last_input(window()) == InputKind::keyboard,
        .press_held = m_pressed,
    };
    m_style = resolve_style(base, {}, style_slots, state);
    emit resolved();
}

// --- Focus handles ---

namespace {

std::map<std::string, QPointer<FocusHandle>>& focus_handles()
{
    thread_local std::map<std::string, QPointer<FocusHandle>> handles;
    return handles;
}

// The handle that was given the focus before any element of its id was drawn.
QPointer<FocusHandle>& pending_handle()
{
    thread_local QPointer<FocusHandle> pending;
    return pending;
}

} // namespace

FocusHandle::FocusHandle(std::string id_text) : m_name(std::move(id_text))
{
    // Kept for the UI thread's life: owned by the application, never by a script engine.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

// Makes the element the handle's current item and a tab stop. If two elements share an id, the one
// tracked last wins. A focus request made before the element existed is carried out here.
void FocusHandle::track(QQuickItem* element)
{
    if (element == nullptr)
        return;
    element->setActiveFocusOnTab(true);
    if (m_item != element) {
        m_item = element;
        emit item_changed();
    }
    if (pending())
        take_pending_focus();
}

// There is one pending slot per thread, so a newer request replaces an older one that is still
// waiting.
void FocusHandle::focus()
{
    pending_handle() = this;
    take_pending_focus();
}

bool FocusHandle::pending() const
{
    return pending_handle() == this;
}

void FocusHandle::take_pending_focus()
{
    // With no item yet the request stays pending, and track takes it up later.
    if (!m_item)
        return;
    m_item->forceActiveFocus(Qt::OtherFocusReason);
    // Until the element is in a window the focus is only recorded; keep it pending until then.
    if (m_item->window() != nullptr && m_item->hasActiveFocus())
        pending_handle() = nullptr;
    else if (m_item->window() == nullptr)
        connect(m_item, &QQuickItem::windowChanged, this, &FocusHandle::take_pending_focus,
            Qt::SingleShotConnection);
}

FocusHandle* focus_handle_for(const std::optional<ElementId>& id)
{
    auto key = element_id_text(id);
    auto& slot = focus_handles()[key];
    // Empty for a new id and also when the handle was deleted, in which case a new one is made.
    // Elements without an id all share the handle stored under None.
    if (!slot) {
        slot = new FocusHandle(std::move(key));
        if (auto* app = QCoreApplication::instance())
            slot->setParent(app);
    }
    return slot;
}

// The item itself must be the window's active focus item; a focused child does not count. The
// check for a null item matters because a window without focus reports null too, and the two would
// compare equal.
bool focus_visible(const FocusHandle* handle, QQuickWindow* window)
{
    return handle != nullptr && window != nullptr && handle->item() != nullptr &&
        window->activeFocusItem() == handle->item() && last_input(window) == InputKind::keyboard;
}

// With nothing focused the search starts at the window's root item. Moving focus does not change
// the recorded input kind, so the ring appears only if the keyboard was used last.
void move_focus(QQuickWindow* window, bool forward)
{
    if (window == nullptr)
        return;
    auto* from = window->activeFocusItem();
    if (from == nullptr)
        from = window->contentItem();
    if (auto* next = from->nextItemInFocusChain(forward))
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// A negative index means no index: "disk" with 0 gives NamedInteger("disk", 0), and with -1 it
// gives Name("disk"). An empty name means no id, whatever the index.
std::optional<ElementId> qml_element_id(const QString& name, int index)
{
    if (name.isEmpty())
        return std::nullopt;
    ElementId id{name.toStdString(), std::nullopt};
    if (index >= 0)
        id.index = static_cast<std::uint64_t>(index);
    return id;
}

FocusHandle* FocusObject::handle_for(const QString& name, int index) const
{
    return focus_handle_for(qml_element_id(name, index));
}

QString FocusObject::id_text(const QString& name, int index) const
{
    return QString::fromStdString(element_id_text(qml_element_id(name, index)));
}

void FocusObject::focus_element(const QString& name, int index) const
{
    focus_handle_for(qml_element_id(name, index))->focus();
}

void FocusObject::move_focus(QQuickItem* any_item, bool forward) const
{
    if (any_item != nullptr)
        look::move_focus(any_item->window(), forward);
}

// --- Focus ring state ---

FocusRingState::FocusRingState(QObject* parent) : QObject(parent) {}

void FocusRingState::set_element(QQuickItem* element)
{
    if (element == m_element)
        return;
    m_element = element;
    attach();
}

void FocusRingState::set_name(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    attach();
}

void FocusRingState::set_index(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    attach();
}

QString FocusRingState::id_text() const
{
    return QString::fromStdString(element_id_text(qml_element_id(m_name, m_index)));
}

void FocusRingState::componentComplete()
{
    // QML sets the properties one by one. Waiting until all are set avoids creating long-lived
    // handles for half-built ids, such as a name whose index is still to come.
    m_complete = true;
    attach();
}

// Runs again whenever the element, its id or its window changes. The old connections are dropped
// first; otherwise a former window would still drive the ring and repeated runs would pile up
// duplicates.
void FocusRingState::attach()
{
    emit changed();
    if (!m_complete)
        return;
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_handle = focus_handle_for(qml_element_id(m_name, m_index));
    if (m_element) {
        m_handle->track(m_element);
        m_connections << connect(m_element, &QQuickItem::windowChanged, this, &FocusRingState::attach);
        m_window = m_element->window();
    } else {
        // Without a window focus_visible is false, so update_shown turns the ring off.
        m_window = nullptr;
    }
    if (m_window) {
        m_connections << connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &FocusRingState::update_shown);
        m_connections << connect(WindowInput::of(m_window), &WindowInput::changed, this, &FocusRingState::update_shown);
    }
    update_shown();
}

// The name is passed on even if the ring was already showing, so a changed id still reaches the
// file; write_ring_file drops repeats. When the ring is hidden, the file keeps the last name.
void FocusRingState::update_shown()
{
    const bool shown = focus_visible(m_handle, m_window);
    // The ring is painted in this state; the file changes only when another element shows it.
    if (shown)
        write_ring_file(m_handle->id_text());
    if (shown != m_shown) {
        m_shown = shown;
        emit shown_changed();
    }
}

} // namespace look
