/*
 * Keeps one process-wide record of the desktop's brightness and accent colour and announces
 * changes by signal. With QtDBus, a worker first brings up the session bus; the event loop then
 * subscribes to the portal's change signal and sends two asynchronous reads. Replies and later
 * signals are decoded the same way and end in the two setters. Without QtDBus the application
 * palette decides the brightness, and the event filter reads it again when it changes. The setters
 * drop equal values, so reading again emits nothing unless something changed.
 */
#include "widgets/system_appearance.h"

#include "common/common_print.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QVariant>

#if defined(QT_DBUS_LIB)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#endif

#include <cmath>
#include <functional>

namespace {

#if defined(QT_DBUS_LIB)
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// Read (version 1) wraps the value in one more variant than ReadOne; unwrap any depth.
QVariant unwrap(QVariant value)
{
    // At most four wrappers come off; a value that is not wrapped leaves the loop on the first
    // pass unchanged.
    for (int i = 0; i < 4; ++i) {
        if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else
            break;
    }
    return value;
}

std::optional<QRgb> accentFromArgument(const QVariant &value)
{
    // QtDBus hands over a structure still packed in a QDBusArgument, so a value of another type
    // means no accent.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // A channel that the extraction leaves untouched stays at -1, which the range check turns into
    // no accent.
    double red = -1, green = -1, blue = -1;
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    return accentFromPortalValue(red, green, blue);
}
#endif

} // namespace

Brightness effectiveBrightness(ThemeMode mode, Brightness system)
{
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return system;
}

Brightness brightnessFromPortalValue(uint value)
{
    // A value that does not convert to a number reaches this as 0 and so gives light.
    return value == 1 ? Brightness::dark : Brightness::light;
}

std::optional<QRgb> accentFromPortalValue(double red, double green, double blue)
{
    auto valid = [](double c) { return std::isfinite(c) && c >= 0.0 && c <= 1.0; };
    if (!valid(red) || !valid(green) || !valid(blue))
        return std::nullopt;
    // Rounds to the nearest step: 0.5 gives 127.5 and so 128, 1.0 gives 255. qRgb adds full
    // opacity.
    auto channel = [](double c) { return int(std::lround(c * 255.0)); };
    return qRgb(channel(red), channel(green), channel(blue));
}

SystemAppearance &SystemAppearance::instance()
{
    // Created by the first call and never deleted, so no destructor runs after the application
    // object is gone. The first call has to come once the application exists, because the
    // constructor installs the event filter only then.
    static SystemAppearance *appearance = new SystemAppearance;
    return *appearance;
}

SystemAppearance::SystemAppearance()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
#if defined(QT_DBUS_LIB)
    // Connecting to the session bus blocks the caller until the bus answers; where there is no bus the
    // bus library first tries to launch one. A worker waits for that instead of the event loop, and the
    // portal is read once the connection stands.
    connectingBus_ = true;
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture(), so that a future that finishes quickly is not missed.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Cleared before refresh(), which would otherwise skip the read.
        connectingBus_ = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Subscribes before the first read, so a change made between the two still arrives.
        // Without a bus refresh() runs all the same and takes the no-portal path.
        if (bus.isConnected()) {
            bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        }
        refresh();
    });
    watcher->setFuture(QtConcurrent::run([] { return QDBusConnection::sessionBus().isConnected(); }));
#else
    refresh();
#endif
}

void SystemAppearance::refresh()
{
#if defined(QT_DBUS_LIB)
    // While the bus is being connected the read is already due; it follows the connection.
    if (!connectingBus_)
        readPortal();
#else
    readPalette();
#endif
}

void SystemAppearance::setBrightness(Brightness brightness)
{
    if (brightness_ == brightness)
        return;
    // Stored before the signal goes out, so a slot that asks brightness() sees the new value.
    brightness_ = brightness;
    Q_EMIT brightnessChanged(brightness_);
}

void SystemAppearance::setAccentColor(std::optional<QRgb> accent)
{
    if (accent_ == accent)
        return;
    accent_ = accent;
    Q_EMIT accentColorChanged(accent_);
}

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // Without a portal the palette is all there is; follow its changes.
    if (watched == QCoreApplication::instance() && !portal_ &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
#if !defined(QT_DBUS_LIB)
        readPalette();
#endif
    }
    // The event is only observed; it still goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::readPalette()
{
    // Without a GUI application there is no palette to judge by, and the brightness stays as it
    // was.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QPalette palette = QGuiApplication::palette();
    // A window lightness of 30 under text of 220 means dark; equal values count as light.
    const bool dark =
        palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    setBrightness(dark ? Brightness::dark : Brightness::light);
}

void SystemAppearance::readPortal()
{
#if defined(QT_DBUS_LIB)
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto noPortal = [this] {
        portal_ = false;
        // refresh() can lead here repeatedly; the flag keeps the log to one line.
        if (!loggedNoPortal_) {
            loggedNoPortal_ = true;
            commonPrint().log(QStringLiteral("no desktop settings portal, using the light theme"));
        }
        setBrightness(Brightness::light);
    };
    if (!bus.isConnected()) {
        noPortal();
        return;
    }
    // Sends one request and returns at once. `apply` is copied into the handler, which runs after
    // this method has returned.
    auto read = [this, bus, noPortal](const QString &key, std::function<void(const QVariant &)> apply,
                                      bool essential) mutable {
        QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                              QStringLiteral("Read"));
        message << kAppearance << key;
        // After 2000 ms without an answer the call finishes with an error reply, handled below
        // like a refusal.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, apply, essential, noPortal](QDBusPendingCallWatcher *) mutable {
                    watcher->deleteLater();
                    const QDBusMessage reply = watcher->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                        // Only the colour scheme decides that there is no portal; a failed accent
                        // read changes nothing.
                        if (essential)
                            noPortal();
                        return;
                    }
                    portal_ = true;
                    apply(unwrap(reply.arguments().constFirst()));
                });
    };
    read(
        QStringLiteral("color-scheme"),
        [this](const QVariant &value) { setBrightness(brightnessFromPortalValue(value.toUInt())); }, true);
    read(
        QStringLiteral("accent-color"),
        [this](const QVariant &value) { setAccentColor(accentFromArgument(value)); }, false);
#endif
}

#if defined(QT_DBUS_LIB)
void SystemAppearance::onPortalSettingChanged(const QString &group, const QString &key,
                                              const QDBusVariant &value)
{
    portalSettingChanged(group, key, value.variant());
}
#endif

void SystemAppearance::portalSettingChanged(const QString &group, const QString &key, const QVariant &value)
{
#if defined(QT_DBUS_LIB)
    // The signal also reports other settings groups; those are dropped before they touch any
    // state.
    if (group != kAppearance)
        return;
    // A signal from this group proves that a portal is there, even when its key is not used below.
    portal_ = true;
    if (key == QLatin1String("color-scheme"))
        setBrightness(brightnessFromPortalValue(unwrap(value).toUInt()));
    else if (key == QLatin1String("accent-color"))
        setAccentColor(accentFromArgument(unwrap(value)));
#else
    Q_UNUSED(group);
    Q_UNUSED(key);
    Q_UNUSED(value);
#endif
}
