// The viewer window with its decodes on workers, against a real block and real files:
// what the host sees and when, requests that supersede each other, a hide or close while a
// page decodes, prefetched neighbours and the cache budget, pages of multi-page files and
// Page Down / Page Up across files.
#include "app/Orlenza.CustomController.h"
#include "tests/gui/imaging/HostileImages.h"
#include "tests/gui/imaging/ImagingFixtures.h"
#include "tests/gui/viewer/ViewerWindow.h"
#include "viewcontrol/Orlenza.ViewController.h"
#include "viewer/OrlenzaFrm.h"
#include "viewer/ViewerWidgets.h"

#include <QAbstractAnimation>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <tiffio.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

using lvtest::HostBlock;

namespace {

// Also notes, for every vsOpen, whether a picture was on screen when it was written.
class OpenWatcher : public lvtest::StateRecorder {
public:
    using StateRecorder::StateRecorder;
    void ChangeViewState(TImageViewerState AState) override {
        if (AState == vsOpen && PictureOnScreen)
            PictureAtOpen.push_back(PictureOnScreen());
        StateRecorder::ChangeViewState(AState);
    }
    std::function<bool()> PictureOnScreen;
    std::vector<bool> PictureAtOpen;
};

void WriteSolidJpeg(const QString& APath, QSize ASize, QColor AColour) {
    WriteJpegOf(APath, ASize.width(), ASize.height(), false, 85, {}, [&](int, int, uint8_t* px) {
        px[0] = static_cast<uint8_t>(AColour.red());
        px[1] = static_cast<uint8_t>(AColour.green());
        px[2] = static_cast<uint8_t>(AColour.blue());
    });
}

bool Near(QColor A, QColor B) {
    return std::abs(A.red() - B.red()) < 24 && std::abs(A.green() - B.green()) < 24 &&
           std::abs(A.blue() - B.blue()) < 24;
}

const QColor kRed(210, 30, 30), kGreen(30, 180, 30), kBlue(30, 30, 210), kYellow(220, 220, 30);
constexpr qint64 kMiB = qint64{1024} * 1024;
const QColor kPageColours[] = {QColor(200, 60, 60), QColor(60, 160, 60), QColor(60, 60, 200),
                               QColor(200, 180, 40), QColor(40, 180, 180)};
const QColor kErrorColour(0xBC, 0x8F, 0x8F);

// Holds a search's listing on its worker until opened.
class ListingGate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(FLock);
        ++FHeld;
        FChanged.wait(lock, [this] { return FOpen; });
    }
    void Open() {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    int Held() {
        const std::lock_guard<std::mutex> lock(FLock);
        return FHeld;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    int FHeld = 0;
};

} // namespace

class TestViewerPipeline : public QObject, lvtest::ViewerWindow<OpenWatcher> {
    Q_OBJECT

public:
    TestViewerPipeline() : ViewerWindow(QStringLiteral("lv-pipeline")) {}

private:
    std::vector<THostileImage> FHostile;

    bool Busy() { return Child<TActivityIndicator>("AniIndicator1")->IsRunning(); }

    void CreateForm() {
        ViewerWindow::CreateForm({600, 568});
        FRecorder->PictureOnScreen = [this] { return !Image()->IsBitmapEmpty(); };
        FRecorder->States.clear();
    }
    // Every decode handed back, the cancelled ones and the neighbours included.
    bool Quiet() {
        // The neighbours are asked for once the page's paint is through the event loop.
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return FForm->Pipeline().Pending() == 0; }, 10000);
    }
    void Click(const char* AButton) { Child<QToolButton>(AButton)->click(); }
    // Every listing started has ended and handed its result to the window.
    bool ListingsHandedBack() {
        if (!Child<QThreadPool>("ListingWorkers")->waitForDone(10000))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    void Key(Qt::Key AKey) { QTest::keyClick(FForm.get(), AKey); }

private slots:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        // Three A4 pages at 300 dpi in three colours, and another identifier's page.
        const QSize a4(2480, 3508);
        WriteSolidJpeg(Folder("1111") + "11110001~1.jpg", a4, kRed);
        WriteSolidJpeg(Folder("1111") + "11110001~2.jpg", a4, kGreen);
        WriteSolidJpeg(Folder("1111") + "11110001~3.jpg", a4, kBlue);
        WriteSolidJpeg(Folder("2222") + "22220001~1.jpg", a4, kYellow);
        // An identifier whose second file is a five-page document: pages of different sizes
        // and orientations, the third one broken; a two-page file after it.
        WriteSolidJpeg(Folder("5555") + "55550001~1.jpg", {800, 600}, kRed);
        const QString document = Folder("5555") + "55550001~2.tif";
        WriteColourPagesTiff(document, {
                                           {{620, 877}, kPageColours[0]},
                                           {{877, 620}, kPageColours[1]},
                                           {{620, 877}, kPageColours[2]},
                                           // Stored on its side, shown upright: 877 x 1240.
                                           {{1240, 877}, kPageColours[3], ORIENTATION_RIGHTTOP},
                                           {{620, 877}, kPageColours[4]},
                                       });
        BreakTiffPageStrip(document, 2);
        WriteColourPagesTiff(Folder("5555") + "55550001~3.tif",
                             {{{620, 877}, kBlue}, {{620, 877}, kGreen}});
        // The hostile corpus, each file the one picture of its own identifier (the names
        // carry an extension the search lists; the decoder goes by the content).
        QTemporaryDir corpusDir;
        QVERIFY(corpusDir.isValid());
        FHostile = WriteHostileImages(corpusDir.path());
        for (std::size_t i = 0; i < FHostile.size(); ++i) {
            QString ext = QFileInfo(FHostile[i].Name).suffix().toLower();
            if (ext != "tif" && ext != "jpg" && ext != "png" && ext != "lva")
                ext = "tif";
            const QString id = QStringLiteral("7777%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString name = id + "~1." + ext;
            QVERIFY(QFile::copy(corpusDir.filePath(FHostile[i].Name), Folder("7777") + name));
            FHostile[i].Name = name;
        }
        // A colour scan whose decode takes a while: 36 megapixels of LZW.
        WriteRgbTiffOf(Folder("6666") + "66660005~1.tif", 6000, 6000, COMPRESSION_LZW, 0,
                       ORIENTATION_TOPLEFT, [](int x, int y, uint8_t* px) {
                           px[0] = static_cast<uint8_t>(x);
                           px[1] = static_cast<uint8_t>(y);
                           px[2] = static_cast<uint8_t>(x ^ y);
                       });
        // Six photos for stepping through under a small cache budget.
        for (int i = 1; i <= 6; ++i)
            WriteSolidJpeg(Folder("4444") + QStringLiteral("44440001~%1.jpg").arg(i), {1600, 1200},
                           QColor::fromHsv(i * 50, 200, 200));
    }

    void init() {
        StartHost();
        CreateForm();
    }

    void cleanup() {
        EndHost();
        qunsetenv("LUMIVANE_CACHE_MB");
    }

    // The search returns before the page is decoded; the host sees vsOpen only once the
    // picture is on screen.
    void openIsWrittenOnceTheFirstPictureIsShown() {
        FForm->NewImage("11110001");
        QCOMPARE(TakeStates(), std::vector<TImageViewerState>{vsIdle});
        QCOMPARE(FBlock->ViewState(), vsIdle);
        QVERIFY(FForm->IsLoading());
        QVERIFY(Image()->IsBitmapEmpty());
        QVERIFY(Busy());
        QVERIFY(Settled());
        QCOMPARE(TakeStates(), std::vector<TImageViewerState>{vsOpen});
        QCOMPARE(FRecorder->PictureAtOpen, std::vector<bool>{true});
        QCOMPARE(FBlock->ViewState(), vsOpen);
        QVERIFY(Near(Shown(), kRed));
        QVERIFY2(Title().endsWith("\r\n1 of 3"), qPrintable(Title()));
        QVERIFY(!Busy());
    }

    // The hourglass shows while the page asked for decodes (set after the listing's own
    // event), and is given back once the picture is on screen.
    void hourglassWhileThePageDecodes() {
        FForm->NewImage("66660005");
        QTRY_VERIFY(QGuiApplication::overrideCursor() || !FForm->IsLoading());
        QVERIFY(FForm->IsLoading());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QVERIFY(Settled());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Requests made before the first decode is handed back, or before the search's listing
    // is: only the last one is shown, also after every decode under way has ended, and a
    // superseded listing never reaches the list.
    void supersededRequestsNeverReachTheScreen_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QColor>("last");
        QTest::addColumn<QString>("lastTitleEnd");
        QTest::addColumn<std::vector<TImageViewerState>>("states");
        QTest::addColumn<QStringList>("listed"); // the first file of each list put in
        const QString first = QStringLiteral("11110001~1.jpg");
        const QString other = QStringLiteral("22220001~1.jpg");
        QTest::newRow("next twice during the first decode")
            << 0 << kBlue << QStringLiteral("\r\n3 of 3")
            << std::vector<TImageViewerState>{vsIdle, vsOpen} << QStringList{first};
        QTest::newRow("another search during the first decode")
            << 1 << kYellow << QStringLiteral("\r\n1 of 1")
            << std::vector<TImageViewerState>{vsIdle, vsIdle, vsOpen} << QStringList{first, other};
        QTest::newRow("a pick in the list, then back")
            << 2 << kGreen << QStringLiteral("\r\n2 of 3")
            << std::vector<TImageViewerState>{vsIdle, vsOpen} << QStringList{first};
        QTest::newRow("another search during the listing")
            << 3 << kYellow << QStringLiteral("\r\n1 of 1")
            << std::vector<TImageViewerState>{vsIdle, vsIdle, vsOpen} << QStringList{other};
    }
    void supersededRequestsNeverReachTheScreen() {
        QFETCH(int, how);
        QFETCH(QColor, last);
        QFETCH(QString, lastTitleEnd);
        QFETCH(std::vector<TImageViewerState>, states);
        QFETCH(QStringList, listed);
        QStringList lists;
        QObject context;
        connect(FForm.get(), &TLumivaneViewerForm::ImagesListed, &context, [&] {
            lists << QFileInfo(Child<QComboBox>("cbxImageList")->itemText(0)).fileName();
        });
        FForm->NewImage("11110001");
        switch (how) {
        case 0:
            QVERIFY(WhenListed([&] {
                Click("btnNext");
                Click("btnNext");
            }));
            break;
        case 1:
            QVERIFY(WhenListed([&] { FForm->NewImage("22220001"); }));
            break;
        case 2:
            QVERIFY(WhenListed([&] {
                Child<QComboBox>("cbxImageList")->setCurrentIndex(2);
                Click("btnBack");
            }));
            break;
        default:
            FForm->NewImage("22220001");
            break;
        }
        QVERIFY(Settled());
        QVERIFY(Quiet());
        QVERIFY(ListingsHandedBack());
        QCOMPARE(TakeStates(), states);
        QCOMPARE(FRecorder->PictureAtOpen, std::vector<bool>{true});
        QVERIFY2(Near(Shown(), last), qPrintable(Shown().name()));
        QVERIFY2(Title().endsWith(lastTitleEnd), qPrintable(Title()));
        QCOMPARE(lists, listed);
    }

    // The host's hide, or the user's close, while the first page decodes or while the
    // search's folders are listed: nothing of it shows, no vsOpen is written, the indicator
    // stops.
    void hideOrCloseDuringDecodeWins_data() {
        QTest::addColumn<bool>("hostHide");
        QTest::addColumn<bool>("duringListing");
        QTest::newRow("host's vcHide") << true << false;
        QTest::newRow("window closed") << false << false;
        QTest::newRow("host's vcHide during the listing") << true << true;
        QTest::newRow("window closed during the listing") << false << true;
    }
    void hideOrCloseDuringDecodeWins() {
        QFETCH(bool, hostHide);
        QFETCH(bool, duringListing);
        const auto hideOrClose = [&] {
            if (hostHide) {
                // The state tick as the timer runs it, with the host's command in the block.
                FBlock->At(lvcontrol::kCommandState) = vcHide;
                FRecorder->StateEvent()(FForm.get());
                QCOMPARE(FBlock->At(lvcontrol::kCommandState), std::uint8_t(vcHandled));
            } else {
                QVERIFY(FForm->close());
            }
        };
        FForm->NewImage("11110001");
        QVERIFY(FForm->IsLoading());
        if (duringListing)
            hideOrClose();
        else
            QVERIFY(WhenListed(hideOrClose));
        QVERIFY(!FForm->isVisible());
        QVERIFY(Quiet());
        QVERIFY(ListingsHandedBack());
        QVERIFY(Image()->IsBitmapEmpty());
        QVERIFY(!FForm->IsLoading());
        QVERIFY(!Busy());
        const std::vector<TImageViewerState> expected =
            hostHide ? std::vector<TImageViewerState>{vsIdle}
                     : std::vector<TImageViewerState>{vsIdle, vsUnknown};
        QCOMPARE(TakeStates(), expected);
        QVERIFY(FRecorder->PictureAtOpen.empty());
        if (duringListing) {
            // The listing's result came back after the hide or close, and was dropped.
            QCOMPARE(FForm->Count(), 0);
            QCOMPARE(Child<QComboBox>("cbxImageList")->count(), 0);
            return;
        }
        // The list survives; showing the window again and picking shows the page.
        QCOMPARE(FForm->Count(), 3);
        FForm->ShowForm();
        Click("btnNext");
        QVERIFY(Settled());
        QVERIFY(Near(Shown(), kGreen));
    }

    // A search's listing held on its worker: the window goes on running its timers, the
    // host's protocol tick among them; a search asked for meanwhile is shown, and the held
    // listing's late result does not replace it.
    void listingRunsOffTheGuiThread() {
        auto gate = std::make_shared<ListingGate>();
        const auto opened = qScopeGuard([gate] { gate->Open(); });
        FRecorder->BeforeListing = [gate] { gate->Wait(); };
        FForm->NewImage("11110001");
        FRecorder->BeforeListing = nullptr;
        QVERIFY(FForm->isVisible());
        QVERIFY(FForm->IsLoading());
        QVERIFY(Busy());
        QCOMPARE(TakeStates(), std::vector<TImageViewerState>{vsIdle});
        QVERIFY(QTest::qWaitFor([&] { return gate->Held() == 1; }, 10000));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        const std::uint8_t beat = FBlock->At(lvcontrol::kViewerHeartBeat);
        QVERIFY(QTest::qWaitFor(
            [&] { return ticks >= 3 && FBlock->At(lvcontrol::kViewerHeartBeat) != beat; }, 10000));
        QVERIFY(FForm->IsLoading());
        QCOMPARE(FForm->Count(), 0);

        FForm->NewImage("22220001");
        QVERIFY(Settled());
        QVERIFY(Near(Shown(), kYellow));
        gate->Open();
        QVERIFY(ListingsHandedBack());
        QVERIFY(Quiet());
        QCOMPARE(FForm->Count(), 1);
        QVERIFY(Near(Shown(), kYellow));
        QVERIFY2(Title().endsWith("\r\n1 of 1"), qPrintable(Title()));
        QCOMPARE(TakeStates(), (std::vector<TImageViewerState>{vsIdle, vsOpen}));
        QCOMPARE(FRecorder->PictureAtOpen, std::vector<bool>{true});
    }

    // After a page is shown its neighbours are decoded in the background; stepping to one
    // shows it at once, without a decode of its own.
    void neighboursAreReadyBeforeTheyAreAskedFor() {
        FForm->NewImage("11110001");
        QVERIFY(Settled());
        QVERIFY(Quiet());
        const int decodes = FForm->Pipeline().DecodesStarted();
        QCOMPARE(decodes, 2); // the page and its next neighbour
        Click("btnNext");
        QVERIFY(!FForm->IsLoading()); // on screen within the click
        QVERIFY(Near(Shown(), kGreen));
        QVERIFY(Title().endsWith("\r\n2 of 3"));
        // Now both neighbours: the first is held already, the third is decoded.
        QVERIFY(Quiet());
        QCOMPARE(FForm->Pipeline().DecodesStarted(), decodes + 1);
        Click("btnBack");
        QVERIFY(!FForm->IsLoading());
        QVERIFY(Near(Shown(), kRed));
        // A search for another identifier drops these frames.
        FForm->NewImage("22220001");
        QVERIFY(
            !FForm->Pipeline().Cache().Contains({QString(Folder("1111") + "11110001~1.jpg"), 0}));
    }

    // One key reads the whole identifier: Page Down through every page of every file,
    // Page Up back (into the previous file's last page); the buttons keep moving by file.
    void pageKeysReadTheWholeIdentifier() {
        const QString dot = QString(QChar(0x00B7));
        FForm->NewImage("55550001");
        QVERIFY(Settled());
        QVERIFY2(Title().endsWith("\r\n1 of 3"), qPrintable(Title())); // one page: no page part
        QCOMPARE(FForm->ShownPageCount(), 1);
        const struct {
            Qt::Key Key;
            QString TitleEnd;
            QColor Colour; // of the page, away from its corner mark
            QSize Full;    // upright
        } steps[] = {
            {Qt::Key_PageDown, "2 of 3 " + dot + " page 1/5", kPageColours[0], {620, 877}},
            {Qt::Key_PageDown, "2 of 3 " + dot + " page 2/5", kPageColours[1], {877, 620}},
            {Qt::Key_PageDown, "2 of 3 " + dot + " page 3/5", kErrorColour, {}},
            {Qt::Key_PageDown, "2 of 3 " + dot + " page 4/5", kPageColours[3], {877, 1240}},
            {Qt::Key_PageDown, "2 of 3 " + dot + " page 5/5", kPageColours[4], {620, 877}},
            {Qt::Key_PageDown, "3 of 3 " + dot + " page 1/2", kBlue, {620, 877}},
            {Qt::Key_PageDown, "3 of 3 " + dot + " page 2/2", kGreen, {620, 877}},
            {Qt::Key_PageDown, "3 of 3 " + dot + " page 2/2", kGreen, {620, 877}}, // the end
            {Qt::Key_PageUp, "3 of 3 " + dot + " page 1/2", kBlue, {620, 877}},
            {Qt::Key_PageUp, "2 of 3 " + dot + " page 5/5", kPageColours[4], {620, 877}},
            {Qt::Key_PageUp, "2 of 3 " + dot + " page 4/5", kPageColours[3], {877, 1240}},
        };
        for (const auto& step : steps) {
            TakeStates();
            Key(step.Key);
            QVERIFY(Settled());
            QVERIFY2(Title().endsWith(step.TitleEnd), qPrintable(Title() + " / " + step.TitleEnd));
            const bool broken = step.Colour == kErrorColour;
            if (broken) {
                QCOMPARE(Shown(), kErrorColour);
                QVERIFY(Child<TImagePage>("tabForImage")->NoticeText().contains("page 3"));
                continue;
            }
            QVERIFY2(Near(Shown(), step.Colour), qPrintable(Shown().name()));
            QCOMPARE(Image()->FullSize(), step.Full);
            QVERIFY(Child<TImagePage>("tabForImage")->NoticeText().isEmpty());
        }
        // The page shown is fitted by its own size: the turned A3 page is upright and tall,
        // so it fills the area's height; its mark (stored top left) is now top right.
        QCOMPARE(FForm->ShownPage(), 3);
        const QSizeF bounds = Image()->Bounds().size();
        QCOMPARE(bounds.height(), 496.0);
        QVERIFY2(qAbs(bounds.width() - 496.0 * 877 / 1240) < 0.5,
                 qPrintable(QString::number(bounds.width())));
        const QImage turned = Image()->Bitmap();
        QVERIFY(Near(turned.pixelColor(turned.width() - 2, 1), Qt::black));
        QVERIFY(Near(turned.pixelColor(1, 1), kPageColours[3]));
        // A turn lasts for the page it was made on.
        Image()->setFocus();
        QTest::mouseClick(Image(), Qt::LeftButton);
        QCOMPARE(Child<TRotaryDial>("arcdImageRotation")->Angle(), 90);
        Key(Qt::Key_PageDown);
        QVERIFY(Settled());
        QCOMPARE(Child<TRotaryDial>("arcdImageRotation")->Angle(), 0);
        QCOMPARE(Image()->RotationAngle(), 0.0);
        // The page turner's buttons move by file, to the first page.
        Click("btnNext");
        QVERIFY(Settled());
        QVERIFY2(Title().endsWith("3 of 3 " + dot + " page 1/2"), qPrintable(Title()));
        Click("btnBack");
        QVERIFY(Settled());
        QVERIFY2(Title().endsWith("2 of 3 " + dot + " page 1/5"), qPrintable(Title()));
        // Back before the first page of the document: the single page of the first file.
        Key(Qt::Key_PageUp);
        QVERIFY(Settled());
        QVERIFY2(Title().endsWith("\r\n1 of 3"), qPrintable(Title()));
        QVERIFY(Near(Shown(), kRed));
        Key(Qt::Key_PageUp); // nothing before it
        QVERIFY(!FForm->IsLoading());
        QCOMPARE(FForm->ImageId(), 1);
    }

    // Quick presses add up before their pages arrive: two Page Downs in one turn of the
    // event loop from a single-page file land on the next file's second page, and only
    // that picture is shown.
    void quickPageKeysAddUp() {
        FForm->NewImage("55550001");
        QVERIFY(Settled());
        QVERIFY(Quiet());
        FForm->Pipeline().Cache().Clear();
        TakeStates();
        FRecorder->PictureAtOpen.clear();
        Key(Qt::Key_PageDown);
        Key(Qt::Key_PageDown);
        QVERIFY(Settled());
        QVERIFY(Quiet());
        QVERIFY2(Title().endsWith("page 2/5"), qPrintable(Title()));
        QVERIFY(Near(Shown(), kPageColours[1]));
        QCOMPARE(TakeStates(), std::vector<TImageViewerState>{vsOpen});
        QCOMPARE(FRecorder->PictureAtOpen, std::vector<bool>{true});
    }

    // Hostile files through the real window: each ends as a picture or as the error
    // colour with its reason, while the window keeps its timers running and the heartbeat
    // the host watches keeps moving.
    void hostileFilesKeepTheWindowResponsive_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("36 MP LZW colour scan") << QStringLiteral("66660005") << true << QString();
        for (const THostileImage& image : FHostile)
            QTest::newRow(qPrintable(image.What + " (" + image.Name + ")"))
                << image.Name.left(8) << image.Decodes << image.Reason;
    }
    void hostileFilesKeepTheWindowResponsive() {
        QFETCH(QString, id);
        QFETCH(bool, decodes);
        QFETCH(QString, reasonPart);
        FForm->show();
        // A GUI-thread timer, as the window's own: the longest time it had to wait.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        const std::uint8_t beatBefore = FBlock->At(lvcontrol::kViewerHeartBeat);
        clock.start();
        tick.start();
        FForm->NewImage(id.toStdString());
        QVERIFY(QTest::qWaitFor([this] { return !FForm->IsLoading(); }, 120000));
        const qint64 took = clock.elapsed();
        tick.stop();
        // The figure is reported, not asserted: a wall-clock bound fails on a loaded
        // machine for reasons of its own. bench/viewer/responsiveness.sh measures it.
        qInfo("%s: GUI thread held for at most %lld ms", qPrintable(id),
              static_cast<long long>(longest));
        // A decode of more than a second lets several heartbeats through.
        if (took > 1000)
            QVERIFY(FBlock->At(lvcontrol::kViewerHeartBeat) != beatBefore);
        const QString notice = Child<TImagePage>("tabForImage")->NoticeText();
        if (decodes) {
            QVERIFY2(notice.isEmpty(), qPrintable(notice));
            QVERIFY(!Image()->IsBitmapEmpty());
            QVERIFY(Shown() != kErrorColour);
        } else {
            QCOMPARE(Shown(), kErrorColour);
            QVERIFY2(notice.startsWith(id + "~1.") && notice.contains(" cannot be shown: ") &&
                         notice.contains(reasonPart),
                     qPrintable(notice));
        }
        qInfo("%s: %lld ms, GUI thread waited at most %lld ms", qPrintable(id), took, longest);
    }

    // A 2 MiB budget holds about two fitted photos (600 x 450 x 4 bytes each).
    void cacheKeepsItsBudgetAndTheShownPage() {
        DestroyForm();
        qputenv("LUMIVANE_CACHE_MB", "2");
        CreateForm();
        const TFrameCache& cache = FForm->Pipeline().Cache();
        QCOMPARE(cache.Budget(), 2 * kMiB);
        FForm->NewImage("44440001");
        for (int i = 1; i <= 6; ++i) {
            if (i > 1)
                Click("btnNext");
            QVERIFY(Settled());
            QVERIFY(Quiet());
            const TFrameKey shown{Folder("4444") + QStringLiteral("44440001~%1.jpg").arg(i), 0};
            QCOMPARE(cache.Shown(), shown);
            QVERIFY(cache.Contains(shown));
            QVERIFY2(cache.Used() <= cache.Budget(), qPrintable(QString::number(cache.Used())));
            QVERIFY(Near(Shown(), QColor::fromHsv(i * 50, 200, 200)));
        }
    }
};

QTEST_MAIN(TestViewerPipeline)
#include "tst_viewerpipeline.moc"
