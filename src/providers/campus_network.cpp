/*
 * Works out IPv4 addresses for proxy server names and writes them into the core's hosts table,
 * keeping enough on record to undo it. Turning on and refreshing both go through computeEntries,
 * which takes the remote list or else scans the profile and resolves its names, then through
 * pinHosts, which merges the result with the table. The record in the preferences is stored before
 * the table is written, and turning off reads it back to restore the user's values. Outside work
 * such as configuration, core restarts and downloads goes through services(), which a
 * ServicesOverride can redirect.
 */
#include "providers/campus_network.h"

#include "campus_dns_settings.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/http_exchange.h"
#include "common/http_overrides.h"
#include "common/json_parse.h"
#include "common/preferences.h"
#include "common/request.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "models/profile.h"
#include "models/remote_config.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/derived_state.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "remote_config/config_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Not owned: it points into the ServicesOverride object that set it. While it is null, services()
// gives its built-in instance.
campus::Services *servicesOverride = nullptr;

const QString logPrefix = QStringLiteral("[穿透模式] ");

void log(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(logPrefix + text, level);
}

bool isIpv4Literal(QStringView text)
{
    // The scan's own test: four groups of 1 to 3 digits, whatever their value, so that "999.1.1.1" is
    // not taken for a name either.
    int groups = 0;
    // Digits in the group being read. It must be above zero at each dot and at the end, so
    // "1..2.3" and "1.2.3." both fail.
    int digits = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (digits == 0)
                return false;
            ++groups;
            digits = 0;
        } else if (c.isDigit() && c.unicode() < 128) {
            if (++digits > 3)
                return false;
        } else {
            return false;
        }
    }
    // Three dots were counted and the fourth group has no dot after it, so its digits are checked
    // here.
    return groups == 3 && digits > 0;
}

// A scanned value worth looking up: not an IPv4 literal, and not an IPv6 literal (a colon in a value of
// six or more characters).
bool keepScannedName(const QString &value)
{
    if (value.isEmpty() || isIpv4Literal(value))
        return false;
    // A short value with a colon, such as "::1", stays in the list. It costs no lookup later,
    // because isPinnableHostName refuses the colon.
    return !value.contains(QLatin1Char(':')) || value.size() < 6;
}

// The list keeps the order of first appearance and the set answers the duplicate test. Both must
// start out empty together and be filled only through here, or a name could be dropped or doubled.
void appendOnce(QStringList &names, QSet<QString> &seen, const QString &name)
{
    if (!seen.contains(name)) {
        seen.insert(name);
        names.append(name);
    }
}

bool startsWithCaseless(const QString &text, QLatin1StringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// The text after the first occurrence of `key`, trimmed; none when the key is absent.
std::optional<QString> valueAfter(const QString &line, QLatin1StringView key)
{
    // The match is case-sensitive and takes in the colon, so a key written with a space before its
    // colon is not found.
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return std::nullopt;
    return line.mid(at + key.size()).trimmed();
}

// The first A record's address in a JSON answer; records whose data is not an IPv4 address are passed
// over.
std::optional<QString> firstARecord(const QByteArray &body)
{
    const campus::Json document = jsontext::parse(body);
    if (!document.is_object())
        return std::nullopt;
    const auto answers = document.find("Answer");
    if (answers == document.end() || !answers->is_array())
        return std::nullopt;
    // A name that is an alias is answered with CNAME records beside the address, so the first
    // record is not always the wanted one and the loop goes on to the first usable A record.
    for (const campus::Json &record : *answers) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        const auto data = record.find("data");
        // Both fields must be present before either iterator is read below.
        if (type == record.end() || data == record.end())
            continue;
        // The type is accepted as a number or as text, so {"type": 1} and {"type": "1"} both count
        // as an A record.
        const bool isA = (type->is_number_integer() && type->get<qint64>() == 1) ||
                         (type->is_string() && type->get<std::string>() == "1");
        if (!isA)
            continue;
        // Data that is not text is dumped to its JSON form, which then has to pass the same
        // address test; a bare 12 becomes "12" and is passed over.
        const QString address = data->is_string() ? QString::fromStdString(data->get<std::string>())
                                                  : QString::fromStdString(data->dump());
        if (campus::isPinnableAddress(address))
            return address;
    }
    return std::nullopt;
}

// One name's race over the resolvers: the first answer settles it; what the others still reply is not
// counted.
//
// The losing requests are left to end on their own, within the lookup bounds, rather than aborted. The
// network layer re-sends a request whose connection the server closed before answering; aborting one
// while its connection is opened again for that re-send leaves that connection slot to the resolver
// unusable for good, and with the shared lookup client a few such aborts leave a resolver no slot at
// all: every later request to it then waits, unsent, for its bound.
struct LookupRace
{
    Completer<std::optional<QString>> result;
    // Must be set to the number of requests before the first of them can finish. A miss settles
    // the race only when `finished` equals it, so a wrong total would leave the waiting lookup
    // without a result.
    int total = 0;
    int finished = 0;
    bool done = false;

    // Completes `result` exactly once: at the first address, or with none when the last request
    // also came back without one. With 4 resolvers, three misses leave the race open and the
    // fourth ends it; an address in second place ends it at once, and the two later calls return
    // at `done`.
    void finish(std::optional<QString> answer)
    {
        if (done)
            return;
        ++finished;
        if (answer) {
            done = true;
            result.complete(std::move(answer));
        } else if (finished == total) {
            done = true;
            result.complete(std::optional<QString>());
        }
    }
};

// Asks one resolver and reports to the race. The race is held by shared pointer because a losing
// request can outlast the queryDomainIp call that started it.
QCoro::Task<> askResolver(std::shared_ptr<LookupRace> race, QUrl url)
{
    // Stays empty on a network error, a status other than 200, an unreadable body or a body
    // without an A record; the race treats them all alike, as a miss.
    std::optional<QString> answer;
    try {
        HttpExchangeRequest request;
        request.url = std::move(url);
        request.headers = {{"Accept", "application/dns-json"}};
        const std::chrono::milliseconds bound = campus::services().lookupTimeout;
        request.connectTimeout = bound;
        request.sendTimeout = bound;
        request.receiveTimeout = bound;
        request.maxBytes = 256 * 1024;
        request.maxRedirects = campus::lookupMaxRedirects;
        request.acceptStatus = acceptAnyStatus;
        auto exchanging = httpExchange(campus::services().client(), std::move(request));
        const HttpResponse response = co_await std::move(exchanging);
        // The name was settled while this request was under way, so its body is not worth parsing.
        if (race->done)
            co_return;
        if (response.statusCode == 200)
            answer = firstARecord(response.body);
    } catch (...) {
    }
    // Reached after an exception too. A failed request has to be counted, or `finished` would
    // never reach `total` and the lookup would wait for good.
    race->finish(std::move(answer));
}

} // namespace

std::optional<QString> campusOperatorSubnet(CampusOperator line)
{
    switch (line) {
    case CampusOperator::automatic:
        return std::nullopt;
    case CampusOperator::telecom:
        return QStringLiteral("202.96.128.0/24");
    case CampusOperator::unicom:
        return QStringLiteral("123.123.123.0/24");
    case CampusOperator::mobile:
        return QStringLiteral("211.136.192.0/24");
    }
    // Only a value outside the enumerators gets here. The switch has no default, so a compiler can
    // warn when a new line is added without a subnet.
    return std::nullopt;
}

QString campusOperatorLabel(CampusOperator line)
{
    const AppLocalizations &texts = appLocalizations();
    switch (line) {
    case CampusOperator::automatic:
        return texts.campusOperatorAuto();
    case CampusOperator::telecom:
        return texts.campusOperatorTelecom();
    case CampusOperator::unicom:
        return texts.campusOperatorUnicom();
    case CampusOperator::mobile:
        return texts.campusOperatorMobile();
    }
    return QString();
}

namespace campus {

bool isPinnableAddress(QStringView text)
{
    // The split keeps empty parts, so "1..2.3" has four parts and fails on the empty one, while
    // "1.2.3.4." has five and fails on the count.
    const QList<QStringView> parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        // A leading zero reads as octal to some parsers; the core refuses it.
        if (part.size() > 1 && part.front() == QLatin1Char('0'))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        // By now the part is 1 to 3 plain digits, so the conversion can neither fail nor overflow
        // and only the range is left to test.
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool isPinnableHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    // A leading, trailing or doubled dot gives an empty label, so a fully qualified "a.com." is
    // refused, as is a name with an underscore.
    for (const QStringView label : text.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (const QChar c : label) {
            const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                 (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                 (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            if (!allowed)
                return false;
        }
    }
    return true;
}

TextMap parseCampusHosts(const QStringList &entries)
{
    TextMap hosts;
    for (const QString &entry : entries) {
        if (entry.trimmed().isEmpty())
            continue;
        // Splitting at every single space makes the shape strict: two spaces between address and
        // name, or one in front, give three parts and the entry is skipped.
        const QStringList parts = entry.split(QLatin1Char(' '));
        if (parts.size() != 2)
            continue;
        const QString &address = parts[0];
        const QString &name = parts[1];
        if (isPinnableAddress(address) && isPinnableHostName(name))
            hosts.insert(name, address);
    }
    return hosts;
}

// For a quoted value the text between the quotes counts, so `"a.com", port: 443` gives a.com; a
// bare value ends at the first separator, so `a.com, port: 443}` gives the same. An opening quote
// without a partner stays in the result, and isPinnableHostName refuses such a name later.
QString cleanServerString(const QString &value)
{
    QString text = value.trimmed();
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    if (first == QLatin1Char('"') || first == QLatin1Char('\'')) {
        const qsizetype close = text.indexOf(first, 1);
        if (close > 0)
            text = text.mid(1, close - 1);
        return text.trimmed();
    }
    // Whatever follows the value on a flow-style line: further keys, the mapping's or list's end, a comment.
    qsizetype cut = text.size();
    // Starts at 1, so the first character is never a cut point and a bare value that is not empty
    // stays so.
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('#') || c == QLatin1Char('}') ||
            c == QLatin1Char(']')) {
            cut = i;
            break;
        }
    }
    return text.left(cut).trimmed();
}

// Takes `{"server": "a.com", "port": 443}` to a.com by way of the rest of the line after the key.
// The double-quoted key is tried first, the single-quoted one only when that is absent.
std::optional<QString> extractJsonStyleServerValue(const QString &line)
{
    std::optional<QString> rest = valueAfter(line, QLatin1StringView("\"server\":"));
    if (!rest)
        rest = valueAfter(line, QLatin1StringView("'server':"));
    if (!rest || rest->isEmpty())
        return std::nullopt;
    QString value = *rest;
    const QChar first = value.front();
    if (first == QLatin1Char('"') || first == QLatin1Char('\'')) {
        const qsizetype close = value.indexOf(first, 1);
        if (close > 0) {
            value = value.mid(1, close - 1).trimmed();
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
    }
    // No closing quote was found, or there was none to begin with, so the value runs to the next
    // comma or bracket. Spaces and "#" are not cut here; parseDomainsFromYaml passes the result
    // through cleanServerString, which does that.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            value.truncate(i);
            break;
        }
    }
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// A line scan rather than a YAML parse, so a profile that a strict parser would reject can still
// yield names. Nothing is collected before the proxy list begins, which keeps out server keys of
// earlier sections.
QStringList parseDomainsFromYaml(const QString &text)
{
    QStringList names;
    QSet<QString> seen;
    bool inProxyList = false;
    const QLatin1StringView plainKey("server:");
    const QLatin1StringView assignKey("server =");
    for (const QStringView lineView : QStringView(text).split(QLatin1Char('\n'))) {
        const QString line = lineView.toString();
        // Trimming also drops the "\r" of Windows line ends. The untrimmed line is still needed
        // below, where its indentation tells a top-level key from a nested one.
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1StringView("proxies:")) || startsWithCaseless(t, QLatin1StringView("proxy:"))) {
            inProxyList = true;
            continue;
        }
        // For example, `rules:` in the first column ends the scan, while `proxy-groups:`, an
        // unindented `- name: x`, a comment and any indented line let it go on.
        if (inProxyList && !t.isEmpty()) {
            // A new top-level key ends the list; the sections of proxy groups and proxy providers, whose
            // keys begin with "proxy", do not.
            const bool topLevel = !line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('\t'));
            if (topLevel && !t.startsWith(QLatin1Char('#')) && !t.startsWith(QLatin1Char('-')) &&
                t.contains(QLatin1Char(':')) && !startsWithCaseless(t, QLatin1StringView("proxy")))
                break;
        }
        if (!inProxyList)
            continue;

        std::optional<QString> value;
        // The unquoted key is tested first. A quoted key does not match it, as the closing quote
        // stands between the word and the colon, and so falls through to the next branch. When the
        // key occurs twice on one line, only the text up to the second is taken.
        if (const qsizetype at = t.indexOf(plainKey); at >= 0) {
            const qsizetype from = at + plainKey.size();
            const qsizetype next = t.indexOf(plainKey, from);
            value = t.mid(from, next < 0 ? -1 : next - from).trimmed();
        } else if (t.contains(QLatin1StringView("\"server\":")) || t.contains(QLatin1StringView("'server':"))) {
            value = extractJsonStyleServerValue(t);
        } else if (const qsizetype at = t.indexOf(assignKey); at >= 0) {
            const qsizetype from = at + assignKey.size();
            const qsizetype next = t.indexOf(assignKey, from);
            value = t.mid(from, next < 0 ? -1 : next - from).trimmed();
        }
        if (!value || value->isEmpty())
            continue;
        const QString name = cleanServerString(*value);
        if (keepScannedName(name))
            appendOnce(names, seen, name);
    }
    return names;
}

// Applies the same cleaning and filtering as the text scan, so both sources give names of the same
// form. Entries without a text "server" are passed over, not treated as an error.
QStringList domainsFromCoreConfig(const Json &config)
{
    QStringList names;
    QSet<QString> seen;
    if (!config.is_object())
        return names;
    const auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array())
        return names;
    for (const Json &proxy : *proxies) {
        if (!proxy.is_object())
            continue;
        const auto server = proxy.find("server");
        if (server == proxy.end() || !server->is_string())
            continue;
        const QString value = QString::fromStdString(server->get<std::string>());
        if (value.isEmpty())
            continue;
        const QString name = cleanServerString(value);
        if (keepScannedName(name))
            appendOnce(names, seen, name);
    }
    return names;
}

// Items that are not text, or are blank, are skipped one by one, so one bad item does not lose the
// rest of the record.
QSet<QString> readManagedKeys(const std::optional<QString> &stored)
{
    QSet<QString> keys;
    if (!stored || stored->trimmed().isEmpty())
        return keys;
    const Json document = jsontext::parse(*stored);
    if (!document.is_array())
        return keys;
    for (const Json &item : document) {
        if (!item.is_string())
            continue;
        const QString name = QString::fromStdString(item.get<std::string>()).trimmed();
        if (!name.isEmpty())
            keys.insert(name);
    }
    return keys;
}

TextMap readReplacedHosts(const std::optional<QString> &stored)
{
    TextMap values;
    if (!stored || stored->trimmed().isEmpty())
        return values;
    const Json document = jsontext::parse(*stored);
    if (!document.is_object())
        return values;
    for (const auto &[name, value] : document.items()) {
        if (value.is_string())
            values.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
    }
    return values;
}

// Example: the table is x=1, y=2, z=3, the last write pinned x and y and had replaced x=9, and the
// new entries are y=5, z=6. x goes back to 9; y becomes 5 with nothing recorded, as the user had
// no value for it; z becomes 6 and its 3 is recorded. The result is x=9, y=5, z=6, pinned y and z,
// replaced z=3.
HostsWrite pinHosts(const TextMap &current, const QSet<QString> &managed, const TextMap &replaced,
                    const TextMap &entries)
{
    HostsWrite write;
    write.hosts = current;
    // Names pinned before and not pinned now go back to what the user had, or away.
    for (const QString &name : current.keys()) {
        // Names that were not pinned are the user's and stay as they are; names pinned again are
        // left to the second loop. As the loop walks the current table, a pinned name that has
        // since been deleted there is not brought back.
        if (!managed.contains(name) || entries.contains(name))
            continue;
        if (const std::optional<QString> own = replaced.value(name))
            write.hosts.insert(name, *own);
        else
            write.hosts.remove(name);
    }
    for (const auto &[name, address] : entries) {
        // What the user had under the name: recorded before when it was pinned already, else in the table.
        const std::optional<QString> own = managed.contains(name) ? replaced.value(name) : current.value(name);
        // For a name pinned before, the table holds the earlier pin. Recording that as the user's
        // value would put a stale address in place of his own when the mode is turned off, hence
        // the choice of source above.
        if (own)
            write.replaced.insert(name, *own);
        write.hosts.insert(name, address);
        write.managed.append(name);
    }
    return write;
}

TextMap userHosts(const TextMap &current, const QSet<QString> &managed, const TextMap &replaced)
{
    // With no entries to pin, only the first loop of pinHosts has work to do, and it undoes every
    // recorded pin.
    return pinHosts(current, managed, replaced, TextMap()).hosts;
}

Services &services()
{
    // Built at the first call and kept, so the reference stays valid. The lambdas capture nothing
    // and look up their controllers when called, not when this is built.
    static Services instance{
        .resolvers = {QStringLiteral(MORVANE_CAMPUS_DOH_0), QStringLiteral(MORVANE_CAMPUS_DOH_1),
                      QStringLiteral(MORVANE_CAMPUS_DOH_2), QStringLiteral(MORVANE_CAMPUS_DOH_3)},
        .client = []() -> QNetworkAccessManager & {
            // One client for the program's life, so lookups reuse their connections; it goes with the
            // application object.
            static QNetworkAccessManager *client =
                VantorHttpOverrides::createHttpClient(QCoreApplication::instance());
            return *client;
        },
        .remoteConfig = []() -> QCoro::Task<RemoteConfig> {
            if (const std::optional<RemoteConfig> &held = currentRemoteConfig())
                co_return *held;
            auto fetching = configService().fetchConfig();
            co_return co_await std::move(fetching);
        },
        .coreConfig = [](qint64 profileId) -> QCoro::Task<Json> {
            auto getting = coreController().getConfig(profileId);
            co_return co_await std::move(getting);
        },
        .restartCore = [](store::Store &store) -> QCoro::Task<> {
            auto restarting = store.read(coreActionProvider).restartCore();
            co_await std::move(restarting);
        },
        .updateProfile = [](store::Store &store, Profile profile) -> QCoro::Task<> {
            auto updating = store.read(profilesActionProvider).updateProfile(std::move(profile));
            co_await std::move(updating);
        },
    };
    return servicesOverride ? *servicesOverride : instance;
}

ServicesOverride::ServicesOverride(Services replacement)
    : m_replacement(std::move(replacement)), m_previous(servicesOverride)
{
    servicesOverride = &m_replacement;
}

ServicesOverride::~ServicesOverride()
{
    servicesOverride = m_previous;
}

// Starts one request per resolver and waits for the race they share. A blank name or an empty
// resolver list gives none without any request; with no resolver there would be nobody to settle
// the race.
QCoro::Task<std::optional<QString>> queryDomainIp(QString name, std::optional<QString> subnet)
{
    name = name.trimmed();
    const QStringList resolvers = services().resolvers;
    if (name.isEmpty() || resolvers.isEmpty())
        co_return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
    if (subnet && !subnet->isEmpty())
        query.addQueryItem(QStringLiteral("edns_client_subnet"), *subnet);

    // Shared with every request, since losing ones still call finish() after this function has
    // returned.
    auto race = std::make_shared<LookupRace>();
    race->total = int(resolvers.size());
    // Kept until the race is settled; a losing request that is still under way finishes on its own.
    std::vector<QCoro::Task<>> asking;
    for (const QString &resolver : resolvers) {
        QUrl url(resolver);
        url.setQuery(query);
        asking.push_back(askResolver(race, std::move(url)));
    }
    const std::optional<QString> address = co_await race->result;
    co_return address;
}

// Names are taken five at a time: 12 names make batches of 5, 5 and 2, each starting when the one
// before has settled. With 4 resolvers that keeps the racing lookups to 20 requests per batch.
// Names without an address are simply missing from the result.
QCoro::Task<TextMap> buildHostsFromDomains(QStringList names, std::optional<QString> subnet)
{
    TextMap hosts;
    for (qsizetype start = 0; start < names.size(); start += lookupBatchSize) {
        const QStringList batch = names.mid(start, lookupBatchSize);
        std::vector<QCoro::Task<std::optional<QString>>> lookups;
        // Each task starts running when it is called, so the whole batch is under way before the
        // first is awaited. A refused name still gets a task that gives none, which keeps
        // lookups[i] in step with batch[i].
        for (const QString &name : batch) {
            // A name the hosts table could not carry is not worth a lookup.
            if (isPinnableHostName(name))
                lookups.push_back(queryDomainIp(name, subnet));
            else
                lookups.push_back([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }());
        }
        for (qsizetype i = 0; i < batch.size(); ++i) {
            std::optional<QString> address;
            // A lookup that throws costs only its own name; the rest of the batch is still
            // collected.
            try {
                address = co_await std::move(lookups[std::size_t(i)]);
            } catch (...) {
            }
            if (address && !address->isEmpty())
                hosts.insert(batch[i], *address);
        }
    }
    co_return hosts;
}

namespace {

std::optional<Profile> currentProfile(store::Store &store)
{
    return ProfilesExt::getProfile(store.read(profilesProvider), store.read(currentProfileIdProvider));
}

// Gives an empty list when there is no current profile or the core cannot deliver its parse, so
// the caller sees "no names" and not an exception.
QCoro::Task<QStringList> domainsFromCore(store::Store &store)
{
    const std::optional<qint64> id = store.read(currentProfileIdProvider);
    if (!id)
        co_return QStringList();
    try {
        auto getting = services().coreConfig(*id);
        const Json config = co_await std::move(getting);
        co_return domainsFromCoreConfig(config);
    } catch (const std::exception &error) {
        log(QStringLiteral("从核心读取节点失败: ") + QString::fromUtf8(error.what()), LogLevel::warning);
    } catch (...) {
    }
    co_return QStringList();
}

// The entries to pin now: the remote configuration's list, else the current profile's names resolved.
// No hosts when there is nothing to pin; `failure` says why when turning on has to tell the user.
struct Entries
{
    TextMap hosts;
    std::optional<QString> failure;
};

// An exception while fetching the remote configuration is not caught here; it reaches the caller
// before anything has been written.
QCoro::Task<Entries> computeEntries(store::Store &store)
{
    auto fetching = services().remoteConfig();
    const RemoteConfig config = co_await std::move(fetching);
    // Read once, before the lookups, so all names of one run are resolved for the same line even
    // if the user picks another meanwhile.
    const std::optional<QString> subnet = campusOperatorSubnet(store.read(campusOperatorProvider));
    Entries entries{.hosts = parseCampusHosts(config.campusHosts), .failure = std::nullopt};
    // One valid remote entry is enough to skip the profile and its lookups. Without a current
    // profile the result is empty and carries no failure; enableCampusNetwork then supplies its
    // own text.
    if (!entries.hosts.isEmpty() || !currentProfile(store))
        co_return entries;
    auto extracting = extractServerDomainsFromProfile(store);
    const QStringList names = co_await std::move(extracting);
    if (names.isEmpty()) {
        entries.failure = appLocalizations().failedToExtractDomain();
        co_return entries;
    }
    auto resolving = buildHostsFromDomains(names, subnet);
    entries.hosts = co_await std::move(resolving);
    log(QStringLiteral("解析完成: %1/%2").arg(entries.hosts.size()).arg(names.size()));
    // Some names may fail as long as one resolves; only a run without a single address counts as a
    // failure.
    if (entries.hosts.isEmpty())
        entries.failure = appLocalizations().domainIpResolutionFailed();
    co_return entries;
}

// No value removes the key, so an empty record and one never written look the same to readRecord.
QCoro::Task<> storeRecord(const char *key, std::optional<Json> value)
{
    if (value) {
        auto writing = preferences().setString(QString::fromLatin1(key), QString::fromStdString(value->dump()));
        co_await std::move(writing);
    } else {
        auto removing = preferences().remove(QString::fromLatin1(key));
        co_await std::move(removing);
    }
}

struct Record
{
    QSet<QString> managed;
    TextMap replaced;
};

QCoro::Task<Record> readRecord()
{
    auto readingManaged = preferences().getString(QString::fromLatin1(managedHostsKey));
    const std::optional<QString> managed = co_await std::move(readingManaged);
    auto readingReplaced = preferences().getString(QString::fromLatin1(replacedHostsKey));
    const std::optional<QString> replaced = co_await std::move(readingReplaced);
    co_return Record{.managed = readManagedKeys(managed), .replaced = readReplacedHosts(replaced)};
}

// Records what a write pins before the table changes, so no pinned name can go unrecorded.
QCoro::Task<> recordWrite(const HostsWrite &write)
{
    std::optional<Json> managed;
    if (!write.managed.isEmpty()) {
        managed = Json::array();
        for (const QString &name : write.managed)
            managed->push_back(name.toStdString());
    }
    auto storingManaged = storeRecord(managedHostsKey, managed);
    co_await std::move(storingManaged);
    std::optional<Json> replaced;
    if (!write.replaced.isEmpty())
        replaced = toJson(write.replaced);
    auto storingReplaced = storeRecord(replacedHostsKey, replaced);
    co_await std::move(storingReplaced);
}

// isModeOn needs both switches, so they are set together here with no await between them, and
// other coroutines do not run with only one changed.
void writeMode(store::Store &store, const TextMap &hosts, bool on)
{
    store.notifier(patchClashConfigProvider).update([&hosts, on](ClashConfig config) {
        config.hosts = hosts;
        config.dns.useHosts = on;
        return config;
    });
    store.notifier(overrideDnsProvider).setValue(on);
}

} // namespace

// The stored file is read first. A missing, unreadable or blank file, or one in which the scan
// finds no name, leads to the core's parse instead, so a file problem alone does not fail the
// caller.
QCoro::Task<QStringList> extractServerDomainsFromProfile(store::Store &store)
{
    if (const std::optional<Profile> profile = currentProfile(store)) {
        try {
            QFile file(ProfileExtension::getFile(*profile, false));
            if (file.exists() && file.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(file.readAll());
                if (!text.trimmed().isEmpty()) {
                    const QStringList names = parseDomainsFromYaml(text);
                    if (!names.isEmpty())
                        co_return names;
                }
            }
        } catch (...) {
        }
    }
    auto asking = domainsFromCore(store);
    co_return co_await std::move(asking);
}

bool isModeOn(store::Store &store)
{
    return store.read(patchClashConfigProvider).dns.useHosts && store.read(overrideDnsProvider);
}

// Everything that can leave nothing to pin is settled first and throws while the table, record and
// switches are still untouched. Calling it with the mode already on is allowed for: pinHosts uses
// the record to tell earlier pins from the user's values.
QCoro::Task<> enableCampusNetwork(store::Store &store)
{
    auto computing = computeEntries(store);
    const Entries entries = co_await std::move(computing);
    if (entries.failure)
        throw std::runtime_error(entries.failure->toStdString());
    if (entries.hosts.isEmpty())
        throw std::runtime_error(appLocalizations().noFoundSubscription().toStdString());

    auto reading = readRecord();
    const Record record = co_await std::move(reading);
    // The table is read now and not before the lookups, so changes the user made while they ran
    // are kept.
    const HostsWrite write =
        pinHosts(store.read(patchClashConfigProvider).hosts, record.managed, record.replaced, entries.hosts);
    auto recording = recordWrite(write);
    co_await std::move(recording);
    writeMode(store, write.hosts, true);
    log(QStringLiteral("已开启, 固定 %1 个域名").arg(write.managed.size()));

    // The core has to restart to work with the new table. Table and switches are already written
    // by then, so an exception from the restart reaches the caller with the mode on.
    auto restarting = services().restartCore(store);
    co_await std::move(restarting);

    // Read afresh, as the current profile may have changed during the lookups and the restart. A
    // profile without a URL has nothing to download.
    const std::optional<Profile> profile = currentProfile(store);
    if (profile && !profile->url.isEmpty()) {
        try {
            auto updating = services().updateProfile(store, *profile);
            co_await std::move(updating);
        } catch (...) {
            // The profile is downloaded again only to pick the new addresses up sooner.
        }
    }
}

// Without a record, as when the two switches were turned on elsewhere, the table stays as it is
// and only the switches go off.
QCoro::Task<> disableCampusNetwork(store::Store &store)
{
    auto reading = readRecord();
    const Record record = co_await std::move(reading);
    const TextMap hosts = userHosts(store.read(patchClashConfigProvider).hosts, record.managed, record.replaced);
    // The table is restored before the record is dropped. In the other order, a stop in between
    // would leave pins that nothing marks as such, and they would pass for the user's own entries.
    // With this order a second run on the old record gives the same table again.
    writeMode(store, hosts, false);
    auto forgettingManaged = storeRecord(managedHostsKey, std::nullopt);
    co_await std::move(forgettingManaged);
    auto forgettingReplaced = storeRecord(replacedHostsKey, std::nullopt);
    co_await std::move(forgettingReplaced);
    log(QStringLiteral("已关闭"));

    auto restarting = services().restartCore(store);
    co_await std::move(restarting);
}

QCoro::Task<bool> refreshHostsIfEnabled(store::Store &store)
{
    // Checked before any work, so with the mode off a download costs no lookups.
    if (!isModeOn(store))
        co_return false;
    auto computing = computeEntries(store);
    // `failure` is not looked at here: with no new addresses the earlier pins simply stay in
    // place, without a message.
    const Entries entries = co_await std::move(computing);
    // The user may have turned the mode off while the names were looked up.
    if (entries.hosts.isEmpty() || !isModeOn(store))
        co_return false;

    auto reading = readRecord();
    const Record record = co_await std::move(reading);
    const TextMap current = store.read(patchClashConfigProvider).hosts;
    // Names pinned earlier but absent from the new entries lose their pin here and go back to the
    // user's value, if he had one.
    const HostsWrite write = pinHosts(current, record.managed, record.replaced, entries.hosts);
    // An unchanged table needs no core restart. The mode is tested once more because reading the
    // record was another wait in which the user could turn it off, and writeMode below would turn
    // it on again.
    if (write.hosts == current || !isModeOn(store))
        co_return false;
    auto recording = recordWrite(write);
    co_await std::move(recording);
    writeMode(store, write.hosts, true);
    log(QStringLiteral("已刷新, 固定 %1 个域名").arg(write.managed.size()));

    auto restarting = services().restartCore(store);
    co_await std::move(restarting);
    co_return true;
}

} // namespace campus
