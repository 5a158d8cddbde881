// The window of the console: its colours and clearing it. Output that is not
// the user's console (a pipe, a file) is never touched and gets nothing.
#pragma once

namespace console {

// "color 0E": light-yellow text on black for the whole window.
void light_yellow_on_black();

// "cls": the window cleared, the cursor at its top-left corner.
void clear_window();

}  // namespace console
