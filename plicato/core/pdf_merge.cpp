// Turns images into one-page PDFs and joins PDFs into one file with qpdf. write_image_pdf encodes
// an image as JPEG and wraps it in a single page sized at 150 dpi. merge_pdfs opens each input
// through open_pdf, copies its pages into an empty document, and collects the top-level items of
// its outline. It then links all of those items into one chain under a new outline root. Every
// failure throws std::runtime_error through fail, with the file name and the reason in the text.
// The merged result replaces the output only after qpdf has finished writing it to a temporary
// file.
#define POINTERHOLDER_TRANSITION 4
#include "plicato/core/pdf_merge.h"

#include "plicato/core/native_path.h"
#include "platform/durable_file.h"
#include "platform/temp_file.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <memory>
#include <stdexcept>
#include <vector>

namespace plicato {
namespace {

// Exception texts of qpdf and of our own code are UTF-8.
QString reason_of(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

[[noreturn]] void fail(const QString& text)
{
    // toStdString yields UTF-8, which matches reason_of's fromUtf8, so a text thrown here reads
    // back unchanged when it is caught.
    throw std::runtime_error(text.toStdString());
}

std::unique_ptr<QPDF> open_pdf(const QString& path)
{
    auto pdf = std::make_unique<QPDF>();
    // Warnings are not printed; only an exception from processFile or an encrypted file stops the
    // open.
    pdf->setSuppressWarnings(true);
    try {
        pdf->processFile(qpdf_file_name(path).c_str());
    } catch (const std::exception& error) {
        // The reason is prefixed with the bare file name, e.g. "a.pdf: <qpdf's text>", so the user
        // can tell which input failed.
        fail(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason_of(error)));
    }
    // Encrypted files are refused here, after they have opened, so none of their pages reach the
    // merge.
    if (pdf->isEncrypted())
        fail(QStringLiteral("%1: 암호화된 PDF는 병합할 수 없습니다.").arg(QFileInfo(path).fileName()));
    return pdf;
}

// The top-level outline items of a copied outline root, first to last.
std::vector<QPDFObjectHandle> top_level_items(QPDFObjectHandle outlines)
{
    std::vector<QPDFObjectHandle> items;
    if (!outlines.isDictionary())
        return items;
    QPDFObjectHandle item = outlines.getKey("/First");
    // The 100000 cap ends a /Next chain that loops back on itself, so at most that many items are
    // taken from one outline.
    while (item.isDictionary() && items.size() < 100000) {
        items.push_back(item);
        item = item.getKey("/Next");
    }
    return items;
}

// A negative /Count is taken by its magnitude, so -3 adds 3 to the total; without an integer
// /Count, the number of top-level items is used instead.
int visible_count(QPDFObjectHandle outlines, size_t top_level)
{
    QPDFObjectHandle count = outlines.getKey("/Count");
    if (count.isInteger())
        return std::abs(count.getIntValueAsInt());
    return static_cast<int>(top_level);
}

}  // namespace

// For "C:/scan/a.b.png", completeBaseName is "a.b", so the result is "C:/scan/a.b.pdf" when that
// file is free, and "<spare_folder>/a.b.pdf" otherwise.
QString image_pdf_path(const QString& image_path, const QString& spare_folder)
{
    const QFileInfo image(image_path);
    const QString beside = image.dir().filePath(image.completeBaseName() + QStringLiteral(".pdf"));
    if (!QFileInfo::exists(beside))
        return beside;
    return QDir(spare_folder).filePath(image.completeBaseName() + QStringLiteral(".pdf"));
}

void write_image_pdf(const QString& image_path, int quality, const QString& pdf_path)
{
    QImageReader reader(image_path);
    // The stored pixels are used as they are, and any orientation tag in the file is ignored, so
    // the page shows the image unrotated.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        fail(QStringLiteral("%1: 이미지를 읽을 수 없습니다 (%2)").arg(QFileInfo(image_path).fileName(), reader.errorString()));
    // RGB888 has no alpha channel and matches the /DeviceRGB, 8-bits-per-component dictionary
    // declared below.
    image = image.convertToFormat(QImage::Format_RGB888);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // Out-of-range qualities are pulled into range, so 0 becomes 1 and 150 becomes 100.
        writer.setQuality(std::clamp(quality, 1, 100));
        if (!writer.write(image))
            fail(QStringLiteral("JPEG 변환 실패: ") + writer.errorString());
    }
    // At 150 dpi, a 1500 × 3000 pixel image gives a 720 × 1440 point page (10 × 20 inches).
    const double width = image.width() * 72.0 / 150.0;
    const double height = image.height() * 72.0 / 150.0;

    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle xobject = QPDFObjectHandle::newStream(&pdf);
    xobject.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB "
                                                "/BitsPerComponent 8 >>"));
    xobject.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(image.width()));
    xobject.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(image.height()));
    // The JPEG goes in as it is: qpdf keeps DCT data untouched when writing.
    xobject.replaceStreamData(std::string(jpeg.constData(), static_cast<size_t>(jpeg.size())),
                              QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    // The cm matrix stretches the image's unit square over the whole page, e.g. "q 720.0000 0 0
    // 1440.0000 0 0 cm /Im0 Do Q".
    const std::string content = "q " + QString::number(width, 'f', 4).toStdString() + " 0 0 " +
                                QString::number(height, 'f', 4).toStdString() + " 0 0 cm /Im0 Do Q\n";
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, content);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The MediaBox uses the same width and height as the matrix, so the image fills the page
    // exactly, with no margin.
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                             QPDFObjectHandle::newInteger(0),
                                                             QPDFObjectHandle::newReal(width, 4),
                                                             QPDFObjectHandle::newReal(height, 4)}));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    // The page dictionary is made indirect before it is added; false appends it after any existing
    // pages.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);

    // QSaveFile writes to a temporary file and renames it only on commit, so a failure leaves
    // nothing partial at pdf_path.
    QSaveFile out(pdf_path);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("%1: 파일을 만들 수 없습니다 (%2)").arg(pdf_path, out.errorString()));
    QPDFWriter writer(pdf);
    // qpdf writes into memory so that the bytes reach the disk through QSaveFile's commit, not
    // through a file that qpdf opens itself.
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    out.write(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qint64>(buffer->getSize()));
    // A failed write is reported here by commit, which then discards its temporary file.
    if (!out.commit())
        fail(QStringLiteral("%1: 파일을 저장할 수 없습니다 (%2)").arg(pdf_path, out.errorString()));
}

// "" stays "", "out.PDF" and "my.notes" keep their names, "report" becomes "report.pdf", and
// "report." (empty suffix) becomes "report.pdf", not "report..pdf".
QString merge_output_path(const QString& typed)
{
    if (typed.isEmpty() || !QFileInfo(typed).suffix().isEmpty())
        return typed;
    return typed.endsWith(QLatin1Char('.')) ? typed + QStringLiteral("pdf") : typed + QStringLiteral(".pdf");
}

void merge_pdfs(const QStringList& inputs, const QString& output, const std::function<void()>& between)
{
    if (inputs.isEmpty())
        fail(QStringLiteral("병합할 파일이 없습니다. PDF나 이미지 파일을 먼저 추가하십시오."));
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper merged_pages(merged);
    // Sources stay open until the output is written: copied objects read from them.
    std::vector<std::unique_ptr<QPDF>> sources;
    std::vector<QPDFObjectHandle> items;
    // The visible counts of all inputs' outlines are summed here to give the new root's /Count.
    int count = 0;
    for (const QString& input : inputs) {
        sources.push_back(open_pdf(input));
        QPDF& source = *sources.back();
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(source).getAllPages())
            merged_pages.addPage(page, false);
        // Copied after the pages, the outline's destinations point at the copied pages.
        QPDFObjectHandle outlines = source.getRoot().getKey("/Outlines");
        // An outline root without a /First item has nothing to copy, so it adds nothing to items
        // or count.
        if (outlines.isDictionary() && outlines.getKey("/First").isDictionary()) {
            QPDFObjectHandle copied = merged.copyForeignObject(outlines);
            const std::vector<QPDFObjectHandle> top = top_level_items(copied);
            count += visible_count(copied, top.size());
            items.insert(items.end(), top.begin(), top.end());
        }
        // between also runs after the last input, before the outline is built and the file is
        // written.
        if (between)
            between();
    }
    if (!items.empty()) {
        // The new root is indirect so that every item can point back to it through /Parent.
        QPDFObjectHandle root_outlines = merged.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        // The inputs' separate chains are joined into one: for items A, B, C, A has no /Prev and
        // /Next B, B has /Prev A and /Next C, and C has no /Next.
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].replaceKey("/Parent", root_outlines);
            if (i > 0)
                items[i].replaceKey("/Prev", items[i - 1]);
            else
                items[i].removeKey("/Prev");
            if (i + 1 < items.size())
                items[i].replaceKey("/Next", items[i + 1]);
            else
                items[i].removeKey("/Next");
        }
        root_outlines.replaceKey("/First", items.front());
        root_outlines.replaceKey("/Last", items.back());
        root_outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
        merged.getRoot().replaceKey("/Outlines", root_outlines);
    }

    // Written beside the output under a fresh, exclusively created name and
    // renamed into place only when complete, so a failed merge never leaves a
    // file that looks whole, and no file or link of the user's is written over.
    QString reason;
    const QString temporary = velmor::platform::create_temp_file(QFileInfo(output).absolutePath(), &reason);
    // An empty name means no temporary file could be made; reason then holds the cause, and
    // nothing has been written.
    if (temporary.isEmpty())
        fail(QStringLiteral("%1: 파일을 저장할 수 없습니다 (%2)").arg(output, reason));
    try {
        // Opened as the existing file it is: creating it again would fail on
        // Windows, where the temporary file is hidden.
        FILE* file = QUtil::safe_fopen(qpdf_file_name(temporary).c_str(), "rb+");
        // true hands the FILE* over to the writer, which closes it once the write ends.
        QPDFWriter writer(merged, qpdf_file_name(temporary).c_str(), file, true);
        writer.write();
    } catch (const std::exception& error) {
        // On a write failure the half-written temporary file is removed, so only the user's
        // original output, if any, remains.
        QFile::remove(temporary);
        fail(QStringLiteral("%1: 파일을 저장할 수 없습니다 (%2)").arg(output, reason_of(error)));
    }
    // The temporary file replaces the output only after a complete write; if the replace fails,
    // the temporary file is removed too.
    if (!velmor::platform::replace_file(temporary, output, &reason)) {
        QFile::remove(temporary);
        fail(QStringLiteral("%1: 파일을 저장할 수 없습니다 (%2)").arg(output, reason));
    }
}

}  // namespace plicato
