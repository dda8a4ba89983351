/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key/value pairs with
 * lowercased keys, so writing keeps the order in which entries were read or added. read replaces
 * everything from the file, and put changes memory only. set and write save the whole text through
 * QSaveFile. load_config reads the file, adds the Folders and Settings defaults when those
 * sections are missing, saves, and returns the stored quality.
 */
#include "plicato/core/ini_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace plicato {

void IniConfig::read()
{
    // Clearing first means a missing or unreadable file leaves an empty config, not the old
    // contents.
    sections_.clear();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromLocal8Bit(file.readAll());
    Section* current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes a trailing \r, so CRLF files read like LF ones.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2);
            // A repeated section header reopens the earlier section, so the keys of both merge
            // into one.
            current = find(name);
            if (current == nullptr) {
                sections_.append({name, {}});
                current = &sections_.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines that come before any section are skipped, and so are lines whose = is missing or
        // comes first.
        if (current == nullptr || eq <= 0)
            continue;  // a stray line is dropped
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        // A duplicate key keeps the last value: a=1 followed by A=2 leaves a single a = 2.
        for (auto& entry : current->entries)
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            current->entries.append({key, value});
    }
}

QString IniConfig::to_text() const
{
    QString text;
    for (const Section& section : sections_) {
        text += QLatin1Char('[') + section.name + QStringLiteral("]\n");
        for (const auto& [key, value] : section.entries)
            text += key + QStringLiteral(" = ") + value + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text;
}

bool IniConfig::write() const
{
    // Creates the folder first so that a first save into a new folder works. QSaveFile replaces
    // the old file only on commit.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(to_text().toLocal8Bit());
    return file.commit();
}

IniConfig::Section* IniConfig::find(const QString& section)
{
    for (Section& s : sections_)
        if (s.name == section)
            return &s;
    return nullptr;
}

const IniConfig::Section* IniConfig::find(const QString& section) const
{
    for (const Section& s : sections_)
        if (s.name == section)
            return &s;
    return nullptr;
}

bool IniConfig::has_section(const QString& section) const
{
    return find(section) != nullptr;
}

bool IniConfig::has_value(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (s == nullptr)
        return false;
    for (const auto& entry : s->entries)
        if (entry.first == key.toLower())
            return true;
    return false;
}

QString IniConfig::value(const QString& section, const QString& key, const QString& fallback) const
{
    const Section* s = find(section);
    if (s == nullptr)
        return fallback;
    for (const auto& entry : s->entries)
        if (entry.first == key.toLower())
            return entry.second;
    return fallback;
}

void IniConfig::add_section(const QString& section)
{
    if (find(section) == nullptr)
        sections_.append({section, {}});
}

void IniConfig::put(const QString& section, const QString& key, const QString& value)
{
    add_section(section);
    Section* s = find(section);
    for (auto& entry : s->entries)
        if (entry.first == key.toLower()) {
            entry.second = value;
            return;
        }
    s->entries.append({key.toLower(), value});
}

void IniConfig::set(const QString& section, const QString& key, const QString& value)
{
    put(section, key, value);
    // Saves the whole file after each change. For many changes, put followed by one write saves
    // only once.
    write();
}

int stored_quality(const IniConfig& config)
{
    bool ok = false;
    const int quality = config.value(QStringLiteral("Settings"), QStringLiteral("quality"), QStringLiteral("100"))
                            .trimmed()
                            .toInt(&ok);
    // A value that is not a number falls back to 100: quality = high gives 100, while quality = 80
    // gives 80.
    return ok ? quality : 100;
}

int load_config(IniConfig& config)
{
    config.read();
    if (!config.has_section(QStringLiteral("Folders"))) {
        config.put(QStringLiteral("Folders"), QStringLiteral("open_folder"), QString());
        config.put(QStringLiteral("Folders"), QStringLiteral("save_folder"), QString());
    }
    if (!config.has_section(QStringLiteral("Settings")))
        config.put(QStringLiteral("Settings"), QStringLiteral("quality"), QStringLiteral("100"));
    // Always writes, so the saved file loses its comments and takes the normalized form, with
    // lowercased keys and key = value lines.
    config.write();
    return stored_quality(config);
}

}  // namespace plicato
