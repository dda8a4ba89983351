/*
 * Stress-tests the SFTP server run by SftpServerFixture. Twenty SftpBackend clients, each on its
 * own thread, write fifty files of varying size into their own folder, read them back and compare
 * SHA-256 hashes. The test then checks the served share on disk directly. Last, it stops the
 * server and requires no live connections and the same thread count as before start. Client
 * threads only collect errors under a mutex, and the QtTest checks run on the test thread after
 * every thread is joined.
 */
#include "core/backends/sftp_backend.h"
#include "sftp_server_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace velmor;
using velmor::test::SftpServerFixture;

namespace {

constexpr int CLIENTS = 20;
constexpr int FILES_PER_CLIENT = 50;

// 1 KiB up to 512 KiB in turn, with two files of 4 MiB per client.
qint64 size_of(int file)
{
    // Files 24 and 49 take the 4 MiB branch, and file 13 gives 1024 << 3 = 8 KiB. One client
    // writes 13,085,696 bytes, about 12.5 MiB, so twenty write about 250 MiB.
    return file % 25 == 24 ? 4LL << 20 : 1024LL << (file % 10);
}

// Bytes that differ per client and file, so a mix-up between clients shows.
QByteArray content_of(int client, int file)
{
    QByteArray data(size_of(file), Qt::Uninitialized);
    // Client * 1000 + file + 1 differs for every pair because file stays below 1000. The + 1 keeps
    // client 0, file 0 from a zero state, which the shifts below would never leave, and every byte
    // would then be zero.
    quint64 state = 0x9E3779B97F4A7C15ULL * static_cast<quint64>(client * 1000 + file + 1);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Three shift-and-XOR steps advance the state once per byte, and only its low 8 bits are
        // stored.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = static_cast<char>(state & 0xFF);
    }
    return data;
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

int thread_count()
{
    // Each entry under /proc/self/task is one thread of this process, so this count works only on
    // Linux.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestSftpServerLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void many_clients_at_once_lose_nothing()
    {
        SftpServerFixture fx;
        // Taken before start, so that the last check shows every thread the server started has
        // ended on stop.
        const int threads_before = thread_count();
        fx.start();
        const QString known = QDir(fx.base()).filePath(QStringLiteral("known_hosts.json"));
        auto connect_client = [&] {
            // The host-key callback accepts any key, and all clients share one known-hosts file
            // under the fixture's base folder.
            return std::make_shared<SftpBackend>(QStringLiteral("127.0.0.1"), fx.port(), SftpServerFixture::user(),
                                                 SftpServerFixture::password(), SftpKnownHosts(known),
                                                 [](const QString&, int, const QString&, const QString&) { return true; });
        };
        connect_client()->close();  // remembers the host key once, before the clients race

        std::mutex errors_mutex;
        QStringList errors;
        std::vector<std::thread> clients;
        for (int c = 0; c < CLIENTS; ++c) {
            // C is captured by value so that each thread keeps its own index while the loop moves
            // on.
            clients.emplace_back([&, c] {
                try {
                    auto client = connect_client();
                    const QString folder = QStringLiteral("/client%1").arg(c);
                    client->ensure_dir(folder);
                    for (int f = 0; f < FILES_PER_CLIENT; ++f) {
                        const QByteArray data = content_of(c, f);
                        auto out = client->open_write(QStringLiteral("%1/f%2.bin").arg(folder).arg(f));
                        out->write(data.constData(), data.size());
                        out->close();
                    }
                    QByteArray buffer(1 << 16, Qt::Uninitialized);
                    for (int f = 0; f < FILES_PER_CLIENT; ++f) {
                        auto in = client->open_read(QStringLiteral("%1/f%2.bin").arg(folder).arg(f));
                        QCryptographicHash hash(QCryptographicHash::Sha256);
                        // Reads 64 KiB at a time until read returns zero or less, hashing as it
                        // goes, so even the 4 MiB files are never held whole.
                        for (qint64 n; (n = in->read(buffer.data(), buffer.size())) > 0;)
                            hash.addData(QByteArrayView(buffer.constData(), n));
                        in->close();
                        // The expected hash is rebuilt from the same generator, so a file that is
                        // truncated or belongs to another client fails here.
                        if (hash.result() != sha256(content_of(c, f)))
                            throw UserError(QStringLiteral("client %1 file %2 came back different").arg(c).arg(f));
                    }
                    client->close();
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(errors_mutex);
                    errors.append(QStringLiteral("client %1: %2").arg(c).arg(QString::fromUtf8(e.what())));
                }
            });
        }
        for (std::thread& client : clients)
            client.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

        for (int c = 0; c < CLIENTS; ++c) {
            const QDir folder(fx.share() + QStringLiteral("/client%1").arg(c));
            // Hidden files are counted too, so a temporary file the server leaves behind fails the
            // test as well as a missing file does.
            QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), FILES_PER_CLIENT);
            for (int f = 0; f < FILES_PER_CLIENT; ++f) {
                QFile file(folder.filePath(QStringLiteral("f%1.bin").arg(f)));
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(sha256(file.readAll()), sha256(content_of(c, f)));
            }
        }
        fx.server().stop();
        QVERIFY(!fx.server().running());
        // With the server stopped, no client connection may still be counted.
        QCOMPARE(fx.server().live_connections(), 0);
        QCOMPARE(thread_count(), threads_before);
    }
};

QTEST_GUILESS_MAIN(TestSftpServerLoad)
#include "test_sftp_server_load.moc"
