#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace plicato {

// Plicato's settings file: "[Section]" lines, "key = value" lines with keys
// matched without regard to case and written in lower case, one empty line after
// each section, in the system's 8-bit code page. Everything read is written back
// (unknown sections and keys too); the whole file is rewritten on every change.
// A "%" in a value is stored as it is.
class IniConfig final {
public:
    explicit IniConfig(QString path = QString()) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    void read();
    // Writes the whole file; false when it cannot be written.
    bool write() const;

    bool has_section(const QString& section) const;
    QString value(const QString& section, const QString& key, const QString& fallback = QString()) const;
    bool has_value(const QString& section, const QString& key) const;
    // Sets the value (adding the section or key at the end when new) and rewrites the file.
    void set(const QString& section, const QString& key, const QString& value);
    // Sets without writing, for building the file at start.
    void put(const QString& section, const QString& key, const QString& value);
    void add_section(const QString& section);

    QString to_text() const;

private:
    struct Section {
        QString name;
        QList<QPair<QString, QString>> entries;
    };
    Section* find(const QString& section);
    const Section* find(const QString& section) const;

    QString path_;
    QList<Section> sections_;
};

// Brings the file up to date at start (both sections present, quality created
// as 100) and returns the image quality, 100 when the stored one is not a whole number.
int load_config(IniConfig& config);

// The image quality as stored, 100 when missing or not a whole number.
int stored_quality(const IniConfig& config);

}  // namespace plicato
