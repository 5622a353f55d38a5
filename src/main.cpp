#include "application.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/http_overrides.h"
#include "common/json_parse.h"
#include "common/key_value_file.h"
#include "common/package_info.h"
#include "common/preferences.h"
#include "common/prefs_cipher.h"
#include "common/startup_trace.h"
#include "common/system.h"
#include "database/database.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "manager/shell_hooks.h"
#include "manager/single_instance.h"
#include "manager/window.h"
#include "models/config.h"
#include "pages/error/init_error_screen.h"
#include "pages/error/running_copy_notice.h"
#include "providers/app.h"
#include "state.h"
#include "widgets/accessible_control.h"
#include "widgets/style_tokens.h"
#include "widgets/system_appearance.h"
#include "widgets/theme_manager.h"
#include "widgets/window_container.h"
#include "widgets/window_header.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPixmapCache>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace {

// A failed start-up step: what was thrown and where start-up was when it happened.
struct StartupFailure
{
    QString error;
    QString trace;
};

QString demangledCurrentException()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                 std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

StartupFailure describeCurrentException(const QStringList &steps)
{
    StartupFailure failure;
    try {
        throw;
    } catch (const std::exception &error) {
        failure.error = QString::fromUtf8(error.what());
    } catch (...) {
        failure.error = QStringLiteral("unknown error");
    }
    QStringList lines;
    lines << QStringLiteral("%1 thrown").arg(demangledCurrentException());
    for (qsizetype i = steps.size() - 1; i >= 0; --i)
        lines << QStringLiteral("  at ") + steps.at(i);
    failure.trace = lines.join(QLatin1Char('\n'));
    return failure;
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What start-up leaves running: the frame, or the error screen when it failed.
struct Started
{
    double processStart = 0;
    std::unique_ptr<Application> frame;
    std::unique_ptr<InitErrorScreen> errorScreen;
};

void showErrorScreen(Started &started, const StartupFailure &failure)
{
    commonPrint().log(QStringLiteral("init failed: ") + failure.error, LogLevel::error);
    QApplication::setQuitOnLastWindowClosed(true);
    started.errorScreen = std::make_unique<InitErrorScreen>(failure.error, failure.trace);
    started.errorScreen->resize(started.errorScreen->sizeHint());
    started.errorScreen->show();
    commonPrint().log(QStringLiteral("init error screen shown"));
}

// With MORVANE_SCREENSHOT set, saves the window `window` gives there once MORVANE_SCREENSHOT_DELAY_MS have
// passed (3 s unless set), then runs `then`.
void screenshotWhenAsked(QObject *context, std::function<QWidget *()> window, std::function<void()> then)
{
    const QString shot = qEnvironmentVariable("MORVANE_SCREENSHOT");
    if (shot.isEmpty())
        return;
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("MORVANE_SCREENSHOT_DELAY_MS", &ok);
    QTimer::singleShot(ok ? delay : 3000, context,
                       [shot, window = std::move(window), then = std::move(then)] {
                           QWidget *shown = window();
                           const bool saved = shown && shown->grab().save(shot);
                           commonPrint().log(saved ? QStringLiteral("screenshot saved")
                                                   : QStringLiteral("screenshot failed"),
                                             saved ? LogLevel::info : LogLevel::warning);
                           then();
                       });
}

// Measurement switches for the start-up figures and the screenshot; all off unless asked for.
void applyDiagnosticSwitches(Application *frame, double processStart)
{
    if (qEnvironmentVariableIsSet("MORVANE_FIRST_FRAME_STAMP")) {
        QObject::connect(frame, &Application::firstFramePainted, frame, [processStart] {
            std::printf("first-frame %.6f main-entered %.6f\n", monotonicSeconds(), processStart);
            std::fflush(stdout);
        });
    }
    bool ok = false;
    const int hideAfter = qEnvironmentVariableIntValue("MORVANE_HIDE_AFTER_MS", &ok);
    if (ok && hideAfter >= 0) {
        QTimer::singleShot(hideAfter, frame, [] {
            appWindow().hide();
            std::printf("hidden %.6f\n", monotonicSeconds());
            std::fflush(stdout);
        });
    }
    screenshotWhenAsked(
        frame, [] { return appWindow().window(); }, [] { callHook(shellHooks().handleExit); });
}

// The start-up sequence; every step after the user-interface binding runs under one error guard.
QCoro::Task<> startUp(Started &started)
{
    QStringList steps;
    try {
        steps << QStringLiteral("main: ipc library");
        // The IPC server is this program's own code: nothing to load. The switch lets tests and
        // support reproduce a start-up that fails.
        if (qEnvironmentVariable("MORVANE_FAIL_INIT") == QStringLiteral("1"))
            throw std::runtime_error("start-up failure requested by MORVANE_FAIL_INIT");

        startupTrace("main: ipc library");
        steps << QStringLiteral("main: image cache");
        QPixmapCache::setCacheLimit(64 * 1024);

        steps << QStringLiteral("main: System.version");
        auto asking = systemService().version();
        const int version = co_await std::move(asking);

        startupTrace("main: System.version");

        // Before the preferences, the database or a download touch the data directory.
        steps << QStringLiteral("main: secureAppFilesAtStart");
        secureAppFilesAtStart(appPath(), [] { return Database::ownFileIds(appPath().databasePath()); });
        startupTrace("main: secureAppFilesAtStart");

        steps << QStringLiteral("main: GlobalState.init");
        GlobalState &state = globalState();
        auto windowProps = std::make_shared<std::optional<WindowProps>>();
        StartupHooks &hooks = state.startupHooks;
        hooks.platformBrightness = [] { return SystemAppearance::instance().brightness(); };
        hooks.accentColor = []() -> QCoro::Task<std::optional<QColor>> {
            const std::optional<QRgb> accent = SystemAppearance::instance().accentColor();
            if (!accent)
                co_return std::nullopt;
            co_return QColor::fromRgba(*accent);
        };
        // The window is made with the frame, once the store stands; its set-up is kept until then.
        hooks.initWindow = [windowProps](WindowProps props) -> QCoro::Task<> {
            *windowProps = std::move(props);
            co_return;
        };
        hooks.viewSeeds = [](const AppState &seed) {
            return std::vector<store::Seed>{currentPageLabelProvider.seed(seed.pageLabel),
                                            backBlockProvider.seed(seed.backBlock)};
        };
        auto initialising = state.init(version);
        store::Store *store = co_await std::move(initialising);
        if (!store)
            throw std::logic_error("the global state made no state store");

        startupTrace("main: GlobalState.init");
        steps << QStringLiteral("main: VantorHttpOverrides.install");
        VantorHttpOverrides::install();
        startupTrace("main: VantorHttpOverrides.install");

        steps << QStringLiteral("main: Application");
        auto frame = std::make_unique<Application>(*store);
        startupTrace("main: Application constructed");
        if (*windowProps)
            appWindow().init(**windowProps);
        startupTrace("main: Window.init");
        frame->start();
        startupTrace("main: Application.start");
        applyDiagnosticSwitches(frame.get(), started.processStart);
        started.frame = std::move(frame);
    } catch (...) {
        showErrorScreen(started, describeCurrentException(steps));
    }
}

// The settings as stored, read without writing anything (the running copy owns them); nothing when there
// are none or they cannot be read.
std::optional<Config> storedSettings()
{
    const KeyValueFile::LoadResult stored =
        KeyValueFile(QDir(preferencesDirectory()).filePath(QLatin1String(Preferences::fileName))).load();
    const auto found = stored.values.find(PreferenceKeys::config);
    if (stored.status != KeyValueFile::LoadStatus::Loaded || found == stored.values.end() ||
        !found->is_string())
        return std::nullopt;
    const Json json = jsontext::parse(found->get_ref<const std::string &>());
    if (!json.is_object())
        return std::nullopt;
    try {
        return fromJson<Config>(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// This start must not run (a copy holds the profile but does not answer, or nothing could keep a second
// copy off). It prints `line`, says `message` in the language and the look the settings choose, and ends
// with a failure once the message is closed; a running copy is left alone.
int refuseToStart(QApplication &app, const char *line, const std::function<QString()> &message)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    const std::optional<Config> settings = storedSettings();
    AppLocalizations::load(startupLocale(settings ? settings->appSettingProps.locale : std::nullopt));
    ThemeInputs look;
    if (settings)
        look.props = settings->themeProps;
    look.systemBrightness = SystemAppearance::instance().brightness();
    look.accentColor = SystemAppearance::instance().accentColor();
    look.localeName = AppLocalizations::localeName();
    style::Theme::current().setData(themeDataFor(look));

    QApplication::setQuitOnLastWindowClosed(true);
    RunningCopyNotice notice(message());
    notice.show();
    screenshotWhenAsked(
        &notice, [&notice] { return &notice; }, [&notice] { notice.close(); });
    app.exec();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Started started;
    started.processStart = monotonicSeconds();
    startupTrace("main: entered");
    // Each thread that allocates (thread pool, database, session bus, display queue) would otherwise
    // get a heap arena of its own, mostly empty; they allocate little, so they share one beside the
    // main thread's.
    mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    // What the accessibility bus reads of every widget comes from one factory: in place before the first
    // widget is made, which may already ask for its interface and keep it.
    installAccessibleControls();
    startupTrace("main: QApplication");
    // The desktop's look is read over the session bus, whose connection (or, without a bus, the failed
    // try to launch one) takes some milliseconds on a worker; the toolkit's accessibility bridge waits for
    // the same connection when the event loop first runs. Started first, it is there by then.
    SystemAppearance::instance();
    QApplication::setApplicationName(PackageInfo::appName());
    QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    QApplication::setApplicationVersion(PackageInfo::version());
    // Closing the window only asks the frame; the clean exit ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    // A second start shows the copy that runs and ends before it touches anything.
    SingleInstance instance;
    const SingleInstance::Role role = instance.claim();
    if (role == SingleInstance::Role::other) {
        std::printf("already running: the running copy was asked to show its window\n");
        std::fflush(stdout);
        return 0;
    }
    if (role == SingleInstance::Role::notAnswering)
        return refuseToStart(app, "not started: a running copy holds the profile but does not answer", [] {
            return appLocalizations().runningCopyNotAnswering(QApplication::applicationDisplayName());
        });
    if (role == SingleInstance::Role::noLock) {
        const QString paths = instance.lockPaths().join(QStringLiteral(", "));
        const QByteArray line = "not started: no one-instance lock can be held at " + paths.toLocal8Bit();
        return refuseToStart(app, line.constData(), [&paths] {
            return appLocalizations().instanceLockUnavailable(QApplication::applicationDisplayName(), paths);
        });
    }
    instance.setShowRequested([] { appWindow().show(); });
    // The window header's title and buttons are the first things drawn. The font database behind them
    // (the font configuration and the list of installed fonts) is filled on a worker while start-up
    // waits for the settings on disk, and the buttons' icons are traced from their font there too.
    auto fonts = QtConcurrent::run([] {
        QFontDatabase::families();
        style::prepareTextWeights();
        prepareIcons(WindowHeader::icons());
    });
    Q_UNUSED(fonts);
    // The window's first theme is the default seed's scheme until the settings say otherwise; working it
    // out takes a few milliseconds, done on a worker while the settings are read.
    auto scheme = QtConcurrent::run([] { style::defaultColorScheme(); });
    Q_UNUSED(scheme);
    // The catalogue of the platform's language, which the window speaks unless the settings choose
    // another, is parsed on a worker from now on rather than from the settings' read.
    AppLocalizations::prepare(resolveLocale(platformPreferredLocales()));
    // Settings kept from an earlier run hold the account's cached data, which the first page reads and
    // which is stored encrypted: the crypto library is brought in on a worker meanwhile rather than on
    // the way to that page. A first start has nothing encrypted and loads none of it.
    if (QFileInfo::exists(appPath().sharedPreferencesPath())) {
        auto cipher = QtConcurrent::run([] { PrefsCipher::instance().prepare(); });
        Q_UNUSED(cipher);
    }

    auto starting = startUp(started);
    Q_UNUSED(starting);
    return app.exec();
}
