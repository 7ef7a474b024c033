#pragma once
// What a press opens (a menu, a question, a file chooser) runs just after the
// press instead of inside it: a screen reader's press waits for its answer
// until the handler returns, and a menu's or dialog's own loop run inside it
// would keep the reader waiting, frozen, for as long as it shows.
//
// AfterPress(window, action) runs action once the press is over, only while
// the window is still there, shown and not being destroyed. Presses of the
// window that arrive while one is waiting, or while what it opened shows, add
// nothing (a double click, key repeat, a screen reader that sends the action
// twice or presses the control behind a question): they would open the menu
// or the question a second time. A condition of the caller's own (what
// the window shows then) stays in the action.

#include <functional>

class wxWindow;

void AfterPress(wxWindow *window, std::function<void()> action);
