#include "platform/temp_file.h"

#include <QRandomGenerator>

namespace velmor::platform {
namespace {

constexpr int kRandomLength = 10;
constexpr int kAttempts = 16;

QString random_part()
{
    // The system generator draws from the CPU's random instruction, which a
    // virtual machine may trap at microseconds per draw; with one temporary per
    // copied file that showed in copies of many small files. A generator seeded
    // from it once per thread is unpredictable enough: the file is created
    // exclusively, so a guessed name can only make one attempt fail.
    thread_local QRandomGenerator64 generator = [] {
        quint32 seed[8];
        QRandomGenerator::system()->fillRange(seed);
        return QRandomGenerator64(seed, seed + 8);
    }();
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // 36^10 is below 2^52: one draw gives all ten characters.
    quint64 value = generator.generate64();
    QString text;
    text.reserve(kRandomLength);
    for (int i = 0; i < kRandomLength; ++i) {
        text.append(QLatin1Char(alphabet[value % 36]));
        value /= 36;
    }
    return text;
}

}  // namespace

QString temp_file_name()
{
    return QStringLiteral(".vdz-") + random_part() + QStringLiteral(".part");
}

QString create_temp_file(const QString& folder, QString* error)
{
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')) && !base.endsWith(QLatin1Char('\\')))
        base.append(QLatin1Char('/'));
    QString reason;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QString path = base + temp_file_name();
        if (create_new_file(path, &reason))
            return path;
    }
    if (error != nullptr)
        *error = reason;
    return {};
}

bool is_temp_file_name(const QString& name)
{
    // Asked on every rename of a copy, so a plain scan rather than a pattern.
    static const QLatin1String prefix(".vdz-");
    static const QLatin1String suffix(".part");
    if (name.size() != prefix.size() + kRandomLength + suffix.size() || !name.startsWith(prefix) ||
        !name.endsWith(suffix))
        return false;
    for (qsizetype i = prefix.size(); i < prefix.size() + kRandomLength; ++i) {
        const QChar c = name.at(i);
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    }
    return true;
}

}  // namespace velmor::platform
