/*
 * Turns the user's JSON into the fields of NwbMetadata, or into one sentence saying why it is
 * refused. The public read clears the object, has parse fill it and clears it again on failure, so
 * a caller sees complete metadata or none. Keys are checked against the known ones first, then the
 * fields are taken in a fixed order, and the first error ends the work. Absent fields stay empty,
 * which later code takes as "not given".
 */
#include "document/NwbMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QStringList topKeys = {"session_description", "experimenter", "lab", "institution", "keywords", "subject"};
const QStringList subjectKeys = {"subject_id", "species", "sex", "age"};
// The archive's own codes: male, female, unknown, other.
const QStringList sexCodes = {"M", "F", "U", "O"};

// The text in where follows the quoted key directly, so it must bring its own leading space, as "
// in \"subject\"" does.
QString unknownKey(const QJsonObject &object, const QStringList &known, const QString &where)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key()))
            return QStringLiteral("unknown key \"%1\"%2 (known: %3)").arg(it.key(), where, known.join(", "));
    }
    return QString();
}

// A text value, empty when absent; an error when present but not a
// non-empty string.
QString text(const QJsonObject &object, const QString &key, QString &out)
{
    const QJsonValue value = object.value(key);
    // A JSON null is not undefined: it counts as present and is refused below, as a number would
    // be.
    if (value.isUndefined())
        return QString();
    // Trimming serves the test alone; out keeps the text with its outer spaces.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return QStringLiteral("\"%1\" must be a text that is not empty").arg(key);
    out = value.toString();
    return QString();
}

// A list of texts; a single text stands for a list of one.
QString texts(const QJsonObject &object, const QString &key, QStringList &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QString();
    // A lone value is wrapped whatever its type, so the loop refuses a number or null here too. An
    // empty list passes and leaves out empty.
    const QJsonArray items = value.isArray() ? value.toArray() : QJsonArray{value};
    for (const QJsonValue &item : items) {
        if (!item.isString() || item.toString().trimmed().isEmpty())
            return QStringLiteral("\"%1\" must be a text or a list of texts that are not empty").arg(key);
        // Items before a bad one are already in out when the error returns; read clears them.
        out.append(item.toString());
    }
    return QString();
}

// A species by its Latin binomial or as a taxonomy link, as the archive asks.
bool isSpecies(const QString &species)
{
    // Two words, the first capitalised and the second in lower case: "Mus musculus" passes, "mus
    // musculus" and "Mouse" do not.
    static const QRegularExpression form(QStringLiteral(
            "^(?:[A-Z][a-z]* [a-z]+|http://purl\\.obolibrary\\.org/obo/NCBITaxon_\\d+)$"));
    return form.match(species).hasMatch();
}

// An ISO 8601 duration (P90D, P2Y3M, P1W, PT12H), or a range of two (P90D/P120D)
// whose upper end may be left open (P90Y/).
bool isAge(const QString &age)
{
    // The look-aheads refuse a "P" with nothing after it and a "T" without a number, as in "P1DT".
    // Units must keep their order, so "P3M2Y" fails; M means months before the T and minutes after
    // it.
    static const QRegularExpression duration(QStringLiteral(
            "^P(?!$)(\\d+(\\.\\d+)?Y)?(\\d+(\\.\\d+)?M)?(\\d+(\\.\\d+)?W)?(\\d+(\\.\\d+)?D)?"
            "(T(?=\\d)(\\d+(\\.\\d+)?H)?(\\d+(\\.\\d+)?M)?(\\d+(\\.\\d+)?S)?)?$"));
    // "P90Y/" splits into "P90Y" and an empty second part, which is allowed; "/P90D" has an empty
    // first part, which fails below.
    const QStringList parts = age.split('/');
    if (parts.size() > 2 || (parts.size() == 2 && !parts.at(1).isEmpty() && !duration.match(parts.at(1)).hasMatch()))
        return false;
    return duration.match(parts.at(0)).hasMatch();
}

} // namespace

QString NwbMetadata::read(const QByteArray &json)
{
    *this = NwbMetadata();
    const QString error = parse(json);
    if (!error.isEmpty())
        *this = NwbMetadata();
    return error;
}

// Works on an object that read has just cleared: texts appends to its list and would otherwise add
// to old entries.
QString NwbMetadata::parse(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("it is not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
    if (!document.isObject())
        return QStringLiteral("it must hold one JSON object");
    const QJsonObject top = document.object();
    QString error = unknownKey(top, topKeys, QString());
    if (error.isEmpty())
        error = text(top, "session_description", sessionDescription);
    if (error.isEmpty())
        error = texts(top, "experimenter", experimenters);
    if (error.isEmpty())
        error = text(top, "lab", lab);
    if (error.isEmpty())
        error = text(top, "institution", institution);
    if (error.isEmpty())
        error = texts(top, "keywords", keywords);
    // Asking for the key, not for a value, sends a null subject to parseSubject, which refuses it.
    if (error.isEmpty() && top.contains("subject"))
        error = parseSubject(top.value("subject"));
    return error;
}

QString NwbMetadata::parseSubject(const QJsonValue &value)
{
    if (!value.isObject())
        return QStringLiteral("\"subject\" must be a JSON object");
    const QJsonObject subject = value.toObject();
    // Set before the fields are checked; read resets it if one of them is refused.
    hasSubject = true;
    QString error = unknownKey(subject, subjectKeys, QStringLiteral(" in \"subject\""));
    if (error.isEmpty())
        error = text(subject, "subject_id", subjectId);
    if (error.isEmpty())
        error = text(subject, "species", species);
    if (error.isEmpty())
        error = text(subject, "sex", sex);
    if (error.isEmpty())
        error = text(subject, "age", age);
    if (!error.isEmpty())
        return error;
    // The one field a subject must have: NwbWriter writes the species without testing for it.
    if (species.isEmpty())
        return QStringLiteral("\"subject\" must give the \"species\"");
    if (!isSpecies(species))
        return QStringLiteral("the species \"%1\" must be a Latin name such as \"Mus musculus\" or a taxonomy link")
                .arg(species);
    // Empty can only mean absent here, since text refuses empty values. The match is exact, so "f"
    // is refused.
    if (!sex.isEmpty() && !sexCodes.contains(sex))
        return QStringLiteral("the sex \"%1\" must be one of M, F, U (unknown) or O (other)").arg(sex);
    if (!age.isEmpty() && !isAge(age))
        return QStringLiteral("the age \"%1\" must be an ISO 8601 duration such as \"P90D\"").arg(age);
    return QString();
}
