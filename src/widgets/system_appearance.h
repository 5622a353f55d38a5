#pragma once

#include "common/color_scheme.h"
#include "models/theme_props.h"

#include <QObject>
#include <QtGui/qrgb.h>
#include <optional>

class QDBusVariant;

// What the desktop says about its look: whether it prefers dark or light, and its accent colour.
//
// Read from the freedesktop settings portal (org.freedesktop.appearance "color-scheme" and
// "accent-color") over the session bus when the program is built with QtDBus and a portal answers;
// changes arrive through the portal's SettingChanged signal. Nothing here waits for the bus: until the
// first answers arrive the look is light without an accent, and the answers arrive as changes. Without a portal the program logs that
// once and stays light. Built without QtDBus, the application palette decides (dark when its window
// colour is darker than its text) and palette changes are followed.
class SystemAppearance : public QObject
{
    Q_OBJECT

  public:
    static SystemAppearance &instance();

    Brightness brightness() const { return brightness_; }
    // Empty when the desktop offers none.
    std::optional<QRgb> accentColor() const { return accent_; }

    // Reads everything again (the window calls it when the platform reports a theme change).
    void refresh();

    // For tests and for platforms that push the values themselves.
    void setBrightness(Brightness brightness);
    void setAccentColor(std::optional<QRgb> accent);

  Q_SIGNALS:
    void brightnessChanged(Brightness brightness);
    void accentColorChanged(std::optional<QRgb> accent);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    SystemAppearance();
    void readPalette();
    void readPortal();
    void portalSettingChanged(const QString &group, const QString &key, const QVariant &value);
#if defined(QT_DBUS_LIB)
    Q_SLOT void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
#endif

    Brightness brightness_ = Brightness::light;
    std::optional<QRgb> accent_;
    bool portal_ = false;
    bool loggedNoPortal_ = false;
    bool connectingBus_ = false;
};

// The brightness the views use: the theme mode's own, or the desktop's for "system".
Brightness effectiveBrightness(ThemeMode mode, Brightness system);
// The colour-scheme preference of the portal: 1 prefers dark, 2 prefers light, anything else has no
// preference (light).
Brightness brightnessFromPortalValue(uint value);
// The portal's accent colour: red, green and blue in 0..1; any channel outside that range means none.
std::optional<QRgb> accentFromPortalValue(double red, double green, double blue);
