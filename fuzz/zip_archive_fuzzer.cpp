// libFuzzer target: opening an archive, listing it through the backend and
// reading every member must never crash, whatever the bytes.
// Built by fuzz/build.sh (clang, -fsanitize=fuzzer,address); not part of ctest.

#include "core/backends/zip_backend.h"
#include "core/backends/zip_format.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the path is built once per process; the process id keeps parallel fuzzing
    // processes from writing into each other's file.
    static const QString path = QStringLiteral("/dev/shm/velmor-zip-fuzz-%1.zip").arg(::getpid());
    {
        // The inner scope closes the file before the backend opens it, so every byte of the input
        // is written.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        velmor::ZipBackend zip(path);
        std::function<void(const QString&, int)> walk = [&](const QString& folder, int depth) {
            // Caps the recursion at 32 folder levels.
            if (depth > 32)
                return;
            for (const velmor::Entry& entry : zip.list_entries(folder)) {
                if (entry.is_dir) {
                    walk(entry.path, depth + 1);
                    continue;
                }
                // A member that fails to open or read is skipped and the walk goes on to the rest.
                try {
                    auto in = zip.open_read(entry.path);
                    char buffer[65536];
                    qint64 total = 0;
                    // Reading stops at the end of the member or once 64 MiB have been read, so a
                    // member claiming a huge size cannot stall one input.
                    for (qint64 got; (got = in->read(buffer, sizeof buffer)) > 0 && total < (64 << 20);)
                        total += got;
                } catch (const std::exception&) {
                }
            }
        };
        walk(QStringLiteral("/"), 0);
    } catch (const std::exception&) {
    }
    return 0;
}
