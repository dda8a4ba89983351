// Merging 200 ten-page PDFs with Plicato's merger against
// `qpdf --empty --pages *.pdf -- out.pdf` on the same inputs (best of three).

#define POINTERHOLDER_TRANSITION 4
#include "plicato/core/pdf_merge.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// Builds one ten-page input PDF with qpdf. Each page has a 612 by 792 MediaBox, a text line naming
// the document and page, and 40 horizontal strokes 15 units apart. For example, stroke 39 is drawn
// at y = 700 - 39 * 15 = 115.
void make_input(const QString& path, int index)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (int p = 0; p < 10; ++p) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        std::string content = "BT /F1 12 Tf 72 720 Td (Document " + std::to_string(index) + " page " +
                              std::to_string(p + 1) + ") Tj ET\n";
        for (int line = 0; line < 40; ++line)
            content += "72 " + std::to_string(700 - line * 15) + " m 540 " + std::to_string(700 - line * 15) + " l S\n";
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        page.replaceKey("/Resources", QPDFObjectHandle::parse(
                                          "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
        // A page must be an indirect object before it is added; passing false appends it, so pages
        // stay in order 1 to 10.
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
}

// Runs the work three times and returns the shortest wall time in seconds. The 1e9 start is only
// there so the first run always replaces it.
template <typename Work>
double best_of_three(Work work)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const QDir base(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/velmor_bench_merge"));
    base.mkpath(QStringLiteral("in"));
    QStringList inputs;
    for (int i = 0; i < 200; ++i) {
        // Zero-padded names (doc000 to doc199) keep file order the same as index order. Existing
        // inputs are reused, so only missing files are generated.
        const QString path = base.filePath(QStringLiteral("in/doc%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        if (!QFile::exists(path))
            make_input(path, i);
        inputs.append(path);
    }
    const QString ours = base.filePath(QStringLiteral("ours.pdf"));
    const QString theirs = base.filePath(QStringLiteral("qpdf.pdf"));
    const double plicato_s = best_of_three([&] { plicato::merge_pdfs(inputs, ours); });
    const double qpdf_s = best_of_three([&] {
        QProcess process;
        // The command waits with no timeout, and qpdf's exit status is not checked, so a failed
        // run still counts as a time.
        process.start(QStringLiteral("qpdf"), QStringList{"--empty", "--pages"} + inputs + QStringList{"--", theirs});
        process.waitForFinished(-1);
    });
    std::printf("%-34s %9s %9s %7s %6s\n", "case", "qpdf s", "plicato s", "ratio", "goal");
    // The ratio is plicato over qpdf, so lower is better; the goal is only printed, never
    // compared.
    std::printf("%-34s %9.3f %9.3f %7.2f %6s\n", "200 PDFs x 10 pages into one", qpdf_s, plicato_s, plicato_s / qpdf_s,
                "1.20");
    return 0;
}
