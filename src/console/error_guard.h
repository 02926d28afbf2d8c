#pragma once
// One guard for every event handler of the windows: an exception that escapes a handler is shown in the
// application's standard error box and the program goes on, so no exception ever crosses Qt's event dispatch.

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace hal {

// Shows one error message; the default is a modal critical box titled with the application name.
using ErrorPresenter = std::function<void(const std::string& message)>;

// Replaces the presenter for the whole process (tests observe the box this way); an empty one restores the
// default. Returns the presenter that was in place.
ErrorPresenter SetErrorPresenter(ErrorPresenter presenter);

// Hands a message to the current presenter. Never throws: a failing presenter falls back to standard error.
void ShowError(const std::string& message) noexcept;

// Shows a message once the event being handled has returned, through the event loop. Never throws.
void PostError(const std::string& message) noexcept;

namespace detail {
template <typename Handler, typename Show>
void RunGuarded(Handler&& handler, Show show) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        show(e.what());
    } catch (...) {
        show("Unknown error");
    }
}
} // namespace detail

// Runs a handler; whatever it throws is shown and swallowed.
template <typename Handler>
void Guarded(Handler&& handler) noexcept {
    detail::RunGuarded(std::forward<Handler>(handler),
                       [](const std::string& message) { ShowError(message); });
}

// For handlers that another thread waits on (the report handler holds the reader): whatever the handler
// throws is shown after it returned, so no modal box ever runs while that thread waits.
template <typename Handler>
void GuardedShowingLater(Handler&& handler) noexcept {
    detail::RunGuarded(std::forward<Handler>(handler),
                       [](const std::string& message) { PostError(message); });
}

} // namespace hal
