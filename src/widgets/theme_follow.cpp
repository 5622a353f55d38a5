/*
 * Ties a piece of restyling code to the theme or the language: it runs at once and again on each
 * change signal. Both public functions go through follow(), which stores the code in a small child
 * object of the owner, so deleting the owner also ends the connection.
 */
#include "widgets/theme_follow.h"

#include "l10n/app_localizations.h"
#include "widgets/style_tokens.h"

namespace {

// Owned by the widget it restyles, so it goes with it; found again by its name to replace its look.
class Follower : public QObject
{
  public:
    Follower(QObject *owner, std::function<void()> apply) : QObject(owner), m_apply(std::move(apply)) {}

    void setApply(std::function<void()> apply) { m_apply = std::move(apply); }
    void run() const { m_apply(); }

  private:
    std::function<void()> m_apply;
};

// A second call with the same name swaps the function in the existing follower and keeps its
// connection, so one signal still causes one run. Without a name each call adds another follower.
template <class Notifier, class Signal>
void follow(QObject *owner, Notifier *notifier, Signal signal, const QString &name,
            std::function<void()> apply)
{
    if (!name.isEmpty()) {
        for (QObject *child : owner->children()) {
            if (auto *kept = dynamic_cast<Follower *>(child); kept && kept->objectName() == name) {
                kept->setApply(std::move(apply));
                kept->run();
                return;
            }
        }
    }
    auto *follower = new Follower(owner, std::move(apply));
    follower->setObjectName(name);
    QObject::connect(notifier, signal, follower, [follower] { follower->run(); });
    follower->run();
}

QString followerName(const char *kind, const char *name)
{
    // The prefix keeps a theme follower and a language follower of the same name apart.
    return name ? QLatin1String(kind) + QLatin1String(name) : QString();
}

} // namespace

// Captures the role, not its colour, so each call reads the theme then in force.
ThemeColor::ThemeColor(QColor ColorScheme::*role, qreal opacity)
    : m_color([role, opacity] { return style::withOpacity(style::Theme::current().colors().*role, opacity); })
{
}

ThemeColor ThemeColor::fixed(const QColor &color)
{
    return ThemeColor([color] { return color; });
}

void applyWithTheme(QObject *owner, std::function<void()> apply, const char *name)
{
    follow(owner, &style::Theme::current(), &style::Theme::changed, followerName("theme:", name),
           std::move(apply));
}

void applyWithLanguage(QObject *owner, std::function<void()> apply, const char *name)
{
    follow(owner, &localeNotifier(), &LocaleNotifier::changed, followerName("language:", name),
           std::move(apply));
}
