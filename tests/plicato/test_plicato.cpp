// Qt Test suite for the PDF merge and resize application. The fixtures are built on disk: qpdf
// makes PDFs that have one outline entry per page, and QImage makes images. PlicatoApp is then
// driven through ScriptedAsk, which replays queued answers and records every prompt. Results are
// checked on disk, in the output of qpdf, pdfinfo and pdfimages, and in the text of the settings
// file. init rebuilds the temporary folder, the config and the app before each test. Tests that
// need Ghostscript skip when gs is not found. Modal dialogs are driven by single-shot timers
// queued before the blocking call.
#define POINTERHOLDER_TRANSITION 4
#include "support/run_tool.h"
#include "plicato/core/ghostscript.h"
#include "plicato/core/ini_config.h"
#include "plicato/core/pdf_merge.h"
#include "plicato/gui/plicato_app.h"
#include "plicato/gui/settings_dialog.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <deque>

using namespace plicato;

namespace {

// An Ask that answers from a queue instead of showing dialogs. Every prompt is recorded, and each
// question or file dialog takes the next answer in order. critical takes no answer, so error
// messages never shift the queue.
class ScriptedAsk final : public Ask {
public:
    // These must be queued in the order the code under test raises its prompts: a QString for
    // save_file and directory, a bool for question, and a QStringList for open_files.
    std::deque<QVariant> answers;
    // The file dialogs append only their title, so tests compare section('|', 0, 0) to check the
    // heading of the last prompt.
    QStringList asked;  // "title|text"
    // Paths the app asked to open. Tests that expect nothing to be opened check that this stays
    // empty.
    QStringList opened;

    QVariant next()
    {
        // Once the queue runs out, the null QVariant converts to false, an empty string or an
        // empty list, which the code under test sees as a declined or cancelled prompt.
        if (answers.empty())
            return QVariant();
        QVariant a = answers.front();
        answers.pop_front();
        return a;
    }
    bool question(const QString& title, const QString& text, bool) override
    {
        asked.append(title + QLatin1Char('|') + text);
        // The third argument is ignored, so a scripted answer always overrides the prompt's
        // default.
        return next().toBool();
    }
    void critical(const QString& title, const QString& text) override { asked.append(title + QLatin1Char('|') + text); }
    QString save_file(const QString& title, const QString&, const QString&) override
    {
        asked.append(title);
        return next().toString();
    }
    QStringList open_files(const QString& title, const QString&, const QString&) override
    {
        asked.append(title);
        return next().toStringList();
    }
    QString directory(const QString& title, const QString&) override
    {
        asked.append(title);
        return next().toString();
    }
    // Nothing is actually opened. The path is only recorded, and success is reported so the app
    // carries on.
    bool open_path(const QString& path) override
    {
        opened.append(path);
        return true;
    }
};

// A PDF of `pages` pages of the given size, with one outline entry per page.
void make_pdf(const QString& path, int pages, int size, const QString& prefix)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    std::vector<QPDFObjectHandle> page_objects;
    // Each page gets a size×size point media box and a one-line content stream.
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + std::to_string(size) + " " + std::to_string(size) + "] >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 m 10 10 l S\n"));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    // The handles are collected after every page is added, so each outline destination points at a
    // page object that is in the page tree.
    for (QPDFPageObjectHelper& page : helper.getAllPages())
        page_objects.push_back(page.getObjectHandle());
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    std::vector<QPDFObjectHandle> items;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        // Titles are the prefix plus a 1-based index; for example, prefix "a" with 2 pages gives
        // "a1" and "a2", which the merge test expects to find.
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString((prefix + QString::number(i + 1)).toStdString()));
        item.replaceKey("/Parent", outlines);
        item.replaceKey("/Dest", QPDFObjectHandle::newArray({page_objects[i], QPDFObjectHandle::newName("/Fit")}));
        items.push_back(item);
    }
    // Siblings are chained with /Prev and /Next: the first entry has no /Prev and the last has no
    // /Next.
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            items[i].replaceKey("/Prev", items[i - 1]);
        if (i + 1 < items.size())
            items[i].replaceKey("/Next", items[i + 1]);
    }
    outlines.replaceKey("/First", items.front());
    outlines.replaceKey("/Last", items.back());
    // /Count equals the number of top-level entries, one per page.
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));
    pdf.getRoot().replaceKey("/Outlines", outlines);
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
}

void make_image(const QString& path, int width, int height)
{
    // The pixel pattern varies with x, y and x^y, and alpha is 200, so the image is not a flat
    // colour.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 7) % 256, (y * 3) % 256, (x ^ y) % 256, 200));
    QVERIFY(image.save(path));
}

QString run(const QString& program, const QStringList& args, int* code = nullptr)
{
    // Returns stdout followed by stderr, so regex checks see both streams. The exit code is stored
    // only when a pointer is given.
    const velmor::test::ToolResult result = velmor::test::run_tool(program, args);
    if (code != nullptr)
        *code = result.code;
    return result.out + result.err;
}

// Temporary files and folders of ours left in a folder.
QStringList leftovers(const QString& folder)
{
    QStringList found;
    // Hidden and system entries are listed as well, since the ".vdz-" prefix starts with a dot.
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.startsWith(QLatin1String(".vdz-")))
            found.append(name);
    return found;
}

QByteArray contents_of(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file gives "(missing)" rather than an empty array, so a comparison
    // against expected contents fails with a readable value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

}  // namespace

// Every test begins from the state init builds. cleanup destroys the app so that its windows do
// not carry over to the next test.
class TestPlicato : public QObject {
    Q_OBJECT

private:
    // One folder lives for the whole run. init deletes it and recreates it for each test.
    QTemporaryDir dir_;
    std::unique_ptr<IniConfig> config_;
    // Reset by assignment in init, so queued answers and the prompt log start empty.
    ScriptedAsk ask_;
    // Declared after config_ and ask_ so that it is destroyed before them, because the context
    // passed to it holds pointers to both.
    std::unique_ptr<PlicatoApp> app_;

    QString sub(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }

    // Clicks the first button of that caption in the dialog that is modal once it opens.
    static void click_later(const QString& caption, int delay = 0)
    {
        // The timer fires from inside the event loop of the dialog opened by the next blocking
        // call, so this must be called before that call. A delay lets an earlier timer act on the
        // dialog first. QVERIFY and QFAIL here return only from the lambda.
        QTimer::singleShot(delay, [caption] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal != nullptr);
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (button->text() == caption) {
                    button->click();
                    return;
                }
            QFAIL(qPrintable(QStringLiteral("no button ") + caption));
        });
    }

private Q_SLOTS:
    void init()
    {
        // removeRecursively also deletes the folder itself, and mkpath recreates it together with
        // lib.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(sub("lib"));
        config_ = std::make_unique<IniConfig>(sub("lib/pdf_config.ini"));
        // On a first start this writes the default file, which the first test then reads back.
        load_config(*config_);
        ask_ = ScriptedAsk();
        app_ = std::make_unique<PlicatoApp>(PlicatoContext{dir_.path(), sub("resources"), config_.get(), &ask_});
    }
    void cleanup() { app_.reset(); }

    void settings_file_first_start_and_round_trip()
    {
        QFile file(sub("lib/pdf_config.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A first start writes both sections with empty folders and quality 100, but no
        // pdf_quality key, so the lookup falls back to the given default.
        QCOMPARE(QString::fromLocal8Bit(file.readAll()),
                 QStringLiteral("[Folders]\nopen_folder = \nsave_folder = \n\n[Settings]\nquality = 100\n\n"));
        file.close();
        QCOMPARE(config_->value("Settings", "pdf_quality", "/prepress"), QStringLiteral("/prepress"));

        // Mixed-case keys, an extra section and a quality that is not a number, written over the
        // file.
        test_write(QStringLiteral("[Other]\nKey = 1\n[Settings]\nQUALITY = abc\nExtra = x\n[Folders]\nSave_Folder = C:\\50%\\out\n"));
        IniConfig again(sub("lib/pdf_config.ini"));
        QCOMPARE(load_config(again), 100);  // not a whole number
        // A set rewrites the whole file. Keys are lowercased, sections keep their order, and the
        // new key is appended to its section. Backslashes and percent signs survive as written,
        // and the invalid quality text is kept.
        again.set("Settings", "pdf_quality", "/ebook");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(file.readAll()),
                 QStringLiteral("[Other]\nkey = 1\n\n[Settings]\nquality = abc\nextra = x\npdf_quality = /ebook\n\n"
                                "[Folders]\nsave_folder = C:\\50%\\out\n\n"));
        // Key lookup ignores case.
        QCOMPARE(again.value("Folders", "SAVE_FOLDER"), QStringLiteral("C:\\50%\\out"));
    }
    void test_write(const QString& text)
    {
        // Replaces the file's text using the same local 8-bit encoding the first test reads it
        // with.
        QFile file(sub("lib/pdf_config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLocal8Bit());
    }

    void adding_files()
    {
        QDir().mkpath(sub("folder"));
        make_pdf(sub("a.pdf"), 1, 100, "a");
        QFile(sub("b.txt")).open(QIODevice::WriteOnly);
        make_image(sub("C.JPG"), 10, 10);
        QDir::setCurrent(dir_.path());
        // The list mixes a relative and an absolute name for a.pdf, a text file, a folder, a
        // missing file, an empty string, an image with a capital extension, and a "/./" spelling
        // of a.pdf. Only a.pdf once and C.JPG are kept, so relative names are resolved against the
        // current folder and duplicates are matched after cleaning.
        QVERIFY(app_->add_input_files({"a.pdf", sub("a.pdf"), "b.txt", "folder", "missing.pdf", "C.JPG", "",
                                       dir_.path() + "/./a.pdf"}));
        QCOMPARE(app_->pdf_files(), (QStringList{sub("a.pdf"), sub("C.JPG")}));
        QCOMPARE(app_->file_list()->count(), 2);
        // Returns false when nothing new was added.
        QVERIFY(!app_->add_input_files({sub("a.pdf")}));
        app_->file_list()->setCurrentRow(0);
        // Removes only the current row.
        app_->deselect_files();
        QCOMPARE(app_->pdf_files(), QStringList{sub("C.JPG")});
        const QSize before = app_->size();
        app_->clear_files();
        QVERIFY(app_->pdf_files().isEmpty());
        // Clearing the list does not shrink the window.
        QCOMPARE(app_->size(), before);
    }

    void window_size_rule_data()
    {
        // The expected sizes fit 7 pixels per character of the longest path plus 60 for the width
        // (40 × 7 + 60 = 340). For the height they fit 25 pixels per file plus 100 (13 × 25 + 100
        // = 425, 24 × 25 + 100 = 700), with 400 for a single file.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QSize>("size");
        QTest::newRow("one 40-character path") << QStringList{QString(40, 'x')} << QSize(340, 400);
        QTest::newRow("13 files") << QStringList(13, QStringLiteral("f")) << QSize(320, 425);
        QTest::newRow("24 files") << QStringList(24, QStringLiteral("f")) << QSize(320, 700);
    }
    void window_size_rule()
    {
        QFETCH(QStringList, names);
        QFETCH(QSize, size);
        // Paths of exactly those lengths: the folder part is counted too.
        QTemporaryDir root(QStringLiteral("/tmp/p"));
        QStringList files;
        // The folder plus its trailing slash.
        const qsizetype prefix = root.path().size() + 1;
        for (int i = 0; i < names.size(); ++i) {
            QString name = names.at(i);
            // Rows with many files get unique names f00, f01 and so on.
            if (names.size() > 1 && name.size() == 1)
                name = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
            else
                name = name.left(std::max<qsizetype>(1, name.size() - prefix - 4));
            const QString path = QDir(root.path()).filePath(name + QStringLiteral(".pdf"));
            QFile(path).open(QIODevice::WriteOnly);
            files.append(path);
        }
        app_->add_input_files(files);
        QCOMPARE(app_->size().height(), size.height());
        // Width is compared only for the single-path row; the multi-file rows use one-letter
        // names.
        if (names.size() == 1 || names.first().size() > 2)
            QCOMPARE(app_->size().width(), size.width());
    }

    void the_path_with_most_characters_sets_the_width()
    {
        // A path with 20 Hangul syllables would need more pixels; the ASCII path
        // one character longer is the one measured.
        QTemporaryDir root(QStringLiteral("/tmp/p"));
        // Length of the folder path, without the slash.
        const int r = static_cast<int>(root.path().size());
        const QString hangul = QDir(root.path()).filePath(QString(20, QChar(0xD55C)));
        QDir().mkpath(hangul);
        const QString wide = hangul + QStringLiteral("/x.pdf");
        const QString longest = QDir(root.path()).filePath(QString(23, 'a') + QStringLiteral(".pdf"));
        // The wide path is r + 1 + 20 + 6 characters long, and the longest is r + 1 + 23 + 4 = r +
        // 28.
        QCOMPARE(longest.size(), wide.size() + 1);
        // Counting 12 pixels per syllable and 7 per other character, the wide path would be the
        // wider one. This proves the width follows character count, not drawn width.
        QVERIFY(20 * 12 + (wide.size() - 20) * 7 > longest.size() * 7);
        QFile(wide).open(QIODevice::WriteOnly);
        QFile(longest).open(QIODevice::WriteOnly);
        app_->add_input_files({wide, longest});
        // The longest path's r + 28 characters, at 7 pixels each plus 60. With two files the
        // height stays 400.
        QCOMPARE(app_->size(), QSize((r + 28) * 7 + 60, 400));
    }

    void merge_pages_outlines_and_image_pages()
    {
        // Two 200-point pages, one image page and three 300-point pages give six pages in all.
        make_pdf(sub("a.pdf"), 2, 200, "a");
        make_image(sub("b.png"), 1500, 2100);
        make_pdf(sub("c.pdf"), 3, 300, "c");
        app_->add_input_files({sub("a.pdf"), sub("b.png"), sub("c.pdf")});
        // A link that happens to carry the old fixed temporary name is neither
        // written through nor replaced.
        QVERIFY(QFile::link(sub("elsewhere.pdf"), sub("out.pdf.part")));
        // The save name first, then false to decline opening the result.
        ask_.answers = {sub("out.pdf"), false};
        app_->save_pdfs();
        QVERIFY2(QFile::exists(sub("out.pdf")), qPrintable(ask_.asked.join('\n')));
        QVERIFY(!QFileInfo(sub("out.pdf")).isSymLink());
        QVERIFY(QFile::exists(sub("b.pdf")));  // the image's page stays beside it
        // The link still points at its target and nothing was written through it.
        QCOMPARE(QFileInfo(sub("out.pdf.part")).symLinkTarget(), sub("elsewhere.pdf"));
        QVERIFY(!QFile::exists(sub("elsewhere.pdf")));
        QCOMPARE(leftovers(dir_.path()), QStringList());
        // The last prompt is the completion message.
        QCOMPARE(ask_.asked.last().section('|', 0, 0), QStringLiteral("병합 완료"));

        int code = -1;
        run(QStringLiteral("qpdf"), {"--check", sub("out.pdf")}, &code);
        QCOMPARE(code, 0);
        const QString info = run(QStringLiteral("pdfinfo"), {"-f", "1", "-l", "6", sub("out.pdf")});
        // The image page is 1500 × 2100 pixels at 150 ppi: 1500 / 150 × 72 = 720 and 2100 / 150 ×
        // 72 = 1008 points.
        QVERIFY2(info.contains(QRegularExpression("Page +3 size: +720 x 1008 pts")), qPrintable(info));
        QVERIFY(info.contains(QRegularExpression("Page +1 size: +200 x 200 pts")));
        QVERIFY(info.contains(QRegularExpression("Page +6 size: +300 x 300 pts")));
        const QString images = run(QStringLiteral("pdfimages"), {"-list", sub("out.pdf")});
        // The image on page 3 is stored as an 8-bit, 3-component RGB JPEG at 150 × 150 ppi.
        QVERIFY2(images.contains(QRegularExpression("\\s3\\s+\\d+\\s+image\\s+1500\\s+2100\\s+rgb\\s+3\\s+8\\s+jpeg.*150\\s+150")),
                 qPrintable(images));

        QPDF merged;
        merged.processFile(QFile::encodeName(sub("out.pdf")).constData());
        QPDFOutlineDocumentHelper outlines(merged);
        std::vector<QPDFOutlineObjectHelper> top = outlines.getTopLevelOutlines();
        // Five entries: two from a and three from c. The image page adds none.
        QCOMPARE(top.size(), size_t(5));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(merged).getAllPages();
        const QStringList titles = {"a1", "a2", "c1", "c2", "c3"};
        // Merged page indexes for each title. Index 2 is skipped because it is the image page.
        const int page_of[] = {0, 1, 3, 4, 5};
        for (size_t i = 0; i < top.size(); ++i) {
            QCOMPARE(QString::fromStdString(top[i].getTitle()), titles.at(static_cast<int>(i)));
            QPDFObjectHandle target = top[i].getDestPage();
            QVERIFY(target.isPageObject());
            // Object ids are compared, so each destination must be the merged document's own page
            // object, not a copy.
            QCOMPARE(target.getObjGen(), pages[static_cast<size_t>(page_of[i])].getObjectHandle().getObjGen());
        }
    }

    void a_name_typed_without_extension_gets_pdf_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // A missing extension or a bare trailing dot gets ".pdf". A dot in the folder name alone
        // does not count as an extension, and any extension that is already present is kept as
        // typed.
        QTest::newRow("no extension") << QStringLiteral("보고서") << QStringLiteral("보고서.pdf");
        QTest::newRow("trailing dot") << QStringLiteral("보고서.") << QStringLiteral("보고서.pdf");
        QTest::newRow("dot only in the folder") << QStringLiteral("old.dir/report") << QStringLiteral("old.dir/report.pdf");
        QTest::newRow("pdf in capitals kept") << QStringLiteral("REPORT.PDF") << QStringLiteral("REPORT.PDF");
        QTest::newRow("another extension kept") << QStringLiteral("report.bin") << QStringLiteral("report.bin");
    }

    void a_name_typed_without_extension_gets_pdf()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        // The folder for the "dot only in the folder" row.
        QDir().mkpath(sub("old.dir"));
        make_pdf(sub("a.pdf"), 1, 100, "a");
        app_->add_input_files({sub("a.pdf")});
        ask_.answers = {sub(typed), false};
        app_->save_pdfs();
        QVERIFY2(QFile::exists(sub(written)), qPrintable(ask_.asked.join('\n')));
        // The name exactly as typed must not be created as well.
        if (typed != written)
            QVERIFY(!QFile::exists(sub(typed)));
        int code = -1;
        run(QStringLiteral("qpdf"), {"--check", sub(written)}, &code);
        QCOMPARE(code, 0);
    }

    void an_added_extension_does_not_replace_a_file_unasked()
    {
        QFile mine(sub("report.pdf"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
        mine.close();
        make_pdf(sub("a.pdf"), 1, 100, "a");
        app_->add_input_files({sub("a.pdf")});
        ask_.answers = {sub("report"), false};  // typed without ".pdf", then declines replacing report.pdf
        app_->save_pdfs();
        // The last prompt is the overwrite confirmation, asked about the name with ".pdf" added.
        QCOMPARE(ask_.asked.last().section('|', 0, 0), QStringLiteral("파일 덮어쓰기 확인"));
        QCOMPARE(contents_of(sub("report.pdf")), QByteArray("mine"));
        // Declining does not fall back to writing the bare typed name either.
        QVERIFY(!QFile::exists(sub("report")));
        QCOMPARE(leftovers(dir_.path()), QStringList());
    }

    void an_empty_merge_is_refused()
    {
        app_->save_pdfs();
        // Refused before any file name is asked for.
        QCOMPARE(ask_.asked, QStringList{QStringLiteral("오류|병합할 파일이 없습니다. PDF나 이미지 파일을 먼저 추가하십시오.")});
        QCOMPARE(leftovers(dir_.path()), QStringList());
        // A direct merge of an empty list throws and creates no file.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, merge_pdfs({}, sub("empty.pdf")));
        QVERIFY(!QFile::exists(sub("empty.pdf")));
    }

    void image_quality_and_existing_names()
    {
        make_image(sub("PHOTO.JPG"), 300, 300);
        write_image_pdf(sub("PHOTO.JPG"), 100, sub("q100.pdf"));
        write_image_pdf(sub("PHOTO.JPG"), 30, sub("q30.pdf"));
        // A lower quality number gives a smaller file.
        QVERIFY(QFileInfo(sub("q30.pdf")).size() < QFileInfo(sub("q100.pdf")).size());
        QCOMPARE(image_pdf_path(sub("PHOTO.JPG"), sub("spare")), sub("PHOTO.pdf"));

        // A PDF already named after the image sits beside it. The merge must leave it alone and
        // still produce a valid result.
        QFile keep(sub("PHOTO.pdf"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("not to be replaced");
        keep.close();
        app_->add_input_files({sub("PHOTO.JPG")});
        ask_.answers = {sub("merged.pdf"), false};
        app_->save_pdfs();
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("not to be replaced"));
        int code = -1;
        run(QStringLiteral("qpdf"), {"--check", sub("merged.pdf")}, &code);
        QCOMPARE(code, 0);
    }

    void encrypted_input_fails_without_output()
    {
        make_pdf(sub("plain.pdf"), 1, 100, "p");
        int code = -1;
        // Encrypts with user password "user", owner password "owner" and 256-bit keys, so the
        // merge cannot read locked.pdf without a password.
        run(QStringLiteral("qpdf"), {"--encrypt", "user", "owner", "256", "--", sub("plain.pdf"), sub("locked.pdf")}, &code);
        QCOMPARE(code, 0);
        app_->add_input_files({sub("plain.pdf"), sub("locked.pdf")});
        QFile users(sub("never.pdf.part"));  // a file of the user's under the old temporary name
        QVERIFY(users.open(QIODevice::WriteOnly));
        users.write("mine");
        users.close();
        // Only the save name is queued; the failure arrives through critical, which takes no
        // answer.
        ask_.answers = {sub("never.pdf")};
        app_->save_pdfs();
        // The error heading followed by the failure text.
        QVERIFY(ask_.asked.last().startsWith(QStringLiteral("오류|병합 실패: ")));
        QVERIFY(!QFile::exists(sub("never.pdf")));
        QCOMPARE(contents_of(sub("never.pdf.part")), QByteArray("mine"));
        QCOMPARE(leftovers(dir_.path()), QStringList());
    }

    void ghostscript_presets_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dpi");
        // An empty stored value falls back to the prepress preset at 600 dpi. An unknown value
        // gets its own display name and 300 dpi.
        QTest::newRow("missing is prepress") << "" << "최고화질(원본)" << 600;
        QTest::newRow("ebook") << "/ebook" << "중화질" << 150;
        QTest::newRow("screen") << "/screen" << "저화질" << 72;
        QTest::newRow("unknown") << "/poster" << "알 수 없음" << 300;
    }
    void ghostscript_presets()
    {
        QFETCH(QString, stored);
        QFETCH(QString, name);
        QFETCH(int, dpi);
        const GhostscriptPreset preset = preset_for(stored);
        QCOMPARE(preset.display_name, name);
        QCOMPARE(preset.resolution, dpi);
        // Sixteen arguments in a fixed order. Settings name at index 2, colour image resolution at
        // 8, output file at 14, and the input file last.
        const QStringList args = ghostscript_arguments(preset.name, preset.resolution, "in.pdf", "out.pdf");
        QCOMPARE(args.size(), 16);
        // An empty stored value must become "/prepress" in the argument.
        QCOMPARE(args.at(2), QStringLiteral("-dPDFSETTINGS=") + (stored.isEmpty() ? QStringLiteral("/prepress") : stored));
        QCOMPARE(args.at(8), QStringLiteral("-dColorImageResolution=%1").arg(dpi));
        QCOMPARE(args.at(14), QStringLiteral("-sOutputFile=out.pdf"));
        QCOMPARE(args.last(), QStringLiteral("in.pdf"));
    }

    void real_ghostscript_resize_and_declined_overwrite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            QSKIP("Ghostscript is not installed");
        // Stored before the run so the /ebook preset is used.
        config_->set("Settings", "pdf_quality", "/ebook");
        QDir().mkpath(sub("docs"));
        make_pdf(sub("docs/x.pdf"), 2, 200, "x");
        // The chosen file list, then false to the following question.
        ask_.answers = {QStringList{sub("docs/x.pdf")}, false};
        app_->activate_convert_mode();
        // The output is written to a "resize" folder beside the input, under the same name.
        QVERIFY(QFile::exists(sub("docs/resize/x.pdf")));
        // One log window per converted file.
        QCOMPARE(app_->log_windows.size(), 1);
        const auto* log = app_->log_windows.first()->findChild<QTextEdit*>();
        QVERIFY(log->toPlainText().contains(QStringLiteral("PDF 압축이 완료되었습니다.")));
        QVERIFY(log->toPlainText().contains(QStringLiteral("변환 품질: 중화질: /ebook")));
        QVERIFY(ask_.asked.last().startsWith(QStringLiteral("PDF resize 완료|")));
        int code = -1;
        run(QStringLiteral("qpdf"), {"--check", sub("docs/resize/x.pdf")}, &code);
        QCOMPARE(code, 0);

        // The second run finds this output and asks whether to overwrite it; the queued false
        // declines.
        const QDateTime written = QFileInfo(sub("docs/resize/x.pdf")).lastModified();
        ask_.answers = {QStringList{sub("docs/x.pdf")}, false};
        app_->activate_convert_mode();
        QCOMPARE(app_->log_windows.size(), 1);  // "No": no Ghostscript run
        QCOMPARE(QFileInfo(sub("docs/resize/x.pdf")).lastModified(), written);
    }

    void log_windows_of_several_files_cascade()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            QSKIP("Ghostscript is not installed");
        QDir().mkpath(sub("many"));
        make_pdf(sub("many/a.pdf"), 1, 100, "a");
        make_pdf(sub("many/b.pdf"), 1, 100, "b");
        ask_.answers = {QStringList{sub("many/a.pdf"), sub("many/b.pdf")}};
        app_->activate_convert_mode();
        QCOMPARE(app_->log_windows.size(), 2);
        // Both log windows still exist.
        QVERIFY(app_->log_windows.at(0) && app_->log_windows.at(1));
        const QPoint first = app_->log_windows.at(0)->pos();
        const QPoint second = app_->log_windows.at(1)->pos();
        // The second window is offset right and down from the first.
        QVERIFY(second.x() > first.x() && second.y() > first.y());
    }

    // The checked box once showed a plain blue square: the tick must be there.
    void the_checked_box_shows_a_tick()
    {
        QCheckBox* box = app_->merge_and_resize_checkbox();
        box->setChecked(true);
        const QImage shot = box->grab().toImage();
        QRect blue;
        // The bounding box of every pixel of exactly the checked fill colour.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).name() == QStringLiteral("#1677ff"))
                    blue |= QRect(x, y, 1, 1);
        QVERIFY(!blue.isEmpty());
        int light = 0;
        // Light pixels (lightness over 200) inside the fill. At least 6 means a tick is drawn over
        // it.
        for (int y = blue.top(); y <= blue.bottom(); ++y)
            for (int x = blue.left(); x <= blue.right(); ++x)
                if (QColor(shot.pixelColor(x, y)).lightness() > 200)
                    ++light;
        QVERIFY2(light >= 6, qPrintable(QString::number(light)));
    }

    void percent_in_names_reaches_ghostscript_literally_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("percent before the extension") << "docs" << QStringLiteral("할인 50%.pdf");
        // In Ghostscript output names, %d is replaced by the page number, which would split the
        // result into one file per page.
        QTest::newRow("a page-number format") << "docs" << "scan%d.pdf";
        QTest::newRow("percent in the folder") << "50% off" << "x.pdf";
    }
    void percent_in_names_reaches_ghostscript_literally()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
            QSKIP("Ghostscript is not installed");
        QDir().mkpath(sub(folder));
        const QString input = QDir(sub(folder)).filePath(name);
        make_pdf(input, 3, 200, "p");
        ask_.answers = {QStringList{input}, false};
        app_->activate_convert_mode();
        const QString resized = QDir(sub(folder)).filePath(QStringLiteral("resize/") + name);
        QVERIFY2(QFile::exists(resized), qPrintable(ask_.asked.join('\n')));
        // Exactly one file, with the input's name, in the resize folder.
        QCOMPARE(QDir(sub(folder + "/resize")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{name});  // one file: no scan1.pdf, scan2.pdf, ...
        int code = -1;
        const QString info = run(QStringLiteral("pdfinfo"), {resized}, &code);
        QCOMPARE(code, 0);
        // All three pages are in that one file.
        QVERIFY2(info.contains(QRegularExpression("Pages: +3\\b")), qPrintable(info));
        QVERIFY(ask_.asked.last().startsWith(QStringLiteral("PDF resize 완료|")));
    }

    void an_old_output_is_not_taken_for_a_failed_resize_data()
    {
        QTest::addColumn<bool>("after_merge");
        QTest::newRow("chosen files") << false;
        QTest::newRow("after a merge") << true;
    }
    void an_old_output_is_not_taken_for_a_failed_resize()
    {
        QFETCH(bool, after_merge);
        QDir().mkpath(sub("docs/resize"));
        // In the merge row, source.pdf is merged into docs/merged.pdf. In the other row,
        // merged.pdf is picked directly. Either way, the resize targets docs/resize/merged.pdf,
        // where an old file already sits.
        make_pdf(sub(after_merge ? "docs/source.pdf" : "docs/merged.pdf"), 1, 100, "m");
        QFile old(sub("docs/resize/merged.pdf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier result");
        old.close();
        // No Ghostscript anywhere: neither shipped nor on the search path.
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        // PATH is pointed at an empty folder, so gs cannot be found.
        qputenv("PATH", QFile::encodeName(empty.path()));
        if (after_merge) {
            app_->add_input_files({sub("docs/source.pdf")});
            app_->merge_and_resize_checkbox()->setChecked(true);
            ask_.answers = {sub("docs/merged.pdf"), false, true};  // save as, don't open, overwrite the old resize
            app_->save_pdfs();
        } else {
            ask_.answers = {QStringList{sub("docs/merged.pdf")}, true};  // pick, overwrite the old resize
            app_->activate_convert_mode();
        }
        // Restored before any check, since a failed QVERIFY returns at once and would leave PATH
        // changed for later tests.
        qputenv("PATH", path);
        // No completion message, nothing opened, the old output untouched, no temporary files in
        // the resize folder, and the failure written to the log.
        QVERIFY2(!ask_.asked.join('\n').contains(QStringLiteral("PDF resize 완료")), qPrintable(ask_.asked.join('\n')));
        QVERIFY(ask_.opened.isEmpty());
        QCOMPARE(contents_of(sub("docs/resize/merged.pdf")), QByteArray("an earlier result"));
        QCOMPARE(leftovers(sub("docs/resize")), QStringList());
        const auto* log = app_->log_windows.last()->findChild<QTextEdit*>();
        QVERIFY(log->toPlainText().contains(QStringLiteral("[오류] Ghostscript 실행 실패: ")));
    }

    void settings_dialog_stores_choices()
    {
        SettingsDialog dialog(app_.get());
        // Both timers are queued before the dialog blocks. The click stores the choice, and the
        // close 50 ms later ends the dialog.
        click_later(QStringLiteral("저화질 (screen)"));
        QTimer::singleShot(50, [] { QApplication::activeModalWidget()->close(); });  // title-bar close
        dialog.set_pdf_resize_quality();
        QCOMPARE(config_->value("Settings", "pdf_quality"), QStringLiteral("/screen"));

        // The slider is moved and the dialog closed without confirming, so quality stays at its
        // default of 100.
        QTimer::singleShot(0, [] {
            QWidget* modal = QApplication::activeModalWidget();
            modal->findChild<QSlider*>()->setValue(35);
            modal->close();  // closing without "확인" stores nothing
        });
        dialog.set_quality();
        QCOMPARE(config_->value("Settings", "quality"), QStringLiteral("100"));
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QSlider*>()->setValue(35); });
        // The 20 ms delay lets the slider move before "확인" is clicked. The stored value then also
        // shows through app_->quality().
        click_later(QStringLiteral("확인"), 20);
        dialog.set_quality();
        QCOMPARE(config_->value("Settings", "quality"), QStringLiteral("35"));
        QCOMPARE(app_->quality(), 35);

        // The directory dialog's answer becomes open_folder.
        ask_.answers = {sub("opened")};
        dialog.set_open_folder();
        QCOMPARE(config_->value("Folders", "open_folder"), sub("opened"));
    }
};

// Creates the application object and runs every test slot of TestPlicato.
QTEST_MAIN(TestPlicato)
#include "test_plicato.moc"
