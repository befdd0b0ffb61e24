// The phone part of the soak: the real panel plug-in loaded by the host's binding,
// talking over a real pseudo-terminal to the in-process phone simulator. After the
// show, "Read All" is clicked again and again; every pass must show the same status
// lines and the same edits as the first.

#include "PhoneSoak.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "PanelHost.h"
#include "PanelPlugin.h"
#include "PhoneSim.h"
#include "Presenter.h"
#include "SerialLine.h"

namespace adctools {

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for a user interface: it draws nothing, remembers the form last shown so that the soak
// can search its controls, and answers each message box at once with Ok, since nobody is there to
// click it.
class SoakPresenter final : public vcl::Presenter {
public:
    vcl::PresenterStatus FormShown(vcl::ControlView& form) override
    {
        shown = &form;
        return vcl::PresenterStatus::Ok;
    }
    vcl::PresenterStatus FormClosed(vcl::ControlView&) override { return vcl::PresenterStatus::Ok; }
    vcl::PresenterStatus FormDestroyed(vcl::ControlView& form) override
    {
        // A destroyed form must not stay in shown, where the searches would follow a dangling
        // pointer. Another form's destruction leaves it alone.
        if (shown == &form) shown = nullptr;
        return vcl::PresenterStatus::Ok;
    }
    vcl::PresenterStatus PropertyChanged(vcl::ControlView&, vcl::Property) override
    {
        return vcl::PresenterStatus::Ok;
    }
    vcl::PresenterStatus MessageBox(const char*, const char*, std::uint32_t,
                                    vcl::MessageBoxResult* result) override
    {
        // Counted because a message box fails the soak even when the passes agree.
        ++messageBoxes;
        if (result) *result = vcl::MessageBoxResult::Ok;
        return vcl::PresenterStatus::Ok;
    }
    vcl::PresenterStatus Help(const char*) override { return vcl::PresenterStatus::Ok; }

    vcl::ControlView* shown = nullptr;
    int messageBoxes = 0;
};

// Searches depth first, a control before its children, and returns the first match. A null view
// gives null, so it may be called before any form was shown.
vcl::ControlView* Find(vcl::ControlView* view, const std::string& name)
{
    if (!view) return nullptr;
    if (name == view->TextProperty(vcl::Property::Name)) return view;
    for (std::int32_t i = 0; i < view->ChildCount(); ++i)
        if (vcl::ControlView* found = Find(view->Child(i), name)) return found;
    return nullptr;
}

// Collects name=text for the edits in tree order. The order is the same for an unchanged form, so
// two passes can be compared as plain vectors.
void EditTexts(vcl::ControlView* view, std::vector<std::string>& out)
{
    if (!view) return;
    if (view->Kind() == vcl::ControlKind::Edit)
        out.push_back(std::string(view->TextProperty(vcl::Property::Name)) + "=" +
                      view->TextProperty(vcl::Property::Text));
    for (std::int32_t i = 0; i < view->ChildCount(); ++i) EditTexts(view->Child(i), out);
}

// The flag is put in front of the text, so a line that changes only its flag also counts as a
// difference.
std::vector<std::string> Lines(const adchost::PanelHost& host)
{
    std::vector<std::string> out;
    for (const adchost::StatusLine& l : host.StatusLines())
        out.push_back(std::to_string(l.flag) + " " + l.text);
    return out;
}

}  // namespace

std::string DefaultPluginPath() { return adchost::PanelPlugin::DefaultPath(); }

// Makes one reference pass, repeats it while comparing, then checks the process for growth. The
// variable why holds the reason for a failure: the loop stops once it is set, the later checks run
// only while it is empty, and an empty one at the end means success.
bool SoakPhone(const SoakOptions& o, const std::string& pluginPath)
{
    std::printf("phone: %llu Read All passes through %s\n", static_cast<unsigned long long>(o.passes),
                pluginPath.c_str());
    // Taken before the phone, the line and the plug-in exist; compared at the end with a sample
    // taken after they are gone.
    const ProcessSample outside = SampleProcess();
    std::string why;
    double secs = 0;
    ProcessSample before, after;
    {
        adchost::PhoneSim phone;
        if (!phone.Start()) {
            std::printf("  FAILED: no phone: %s\n", phone.Error().c_str());
            return false;
        }
        adchost::SerialLine line;
        if (!line.Open(phone.DevicePath())) {
            std::printf("  FAILED: %s\n", line.Error().c_str());
            return false;
        }
        // Declared before the application, which is given a pointer to it, and so destroyed after
        // it.
        SoakPresenter presenter;
        // Puts the name adc-soak into the plug-in's folder: /opt/x/panel.so gives /opt/x/adc-soak.
        // Without a slash rfind returns npos, adding 1 wraps to 0, and the name stands alone.
        vcl::TApplication app(pluginPath.substr(0, pluginPath.rfind('/') + 1) + "adc-soak");
        app.SetPresenter(&presenter);
        adchost::PanelHost host;
        if (!host.Attach(pluginPath, line)) {
            std::printf("  FAILED: %s\n", host.Error().c_str());
            return false;
        }
        host.Show(&app);
        // Find takes a null form, so a panel that was never shown and one without the button end
        // in the same message.
        vcl::ControlView* button = Find(presenter.shown, "butReadAll");
        if (!button) {
            std::printf("  FAILED: no panel with a Read All button was shown\n");
            return false;
        }
        // Warm-up: the first pass is the reference for every later one.
        host.ClearStatusLines();
        phone.ClearCommands();
        button->Click();
        const std::vector<std::string> firstLines = Lines(host);
        std::vector<std::string> firstEdits;
        EditTexts(presenter.shown, firstEdits);
        const std::size_t commands = phone.Commands().size();
        std::printf("  a pass: %zu commands, %zu status lines\n", commands, firstLines.size());
        // An empty reference would make later empty passes look equal, so it is a failure in
        // itself.
        if (firstLines.empty() || commands == 0) why = "the first pass reached no phone";
        // Sampled after the first pass, so that memory and descriptors taken once on first use do
        // not count as growth.
        before = SampleProcess();

        const auto start = Clock::now();
        // Gives about ten progress lines: 1000 passes print every 100, fewer than 10 print each
        // one.
        const std::uint64_t step = o.passes >= 10 ? o.passes / 10 : 1;
        std::vector<std::string> edits;
        // Starts at 1 because the reference was pass one, so p + 1 is the number of the pass being
        // run.
        for (std::uint64_t p = 1; p < o.passes && why.empty(); ++p) {
            // Both records are emptied before the click, or they would pile up and differ from the
            // first pass.
            host.ClearStatusLines();
            phone.ClearCommands();
            if (button->Click() != vcl::PresenterStatus::Ok) why = "the click was not delivered";
            edits.clear();
            EditTexts(presenter.shown, edits);
            if (Lines(host) != firstLines)
                why = "pass " + std::to_string(p + 1) + ": other status lines";
            else if (edits != firstEdits)
                why = "pass " + std::to_string(p + 1) + ": other results";
            else if (phone.Commands().size() != commands)
                why = "pass " + std::to_string(p + 1) + ": other commands";
            if ((p + 1) % step == 0)
                std::printf("  %llu/%llu passes, %.1f s\n", static_cast<unsigned long long>(p + 1),
                            static_cast<unsigned long long>(o.passes),
                            std::chrono::duration<double>(Clock::now() - start).count());
            std::fflush(stdout);
        }
        secs = std::chrono::duration<double>(Clock::now() - start).count();
        // Sampled while the plug-in is still loaded, as the first sample was, so the two differ
        // only by the passes.
        after = SampleProcess();
        host.Close(&app);
        host.Detach();
        phone.Stop();
        if (presenter.messageBoxes && why.empty()) why = "message boxes were shown";
    }
    const ProcessSample end = SampleProcess();
    std::printf("  process  VmRSS %ld -> %ld KiB (%+ld), VmHWM %ld -> %ld KiB (%+ld), fds %d -> %d\n",
                before.rssKiB, after.rssKiB, after.rssKiB - before.rssKiB, before.hwmKiB, after.hwmKiB,
                after.hwmKiB - before.hwmKiB, before.fds, after.fds);
    std::printf("  after    fds %d -> %d once the phone, the line and the plug-in are gone\n", outside.fds,
                end.fds);
    // With a bound of 256 KiB, growth from 20000 to 20300 KiB fails. The peak is checked as well,
    // since it keeps growth that was given back before the sample.
    if (why.empty() && after.rssKiB - before.rssKiB > o.boundKiB) why = "VmRSS grew beyond the bound";
    if (why.empty() && after.hwmKiB - before.hwmKiB > o.boundKiB) why = "VmHWM grew beyond the bound";
    // The first test finds descriptors lost during the passes, the second those that remain after
    // the shutdown.
    if (why.empty() && (after.fds != before.fds || end.fds != outside.fds))
        why = "file descriptors left behind";
    // The reference pass is not timed, so the time is divided by one less: 1001 passes in 2 s are
    // 2000 us each. A single pass prints 0.
    std::printf("  %s, %.1f s (%.1f us per pass)%s%s\n", why.empty() ? "ok" : "FAILED", secs,
                o.passes > 1 ? secs * 1e6 / double(o.passes - 1) : 0.0, why.empty() ? "" : ": ", why.c_str());
    return why.empty();
}

}  // namespace adctools
