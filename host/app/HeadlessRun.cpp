/*
 * Drives one show, read and close cycle of the panel with a recording presenter in place of the
 * application's own, and copies what it finds into the outcome.
 */
#include "HeadlessRun.h"

#include "Application.h"
#include "HeadlessPresenter.h"

namespace adchost {

HeadlessOutcome RunHeadless(PanelHost& host)
{
    HeadlessOutcome outcome;
    HeadlessPresenter presenter;
    vcl::TApplication* application = vcl::Application;
    vcl::Presenter* previous = application->GetPresenter();
    // Must precede Show, since the form is found through this presenter.
    application->SetPresenter(&presenter);

    host.Show(application);
    vcl::ControlView* form = presenter.Form();
    if (form == nullptr) {
        outcome.error = "the plug-in showed no panel";
    } else {
        outcome.caption = form->TextProperty(vcl::Property::Caption);
        // Showing the panel has read every channel once: that reading is the run's.
        if (FindControl(*form, "butReadAll") == nullptr) {
            outcome.error = "the panel has no \"Read All\" button";
        } else {
            outcome.results = CollectResults(*form);
            outcome.ok = true;
        }
    }
    // Runs even when no panel appeared. Messages are copied afterwards, so boxes shown while
    // closing count too.
    host.Close(application);
    outcome.messages = presenter.Messages();
    outcome.helpRequests = presenter.HelpRequests();
    // The presenter is a local, so the application must not keep its address after the return.
    application->SetPresenter(previous);
    return outcome;
}

}  // namespace adchost
