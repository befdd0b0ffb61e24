/*
 * Holds this copy's default application object and passes help requests to whichever presenter was
 * lent to it, with a null presenter treated as headless operation.
 */
#include "Application.h"

#include "SystemPlatform.h"

namespace vcl {

namespace {
TApplication ownApplication;
}  // namespace

// Constant-initialised, so it is valid before any dynamic initialiser runs.
TApplication* Application = &ownApplication;

TApplication::TApplication(std::string exeName)
    : TComponent(nullptr), exeName_(exeName.empty() ? platform::ExecutableFileName() : std::move(exeName))
{
}

TApplication::~TApplication() { DestroyComponents(); }

const std::string& TApplication::ExeName() const { return exeName_; }

Presenter* TApplication::GetPresenter() const { return presenter_; }

void TApplication::SetPresenter(Presenter* presenter) { presenter_ = presenter; }

// Any status but Ok becomes false, so TForm::HelpRequest reports a headless application and a
// refused request alike as Failed.
bool TApplication::HelpKeyword(const std::string& keyword)
{
    if (presenter_ == nullptr) return false;
    return presenter_->Help(keyword.c_str()) == PresenterStatus::Ok;
}

}  // namespace vcl
