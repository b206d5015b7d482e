#pragma once

#include <QPointer>
#include <utility>

/// A widget that belongs to a plain C++ object while a panel of the page shows it. The panel
/// deletes it with itself; otherwise it goes when its owner does.
template <class Widget>
class OwnedWidget {
  public:
    OwnedWidget() = default;
    ~OwnedWidget() { reset(); }
    OwnedWidget(const OwnedWidget&) = delete;
    OwnedWidget& operator=(const OwnedWidget&) = delete;

    template <class... Arguments>
    Widget* emplace(Arguments&&... arguments) {
        reset();
        widget_ = new Widget(
            std::forward<Arguments>(arguments)...);  // NOLINT(cppcoreguidelines-owning-memory)
        return widget_;
    }

    Widget* get() const { return widget_.data(); }
    Widget* operator->() const { return widget_.data(); }
    explicit operator bool() const { return !widget_.isNull(); }

  private:
    void reset() {
        delete widget_.data();  // NOLINT(cppcoreguidelines-owning-memory)
        widget_.clear();
    }

    QPointer<Widget> widget_;
};
