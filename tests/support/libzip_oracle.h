#pragma once

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velmor::test {

// A member's data as libzip reads it, "<missing>" or "<unopenable>": an
// independent reader for archives the program wrote or edited.
inline QByteArray libzip_read(const QString& archive, const QString& name)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (z == nullptr)
        return "<unopenable>";
    QByteArray data = "<missing>";
    if (zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0)) {
        data.clear();
        char buffer[65536];
        for (zip_int64_t got; (got = zip_fread(f, buffer, sizeof buffer)) > 0;)
            data.append(buffer, static_cast<qsizetype>(got));
        zip_fclose(f);
    }
    zip_close(z);
    return data;
}

} // namespace velmor::test
