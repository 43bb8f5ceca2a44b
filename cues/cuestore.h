#pragma once

#include "cuerecord.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

// An input/output failure on a cue file. The text follows the classic error
// table ("File not found", "Read beyond end of file", "Disk full",
// "I/O error 103" ...); Code is the system error number (or 100/101/103 for
// short reads, short writes and "no file open").
class EInOutError : public std::runtime_error {
public:
    EInOutError(int code, const QString &text);
    int ErrorCode;
    static EInOutError FromErrno(int err);
    static EInOutError NotOpen();      // 103
    static EInOutError ReadBeyondEnd(); // short read
    static EInOutError DiskFull();      // short write
    static EInOutError ReadOnly();      // a change to a file opened read-only
    static EInOutError NotRegular();    // a FIFO, a device, a folder named as the cue file
};

// A change refused because the file at the cue file's name is no longer the
// one the store read (another program replaced, moved or wrote it). Nothing
// was changed; the holder reads the file again.
class ECueFileChanged : public EInOutError {
public:
    ECueFileChanged();
};

// The system calls the store makes, so that tests can make the n-th one fail.
class CueFileOps {
public:
    virtual ~CueFileOps() = default;
    virtual int Open(const char *path, int flags, int mode);
    virtual int Close(int fd);
    virtual long PRead(int fd, void *buf, unsigned long count, long offset);
    virtual long PWrite(int fd, const void *buf, unsigned long count, long offset);
    virtual int FTruncate(int fd, long length);
    virtual int FSync(int fd);
    virtual int Rename(const char *from, const char *to);
    virtual int FChown(int fd, unsigned uid, unsigned gid);
    virtual long FileSize(int fd); // -1 with errno set on failure
};

// Ten text columns per cue: 0 number, 1 prompt, 2 sound, 3 start left,
// 4 start right, 5 end left, 6 end right, 7 fade tenths, 8 loop flag, 9 picture.
class CueTable {
public:
    enum Column { Number, Prompt, Sound, StartLeft, StartRight, EndLeft, EndRight, Fade, Loop, Picture, ColumnCount };
    int RowCount() const { return static_cast<int>(FRows.size()); }
    const QString &Cell(int column, int row) const { return FRows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)); }
    void Clear() { FRows.clear(); }
    void AddRecord(const CueRecord &record);

private:
    std::vector<std::array<QString, ColumnCount>> FRows;
};

// The one open cue file of the process. Every strict operation raises
// EInOutError on failure. Insert, delete and swap rewrite the file through a
// temporary file in the same folder and a rename, so an interrupted change
// leaves either the old or the new file, never a mixture. Where that cannot
// work (a file with more than one hard link, a folder that refuses new files
// or the rename, a file whose owner or group the temporary file cannot be
// given) they rewrite it in place instead, putting the old contents back
// when a write fails. Every change is flushed to the disk before it returns.
//
// Before every change the store makes sure the file at the name is still
// the one it read: the same device and inode, still linked, the same size
// and modification time as when it last read or wrote it. Otherwise the
// change raises ECueFileChanged and nothing is written. The check and the
// write are made under an advisory lock on the file, so two copies of the
// program holding the same show cannot both pass the check on one state.
class CueStore {
public:
    CueStore();
    ~CueStore();
    CueStore(const CueStore &) = delete;
    CueStore &operator=(const CueStore &) = delete;

    // Opens for reading and writing, or for reading only when writing is
    // refused (a write-protected file, a read-only medium); false (no error)
    // when it cannot be opened at all or is not a regular file. Closes any file open before, and
    // removes temporary files a killed process left beside this one.
    bool Open(const QString &fileName);
    // Append, Insert, Write, Delete and Swap raise "The cue file is
    // read-only" and change nothing.
    bool IsReadOnly() const;
    // Closes the open file, ignoring any failure.
    void CloseQuietly();
    // Closes the open file (strict; "I/O error 103" when none is open).
    void Close();
    bool IsOpen() const;
    QString FileName() const;

    int Count();                               // whole records only
    CueRecord Read(int row);
    void Append(const CueRecord &record);     // at position Count()
    void Insert(int row, const CueRecord &record);
    void Write(int row, const CueRecord &record); // row <= Count(); at Count() it appends
    void Delete(int row);                      // closes the file afterwards
    void Swap(int row);                        // exchanges row and row + 1

    // Reads every record into a fresh table, or as they are.
    CueTable LoadTable();
    std::vector<CueRecord> LoadRecords();

    // Creates an empty cue file through a separate handle (strict); refuses
    // a name that exists as anything but a regular file.
    static void Create(const QString &fileName);

    // Tests replace the system calls to inject failures.
    void SetFileOps(std::shared_ptr<CueFileOps> ops);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
