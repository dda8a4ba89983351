#pragma once

#include <QString>

namespace velmor {

// How a family of paths is spelled and compared: POSIX ("/a/b", case-sensitive)
// or Windows ("C:\a\b", "\\server\share\a", case-insensitive). The local backend
// uses the native style; tests use the Windows style on any system.
class PathStyle final {
public:
    enum class Kind { Posix, Windows };

    static PathStyle posix();
    static PathStyle windows();
    static PathStyle native();

    Kind kind() const { return kind_; }
    QChar sep() const { return kind_ == Kind::Windows ? QLatin1Char('\\') : QLatin1Char('/'); }
    bool case_sensitive() const { return kind_ == Kind::Posix; }

    // Expands a leading "~" to `home`, makes the path absolute against `cwd` and
    // collapses ".", ".." and repeated or mixed separators.
    QString normalize(const QString& path, const QString& cwd, const QString& home) const;

    // The root of a normalised path: "/", "C:\" or "\\server\share\".
    QString root_of(const QString& normalized) const;
    bool is_root(const QString& normalized) const { return normalized == root_of(normalized); }

    // Both take a normalised path.
    QString basename(const QString& normalized) const;
    QString dirname(const QString& normalized) const;

private:
    explicit PathStyle(Kind kind) : kind_(kind) {}

    QString normalize_windows(QString path, const QString& cwd, const QString& home) const;
    QString normalize_posix(QString path, const QString& cwd, const QString& home) const;

    Kind kind_;
};

}  // namespace velmor
