// The look's Qt Quick side: the palette singleton, the element that resolves hover and pressed
// styles, the window's last input kind, focus handles kept per element id, and the focus ring's state.
#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "look.h"

class QQuickWindow;
class QWindow;

namespace look {

// QML: Colors. Every role and fixed colour of the palette as the toolkit's colour, and dark.
class PaletteObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Colors)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor text_muted READ text_muted NOTIFY changed)
    Q_PROPERTY(QColor text_faint READ text_faint NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor border_strong READ border_strong NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor on_accent READ on_accent NOTIFY changed)
    Q_PROPERTY(QColor ring READ ring NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor on_primary READ on_primary NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor on_danger READ on_danger NOTIFY changed)
    Q_PROPERTY(QColor error_fill READ error_fill NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    // The translucent forms: the option row's pressed tint and the focus ring.
    Q_PROPERTY(QColor press_tint READ press_tint NOTIFY changed)
    Q_PROPERTY(QColor ring_color READ ring_color NOTIFY changed)

public:
    explicit PaletteObject(QObject* parent = nullptr);
    ~PaletteObject() override;

    // The window fills the palette before QML is loaded; this is for tests that switch themes.
    Q_INVOKABLE void fill_palette(bool dark);

    bool dark() const { return palette().dark; }
    QColor text() const { return role(PaletteRole::text); }
    QColor text_muted() const { return role(PaletteRole::text_muted); }
    QColor text_faint() const { return role(PaletteRole::text_faint); }
    QColor border() const { return role(PaletteRole::border); }
    QColor border_strong() const { return role(PaletteRole::border_strong); }
    QColor fill() const { return role(PaletteRole::fill); }
    QColor surface() const { return role(PaletteRole::surface); }
    QColor background() const { return role(PaletteRole::background); }
    QColor card() const { return role(PaletteRole::card); }
    QColor accent() const { return role(PaletteRole::accent); }
    QColor on_accent() const { return role(PaletteRole::on_accent); }
    QColor ring() const { return role(PaletteRole::ring); }
    QColor primary() const { return to_qcolor(look::primary()); }
    QColor on_primary() const { return to_qcolor(look::on_primary()); }
    QColor danger() const { return to_qcolor(look::danger()); }
    QColor on_danger() const { return to_qcolor(look::on_danger()); }
    QColor error_fill() const { return to_qcolor(look::error_fill()); }
    QColor success() const { return to_qcolor(look::success()); }
    QColor press_tint() const;
    QColor ring_color() const { return to_qcolor_rgba(look::ring_color()); }

signals:
    void changed();

private:
    static QColor role(PaletteRole r) { return to_qcolor(palette_color(r)); }
};

// QML: Styles. The rules the components bind to.
class StylesObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Styles)
    QML_SINGLETON
    // How far the focus ring reaches beyond its element, in px.
    Q_PROPERTY(qreal ring_outset READ ring_outset CONSTANT)

public:
    using QObject::QObject;
    qreal ring_outset() const { return look::ring_outset; }
    // The line height in pixels for a font size: text_px's factor times the size.
    Q_INVOKABLE qreal text_px_line_height(qreal size) const;
    // Every box of the option row: row, marker, dot, column, title, subtitle (colours as QColor).
    Q_INVOKABLE QVariantMap option_row(bool selected) const;
    // The ring box (x, y, width, height) around an element of that size at (0, 0), and its radius;
    // the element's radius in px, else in rem (NaN for unset).
    Q_INVOKABLE QVariantMap ring_geometry(qreal width, qreal height, qreal radius_px, qreal radius_rem) const;
};

enum class InputKind : std::uint8_t { pointer, keyboard };

// One per window: the kind of the window's last input, seen before any filter on the window can take
// the event. Created on first ask, owned by the window.
class WindowInput : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static WindowInput* of(QWindow* window);
    [[nodiscard]] InputKind last() const { return m_last; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowInput(QWindow* window);
    void set(InputKind kind);

    QWindow* m_window;
    InputKind m_last = InputKind::pointer;
    std::optional<QPointF> m_pointer;
};

// The last input of the item's window; pointer when it has none.
[[nodiscard]] InputKind last_input(QWindow* window);

// QML: Interaction. Fills its element, takes its hover and presses, and resolves the element's
// style from its base, its hover slot and its pressed slot; the element draws the result. Return
// and Space on the element while it holds the keyboard focus click it, as the pointer does.
class Interaction : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor base_background READ base_background WRITE set_base_background NOTIFY resolved)
    Q_PROPERTY(qreal base_opacity READ base_opacity WRITE set_base_opacity NOTIFY resolved)
    Q_PROPERTY(HoverStyle hover_style READ hover_style WRITE set_hover_style NOTIFY resolved)
    Q_PROPERTY(PressedStyle pressed_style READ pressed_style WRITE set_pressed_style NOTIFY resolved)
    // The element's id text or name; the pressed slot takes effect only on an element with one.
    Q_PROPERTY(QString element_id READ element_id WRITE set_element_id NOTIFY resolved)
    Q_PROPERTY(bool pointing_hand READ pointing_hand WRITE set_pointing_hand NOTIFY resolved)
    Q_PROPERTY(bool hovered READ hovered NOTIFY resolved)
    Q_PROPERTY(bool pressed READ pressed NOTIFY resolved)
    Q_PROPERTY(QColor resolved_background READ resolved_background NOTIFY resolved)
    Q_PROPERTY(qreal resolved_opacity READ resolved_opacity NOTIFY resolved)

public:
    enum HoverStyle { NoHover, HoverFill, HoverFade };
    Q_ENUM(HoverStyle)
    enum PressedStyle { NoPressed, PressFade, PressTint };
    Q_ENUM(PressedStyle)

    explicit Interaction(QQuickItem* parent = nullptr);

    QColor base_background() const { return m_base_background; }
    void set_base_background(const QColor& color);
    qreal base_opacity() const { return m_base_opacity; }
    void set_base_opacity(qreal opacity);
    HoverStyle hover_style() const { return m_hover; }
    void set_hover_style(HoverStyle style);
    PressedStyle pressed_style() const { return m_pressed_style; }
    void set_pressed_style(PressedStyle style);
    QString element_id() const { return m_element_id; }
    void set_element_id(const QString& id);
    bool pointing_hand() const { return m_pointing_hand; }
    void set_pointing_hand(bool on);
    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    QColor resolved_background() const;
    qreal resolved_opacity() const { return m_style.opacity; }

signals:
    void resolved();
    void clicked();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resolve();
    void watch_keys_of(QQuickItem* element);

    QColor m_base_background;
    qreal m_base_opacity = 1;
    HoverStyle m_hover = NoHover;
    PressedStyle m_pressed_style = NoPressed;
    QString m_element_id;
    bool m_pointing_hand = false;
    bool m_hovered = false;
    bool m_pressed = false;
    Style m_style;
    QMetaObject::Connection m_input;
    QPointer<QQuickItem> m_element; // the element whose keys press it
};

// A focus handle: the focus target of one element id, whichever element of that id is drawn.
class FocusHandle : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QQuickItem* item READ item NOTIFY item_changed)

public:
    explicit FocusHandle(std::string id_text);

    QString name() const { return QString::fromStdString(m_name); }
    [[nodiscard]] const std::string& id_text() const { return m_name; }
    QQuickItem* item() const { return m_item; }

    // The element now drawn under this handle's id tracks it: it becomes a tab stop, and it takes
    // the focus if the handle was focused before any element of its id existed.
    void track(QQuickItem* element);
    // Gives the handle the window's focus: its element's if drawn, else the next element to track it.
    Q_INVOKABLE void focus();
    [[nodiscard]] bool pending() const;

signals:
    void item_changed();

private:
    void take_pending_focus();

    std::string m_name;
    QPointer<QQuickItem> m_item;
};

// The handle kept for the id on this (UI) thread, created on first use and never removed.
[[nodiscard]] FocusHandle* focus_handle_for(const std::optional<ElementId>& id);
// The window's focused handle is this one and its last input came from the keyboard.
[[nodiscard]] bool focus_visible(const FocusHandle* handle, QQuickWindow* window);
// Moves the window's focus to the next (or previous) tab stop.
void move_focus(QQuickWindow* window, bool forward);

// The id of a QML element: an empty name is no id, a negative index no index.
[[nodiscard]] std::optional<ElementId> qml_element_id(const QString& name, int index);

// QML: Focus. Focus handles by element id for the screens and the view.
class FocusObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Focus)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE look::FocusHandle* handle_for(const QString& name, int index = -1) const;
    Q_INVOKABLE QString id_text(const QString& name, int index = -1) const;
    Q_INVOKABLE void focus_element(const QString& name, int index = -1) const;
    Q_INVOKABLE void move_focus(QQuickItem* any_item, bool forward) const;
};

// QML: FocusRingState. For one ringed element: makes it track its handle and tells whether its
// ring is shown; while shown, the ring file names it.
class FocusRingState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* element READ element WRITE set_element NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE set_name NOTIFY changed)
    Q_PROPERTY(int index READ index WRITE set_index NOTIFY changed)
    Q_PROPERTY(QString id_text READ id_text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY shown_changed)

public:
    explicit FocusRingState(QObject* parent = nullptr);

    QQuickItem* element() const { return m_element; }
    void set_element(QQuickItem* element);
    QString name() const { return m_name; }
    void set_name(const QString& name);
    int index() const { return m_index; }
    void set_index(int index);
    QString id_text() const;
    bool shown() const { return m_shown; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();
    void shown_changed();

private:
    void attach();
    void update_shown();

    QPointer<QQuickItem> m_element;
    QString m_name;
    int m_index = -1;
    bool m_complete = false;
    bool m_shown = false;
    QPointer<FocusHandle> m_handle;
    QPointer<QQuickWindow> m_window;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace look
