/*
 * Turns version strings into VersionKey sequences of number and text parts and orders the keys.
 * Parts are compared one at a time, numbers above text, and a key that runs out of parts first is
 * the smaller one. _version_tuple produces the keys that update_offered compares.
 */
#include "core/update/version_key.h"

#include <QRegularExpression>

namespace velmor {
namespace {

// Numbers of any length compare exactly: no leading zeros, then the longer
// digit string is the larger number.
int compare_numbers(const QString& a, const QString& b)
{
    // This is exact only because the parts have no leading zeros. "10" against "9" is decided by
    // length, 2 > 1, with no conversion to an integer, so long digit runs cannot overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int compare_parts(const VersionPart& a, const VersionPart& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    // Text parts use QString::compare, which is code-unit order; they were case-folded when built.
    // The result is then squeezed to -1, 0 or 1.
    const int order = a.rank == 1 ? compare_numbers(a.value, b.value) : a.value.compare(b.value);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QString without_leading_zeros(const QString& digits)
{
    qsizetype i = 0;
    // At least one digit is always kept: "007" becomes "7" and "000" becomes "0".
    while (i + 1 < digits.size() && digits.at(i) == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

} // namespace

int compare(const VersionKey& a, const VersionKey& b)
{
    // For example, "1.2" against "1.2.0" matches on both shared parts, and the longer key wins, so
    // "1.2" < "1.2.0".
    const size_t common = std::min(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < common; ++i)
        if (const int order = compare_parts(a.parts[i], b.parts[i]); order != 0)
            return order;
    if (a.parts.size() == b.parts.size())
        return 0;
    return a.parts.size() < b.parts.size() ? -1 : 1;
}

VersionKey _version_tuple(const QString& value)
{
    QString text = value.trimmed();
    qsizetype start = 0;
    // Every leading v or V is stripped, so "vv2" reads like "2".
    while (start < text.size() && (text.at(start) == QLatin1Char('v') || text.at(start) == QLatin1Char('V')))
        ++start;
    text = text.mid(start);

    static const QRegularExpression separators(QStringLiteral("[.\\-_+\\s]+"));
    static const QRegularExpression runs(QStringLiteral("[0-9]+|[^0-9]+"));
    VersionKey key;
    // "v1.3.63-rc1" gives the pieces 1, 3, 63 and rc1. The last piece splits into the text "rc"
    // and the number 1, giving five parts.
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        for (auto match = runs.globalMatch(piece); match.hasNext();) {
            const QString run = match.next().captured(0);
            // The regular expression's digit class is ASCII only, so other Unicode digits fall
            // into text runs. This check keeps only the ASCII digit runs as numbers.
            if (run.at(0).isDigit() && run.at(0).unicode() < 128)
                key.parts.push_back({1, without_leading_zeros(run)});
            else
                key.parts.push_back({0, run.toCaseFolded()});
        }
    }
    // An empty or separator-only string reads as the single number 0, so "" and "0" compare equal.
    if (key.parts.empty())
        key.parts.push_back({1, QStringLiteral("0")});
    return key;
}

} // namespace velmor
