#include "toolbar/ProcessWindowMonitor.ConsoleMonitor.h"

#include <algorithm>

TConsoleMonitor::TConsoleMonitor(TConsoleInfoCallback ACallback, std::int32_t ALowBound,
                                 std::int32_t AHighBound,
                                 std::shared_ptr<lvplatform::IWindowSystem> AWindows)
    : FLowBound(ALowBound), FHighBound(AHighBound), FCallback(std::move(ACallback)),
      FWindows(AWindows ? std::move(AWindows) : lvplatform::CreateWindowSystem()) {
    ScanConsoleInstances();
}

void TConsoleMonitor::ScanConsoleInstances() {
    FConsoleInstances.clear();
    for (std::uint16_t id = kFirstInstance; id <= kLastInstance; ++id) {
        if (FWindows->FindWindow(ProcessWindowText(id)) != 0)
            FConsoleInstances.push_back(id);
    }
}

std::vector<std::uint16_t> TConsoleMonitor::ConsoleInstances() {
    ScanConsoleInstances();
    return FConsoleInstances;
}

bool TConsoleMonitor::ConsoleRunning(std::uint16_t AInstanceID) const {
    return std::find(FConsoleInstances.begin(), FConsoleInstances.end(), AInstanceID) !=
           FConsoleInstances.end();
}

void TConsoleMonitor::GetConsoleInfo(std::uint16_t AInstanceID) {
    if (!ConsoleRunning(AInstanceID))
        return;
    // Read before asking: a change while the window system answers moves the count past
    // the one kept, so the next call asks again.
    const std::uint64_t changes = FWindows->ChangeCount();
    const std::string& title = ConsoleTitle(AInstanceID);
    if (FKnown && FKnown->Changes == changes && FKnown->TitleVersion == FTitleVersion) {
        if (FCallback)
            FCallback(FKnown->Placement);
        return;
    }
    FKnown.reset();
    const lvplatform::TWindowHandle window = FWindows->FindWindow(title);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(WINDOWPLACEMENT);
    if (window == 0 || !FWindows->GetWindowPlacement(window, placement))
        return;
    // An owner that could not be set is tried again on the next call.
    if (FOwnedWindow == 0 || FWindows->SetTransientFor(FOwnedWindow, window))
        FKnown = TKnown{changes, FTitleVersion, placement};
    if (FCallback)
        FCallback(placement);
}

const std::string& TConsoleMonitor::ConsoleTitle(std::uint16_t AInstanceID) {
    const std::string& format = ProcessWindowTextFormat();
    if (FTitleFormat.empty() || AInstanceID != FTitleId || format != FTitleFormat) {
        FTitle = FormatWithInteger(GetProcessWindowTextFormat(), AInstanceID);
        FTitleId = AInstanceID;
        FTitleFormat = format;
        ++FTitleVersion;
    }
    return FTitle;
}
