#include "cuedocument.h"

#include <QFileInfo>

CueDocument::CueDocument(QObject *parent) : QObject(parent) {}

bool CueDocument::open(const QString &fileName)
{
    if (!store.Open(fileName))
        return false;
    // Absolute: the working folder may change while the show is open.
    name = QFileInfo(fileName).absoluteFilePath();
    reload();
    emit opened();
    return true;
}

QString CueDocument::folder() const { return name.isEmpty() ? QString() : QFileInfo(name).absolutePath(); }

void CueDocument::reload()
{
    // Delete closes the file; the list is read back from the file itself.
    if (!store.IsOpen() && !store.Open(name))
        throw EInOutError::NotOpen();
    records = store.LoadRecords();
    table = CueTable();
    for (const CueRecord &record : records)
        table.AddRecord(record);
}

template <typename F> void CueDocument::change(F &&write, CueListChange what)
{
    try {
        std::forward<F>(write)();
    } catch (const ECueFileChanged &) {
        // The list shows what is there now before the refusal is reported.
        readAgain();
        throw;
    }
    reload();
    emit edited(what);
}

void CueDocument::append(const CueRecord &cue)
{
    change([&] { store.Append(cue); }, {CueListChange::Kind::Appended, count()});
}

void CueDocument::insert(int row, const CueRecord &cue)
{
    change([&] { store.Insert(row, cue); }, {CueListChange::Kind::Inserted, row});
}

void CueDocument::write(int row, const CueRecord &cue)
{
    // Written at the end, a cue is appended.
    const auto kind = row >= count() ? CueListChange::Kind::Appended : CueListChange::Kind::Rewritten;
    change([&] { store.Write(row, cue); }, {kind, row});
}

void CueDocument::remove(int row)
{
    change([&] { store.Delete(row); }, {CueListChange::Kind::Removed, row});
}

void CueDocument::swap(int row)
{
    change([&] { store.Swap(row); }, {CueListChange::Kind::Swapped, row});
}

void CueDocument::readAgain()
{
    // A file that is gone leaves the list as it was read last; the next
    // change says that nothing is open.
    emit aboutToReadAgain();
    store.CloseQuietly();
    if (store.Open(name))
        reload();
    emit edited({CueListChange::Kind::ReadAgain, 0});
}
