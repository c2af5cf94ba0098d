// The presenters the desktop ships with. Which one a program gets on first
// use: X when DISPLAY is set and opens and KIVO_HEADLESS is not set to 1,
// headless otherwise.
#pragma once
#include <memory>

#include "desktop/presenter.h"

namespace kivo::ui {

// The screen in memory: drawing lands in the surfaces and stays there.
std::unique_ptr<Presenter> headlessPresenter();
// An X presenter on the named display (null: DISPLAY), or null when it
// cannot be opened.
std::unique_ptr<Presenter> openXPresenter(const char* display);

}  // namespace kivo::ui
