// The image data of a plain PNG (8-bit samples, not interlaced), read past libpng: the
// inflate is ISA-L's, about twice as fast as zlib's on a photo, and streams through a
// window of rows, so a large picture costs no more memory than libpng's own reading.
#include "viewer/ImageDecoding.Internal.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace ImageDecodingDetail {
namespace {

constexpr size_t InputBytes = 64 * 1024;
// Rows inflated at a time: enough that each call to the inflater does real work.
constexpr size_t WindowBytes = 512 * 1024;

uint32_t BigEndian(const uint8_t* AP) {
    return (static_cast<uint32_t>(AP[0]) << 24) | (static_cast<uint32_t>(AP[1]) << 16) |
           (static_cast<uint32_t>(AP[2]) << 8) | AP[3];
}

uint32_t Crc(uint32_t ACrc, const uint8_t* AData, size_t ASize) {
    return crc32_gzip_refl(ACrc, const_cast<uint8_t*>(AData), ASize);
}

const uint8_t IdatType[4] = {'I', 'D', 'A', 'T'};

[[noreturn]] void Corrupt(const TDecodeJob& AJob, const char* AReason) {
    AJob.Fail(
        QStringLiteral("the PNG data is truncated or corrupt (%1)").arg(QLatin1String(AReason)));
}

// The compressed bytes of consecutive IDAT chunks, each chunk's CRC checked once it is read.
class TIdatReader {
public:
    TIdatReader(std::FILE* AFile, const TDecodeJob& AJob, uint32_t AFirstLength)
        : FFile(AFile), FJob(AJob), FBuffer(InputBytes) {
        Begin(AFirstLength);
    }

    // The next piece, or size 0 once the chunks of image data have ended.
    size_t Next(const uint8_t** AData) {
        while (FLeft == 0) {
            if (FEnded) {
                return 0;
            }
            uint8_t tail[12];
            if (std::fread(tail, 1, 4, FFile) != 4) {
                Corrupt(FJob, "the file ends inside the image data");
            }
            if (BigEndian(tail) != FCrc) {
                Corrupt(FJob, "IDAT: CRC error");
            }
            // The next chunk's head; anything but more image data ends it (a missing IEND
            // is libpng's concern only if rows are still wanted, and then the inflater says so).
            if (std::fread(tail + 4, 1, 8, FFile) != 8 ||
                std::memcmp(tail + 8, IdatType, sizeof IdatType) != 0) {
                FEnded = true;
                return 0;
            }
            Begin(BigEndian(tail + 4));
        }
        const size_t want = std::min<size_t>(FLeft, FBuffer.size());
        const size_t got = std::fread(FBuffer.data(), 1, want, FFile);
        if (got == 0) {
            Corrupt(FJob, "the file ends inside the image data");
        }
        FCrc = Crc(FCrc, FBuffer.data(), got);
        FLeft -= static_cast<uint32_t>(got);
        *AData = FBuffer.data();
        return got;
    }

private:
    void Begin(uint32_t ALength) {
        if (ALength > 0x7fffffffu) {
            Corrupt(FJob, "IDAT: invalid chunk length");
        }
        FLeft = ALength;
        FCrc = Crc(0, IdatType, sizeof IdatType);
    }

    std::FILE* FFile;
    const TDecodeJob& FJob;
    std::vector<uint8_t> FBuffer;
    uint32_t FLeft = 0;
    uint32_t FCrc = 0;
    bool FEnded = false;
};

int Paeth(int AA, int AB, int AC) {
    const int pa = std::abs(AB - AC);
    const int pb = std::abs(AA - AC);
    const int pc = std::abs(AA + AB - 2 * AC);
    return pa <= pb && pa <= pc ? AA : pb <= pc ? AB : AC;
}

// Undoes one row's filter in place; APrev is the previous row unfiltered (zeros above the
// first row).
template <size_t Bpp>
void Unfilter(uint8_t AType, uint8_t* ARow, const uint8_t* APrev, size_t ABytes) {
    switch (AType) {
    case 1:
        for (size_t i = Bpp; i < ABytes; ++i) {
            ARow[i] = static_cast<uint8_t>(ARow[i] + ARow[i - Bpp]);
        }
        break;
    case 2:
        for (size_t i = 0; i < ABytes; ++i) {
            ARow[i] = static_cast<uint8_t>(ARow[i] + APrev[i]);
        }
        break;
    case 3:
        for (size_t i = 0; i < Bpp; ++i) {
            ARow[i] = static_cast<uint8_t>(ARow[i] + (APrev[i] >> 1));
        }
        for (size_t i = Bpp; i < ABytes; ++i) {
            ARow[i] = static_cast<uint8_t>(ARow[i] + ((ARow[i - Bpp] + APrev[i]) >> 1));
        }
        break;
    case 4:
        for (size_t i = 0; i < Bpp; ++i) {
            ARow[i] = static_cast<uint8_t>(ARow[i] + APrev[i]);
        }
        for (size_t i = Bpp; i < ABytes; ++i) {
            ARow[i] =
                static_cast<uint8_t>(ARow[i] + Paeth(ARow[i - Bpp], APrev[i], APrev[i - Bpp]));
        }
        break;
    default:
        break;
    }
}

using TUnfilter = void (*)(uint8_t, uint8_t*, const uint8_t*, size_t);

TUnfilter UnfilterFor(int ABytesPerPixel) {
    switch (ABytesPerPixel) {
    case 1:
        return Unfilter<1>;
    case 3:
        return Unfilter<3>;
    default:
        return Unfilter<4>;
    }
}

// The two bytes of the zlib stream's head: deflate, a window of at most 32 KiB, no preset
// dictionary (a PNG never has one).
bool ValidZlibHead(uint8_t ACmf, uint8_t AFlg) {
    return (ACmf & 0x0F) == 8 && (ACmf >> 4) <= 7 && (ACmf * 256 + AFlg) % 31 == 0 &&
           (AFlg & 0x20) == 0;
}

} // namespace

bool ReadPngImageData(std::FILE* AFile, int AWidth, int AHeight, int ABytesPerPixel,
                      const TDecodeJob& AJob, const TOnPngRow& AOnRow) {
    const long at = std::ftell(AFile);
    uint8_t head[8];
    if (at < 8 || std::fseek(AFile, at - 8, SEEK_SET) != 0 ||
        std::fread(head, 1, sizeof head, AFile) != sizeof head ||
        std::memcmp(head + 4, IdatType, sizeof IdatType) != 0) {
        std::fseek(AFile, at, SEEK_SET);
        return false;
    }
    const size_t bytes = static_cast<size_t>(AWidth) * static_cast<size_t>(ABytesPerPixel);
    const size_t stride = bytes + 1; // the filter type leads each row
    // A quarter of the budget at most: the frame's window takes half.
    const size_t windowBytes =
        std::min<size_t>(WindowBytes, static_cast<size_t>(AJob.Options.MemoryBudget / 4));
    const size_t windowRows =
        std::clamp<size_t>(windowBytes / stride, 1, static_cast<size_t>(AHeight));
    AJob.CheckBudget(static_cast<long long>((windowRows + 1) * stride),
                     QStringLiteral("Reading the PNG's rows"));
    std::vector<uint8_t> window(windowRows * stride);
    TIdatReader idat(AFile, AJob, BigEndian(head));
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE; // the stream's Adler-32 only repeats the chunks' CRCs
    uint8_t zlibHead[2];
    size_t headBytes = 0;
    const auto refill = [&] {
        const uint8_t* data = nullptr;
        size_t size = idat.Next(&data);
        while (size > 0 && headBytes < sizeof zlibHead) {
            zlibHead[headBytes++] = *data++;
            --size;
            if (headBytes == sizeof zlibHead && !ValidZlibHead(zlibHead[0], zlibHead[1])) {
                Corrupt(AJob, "incorrect header check");
            }
            if (size == 0) {
                size = idat.Next(&data);
            }
        }
        state->next_in = const_cast<uint8_t*>(data);
        state->avail_in = static_cast<uint32_t>(size);
        return size > 0;
    };
    // Inflates the next ARows rows, filter bytes and all, into AOut.
    const auto inflate = [&](uint8_t* AOut, size_t ARows) {
        state->next_out = AOut;
        state->avail_out = static_cast<uint32_t>(ARows * stride);
        while (state->avail_out > 0) {
            if (state->avail_in == 0 && !refill()) {
                Corrupt(AJob, "not enough image data");
            }
            const uint32_t in = state->avail_in;
            const uint32_t out = state->avail_out;
            switch (isal_inflate(state.get())) {
            case ISAL_DECOMP_OK:
            case ISAL_END_INPUT:
                break;
            case ISAL_INVALID_LOOKBACK:
                Corrupt(AJob, "invalid distance too far back");
            default:
                Corrupt(AJob, "invalid deflate data");
            }
            if (state->avail_out > 0 && state->block_state == ISAL_BLOCK_FINISH) {
                Corrupt(AJob, "not enough image data");
            }
            if (state->avail_in == in && state->avail_out == out && in > 0) {
                Corrupt(AJob, "the inflater made no progress");
            }
        }
    };
    // Unfilters ARows inflated rows in place and hands them on, the first being row ATop.
    std::vector<uint8_t> previous(stride, 0);
    const TUnfilter unfilter = UnfilterFor(ABytesPerPixel);
    const auto handOn = [&](uint8_t* AWindow, size_t ARows, int ATop) {
        for (size_t i = 0; i < ARows; ++i) {
            uint8_t* row = AWindow + i * stride;
            if (row[0] > 4) {
                Corrupt(AJob, "bad adaptive filter value");
            }
            unfilter(row[0], row + 1, i == 0 ? previous.data() + 1 : row + 1 - stride, bytes);
            AOnRow(ATop + static_cast<int>(i), row + 1);
        }
        std::memcpy(previous.data(), AWindow + (ARows - 1) * stride, stride);
    };
    const auto rowsAt = [&](int ATop) {
        return std::min<size_t>(windowRows, static_cast<size_t>(AHeight - ATop));
    };
    // A large picture for display: the inflate (about half the work) on this thread, the
    // rest on a second, each window of rows handed over while the next one inflates.
    // Without the budget for a second window, one thread does it all.
    if (windowRows < static_cast<size_t>(AHeight) &&
        ThreadsFor(AJob, static_cast<long long>(AWidth) * AHeight) > 1 &&
        static_cast<long long>((2 * windowRows + 1) * stride) <= AJob.Options.MemoryBudget) {
        std::vector<uint8_t> second(windowRows * stride);
        uint8_t* windows[2] = {window.data(), second.data()};
        std::mutex lock;
        std::condition_variable changed;
        size_t waiting[2] = {0, 0}; // rows inflated into each window and not yet handed on
        bool stop = false;
        std::exception_ptr failure;
        const auto fail = [&] {
            const std::lock_guard<std::mutex> guard(lock);
            if (!failure) {
                failure = std::current_exception();
            }
            stop = true;
            changed.notify_all();
        };
        std::thread rowsThread;
        try {
            rowsThread = std::thread([&] {
                try {
                    for (int top = 0, k = 0; top < AHeight; k ^= 1) {
                        size_t rows = 0;
                        {
                            std::unique_lock<std::mutex> guard(lock);
                            changed.wait(guard, [&] { return stop || waiting[k] > 0; });
                            if (stop) {
                                return;
                            }
                            rows = waiting[k];
                        }
                        handOn(windows[k], rows, top);
                        top += static_cast<int>(rows);
                        const std::lock_guard<std::mutex> guard(lock);
                        waiting[k] = 0;
                        changed.notify_all();
                    }
                } catch (...) {
                    fail();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: this one does it all, below.
        }
        if (rowsThread.joinable()) {
            try {
                for (int top = 0, k = 0; top < AHeight; k ^= 1) {
                    AJob.CheckCancel();
                    {
                        std::unique_lock<std::mutex> guard(lock);
                        changed.wait(guard, [&] { return stop || waiting[k] == 0; });
                        if (stop) {
                            break;
                        }
                    }
                    const size_t rows = rowsAt(top);
                    inflate(windows[k], rows);
                    top += static_cast<int>(rows);
                    const std::lock_guard<std::mutex> guard(lock);
                    waiting[k] = rows;
                    changed.notify_all();
                }
            } catch (...) {
                fail();
            }
            rowsThread.join();
            if (failure) {
                std::rethrow_exception(failure);
            }
            return true;
        }
    }
    for (int top = 0; top < AHeight;) {
        AJob.CheckCancel();
        const size_t rows = rowsAt(top);
        inflate(window.data(), rows);
        handOn(window.data(), rows, top);
        top += static_cast<int>(rows);
    }
    return true;
}

} // namespace ImageDecodingDetail
