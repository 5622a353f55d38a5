/*
 * Provides the program's general helpers: masking of hosts, addresses, URLs and e-mails in text,
 * random ids, labels and times, download file names, version comparison and the choice of a local
 * IP address. Masking is a chain of passes, each taking the previous pass's text and using a
 * Rewriter to copy it only when something changes. The scanners work on raw UTF-16 units and
 * report a match by its end position, or -1. The remaining helpers are mostly independent
 * functions, backed by small parsers in the unnamed namespace.
 */
#include "common/utils.h"

#include "common/date_time_ext.h"

#include <QCoro/QCoroFuture>
#include <QNetworkInterface>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------------------------------
// Character classes. The masking rules were written as JavaScript-flavoured regular expressions, where
// \d, \w and \b are ASCII-only and \s is the ECMAScript white-space set; the scanners below keep those
// exact classes so the results match the patterns character for character.

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAlnum(char16_t c)
{
    return isDigit(c) || isLetter(c);
}

bool isWord(char16_t c)
{
    return isAlnum(c) || c == u'_';
}

bool isHex(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isJsSpace(char16_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

const QString kMask = QStringLiteral("****");

// Copies the source lazily: a line without anything to mask is returned as the same shared string.
class Rewriter
{
  public:
    explicit Rewriter(const QString &source) : m_source(source) {}

    // Replaces the half-open range [from, to). Calls must go from left to right without overlap,
    // because the text between the previous `to` and this `from` is copied here.
    void replace(qsizetype from, qsizetype to, QStringView with)
    {
        if (!m_changed) {
            m_out.reserve(m_source.size() + 16);
            m_changed = true;
        }
        m_out.append(QStringView(m_source).mid(m_copied, from - m_copied));
        m_out.append(with);
        m_copied = to;
    }

    QString finish()
    {
        if (!m_changed)
            return m_source;
        m_out.append(QStringView(m_source).mid(m_copied));
        // The buffer is moved out, so finish() may be called once per Rewriter.
        return std::move(m_out);
    }

  private:
    // Held by reference: the source text must outlive the Rewriter and stay unchanged.
    const QString &m_source;
    QString m_out;
    qsizetype m_copied = 0;
    bool m_changed = false;
};

// Skips at least one white-space character; returns the position after them, or -1 when there is none.
qsizetype skipSpaces(const char16_t *s, qsizetype n, qsizetype i)
{
    const qsizetype start = i;
    while (i < n && isJsSpace(s[i]))
        ++i;
    return i > start ? i : -1;
}

bool startsWithAt(const char16_t *s, qsizetype n, qsizetype i, std::u16string_view word)
{
    // The length is compared first, so the view is not built past the end of the text.
    return n - i >= qsizetype(word.size()) && std::u16string_view(s + i, word.size()) == word;
}

// A dotted host name as the resolver prints it: labels of letters, digits and inner hyphens joined by
// dots, at least two labels. Returns its end, or -1.
qsizetype scanResolverName(const char16_t *s, qsizetype n, qsizetype i)
{
    int labels = 0;
    qsizetype end = -1;
    while (i < n && isAlnum(s[i])) {
        qsizetype lastAlnum = i;
        qsizetype j = i;
        while (j < n && (isAlnum(s[j]) || s[j] == u'-')) {
            if (s[j] != u'-')
                lastAlnum = j;
            ++j;
        }
        // The end is set after the last letter or digit, so trailing hyphens stay outside the
        // name. In "a-.b" the character at `end` is a hyphen rather than a dot, the walk stops at
        // one label, and the result is -1.
        end = lastAlnum + 1;
        ++labels;
        if (end + 1 < n && s[end] == u'.' && isAlnum(s[end + 1]))
            i = end + 1;
        else
            break;
    }
    return labels >= 2 ? end : -1;
}

// Domains in the core's DNS lines: "[DNS] resolve <name>", "[DNS] <name> -->", "[DNS] cache hit <name>".
// (A "resolve <name> error" line is already covered by the first form.)
QString maskResolverNames(const QString &text)
{
    static constexpr std::u16string_view marker = u"[DNS]";
    if (!text.contains(QStringView(marker)))
        return text;
    // QChar is one UTF-16 unit, so the text can be read as char16_t directly. The pointer holds as
    // long as `text` is not modified, which is why replacements go to a separate buffer.
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype from = 0;
    while ((from = text.indexOf(QStringView(marker), from)) >= 0) {
        from += qsizetype(marker.size());
        const qsizetype q = skipSpaces(s, n, from);
        if (q < 0)
            continue;
        qsizetype nameStart = -1;
        qsizetype nameEnd = -1;
        if (startsWithAt(s, n, q, u"resolve")) {
            // 7 is the length of "resolve"; 5 and 3 below are those of "cache" and "hit".
            nameStart = skipSpaces(s, n, q + 7);
            if (nameStart >= 0)
                nameEnd = scanResolverName(s, n, nameStart);
        } else if (startsWithAt(s, n, q, u"cache")) {
            const qsizetype hit = skipSpaces(s, n, q + 5);
            if (hit >= 0 && startsWithAt(s, n, hit, u"hit")) {
                nameStart = skipSpaces(s, n, hit + 3);
                if (nameStart >= 0)
                    nameEnd = scanResolverName(s, n, nameStart);
            }
        }
        // Also reached when a keyword matched but no name followed. For "[DNS]
        // resolver.example.com -->" the first branch sees "resolve" with no space after it, and
        // the host is then found here by its arrow.
        if (nameEnd < 0) {
            nameStart = q;
            nameEnd = scanResolverName(s, n, q);
            if (nameEnd >= 0) {
                const qsizetype arrow = skipSpaces(s, n, nameEnd);
                if (arrow < 0 || !startsWithAt(s, n, arrow, u"-->"))
                    nameEnd = -1;
            }
        }
        if (nameEnd >= 0) {
            out.replace(nameStart, nameEnd, kMask);
            from = nameEnd;
        }
    }
    return out.finish();
}

// Reads up to three digits followed by `next` (or, for the last group, by a non-word character).
qsizetype scanIpv4Group(const char16_t *s, qsizetype n, qsizetype i, bool last)
{
    qsizetype j = i;
    while (j < n && isDigit(s[j]))
        ++j;
    // A fourth digit rejects the group. Values are not limited to 255 here, so 999 passes as a
    // group.
    if (j == i || j - i > 3)
        return -1;
    // The last group returns the position just after its digits, while the others return the one
    // after their dot, ready for the next group.
    if (last)
        return (j == n || !isWord(s[j])) ? j : -1;
    return (j < n && s[j] == u'.') ? j + 1 : -1;
}

int groupValue(QStringView group)
{
    int value = 0;
    for (QChar c : group)
        value = value * 10 + (c.unicode() - u'0');
    // Callers pass at most three digits, so the value stays at 999 or below and cannot overflow.
    return value;
}

bool isPrivateOrLocalIp(const char16_t *s, qsizetype start)
{
    // The caller must have matched four groups at `start`; the two loops have no length check and
    // rely on those dots being there.
    qsizetype dot = start;
    while (s[dot] != u'.')
        ++dot;
    const int first = groupValue(QStringView(s + start, dot - start));
    qsizetype dot2 = dot + 1;
    while (s[dot2] != u'.')
        ++dot2;
    const int second = groupValue(QStringView(s + dot + 1, dot2 - dot - 1));
    return first == 10 || first == 127 || (first == 172 && second >= 16 && second <= 31) ||
           (first == 192 && second == 168);
}

// Public IPv4 addresses keep their first group and last digit: 8.8.4.4 -> 8.***.***.*4.
QString maskIpv4(const QString &text)
{
    if (!text.contains(u'.'))
        return text;
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    for (qsizetype i = 0; i < n; ++i) {
        // An address may begin only at a digit that does not continue a word, which keeps the scan
        // from starting in the middle of a longer number.
        if (!isDigit(s[i]) || (i > 0 && isWord(s[i - 1])))
            continue;
        qsizetype j = i;
        for (int group = 0; group < 4 && j >= 0; ++group)
            j = scanIpv4Group(s, n, j, group == 3);
        if (j < 0)
            continue;
        if (isPrivateOrLocalIp(s, i)) {
            // Kept as it is, but still consumed: scanning resumes after it, not inside it.
            i = j - 1;
            continue;
        }
        qsizetype firstDot = i;
        while (s[firstDot] != u'.')
            ++firstDot;
        QString masked = QString::fromUtf16(s + i, firstDot - i);
        masked += QStringLiteral(".***.***.*");
        masked += QChar(s[j - 1]);
        out.replace(i, j, masked);
        i = j - 1;
    }
    return out.finish();
}

QString maskedIpv6(QStringView inside)
{
    const qsizetype colon = inside.indexOf(u':');
    if (colon < 0)
        return QStringLiteral("****:****:****:****");
    // Keeps what stands before the first colon, which may be nothing: "::1" becomes
    // ":****:****:****".
    return inside.left(colon).toString() + QStringLiteral(":****:****:****");
}

bool isIpv4Tail(QStringView text)
{
    // Empty parts are kept by the split, so "1..2.3" has four parts and fails on the empty one
    // below.
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return isDigit(c.unicode()); }))
            return false;
        // The size test above comes first and keeps groupValue within three digits.
        if (groupValue(part) > 255)
            return false;
    }
    return true;
}

// A textual IPv6 address: eight groups, or fewer with one "::"; the last group may be a dotted IPv4.
bool isIpv6Literal(QStringView text)
{
    const qsizetype gap = text.indexOf(u"::");
    // Searching from gap + 1 also finds an overlapping pair, so ":::1" is refused along with
    // "1::2::3".
    if (gap >= 0 && text.indexOf(u"::", gap + 1) >= 0)
        return false;
    int groups = 0;
    auto countGroups = [&groups](QStringView side, bool mayEndInIpv4) {
        // An empty side is valid because "::" may open or close the address, as in "::1".
        if (side.isEmpty())
            return true;
        const auto parts = side.split(u':');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QStringView part = parts[i];
            if (mayEndInIpv4 && i == parts.size() - 1 && part.contains(u'.')) {
                if (!isIpv4Tail(part))
                    return false;
                groups += 2;
                continue;
            }
            if (part.isEmpty() || part.size() > 4 ||
                !std::all_of(part.begin(), part.end(), [](QChar c) { return isHex(c.unicode()); }))
                return false;
            ++groups;
        }
        return true;
    };
    // Requiring exactly eight groups without "::" leaves clock times such as 12:34:56 alone. With
    // "::" at most seven may be written, since the gap stands for at least one.
    if (gap < 0)
        return countGroups(text, true) && groups == 8;
    return countGroups(text.left(gap), false) && countGroups(text.mid(gap + 2), true) && groups <= 7;
}

bool isIpv6RunChar(char16_t c)
{
    return isHex(c) || c == u':' || c == u'.';
}

// Bare IPv6 literals, masked like bracketed ones: 2001:db8::1 -> 2001:****:****:****.
QString maskBareIpv6(const QString &text)
{
    if (!text.contains(u':'))
        return text;
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    while (i < n) {
        if (!isIpv6RunChar(s[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && isIpv6RunChar(s[j]))
            ++j;
        qsizetype end = j;
        while (end > i && s[end - 1] == u'.') // a full stop ending a sentence
            --end;
        const QStringView run(s + i, end - i);
        // Only whole tokens: "x1::2" or "std::map" are not addresses. "::" alone names no host and turns up
        // in ordinary text far more often than as an address.
        const bool standalone = (i == 0 || !isWord(s[i - 1])) && (j == n || !isWord(s[j]));
        // `standalone` looks at the characters around the untrimmed run, while the literal test
        // gets the run without its closing full stops.
        if (standalone && run.contains(u':') &&
            std::any_of(run.begin(), run.end(), [](QChar c) { return isHex(c.unicode()); }) &&
            isIpv6Literal(run))
            out.replace(i, end, maskedIpv6(run));
        // The whole run is skipped whether or not it matched, so no part of a rejected run is
        // tried as an address.
        i = j;
    }
    return out.finish();
}

// "[inside]" with hex digits and colons: [2001:db8::1] -> [2001:****:****:****].
QString maskBracketedIpv6(const QString &text)
{
    if (!text.contains(u'['))
        return text;
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    while ((i = text.indexOf(u'[', i)) >= 0) {
        qsizetype j = i + 1;
        bool colon = false;
        while (j < n && (isHex(s[j]) || s[j] == u':')) {
            colon = colon || s[j] == u':';
            ++j;
        }
        // Looser than isIpv6Literal: any bracketed mix of hex digits and colons with at least one
        // colon matches. Full addresses have normally been masked by the bare pass already; this
        // one picks up forms it leaves, such as "[::]", which becomes "[:****:****:****]".
        if (j > i + 1 && j < n && s[j] == u']' && colon) {
            out.replace(i, j + 1,
                        QStringLiteral("[") + maskedIpv6(QStringView(s + i + 1, j - i - 1)) +
                            QStringLiteral("]"));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out.finish();
}

bool isUrlChar(char16_t c)
{
    // Stopping at a closing parenthesis or quote keeps the punctuation around a URL in the text.
    return !isJsSpace(c) && c != u'<' && c != u'>' && c != u'"' && c != u')';
}

char16_t lower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// http:// and https:// URLs in any letter case, up to white space or < > " ).
QString maskUrls(const QString &text)
{
    if (!text.contains(QStringLiteral("://")))
        return text;
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    for (qsizetype i = 0; i + 7 < n; ++i) {
        if (lower(s[i]) != u'h' || lower(s[i + 1]) != u't' || lower(s[i + 2]) != u't' ||
            lower(s[i + 3]) != u'p')
            continue;
        qsizetype j = i + 4;
        if (lower(s[j]) == u's' && startsWithAt(s, n, j + 1, u"://"))
            ++j;
        if (!startsWithAt(s, n, j, u"://"))
            continue;
        j += 3;
        const qsizetype bodyStart = j;
        while (j < n && isUrlChar(s[j]))
            ++j;
        // A scheme with nothing after it is left as it stands.
        if (j == bodyStart)
            continue;
        out.replace(i, j, kMask);
        i = j - 1;
    }
    return out.finish();
}

// A domain name starting at i (where a word starts): dotted labels ending in a top-level name of 2 to 63
// letters followed by a non-word character. The longest such name wins. Returns the end of the name, or
// -1 with `resume` set to the first later position that could still start one.
qsizetype matchDomainAt(const char16_t *s, qsizetype n, qsizetype i, qsizetype &resume)
{
    // Holds the position after each dot, where a top-level name could begin. The first 32 fit on
    // the stack; the vector takes over only for names with more labels.
    std::array<qsizetype, 32> inlineTops{};
    std::vector<qsizetype> moreTops;
    int count = 0;
    auto push = [&](qsizetype t) {
        if (count < int(inlineTops.size()))
            inlineTops[std::size_t(count)] = t;
        else
            moreTops.push_back(t);
        ++count;
    };
    auto topAt = [&](int k) {
        return k < int(inlineTops.size()) ? inlineTops[std::size_t(k)]
                                          : moreTops[std::size_t(k) - inlineTops.size()];
    };

    qsizetype pos = i;
    while (pos < n && isAlnum(s[pos])) {
        qsizetype j = pos;
        while (j < n && (isAlnum(s[j]) || s[j] == u'-'))
            ++j;
        // A label ending in a hyphen, or one without a dot behind it, ends the walk. What follows
        // the last dot is judged in the loop below.
        if (s[j - 1] == u'-' || j >= n || s[j] != u'.')
            break;
        push(j + 1);
        pos = j + 1;
    }
    // Going from the last dot backwards makes the longest name win. In "a.example.com1" the
    // candidate "com1" fails because a digit follows its letters; "example" is followed by a dot,
    // so the match is "a.example".
    for (int k = count - 1; k >= 0; --k) {
        const qsizetype t = topAt(k);
        qsizetype e = t;
        while (e < n && isLetter(s[e]))
            ++e;
        if (e - t >= 2 && e - t <= 63 && (e == n || !isWord(s[e])))
            return e;
    }
    // Any start inside the labels walked above would only retry the same top-level candidates.
    resume = count > 0 ? topAt(count - 1) : i + 1;
    return -1;
}

bool isMailLocalChar(char16_t c)
{
    // These are the characters accepted before the "@"; a character outside this set ends the user
    // part.
    return isAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

// Whole e-mail addresses: the user part says as much about the user as the domain does.
QString maskEmails(const QString &text)
{
    if (!text.contains(u'@'))
        return text;
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype done = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(u'@', at)) >= 0) {
        qsizetype start = at;
        // The walk back stops at `done`, the end of the previous match, so ranges given to the
        // Rewriter cannot overlap.
        while (start > done && isMailLocalChar(s[start - 1]))
            --start;
        qsizetype resume = 0;
        // Both sides must be present: at least one user character, and a domain with a dot.
        // "user@localhost" therefore stays. The `resume` value is not used here, as the search
        // goes on from the next "@".
        const qsizetype end =
            (start < at && at + 1 < n && isAlnum(s[at + 1])) ? matchDomainAt(s, n, at + 1, resume) : -1;
        if (end >= 0) {
            out.replace(start, end, kMask);
            done = end;
            at = end;
        } else {
            ++at;
        }
    }
    return out.finish();
}

bool isUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

bool isLower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool isTopLevelDomain(std::u16string_view name)
{
    // The included list must be sorted and in lower case, because the binary search below compares
    // lowered names byte by byte.
    static constexpr std::string_view names[] = {
#include "common/top_level_domains.inc"
    };
    std::string lowered;
    // Narrowing to char loses nothing here: the caller has already checked that the name holds
    // ASCII letters and digits.
    for (const char16_t c : name)
        lowered += char(lower(c));
    return std::binary_search(std::begin(names), std::end(names), std::string_view(lowered));
}

// "AppLifecycleState.resumed": a value's text form (type name, a dot, the value's name), not a host. Host
// labels are not written that way, and no top-level domain ends it.
bool isTypedValueName(const char16_t *s, qsizetype start, qsizetype end)
{
    const std::u16string_view name(s + start, std::size_t(end - start));
    const std::size_t dot = name.find(u'.');
    // Exactly one dot is allowed, and not in first place, so both type.front() and the split below
    // are well defined.
    if (dot == 0 || dot == std::u16string_view::npos || name.find(u'.', dot + 1) != std::u16string_view::npos)
        return false;
    const std::u16string_view type = name.substr(0, dot);
    const std::u16string_view value = name.substr(dot + 1);
    if (!isUpper(type.front()) || value.empty() || !isLower(value.front()))
        return false;
    // The type part needs a lower-case letter as well as its leading capital. "API.error" fails
    // this test and is masked like a host.
    if (!std::all_of(type.begin(), type.end(), isAlnum) || std::none_of(type.begin(), type.end(), isLower) ||
        !std::all_of(value.begin(), value.end(), isAlnum))
        return false;
    return !isTopLevelDomain(value);
}

// Where a local path starts at i: "/" (not "//", which names a host), "~/", "./" or "../", at the start of
// the text or after a character that cannot be part of a name or path.
bool startsLocalPath(const char16_t *s, qsizetype n, qsizetype i)
{
    if (i > 0 && (isWord(s[i - 1]) || s[i - 1] == u'/' || s[i - 1] == u'.' || s[i - 1] == u'~' ||
                  s[i - 1] == u'-' || s[i - 1] == u'*'))
        return false;
    if (s[i] == u'/')
        return i + 1 < n && s[i + 1] != u'/';
    if (s[i] == u'~' || s[i] == u'.') {
        qsizetype j = i + 1;
        // Accepts a second dot for "../". In ".../" the third dot stands where the slash is
        // needed, so no path starts there.
        if (s[i] == u'.' && j < n && s[j] == u'.')
            ++j;
        return j < n && s[j] == u'/';
    }
    return false;
}

// The end of a local path starting at i: the first white space or quote.
qsizetype localPathEnd(const char16_t *s, qsizetype n, qsizetype i)
{
    while (i < n && !isJsSpace(s[i]) && s[i] != u'"' && s[i] != u'\'' && s[i] != u'<' && s[i] != u'>' &&
           s[i] != u'`')
        ++i;
    return i;
}

// Any remaining dotted name with a letter top-level part: hosts, and file names such as config.yaml. The
// names inside a local path stay: they say where a file of this computer is, nothing of the user's traffic.
QString maskDomains(const QString &text)
{
    if (!text.contains(u'.'))
        return text;
    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    while (i < n) {
        // Tested before names, so "/home/u/config.yaml" is skipped whole while a bare
        // "config.yaml" goes on to be masked. The first character of a path is not one that ends
        // it, so the loop moves forward.
        if (startsLocalPath(s, n, i)) {
            i = localPathEnd(s, n, i);
            continue;
        }
        if (!isAlnum(s[i]) || (i > 0 && isWord(s[i - 1]))) {
            ++i;
            continue;
        }
        qsizetype resume = i + 1;
        const qsizetype end = matchDomainAt(s, n, i, resume);
        if (end >= 0) {
            // A typed value name is left unmasked but still stepped over, so its second part is
            // not tried as a new name.
            if (!isTypedValueName(s, i, end))
                out.replace(i, end, kMask);
            i = end;
        } else {
            i = std::max(resume, i + 1);
        }
    }
    return out.finish();
}

// ---------------------------------------------------------------------------------------------------

std::mt19937_64 &randomEngine()
{
    // One engine per thread, seeded on first use, so worker threads and the event loop can draw
    // numbers without a lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

int randomInt(int from, int to)
{
    // Both bounds are included.
    return std::uniform_int_distribution<int>(from, to)(randomEngine());
}

QString incrementDecimal(QStringView digits)
{
    // Works on the digits as text, so a number of any length can be raised without overflow.
    QString value = digits.toString();
    qsizetype zeros = 0;
    // Leading zeros go, but the last digit stays, so "0" still becomes "1".
    while (zeros < value.size() - 1 && value[zeros] == u'0')
        ++zeros;
    value.remove(0, zeros);
    qsizetype i = value.size() - 1;
    // The carry turns each closing 9 into 0. For "099" the zero is stripped, "99" becomes "00",
    // and the 1 put in front gives "100".
    while (i >= 0 && value[i] == u'9') {
        value[i] = u'0';
        --i;
    }
    if (i < 0)
        value.prepend(u'1');
    else
        value[i] = QChar(value[i].unicode() + 1);
    return value;
}

// One name and value pair. The value stays empty when the parameter has no "=".
struct HeaderParameter
{
    QString name; // lower case
    QString value;
};

// Parameters of a header value such as `attachment; filename="a;b.yaml"; filename*=UTF-8''a.yaml`.
QList<HeaderParameter> headerParameters(const QString &header)
{
    QList<HeaderParameter> parameters;
    const qsizetype n = header.size();
    // Whatever stands before the first semicolon is the header's main value and is skipped; a
    // header without one has no parameters.
    qsizetype i = header.indexOf(u';');
    if (i < 0)
        return parameters;
    ++i;
    while (i < n) {
        qsizetype j = i;
        while (j < n && header[j] != u'=' && header[j] != u';')
            ++j;
        HeaderParameter parameter{header.mid(i, j - i).trimmed().toLower(), {}};
        i = j;
        if (i < n && header[i] == u'=') {
            ++i;
            while (i < n && header[i].isSpace())
                ++i;
            if (i < n && header[i] == u'"') {
                // Inside quotes a semicolon is ordinary text and a backslash makes the next
                // character literal. A missing closing quote lets the value run to the end of the
                // header.
                for (++i; i < n && header[i] != u'"'; ++i) {
                    if (header[i] == u'\\' && i + 1 < n)
                        ++i;
                    parameter.value.append(header[i]);
                }
                // Text between the closing quote and the next semicolon is dropped.
                while (i < n && header[i] != u';')
                    ++i;
            } else {
                j = i;
                while (j < n && header[j] != u';')
                    ++j;
                parameter.value = header.mid(i, j - i).trimmed();
                i = j;
            }
        }
        // Stray semicolons give empty names, which are left out.
        if (!parameter.name.isEmpty())
            parameters.append(parameter);
        ++i; // past ';'
    }
    return parameters;
}

std::optional<QString> percentDecodeUtf8(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Percent-encoded text is plain ASCII, so any other character makes the whole value
        // invalid.
        if (c > 127)
            return std::nullopt;
        if (c != u'%') {
            bytes.append(char(c));
            continue;
        }
        // An escape that is cut short or not hexadecimal rejects the text rather than being copied
        // as it is.
        if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) || !isHex(text[i + 2].unicode()))
            return std::nullopt;
        bytes.append(char(text.mid(i + 1, 2).toUInt(nullptr, 16)));
        i += 2;
    }
    // Bytes are collected first and decoded together because one character may span several
    // escapes: "%E4%BD%A0" is three bytes and one character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Only a plain base name may reach the file system: no folders, no dot names, no control characters.
std::optional<QString> safeBaseName(const QString &name)
{
    // Both kinds of slash count on every platform. "../../x.yaml" gives "x.yaml"; a name ending in
    // a slash leaves an empty base and is refused.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString base = name.mid(cut + 1);
    if (base.isEmpty() || base == u"." || base == u"..")
        return std::nullopt;
    for (QChar c : base) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return std::nullopt;
    }
    return base;
}

qint64 parseVersionPiece(QStringView piece)
{
    qsizetype i = 0;
    bool negative = false;
    if (!piece.isEmpty() && (piece[0] == u'+' || piece[0] == u'-')) {
        negative = piece[0] == u'-';
        ++i;
    }
    if (i == piece.size())
        throw std::invalid_argument("Invalid version number: " + piece.toString().toStdString());
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        // The limit is tested before multiplying, so value * 10 plus the digit cannot pass the
        // 64-bit maximum. A non-digit, as in "3-beta", throws as well.
        if (!isDigit(c) || value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            throw std::invalid_argument("Invalid version number: " + piece.toString().toStdString());
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

std::array<qint64, 4> versionParts(const QString &version)
{
    // "1.2.3+45" gives 1, 2, 3, 45 and "1.2" gives 1, 2, 0, 0. A fourth dotted piece or a second
    // "+" section is ignored. An empty version throws, since its first piece is empty.
    const auto sections = QStringView(version).split(u'+');
    const auto pieces = sections[0].split(u'.');
    std::array<qint64, 4> parts{};
    parts[0] = parseVersionPiece(pieces[0]);
    parts[1] = pieces.size() > 1 ? parseVersionPiece(pieces[1]) : 0;
    parts[2] = pieces.size() > 2 ? parseVersionPiece(pieces[2]) : 0;
    parts[3] = sections.size() > 1 ? parseVersionPiece(sections[1]) : 0;
    return parts;
}

QList<NetworkInterfaceInfo> listInterfaces()
{
    // Copies names and addresses into plain values, so the selection step can work on any list
    // without querying the system.
    QList<NetworkInterfaceInfo> result;
    for (const QNetworkInterface &networkInterface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceInfo info{networkInterface.name(), {}};
        for (const QNetworkAddressEntry &entry : networkInterface.addressEntries())
            info.addresses.append(entry.ip());
        result.append(info);
    }
    return result;
}

bool isIpv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

QString LocaleName::toString() const
{
    // Parts are joined as language, script, country, for example "zh_Hans_CN"; absent ones leave
    // no extra underscore.
    QString name = languageCode;
    if (scriptCode)
        name += u'_' + *scriptCode;
    if (countryCode)
        name += u'_' + *countryCode;
    return name;
}

QLocale LocaleName::toQLocale() const
{
    return QLocale(toString());
}

bool NetworkInterfaceExt::isWifi(const NetworkInterfaceInfo &networkInterface)
{
    const QString name = networkInterface.name.toLower();
    // "wlan" and "wi-fi" may stand anywhere in the name, so "wlan0" matches, while "en0" and
    // "eth0" must be the whole name.
    return name.contains(u"wlan") || name.contains(u"wi-fi") || name == u"en0" || name == u"eth0";
}

bool NetworkInterfaceExt::includesIPv4(const NetworkInterfaceInfo &networkInterface)
{
    return std::any_of(networkInterface.addresses.begin(), networkInterface.addresses.end(), isIpv4);
}

QString Utils::filterSensitiveDomains(const QString &text)
{
    QString result = maskResolverNames(text);
    result = maskBareIpv6(result);
    result = maskIpv4(result);
    result = maskBracketedIpv6(result);
    result = maskUrls(result);
    result = maskEmails(result);
    return maskDomains(result);
}

QString Utils::id()
{
    using namespace std::chrono;
    // The id is the time in microseconds followed by eight random letters, which tell apart ids
    // made within the same microsecond.
    QString text =
        QString::number(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    for (int i = 0; i < 8; ++i)
        text.append(QChar(u'a' + randomInt(0, 25)));
    return text;
}

QString Utils::uuidV4()
{
    std::array<quint8, 16> bytes{};
    const quint64 high = randomEngine()();
    const quint64 low = randomEngine()();
    for (int i = 0; i < 8; ++i) {
        bytes[std::size_t(i)] = quint8(high >> (8 * i));
        bytes[std::size_t(i + 8)] = quint8(low >> (8 * i));
    }
    // Sets the UUID version to 4 in the high half of byte 6. The next line sets the top bits of
    // byte 8 to 10, so the fourth group starts with 8, 9, a or b.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.append(u'-');
        text.append(QChar(hex[bytes[i] >> 4]));
        text.append(QChar(hex[bytes[i] & 0x0F]));
    }
    return text;
}

QString Utils::generateRandomString()
{
    static constexpr std::u16string_view ascii =
        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The length lies between 20 and 200, both included.
    const int length = 20 + randomInt(0, 180);
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        // Each position is a letter or digit, or a character from U+4E00 to U+9FA5, with equal
        // chance. All of these take one UTF-16 unit, so the text's size equals `length`.
        if (randomInt(0, 1) == 0)
            text.append(QChar(ascii[std::size_t(randomInt(0, int(ascii.size()) - 1))]));
        else
            text.append(QChar(char16_t(0x4E00 + randomInt(0, 0x9FA5 - 0x4E00))));
    }
    return text;
}

std::optional<LocaleName> Utils::getLocaleForString(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QStringList parts = name->split(u'_');
    switch (parts.size()) {
    case 1:
        return LocaleName{parts[0], std::nullopt, std::nullopt};
    case 2:
        // With two parts the second is taken as the country, not the script: "en_US" has no script
        // code.
        return LocaleName{parts[0], std::nullopt, parts[1]};
    case 3:
        return LocaleName{parts[0], parts[1], parts[2]};
    default:
        // Four or more parts are not a locale name this function knows.
        return std::nullopt;
    }
}

QString Utils::getTimeText(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds =
        u':' + getDateStringLast2((seconds / 60) % 60) + u':' + getDateStringLast2(seconds % 60);
    // From 24 hours on, days are split off: 90061000 ms is 90061 s, or 25 hours, shown as "1d
    // 01:01:01". Below that, 3661000 ms is "01:01:01". Fractions of a second are dropped.
    if (hours < 24)
        return getDateStringLast2(hours) + minutesAndSeconds;
    return QString::number(seconds / 86400) + QStringLiteral("d ") + getDateStringLast2(hours % 24) +
           minutesAndSeconds;
}

QString Utils::getDateStringLast2(qint64 n)
{
    // 7 becomes "07" and 42 becomes "042", cut to "42". Just the last two characters remain, so
    // callers pass values below 100.
    return (u'0' + QString::number(n)).right(2);
}

QString Utils::getOverwriteLabel(const QString &label)
{
    if (label.endsWith(u')')) {
        qsizetype open = label.size() - 2;
        while (open >= 0 && isDigit(label[open].unicode()))
            --open;
        // At least one digit is required between the parentheses: "a(9)" becomes "a(10)", but
        // "a()" becomes "a()(1)".
        if (open >= 0 && open < label.size() - 2 && label[open] == u'(') {
            const QStringView digits = QStringView(label).mid(open + 1, label.size() - open - 2);
            return label.left(open) + u'(' + incrementDecimal(digits) + u')';
        }
    }
    return label + QStringLiteral("(1)");
}

std::optional<QString> Utils::getFileNameForDisposition(const std::optional<QString> &header)
{
    if (!header)
        return std::nullopt;
    const QList<HeaderParameter> parameters = headerParameters(*header);
    // Names are matched in lower case and the first match wins. The returned pointer is into
    // `parameters`, which is not changed afterwards.
    auto find = [&parameters](QStringView name) -> const HeaderParameter * {
        for (const HeaderParameter &parameter : parameters) {
            if (parameter.name == name)
                return &parameter;
        }
        return nullptr;
    };
    // A broken or unusable extended name falls back to the plain one rather than failing the download.
    if (const HeaderParameter *extended = find(u"filename*")) {
        // The extended form puts the encoded name after two single quotes: "UTF-8''a%20b.yaml"
        // yields "a b.yaml". The charset in front is not consulted; the bytes are decoded as
        // UTF-8.
        const QStringList pieces = extended->value.split(QStringLiteral("''"));
        if (pieces.size() >= 2) {
            if (const std::optional<QString> decoded = percentDecodeUtf8(pieces[1])) {
                if (std::optional<QString> name = safeBaseName(*decoded))
                    return name;
            }
        }
    }
    if (const HeaderParameter *plain = find(u"filename"))
        return safeBaseName(plain->value);
    return std::nullopt;
}

QString Utils::getTrayIconPath(const std::optional<QString> &colorName)
{
    if (!colorName || *colorName == u"default")
        return QStringLiteral("assets/images/icon.png");
    return QStringLiteral("assets/images/icon_") + *colorName + QStringLiteral(".png");
}

QString Utils::logFile()
{
    return QStringLiteral("Morvane_") + DateTimeExtension::show(QDateTime::currentDateTime()) +
           QStringLiteral(".log");
}

int Utils::compareVersions(const QString &a, const QString &b)
{
    // Both versions are parsed before comparing, so a malformed one throws std::invalid_argument
    // whatever the other holds. Parts compare as numbers: 1.10.0 is above 1.9.0, and "1.2" equals
    // "1.2.0".
    const std::array<qint64, 4> left = versionParts(a);
    const std::array<qint64, 4> right = versionParts(b);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

QCoro::Task<QString> Utils::getLocalIpAddress()
{
    // Awaited through a named future: g++ 12 destroys a temporary awaited in place twice.
    auto listed = QtConcurrent::run(listInterfaces);
    const QList<NetworkInterfaceInfo> interfaces = co_await listed;
    co_return pickLocalIpAddress(interfaces);
}

QString Utils::pickLocalIpAddress(QList<NetworkInterfaceInfo> interfaces)
{
    for (NetworkInterfaceInfo &networkInterface : interfaces) {
        // Must come before the sort, so that includesIPv4 judges an interface by its remaining
        // addresses and not by a loopback or link-local one.
        networkInterface.addresses.removeIf(
            [](const QHostAddress &address) { return address.isLoopback() || address.isLinkLocal(); });
    }
    // Interfaces accepted by isWifi come first, then those with an IPv4 address; the stable sort
    // keeps the system's order among equals.
    std::stable_sort(interfaces.begin(), interfaces.end(), [](const auto &a, const auto &b) {
        const bool wifiA = NetworkInterfaceExt::isWifi(a);
        if (wifiA != NetworkInterfaceExt::isWifi(b))
            return wifiA;
        return NetworkInterfaceExt::includesIPv4(a) && !NetworkInterfaceExt::includesIPv4(b);
    });
    for (NetworkInterfaceInfo &networkInterface : interfaces) {
        if (networkInterface.addresses.isEmpty())
            continue;
        // Within the chosen interface IPv4 goes first, so an IPv6 address is returned only when it
        // has no IPv4 one.
        std::stable_sort(
            networkInterface.addresses.begin(), networkInterface.addresses.end(),
            [](const QHostAddress &a, const QHostAddress &b) { return isIpv4(a) && !isIpv4(b); });
        return networkInterface.addresses.front().toString();
    }
    // Empty text means that no interface had a usable address left.
    return QString();
}
