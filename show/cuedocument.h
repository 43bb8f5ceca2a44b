#pragma once

#include "cuestore.h"

#include <QObject>
#include <QString>

// What one change to the cue list did, so that whoever follows the list can
// keep its place in it.
struct CueListChange {
    enum class Kind {
        Rewritten, // row's cue was changed in place
        Appended,  // row is the new last cue
        Inserted,  // a cue came in at row; the ones from row on moved down
        Removed,   // the cue at row is gone; the ones after it moved up
        Swapped,   // row and row + 1 exchanged places
        ReadAgain  // another program changed the file: every row may differ
    };
    Kind kind;
    int row;
};

// The open cue file and its cues: the one record of the show. The engine,
// the cue list, the show check, the remote and the backup follow what it
// announces. Every change is written to the file, read back from it and
// announced once, so what is announced is what the file holds.
class CueDocument : public QObject {
    Q_OBJECT
public:
    explicit CueDocument(QObject *parent = nullptr);

    // Opens fileName and reads its cues. False, with nothing else changed,
    // when it cannot be opened; announced as a whole new list otherwise.
    bool open(const QString &fileName);
    bool isOpen() const { return store.IsOpen(); }
    bool isReadOnly() const { return store.IsReadOnly(); }
    QString fileName() const { return name; }
    // The folder the cue file is in: its cues' relative names start there.
    QString folder() const;

    int count() const { return table.RowCount(); }
    // The cues as texts, as the cue list shows them.
    const CueTable &cues() const { return table; }
    // One cue with its numbers as numbers; row must be below count().
    const CueRecord &cue(int row) const { return records.at(static_cast<size_t>(row)); }

    // The changes. Each raises EInOutError when the file refuses it, after
    // reading the file again if another program changed it since it was read.
    void append(const CueRecord &cue);
    void insert(int row, const CueRecord &cue);
    void write(int row, const CueRecord &cue);
    void remove(int row);
    void swap(int row); // row and row + 1

    // Reads the open file again, announced as ReadAgain.
    void readAgain();

    // Tests replace the system calls to inject failures.
    void setFileOps(std::shared_ptr<CueFileOps> ops) { store.SetFileOps(std::move(ops)); }

signals:
    // A cue file was opened: the whole list is new.
    void opened();
    // The file is about to be read again (edited with ReadAgain follows).
    void aboutToReadAgain();
    void edited(CueListChange change);

private:
    template <typename F> void change(F &&write, CueListChange what);
    void reload();

    CueStore store;
    std::vector<CueRecord> records;
    CueTable table;
    QString name;
};
