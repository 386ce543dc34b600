#include "viewer/browse/PageCounter.h"

#include "viewer/Background.h"
#include "viewer/ImageDecoding.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <algorithm>

TPageCounter::TPageCounter(QObject* parent) : QObject(parent) {
    FPool.setMaxThreadCount(1);
}

TPageCounter::~TPageCounter() {
    Stop();
    FPool.waitForDone();
}

void TPageCounter::Count(std::shared_ptr<const std::vector<QString>> APaths, int AFrom,
                         QHash<QString, int> AKnown) {
    FQueue.clear();
    FQueueAt = 0;
    FPreferred.clear();
    const int queue = ++FQueueGeneration; // what a batch under way leaves is not this list's
    if (!APaths || APaths->empty()) {
        FSorting = false;
        return;
    }
    FSorting = true;
    QPointer<TPageCounter> self(this);
    // On the same single worker as the reads: after the batch under way, before the next.
    FPool.start([self, queue, paths = std::move(APaths), AFrom, known = std::move(AKnown)] {
        lvbackground::LowerThisThread();
        const std::size_t n = paths->size();
        const std::size_t from = AFrom > 0 ? static_cast<std::size_t>(AFrom) % n : 0;
        QStringList sorted;
        sorted.reserve(std::max<qsizetype>(0, static_cast<qsizetype>(n) - known.size()));
        for (std::size_t i = 0; i < n; ++i) {
            const QString& path = (*paths)[(from + i) % n];
            if (!known.contains(path))
                sorted << path;
        }
        QMetaObject::invokeMethod(
            self,
            [self, queue, sorted = std::move(sorted)]() mutable {
                if (self && queue == self->FQueueGeneration)
                    self->Sorted(std::move(sorted));
            },
            Qt::QueuedConnection);
    });
}

void TPageCounter::Sorted(QStringList AQueue) {
    FSorting = false;
    FQueue = std::move(AQueue);
    FQueueAt = 0;
    // The latest wish was put first: moved to the front last.
    for (qsizetype i = FPreferred.size() - 1; i >= 0; --i)
        Prefer(FPreferred[i]);
    FPreferred.clear();
    Next();
}

void TPageCounter::Prefer(const QString& APath) {
    if (FSorting) {
        FPreferred.removeOne(APath);
        FPreferred.prepend(APath);
        return;
    }
    const qsizetype found = FQueue.indexOf(APath, FQueueAt);
    if (found > FQueueAt)
        FQueue.move(found, FQueueAt);
}

void TPageCounter::Stop() {
    FQueue.clear();
    FQueueAt = 0;
    FPreferred.clear();
    FSorting = false;
    ++FGeneration;      // the read under way reports nothing
    ++FQueueGeneration; // a sorting under way is dropped
}

void TPageCounter::Next() {
    if (FRunning)
        return;
    if (FQueueAt >= FQueue.size()) {
        // Everything read: the list goes.
        FQueue.clear();
        FQueueAt = 0;
        return;
    }
    // Files go to the worker in batches and their counts come back together: one hand-over
    // a file kept ten thousand small files counting for many seconds on a busy machine, an
    // event for the GUI thread each. The worker stops a batch after a short while, so a
    // file preferred meanwhile does not wait behind many slow reads; what it left is put
    // back in front.
    const QStringList batch = FQueue.mid(FQueueAt, kBatchFiles);
    FQueueAt += batch.size();
    FRunning = static_cast<int>(batch.size());
    QPointer<TPageCounter> self(this);
    FPool.start([self, batch, generation = FGeneration, queue = FQueueGeneration] {
        lvbackground::LowerThisThread();
        QList<TCount> counts;
        QElapsedTimer clock;
        clock.start();
        for (const QString& path : batch) {
            TCount counted{path, 1, false};
            try {
                counted.Count = std::max(1, ReadPageCount(path));
            } catch (...) {
                counted.Failed = true;
            }
            counts.append(counted);
            if (clock.elapsed() >= kBatchMs)
                break;
        }
        QMetaObject::invokeMethod(
            self,
            [self, left = batch.size() - counts.size(), counts, generation, queue] {
                if (!self)
                    return;
                self->FRunning = 0;
                if (generation == self->FGeneration) {
                    // Not read in this batch: first in line again, in their order (nothing
                    // moved the files before FQueueAt).
                    if (queue == self->FQueueGeneration)
                        self->FQueueAt -= left;
                    for (const TCount& counted : counts) {
                        emit self->Counted(counted.Path, counted.Count, counted.Failed);
                        if (generation != self->FGeneration)
                            break; // stopped by a receiver
                    }
                }
                self->Next();
            },
            Qt::QueuedConnection);
    });
}
