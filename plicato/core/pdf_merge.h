#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace plicato {

// Writes a one-page PDF holding the image: converted to RGB, JPEG-encoded at
// `quality` (1..100) and placed at 150 dpi, so the page is pixels × 72 / 150
// points. Raises std::runtime_error with a readable reason on failure.
void write_image_pdf(const QString& image_path, int quality, const QString& pdf_path);

// Where the one-page PDF of an image goes: beside the image with ".pdf" for its
// extension, unless a file of that name exists already; then into `spare_folder`
// (an existing file is never replaced).
QString image_pdf_path(const QString& image_path, const QString& spare_folder);

// The name a merge is saved under: a name typed without an extension gets
// ".pdf", since Plicato's own dialogs list only PDF files and would hide it.
QString merge_output_path(const QString& typed);

// Appends the pages and outline entries of the PDFs, in order, into one PDF at
// `output`. The result is written to a temporary file and renamed into place
// only when complete. `between` runs after each input (to keep the window alive).
// Unreadable or encrypted inputs, and an empty list, raise std::runtime_error
// (nothing is written).
void merge_pdfs(const QStringList& inputs, const QString& output, const std::function<void()>& between = {});

}  // namespace plicato
