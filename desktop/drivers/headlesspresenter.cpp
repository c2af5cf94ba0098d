#include <cstdlib>
#include <cstring>

#include "desktop/drivers/presenters.h"

namespace kivo::ui {
namespace {

class HeadlessPresenter : public Presenter {
 public:
  const char* name() const override { return "headless"; }
};

std::unique_ptr<Presenter> choose(bool headless) {
  const char* off = std::getenv("KIVO_HEADLESS");
  const char* display = std::getenv("DISPLAY");
  if (!headless && !(off && std::strcmp(off, "1") == 0) && display && *display) {
    if (auto x = openXPresenter(nullptr)) return x;
  }
  return headlessPresenter();
}

// The layer asks for its presenter only after the library has loaded.
struct Install {
  Install() { setPresenterChooser(&choose); }
} install;

}  // namespace

std::unique_ptr<Presenter> headlessPresenter() { return std::make_unique<HeadlessPresenter>(); }

}  // namespace kivo::ui
