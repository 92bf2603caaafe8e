/*
 * Puts the verdict of StelvarSizeCheck on a document's size and header into words, empty when the
 * document is whole.
 */
#include "conversion/WrittenDocument.h"

#include "document/StelvarSizeCheck.h"

namespace WrittenDocument {

QString problem(qint64 size, const Reader &read)
{
    const StelvarSizeCheck::Result layout = StelvarSizeCheck::check(size, read);
    switch (layout.verdict) {
    case StelvarSizeCheck::Verdict::Whole:
        return QString();
    case StelvarSizeCheck::Verdict::Malformed:
        return QStringLiteral("wrote a document its header does not describe");
    default:
        break;
    }
    // A negative expectedBytes gives no figure: 100 bytes then reads "wrote 100 bytes where the
    // document's header gives more".
    const QString expected = layout.expectedBytes < 0 ? QString("more") : QString::number(layout.expectedBytes);
    return QString("wrote %1 bytes where the document's header gives %2").arg(size).arg(expected);
}

} // namespace WrittenDocument
