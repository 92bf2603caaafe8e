#ifndef NWBMETADATA_H
#define NWBMETADATA_H

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// What people must add to an NWB file for an archive to take it, read from
// a small JSON object:
//   {"session_description": "...", "experimenter": ["Last, First"],
//    "lab": "...", "institution": "...", "keywords": ["..."],
//    "subject": {"subject_id": "...", "species": "Mus musculus",
//                "sex": "F", "age": "P90D"}}
// Every key is optional; an unknown key, a value of the wrong kind or a
// subject field in a form the archive refuses is an error, so that a typing
// slip shows before any file is converted.
struct NwbMetadata
{
    QString sessionDescription;
    QStringList experimenters;
    QString lab;
    QString institution;
    QStringList keywords;
    bool hasSubject = false;
    QString subjectId;
    QString species;
    QString sex;
    QString age;

    // Empty on success; otherwise why json is refused, in one sentence.
    QString read(const QByteArray &json);

private:
    QString parse(const QByteArray &json);
    QString parseSubject(const QJsonValue &value);
};

#endif
