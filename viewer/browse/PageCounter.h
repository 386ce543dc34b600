// TPageCounter: reads how many pages files have, from their headers only (the TIFF
// directory count; 1 for every other format), one file after another on a worker of its
// own, so a page step never waits for pixels to learn where the next page is. The files
// are read in the order given; Prefer moves one to the front. A file that cannot be read
// counts as one page: its page shows the reason when it is asked for.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <vector>

class TPageCounter : public QObject {
    Q_OBJECT
public:
    explicit TPageCounter(QObject* parent = nullptr);
    // Waits for the header read under way (one file's header: short).
    ~TPageCounter() override;

    // The files to count: every path of APaths from AFrom on, round to the start, but
    // those AKnown holds; replaces what was still waiting. The worker sorts them out, so a
    // list of ten thousand files costs the caller no walk; both are shared, not copied.
    void Count(std::shared_ptr<const std::vector<QString>> APaths, int AFrom,
               QHash<QString, int> AKnown = {});
    // This file next, when it is still waiting (or still being sorted out).
    void Prefer(const QString& APath);
    // Nothing more to count (another search, a hide).
    void Stop();

signals:
    // AFailed: the header could not be read; ACount is then 1.
    void Counted(const QString& APath, int ACount, bool AFailed);

private:
    struct TCount {
        QString Path;
        int Count = 1;
        bool Failed = false;
    };
    // A batch: at most this many files, read for at most about this long.
    static constexpr int kBatchFiles = 256;
    static constexpr int kBatchMs = 20;
    void Sorted(QStringList AQueue);
    void Next();

    QThreadPool FPool;
    // The files to count; the ones before FQueueAt are read or being read. Prefer moves
    // files within the rest only, so a batch cut short puts its rest back by stepping back.
    QStringList FQueue;
    qsizetype FQueueAt = 0;
    bool FSorting = false;    // the worker is sorting out the files of the last Count
    QStringList FPreferred;   // asked for while sorting, the latest first
    int FRunning = 0;         // files handed to the worker and not answered yet
    int FGeneration = 0;      // bumped by Stop: what a batch under way read is dropped
    int FQueueGeneration = 0; // bumped by Count and Stop: what a batch under way left, or
                              // a sorting under way, is not this list's
};
