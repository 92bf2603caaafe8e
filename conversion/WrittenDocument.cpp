#include "conversion/WrittenDocument.h"

#include "document/StelvarSizeCheck.h"

namespace WrittenDocument {

QString problem(qint64 size, const Reader &read, const QString &documentPath)
{
    const StelvarSizeCheck::Result layout = StelvarSizeCheck::check(size, read);
    switch (layout.verdict) {
    case StelvarSizeCheck::Verdict::Whole:
        return QString();
    case StelvarSizeCheck::Verdict::Malformed:
        return "Error: the conversion worker wrote a document its header does not describe, it was removed: "
                + documentPath;
    default:
        break;
    }
    const QString expected = layout.expectedBytes < 0 ? QString("more") : QString::number(layout.expectedBytes);
    return QString("Error: the conversion worker wrote %1 bytes where the document's header gives %2, it was removed: %3")
            .arg(size)
            .arg(expected, documentPath);
}

} // namespace WrittenDocument
