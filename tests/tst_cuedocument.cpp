/*
 * Tests CueDocument on real cue files: a change must reach the file, the list in memory and a
 * single edited signal, while a refused one must leave the file alone. init() writes the same
 * three cues before each test. PromptsInFile() decodes the file's bytes and PromptsShown() asks
 * the document, so the two views are compared independently, and signal spies count the
 * announcements.
 */
#include "cuedocument.h"
#include "readonlyplaces.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

CueRecord Cue(const QString &prompt, int level = 50)
{
    CueRecord r;
    r.Prompt = prompt;
    r.SoundFile = prompt + QStringLiteral(".wav");
    r.StartLeft = level;
    r.StartRight = level;
    return r;
}

void WriteFile(const QString &path, const QList<CueRecord> &cues)
{
    QFile f(path);
    // A failed QVERIFY returns from this helper only; the test is marked as failed, but its caller
    // runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const CueRecord &c : cues)
        f.write(c.Encode().data(), CueRecord::Size);
}

// The prompts as the file itself holds them, read apart from the document.
QStringList PromptsInFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QStringList prompts;
    // Steps in whole records, so a partial one at the end would be dropped.
    for (qsizetype at = 0; at + CueRecord::Size <= bytes.size(); at += CueRecord::Size)
        prompts << CueRecord::Decode(bytes.constData() + at).Prompt;
    return prompts;
}

QStringList PromptsShown(const CueDocument &d)
{
    QStringList prompts;
    for (int r = 0; r < d.count(); ++r)
        prompts << d.cues().Cell(CueTable::Prompt, r);
    return prompts;
}

using Kind = CueListChange::Kind;

} // namespace

class TestCueDocument : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The same name for each test; init() fills it afresh, so no test sees the changes of another.
    QString path;

private slots:
    void init()
    {
        path = dir.filePath(QStringLiteral("show.cue"));
        WriteFile(path, {Cue(QStringLiteral("a")), Cue(QStringLiteral("b")), Cue(QStringLiteral("c"))});
    }

    // Each change is in the file, the list is what the file holds, and one
    // announcement says what changed.
    void eachChangeIsWrittenReadBackAndAnnouncedOnce_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("announcedRow");
        // The row column is not used for append; the new cue lands at index 3, behind the three
        // there are.
        QTest::newRow("append") << "append" << 0 << QStringList{"a", "b", "c", "new"} << int(Kind::Appended) << 3;
        QTest::newRow("insert") << "insert" << 1 << QStringList{"a", "new", "b", "c"} << int(Kind::Inserted) << 1;
        QTest::newRow("write") << "write" << 2 << QStringList{"a", "b", "new"} << int(Kind::Rewritten) << 2;
        // Row 3 is one past the last of three cues, so the write adds a cue and is announced as
        // Appended.
        QTest::newRow("write past the end") << "write" << 3 << QStringList{"a", "b", "c", "new"} << int(Kind::Appended) << 3;
        QTest::newRow("remove first") << "remove" << 0 << QStringList{"b", "c"} << int(Kind::Removed) << 0;
        // A removal is announced with the row the cue had, here 2, even though the shortened list
        // ends at row 1.
        QTest::newRow("remove last") << "remove" << 2 << QStringList{"a", "b"} << int(Kind::Removed) << 2;
        // swap() takes the upper row of the pair: 1 exchanges rows 1 and 2, so a, b, c becomes a,
        // c, b.
        QTest::newRow("swap") << "swap" << 1 << QStringList{"a", "c", "b"} << int(Kind::Swapped) << 1;
    }
    void eachChangeIsWrittenReadBackAndAnnouncedOnce()
    {
        QFETCH(QString, op);
        QFETCH(int, row);
        QFETCH(QStringList, after);
        QFETCH(int, kind);
        QFETCH(int, announcedRow);
        CueDocument d;
        QVERIFY(d.open(path));
        // The spies start after open(), so the signal of that first opening is not counted.
        QSignalSpy opened(&d, &CueDocument::opened);
        QSignalSpy edited(&d, &CueDocument::edited);
        // Level 77 differs from the 50 of the other cues, so a value read back from the wrong
        // record would show.
        const CueRecord fresh = Cue(QStringLiteral("new"), 77);
        if (op == QLatin1String("append"))
            d.append(fresh);
        else if (op == QLatin1String("insert"))
            d.insert(row, fresh);
        else if (op == QLatin1String("write"))
            d.write(row, fresh);
        else if (op == QLatin1String("remove"))
            d.remove(row);
        else
            d.swap(row);
        QCOMPARE(PromptsInFile(path), after);
        QCOMPARE(PromptsShown(d), after);
        QCOMPARE(opened.size(), 0);
        QCOMPARE(edited.size(), 1);
        const auto change = edited.at(0).at(0).value<CueListChange>();
        QCOMPARE(int(change.kind), kind);
        QCOMPARE(change.row, announcedRow);
        // Numbers arrive as numbers were saved.
        if (const int at = after.indexOf(QStringLiteral("new")); at >= 0)
            QCOMPARE(d.cues().Cell(CueTable::StartLeft, at), QStringLiteral("77"));
        // The document stays usable after a change that closed the file.
        d.append(Cue(QStringLiteral("more")));
        QCOMPARE(PromptsInFile(path), after + QStringList{QStringLiteral("more")});
    }

    // Another program wrote the file since it was read: the change is
    // refused, and the list shows what the file holds now before the
    // refusal goes on.
    void aChangeToAFileChangedElsewhereReadsItAgain()
    {
        CueDocument d;
        QVERIFY(d.open(path));
        // Written past the document, which still holds a, b and c from its own reading.
        WriteFile(path, {Cue(QStringLiteral("x")), Cue(QStringLiteral("y"))});
        QSignalSpy about(&d, &CueDocument::aboutToReadAgain);
        QSignalSpy edited(&d, &CueDocument::edited);
        QVERIFY_THROWS_EXCEPTION(ECueFileChanged, d.write(0, Cue(QStringLiteral("mine"))));
        // The refused "mine" must be in neither the file nor the list.
        QCOMPARE(PromptsInFile(path), (QStringList{"x", "y"}));
        QCOMPARE(PromptsShown(d), (QStringList{"x", "y"}));
        QCOMPARE(about.size(), 1);
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.at(0).at(0).value<CueListChange>().kind, Kind::ReadAgain);
        // The file as read now takes the change.
        d.write(0, Cue(QStringLiteral("mine")));
        // The same write now succeeds because the document's view matches the file again.
        QCOMPARE(PromptsInFile(path), (QStringList{"mine", "y"}));
    }

    // Refused changes announce nothing and keep the list; an open that
    // fails keeps the show that was open.
    void refusalsChangeNothing()
    {
        CueDocument d;
        QVERIFY(d.open(path));
        QSignalSpy opened(&d, &CueDocument::opened);
        QSignalSpy edited(&d, &CueDocument::edited);
        QVERIFY(!d.open(dir.filePath(QStringLiteral("missing.cue"))));
        // Row 7 lies outside the three cues.
        QVERIFY_THROWS_EXCEPTION(EInOutError, d.remove(7));
        QCOMPARE(PromptsShown(d), (QStringList{"a", "b", "c"}));
        // The failed open of missing.cue must not replace the name either. The document reports an
        // absolute path.
        QCOMPARE(d.fileName(), QFileInfo(path).absoluteFilePath());

        ReadOnlyPlaces places;
        // Where the file cannot be made read-only, a reason comes back and the test is skipped,
        // not failed.
        if (const QString why = places.MakeReadOnly(path); !why.isEmpty())
            QSKIP(qPrintable(why));
        CueDocument readOnly;
        QVERIFY(readOnly.open(path));
        // Opening a read-only file succeeds; it is the change that gets refused.
        QVERIFY(readOnly.isReadOnly());
        QSignalSpy readOnlyEdited(&readOnly, &CueDocument::edited);
        QVERIFY_THROWS_EXCEPTION(EInOutError, readOnly.append(Cue(QStringLiteral("new"))));
        QCOMPARE(readOnlyEdited.size(), 0);
        QCOMPARE(PromptsInFile(path), (QStringList{"a", "b", "c"}));
        // These two spies watch the first document, covering its failed open and its failed
        // removal.
        QCOMPARE(opened.size(), 0);
        QCOMPARE(edited.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCueDocument)
#include "tst_cuedocument.moc"
