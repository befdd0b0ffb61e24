#pragma once
// The application object and the toolkit's global pointer to it.
//
// Each copy of the toolkit (the host's, the plug-in's) has its own global
// `Application`, initially its own object. A plug-in may point its global at the
// host's object; from then on everything it asks of "the application" (its
// executable name, its presenter, its help) runs the host's code, which is why
// every member is virtual.
#include <string>

#include "Component.h"
#include "Presenter.h"

namespace vcl {

class TApplication : public TComponent {
public:
    // `exeName` empty means the running executable's full path.
    explicit TApplication(std::string exeName = {});
    ~TApplication() override;

    // Full path of the application's executable.
    virtual const std::string& ExeName() const;

    // The presenter that shows this application's windows; null: headless. The
    // application does not own it.
    virtual Presenter* GetPresenter() const;
    virtual void SetPresenter(Presenter* presenter);

    // Routes a help request to the presenter. False when headless or refused.
    virtual bool HelpKeyword(const std::string& keyword);

private:
    std::string exeName_;
    Presenter* presenter_ = nullptr;
};

// The global application object of this copy of the toolkit; never null.
extern TApplication* Application;

}  // namespace vcl
