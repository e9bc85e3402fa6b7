// FIXME: a stand-in for the look library until it is merged; delete this folder then.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace look {

// Changes the flag behind every colour. The properties are CONSTANT and signal no change, so a QML
// binding that has already read a colour keeps it; set the flag before the screens load.
void fill_palette(bool dark);

// No colour is stored: each getter holds a light and a dark value and chooses between them when
// read. A new colour needs both a getter and its Q_PROPERTY line for QML to see it.
class PaletteObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Colors)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor text_muted READ text_muted CONSTANT)
    Q_PROPERTY(QColor text_faint READ text_faint CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor border_strong READ border_strong CONSTANT)
    Q_PROPERTY(QColor fill READ fill CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(QColor ring READ ring CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor on_primary READ on_primary CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor on_danger READ on_danger CONSTANT)
    Q_PROPERTY(QColor error_fill READ error_fill CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)

public:
    bool dark() const;
    QColor text() const { return pick(0x18181B, 0xF5F5F7); }
    QColor text_muted() const { return pick(0x52525B, 0xA1A1A6); }
    QColor text_faint() const { return pick(0x8E8E93, 0x6E6E73); }
    QColor border() const { return pick(0xEBEBEE, 0x2C2C2E); }
    QColor border_strong() const { return pick(0xDCDCE0, 0x3A3A3C); }
    QColor fill() const { return pick(0xE8E8ED, 0x2C2C2E); }
    QColor background() const { return pick(0xF5F5F7, 0x111113); }
    QColor card() const { return pick(0xFFFFFF, 0x1C1C1E); }
    QColor ring() const { return pick(0x14171E, 0xF3F4F7); }
    QColor primary() const { return pick(0x14171E, 0xF3F4F7); }
    QColor on_primary() const { return pick(0xFFFFFF, 0x0C0E13); }
    QColor danger() const { return pick(0xB3443C, 0xE08A8A); }
    QColor on_danger() const { return pick(0xFFFFFF, 0x13161D); }
    QColor error_fill() const { return pick(0xF8EEEC, 0x3A2427); }
    QColor success() const { return pick(0x4F7A5A, 0x9CC4A4); }

private:
    // Both values are 0xRRGGBB, and fromRgb ignores any alpha byte, so the result is opaque. With
    // the dark flag set, text() takes 0xF5F5F7, which is red 245, green 245, blue 247; otherwise
    // it takes 0x18181B.
    QColor pick(int light, int dark_value) const { return QColor::fromRgb(dark() ? dark_value : light); }
};

} // namespace look
