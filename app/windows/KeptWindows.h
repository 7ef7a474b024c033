#pragma once
// Windows that close are kept, hidden, and opened again for their next use
// instead of being destroyed while the program runs: GTK's accessibility
// bridge goes on listing a window destroyed right after a key or its close
// box closed it, as objects without widgets, which trip every screen reader
// that reads the tree; a hidden window is simply no longer listed. The popup
// menus are kept for the same reason (KeptMenu.h).
//
// KeptWindows<T> holds the windows of one kind, those open and those kept.
// Each list is a static of its window class and outlives the toolkit; what
// holds instead is this: every window in a list has the main window as its
// parent or ancestor, so the toolkit destroys it with the main window at the
// latest, and it leaves its list in its own destructor (Remove). A list is
// therefore empty when it goes; its destructor checks that, and leaves alone
// (and reports) any window still in it, which the toolkit has freed or will.
// Of T it needs Hide(), Destroy() and Empty(), which clears what the window
// showed, so that a kept window opens again as a new one would.

#include <algorithm>
#include <cstdio>
#include <vector>

template <class T>
class KeptWindows {
public:
    KeptWindows() = default;
    KeptWindows(const KeptWindows &) = delete;
    KeptWindows &operator=(const KeptWindows &) = delete;
    ~KeptWindows()
    {
        if (!open_.empty() || !kept_.empty())
            std::fprintf(stderr, "%zu kept windows outlived their list; each leaves it in its destructor\n",
                         open_.size() + kept_.size());
    }

    // The window kept last of those that fit, else a new one from make();
    // open from now on. The caller fills it and shows it.
    template <class Make, class Fits>
    T *Take(Make make, Fits fits)
    {
        const auto kept = std::find_if(kept_.rbegin(), kept_.rend(), fits);
        T *window;
        if (kept != kept_.rend()) {
            window = *kept;
            kept_.erase(std::next(kept).base());
        } else {
            window = make();
        }
        open_.push_back(window);
        return window;
    }
    template <class Make>
    T *Take(Make make)
    {
        return Take(make, [](const T *) { return true; });
    }

    // An open window closes: hidden, emptied and kept for a later Take.
    // False when it is not open.
    bool GiveBack(T *window)
    {
        const auto it = std::find(open_.begin(), open_.end(), window);
        if (it == open_.end())
            return false;
        open_.erase(it);
        window->Hide();
        window->Empty();
        kept_.push_back(window);
        return true;
    }

    // A window destroyed by other means (with its parent) is held no more.
    void Remove(T *window)
    {
        open_.erase(std::remove(open_.begin(), open_.end(), window), open_.end());
        kept_.erase(std::remove(kept_.begin(), kept_.end(), window), kept_.end());
    }

    // Destroys every window, open or kept.
    void DestroyAll()
    {
        std::vector<T *> all;
        all.swap(open_);
        all.insert(all.end(), kept_.begin(), kept_.end());
        kept_.clear();
        for (T *window : all) {
            window->Hide();
            window->Destroy();
        }
    }

    // The open windows, in the order they were taken.
    const std::vector<T *> &OpenWindows() const { return open_; }
    // The open window of a kind that has at most one open, or null.
    T *OpenWindow() const { return open_.empty() ? nullptr : open_.front(); }

private:
    std::vector<T *> open_;
    std::vector<T *> kept_;
};
